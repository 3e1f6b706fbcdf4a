#include "index/index_store.hpp"

#include <new>

#include "errors/failure.hpp"
#include "index/ndx_tree.hpp"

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
        out += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
    if (out.find('.') == std::string::npos) out += ".NDX";
    return out;
}

IndexStore::IndexStore(platform::FileSystem& files, std::size_t cache_blocks) : files_(files), cache_blocks_(cache_blocks) {}

IndexStore::~IndexStore() = default;

detail::Tree* IndexStore::tree(Handle handle) const {
    if (handle < 1 || static_cast<std::size_t>(handle) > open_.size()) return nullptr;
    return open_[static_cast<std::size_t>(handle) - 1].get();
}

int IndexStore::index_open(Handle& handle, std::string_view name) {
    handle = 0;
    try {
        auto file = files_.open(index_file_name(name), platform::OpenMode::existing);
        std::array<std::byte, block_size> bytes{};
        file->read_at(0, bytes);
        auto header = decode_header(bytes);
        if (!header) return code::not_an_index;
        auto tree = std::make_unique<detail::Tree>(std::move(file), *header, cache_blocks_);
        std::size_t slot = 0;
        while (slot < open_.size() && open_[slot]) ++slot;
        if (slot == open_.size()) open_.emplace_back();
        open_[slot] = std::move(tree);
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
    open_[static_cast<std::size_t>(handle) - 1].reset();
    while (!open_.empty() && !open_.back()) open_.pop_back();
    handle = 0;
    return code::ok;
}

int IndexStore::index_seek(Handle handle, std::string& key, std::int64_t& record, int mode) {
    detail::Tree* t = tree(handle);
    if (!t) return code::not_open;
    if ((mode == 1 || mode == -1) && t->step_in_leaf(key, record, mode)) return code::ok;
    return guarded(*t, false, [&] { return t->seek(key, record, mode); });
}

int IndexStore::index_insert(Handle handle, std::string_view key, std::int64_t record) {
    detail::Tree* t = tree(handle);
    if (!t) return code::not_open;
    return guarded(*t, true, [&] { return t->insert(key, record); });
}

int IndexStore::index_delete(Handle handle, std::string_view key, std::int64_t record) {
    detail::Tree* t = tree(handle);
    if (!t) return code::not_open;
    return guarded(*t, true, [&] { return t->remove(key, record); });
}

const Header* IndexStore::header(Handle handle) const {
    detail::Tree* t = tree(handle);
    return t ? &t->header() : nullptr;
}

}  // namespace velm::index
