#include "index/index_store.hpp"

#include <new>

#include "errors/failure.hpp"
#include "index/ndx_tree.hpp"
#include "platform/dos_names.hpp"

namespace velm::index {
namespace {

// Runs one tree operation and turns what it throws into a result code.
// After a failure part way through a change the tree forgets what it held.
template <class Op>
int guarded(detail::Tree& tree, bool changes, Op op) {
    try {
        tree.prepare();
        return op();
    } catch (const detail::Damaged&) {
        if (changes) tree.recover();
        return code::not_an_index;
    } catch (const Failure& failure) {
        if (changes) tree.recover();
        return failure.number;
    } catch (const std::bad_alloc&) {
        if (changes) tree.recover();
        return code::no_memory;
    }
}

}  // namespace

std::string index_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 4);
    for (char ch : name) {
        if (ch == ' ') continue;
        out += platform::upper_ascii(ch);
    }
    if (out.find('.') == std::string::npos) out += ".NDX";
    return out;
}

namespace {

storage::JournaledFiles* as_journaled(platform::FileSystem& fs) { return dynamic_cast<storage::JournaledFiles*>(&fs); }

// The cheap checks of a file about to be opened: its root block lies within
// the file and is a sound node. A file that fails them would be a broken
// tree to every seek and insert.
bool root_sound(platform::File& file, const Header& header) {
    if (header.root == 0) return false;
    std::array<std::byte, block_size> bytes{};
    if (file.read_at(std::uint64_t{header.root} * block_size, bytes) == 0) return false;
    int count = 0;
    bool leaf = true;
    return check_node(header.geometry, header.root, bytes.data(), header.next_free, count, leaf) == NodeFault::none;
}

}  // namespace

IndexStore::IndexStore(platform::FileSystem& files, std::size_t cache_blocks)
    : own_files_(as_journaled(files) ? nullptr : std::make_unique<storage::JournaledFiles>(files)),
      files_(own_files_ ? *own_files_ : *as_journaled(files)),
      cache_blocks_(cache_blocks) {
    // Blocks a change took back may be in the caches: every tree reads afresh.
    take_back_listener_ = files_.on_take_back([this] {
        for (Open& o : open_)
            if (o.tree) o.tree->recover();
    });
}

IndexStore::~IndexStore() { files_.forget_listener(take_back_listener_); }

detail::Tree* IndexStore::tree(Handle handle) const {
    if (handle < 1 || static_cast<std::size_t>(handle) > open_.size()) return nullptr;
    return open_[static_cast<std::size_t>(handle) - 1].tree.get();
}

int IndexStore::index_open(Handle& handle, std::string_view name) {
    handle = 0;
    try {
        const std::string file_name = index_file_name(name);
        std::string journal = storage::journal_name_for(file_name);
        if (files_.exists(file_name)) files_.settle_left(journal);
        auto file = files_.open(file_name, platform::OpenMode::existing);
        std::array<std::byte, block_size> bytes{};
        file->read_at(0, bytes);
        auto header = decode_header(bytes);
        if (!header || !root_sound(*file, *header)) return code::not_an_index;
        auto tree = std::make_unique<detail::Tree>(std::move(file), *header, cache_blocks_);
        std::size_t slot = 0;
        while (slot < open_.size() && open_[slot].tree) ++slot;
        if (slot == open_.size()) open_.emplace_back();
        open_[slot] = {std::move(tree), std::move(journal)};
        handle = static_cast<Handle>(slot + 1);
        return code::ok;
    } catch (const Failure& failure) {
        return failure.number == error::file_not_found ? code::file_not_found : failure.number;
    } catch (const std::bad_alloc&) {
        return code::no_memory;
    }
}

int IndexStore::index_close(Handle& handle) {
    if (!tree(handle)) return code::not_open;
    open_[static_cast<std::size_t>(handle) - 1] = {};
    while (!open_.empty() && !open_.back().tree) open_.pop_back();
    handle = 0;
    return code::ok;
}

int IndexStore::index_seek(Handle handle, std::string& key, std::int64_t& record, int mode) {
    detail::Tree* t = tree(handle);
    if (!t) return code::not_open;
    if ((mode == 1 || mode == -1) && t->step_in_leaf(key, record, mode)) return code::ok;
    return guarded(*t, false, [&] { return t->seek(key, record, mode); });
}

// One insert or delete as a change of its own (or a part of the change
// under way): a code other than 0 leaves the file as it was.
template <class Op>
int IndexStore::change(Handle handle, Op op) {
    detail::Tree* t = tree(handle);
    if (!t) return code::not_open;
    const std::string& journal = open_[static_cast<std::size_t>(handle) - 1].journal;
    return guarded(*t, true, [&] {
        storage::Change c(files_, journal);
        const int rc = op(*t);
        if (rc == code::ok) c.commit();
        return rc;
    });
}

int IndexStore::index_insert(Handle handle, std::string_view key, std::int64_t record) {
    return change(handle, [&](detail::Tree& t) { return t.insert(key, record); });
}

int IndexStore::index_delete(Handle handle, std::string_view key, std::int64_t record) {
    return change(handle, [&](detail::Tree& t) { return t.remove(key, record); });
}

const Header* IndexStore::header(Handle handle) const {
    detail::Tree* t = tree(handle);
    return t ? &t->header() : nullptr;
}

}  // namespace velm::index
