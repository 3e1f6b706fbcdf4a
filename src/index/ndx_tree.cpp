#include "index/ndx_tree.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "index/index_codes.hpp"

namespace velm::index::detail {
namespace {

// An insert touches two nodes a level and a new root, a delete three a level.
constexpr int pending_capacity = 3 * max_depth + 8;
// Holds the entries of two nodes and a separator while they are split or
// shared out.
constexpr std::size_t scratch_bytes = 1280;

const std::byte* as_bytes(std::string_view s) { return reinterpret_cast<const std::byte*>(s.data()); }

// First i in [0, n) for which `past(i)` holds, n when none; `past` must be
// false then true along i.
template <class Past>
int first_index(int n, Past past) {
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (past(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

}  // namespace

// ---- block cache ------------------------------------------------------------

namespace {

std::size_t page_size() {
    static const std::size_t size = [] {
        const long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<std::size_t>(n) : std::size_t{4096};
    }();
    return size;
}

// Zero pages of `bytes` (a multiple of the page size), backed when first
// touched. `huge` asks for huge pages, aligned to one: a large file then
// costs one fault and one TLB entry per 2 MiB instead of 512 of each.
std::byte* map_zero_pages(std::size_t bytes, bool huge) {
    const std::size_t align = huge ? BlockCache::chunk_bytes : 0;
    void* p = ::mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc{};
    auto* base = static_cast<std::byte*>(p);
    if (!huge) return base;
    const std::size_t skip = (align - reinterpret_cast<std::uintptr_t>(base) % align) % align;
    if (skip > 0) ::munmap(base, skip);
    if (align > skip) ::munmap(base + skip + bytes, align - skip);
    ::madvise(base + skip, bytes, MADV_HUGEPAGE);  // a hint: refused, the pages are just small
    return base + skip;
}

}  // namespace

void UnmapPages::operator()(std::byte* p) const noexcept { ::munmap(p, bytes); }

BlockCache::Chunk& BlockCache::chunk_for(std::size_t i, std::uint64_t file_blocks) {
    const std::size_t c = i / chunk;
    if (c >= chunks_.size()) chunks_.resize(c + 1);
    Chunk& k = chunks_[c];
    if (!k.bytes) {
        const std::size_t slots = std::min(chunk, capacity_ - c * chunk);
        const std::size_t page = page_size();
        const std::size_t bytes = (slots * block_size + page - 1) / page * page;
        auto held = std::make_unique<Held[]>(slots);
        // Small files keep small pages: 2 MiB for a few blocks would be waste.
        const bool filled = slots == chunk && (c + 1) * chunk <= file_blocks;
        k.bytes = std::unique_ptr<std::byte[], UnmapPages>(map_zero_pages(bytes, filled), UnmapPages{bytes});
        k.held = std::move(held);
    }
    return k;
}

std::byte* BlockCache::take(std::uint32_t block, std::uint32_t& n, std::uint64_t file_blocks) {
    const std::size_t i = index_of(block);
    Chunk& k = chunk_for(i, file_blocks);
    const std::size_t at = i % chunk;
    const std::size_t room = block < capacity_ ? std::min(chunk - at, capacity_ - block) : 1;
    n = static_cast<std::uint32_t>(std::min<std::size_t>(n, room));
    for (std::uint32_t j = 0; j < n; ++j)
        if (k.held[at + j].block != block + j) k.held[at + j].block = 0;
    return k.bytes.get() + at * block_size;
}

void BlockCache::hold(std::uint32_t block, int count, bool leaf) {
    const std::size_t i = index_of(block);
    chunks_[i / chunk].held[i % chunk] = {block, static_cast<std::uint16_t>(count), leaf};
}

void BlockCache::store(const Node& node, std::uint64_t file_blocks) {
    std::uint32_t n = 1;
    std::memcpy(take(node.block, n, file_blocks), node.raw.data(), block_size);
    hold(node.block, node.count, node.leaf);
}

void BlockCache::forget(std::uint32_t block) {
    const std::size_t i = index_of(block);
    if (chunk_of(i) && chunks_[i / chunk].held[i % chunk].block == block) chunks_[i / chunk].held[i % chunk].block = 0;
}

Tree::Tree(std::unique_ptr<platform::File> file, const Header& header, std::size_t cache_blocks)
    : file_(std::move(file)),
      header_(header),
      geo_(header.geometry),
      first_entry_(geo_.entry_offset(0)),
      entry_bytes_(static_cast<std::size_t>(geo_.entry_size)),
      key_offset_(static_cast<std::size_t>(geo_.key_offset)),
      key_bytes_(static_cast<std::size_t>(geo_.key_length)),
      number_bytes_(static_cast<std::size_t>(geo_.number_size)),
      cache_(cache_blocks),
      pending_(new Pending[pending_capacity]) {}

// ---- blocks -----------------------------------------------------------------

NodeView Tree::fetch_uncached(std::uint32_t block) {
    for (int i = 0; i < pending_count_; ++i) {
        const Node& n = pending_[i].node;
        if (n.block == block && !pending_[i].freed) return {n.raw.data(), n.block, n.count, n.leaf};
    }
    if (const NodeView hit = cache_.find(block); hit.raw) return hit;
    return read_block(block);
}

// A block not in the cache, read straight into its slot and checked there.
NodeView Tree::read_block(std::uint32_t block) {
    if (cache_.holds(header_.next_free)) read_around(block);
    else read_run(block, block + 1);
    const NodeView mine = cache_.find(block);
    if (!mine.raw) throw Damaged{};  // past the end of the file, or not a sound node
    return mine;
}

// The cache holds the whole file: the blocks around this one come in the
// same read, in a window that doubles with every miss. A seek costs a few
// small reads, a walk soon reads the file in large ones.
void Tree::read_around(std::uint32_t block) {
    const std::uint64_t window = readahead_;
    readahead_ = std::min(readahead_ * 2, max_readahead);
    const auto first = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, block - block % window));
    const auto last = static_cast<std::uint32_t>(std::min<std::uint64_t>(header_.next_free, first + window));
    // Runs of blocks not yet cached, one read each. A short stretch of cached
    // blocks is read again rather than cost a read more (the file holds what
    // the cache does: write-through).
    constexpr std::uint32_t gap = 32;
    auto cached = [&](std::uint32_t b) { return cache_.find(b).raw != nullptr; };
    for (std::uint32_t from = first; from < last;) {
        while (from < last && cached(from)) ++from;
        if (from == last) return;
        std::uint32_t to = from + 1, stretch = 0;
        for (; to < last && stretch < gap; ++to) stretch = cached(to) ? stretch + 1 : 0;
        to -= stretch;
        if (!read_run(from, to)) return;
        from = to;
    }
}

// Reads blocks [from, to) into their slots and checks those not cached
// already. The cache holds the whole file when the run is more than one
// block, so slot b is b's alone: a block that does not check out just leaves
// it empty. False when the file ends within the run.
bool Tree::read_run(std::uint32_t from, std::uint32_t to) {
    while (from < to) {
        std::uint32_t n = to - from;
        std::byte* bytes = cache_.take(from, n, header_.next_free);
        const std::size_t want = std::size_t{n} * block_size;
        const std::size_t got = file_->read_at(std::uint64_t{from} * block_size, std::span(bytes, want));
        // A block cut short by the end of the file reads as zeros after it.
        if (const std::size_t part = got % block_size; part > 0 && got < want) std::memset(bytes + got, 0, block_size - part);
        for (std::uint32_t j = 0; j < n && std::size_t{j} * block_size < got; ++j) {
            const std::uint32_t b = from + j;
            if (cache_.find(b).raw) continue;
            int count = 0;
            bool leaf = true;
            if (check_node(geo_, b, bytes + std::size_t{j} * block_size, header_.next_free, count, leaf) == NodeFault::none)
                cache_.hold(b, count, leaf);
        }
        if (got < want) return false;
        from += n;
    }
    return true;
}

Node& Tree::modify(std::uint32_t block, int level) {
    for (int i = 0; i < pending_count_; ++i)
        if (pending_[i].node.block == block && !pending_[i].freed) return pending_[i].node;
    const NodeView current = fetch(block);
    if (pending_count_ == pending_capacity) throw Damaged{};
    Pending& p = pending_[pending_count_++];
    // The node without what lies after it (stale bytes from other programs).
    const std::size_t end = node_bytes_used(geo_, current.count, current.leaf);
    std::memcpy(p.node.raw.data(), current.raw, end);
    std::memset(p.node.raw.data() + end, 0, node_bytes - end);
    p.node.block = current.block;
    p.node.count = current.count;
    p.node.leaf = current.leaf;
    p.level = level;
    p.fresh = false;
    p.freed = false;
    return p.node;
}

Node& Tree::create(int level, bool leaf) {
    if (pending_count_ == pending_capacity) throw Damaged{};
    const std::uint32_t block = allocate();
    Pending& p = pending_[pending_count_++];
    p.node = Node{};
    p.node.block = block;
    p.node.leaf = leaf;
    p.level = level;
    p.fresh = true;
    p.freed = false;
    return p.node;
}

std::uint32_t Tree::allocate() {
    if (!free_.empty()) {
        const std::uint32_t block = *free_.begin();
        free_.erase(free_.begin());
        return block;
    }
    header_dirty_ = true;
    return header_.next_free++;
}

void Tree::release(std::uint32_t block) {
    for (int i = 0; i < pending_count_; ++i)
        if (pending_[i].node.block == block) pending_[i].freed = true;
    cache_.forget(block);
    if (block + 1 != header_.next_free) {
        free_.insert(block);
        return;
    }
    // The last block: the file gets shorter, and so do free blocks now last.
    --header_.next_free;
    while (!free_.empty() && *free_.rbegin() + 1 == header_.next_free) {
        free_.erase(std::prev(free_.end()));
        --header_.next_free;
    }
    header_dirty_ = true;
    shrunk_ = true;
}

// Writes every changed block. Inserting: new blocks first, then the header,
// then changed blocks from the root down; deleting: from the leaves up, then
// the header. Either way a crash part way leaves entries at worst twice,
// never missing.
void Tree::commit(bool inserting) {
    std::array<int, pending_capacity> order{};
    int n = 0;
    for (int i = 0; i < pending_count_; ++i)
        if (!pending_[i].freed) order[n++] = i;
    std::stable_sort(order.begin(), order.begin() + n, [&](int a, int b) {
        const Pending& x = pending_[a];
        const Pending& y = pending_[b];
        if (inserting) {
            if (x.fresh != y.fresh) return x.fresh;
            return x.level < y.level;
        }
        return x.level > y.level;
    });
    auto write_header = [&] {
        if (!header_dirty_) return;
        store_header_links(header_);
        file_->write_at(0, header_.raw);
    };
    bool header_written = false;
    for (int k = 0; k < n; ++k) {
        const Pending& p = pending_[order[k]];
        if (inserting && !p.fresh && !header_written) {
            write_header();
            header_written = true;
        }
        file_->write_at(std::uint64_t{p.node.block} * block_size, std::span(p.node.raw.data(), block_size));
    }
    if (!header_written) write_header();
    if (shrunk_ && file_->size() > std::uint64_t{header_.next_free} * block_size)
        file_->truncate(std::uint64_t{header_.next_free} * block_size);
    for (int k = 0; k < n; ++k) cache_.store(pending_[order[k]].node, header_.next_free);
    pending_count_ = 0;
    header_dirty_ = false;
    shrunk_ = false;
}

void Tree::reload_header() {
    std::array<std::byte, block_size> bytes{};
    file_->read_at(0, bytes);
    auto fresh = decode_header(bytes);
    if (!fresh || fresh->geometry.layout != geo_.layout || fresh->geometry.entry_size != geo_.entry_size ||
        fresh->geometry.key_length != geo_.key_length)
        throw Damaged{};
    header_ = *fresh;
    need_reload_ = false;
}

void Tree::recover() noexcept {
    pending_count_ = 0;
    header_dirty_ = false;
    shrunk_ = false;
    cursor_ = Cursor{};
    free_.clear();  // some may be in use on disk now; they stay unused
    cache_.clear();
    readahead_ = first_readahead;
    need_reload_ = true;
    try {
        reload_header();
    } catch (...) {
        need_reload_ = true;
    }
}

// ---- walking ----------------------------------------------------------------

void Tree::descend(Cursor& c, std::uint32_t block, int level, Pick pick, const std::byte* key, std::size_t key_len) {
    const std::byte* raw = nullptr;
    for (;;) {
        if (level >= max_depth) throw Damaged{};
        const NodeView n = fetch(block);
        raw = n.raw;
        c.block[level] = block;
        const int count = n.count;
        int i = 0;
        switch (pick) {
            case Pick::leftmost: i = 0; break;
            case Pick::rightmost: i = n.leaf ? count - 1 : count; break;
            case Pick::lower_bound:
                i = first_index(count, [&](int j) { return compare_keys(key_at(geo_, raw, j), key, key_len) >= 0; });
                break;
            case Pick::upper_bound:
                i = first_index(count, [&](int j) { return compare_keys(key_at(geo_, raw, j), key, key_len) > 0; });
                break;
        }
        c.index[level] = i;
        if (n.leaf) {
            c.depth = level + 1;
            return;
        }
        block = child_at(geo_, raw, i);
        cache_.prefetch(block);
        ++level;
    }
}

// From an index at or past the end of its leaf, on to the next entry.
bool Tree::settle_forward(Cursor& c) {
    for (;;) {
        const int leaf_level = c.depth - 1;
        if (c.index[leaf_level] < fetch(c.block[leaf_level]).count) return true;
        int level = leaf_level - 1;
        while (level >= 0 && c.index[level] >= fetch(c.block[level]).count) --level;
        if (level < 0) return false;
        ++c.index[level];
        const std::uint32_t next = child_at(geo_, fetch(c.block[level]).raw, c.index[level]);
        descend(c, next, level + 1, Pick::leftmost, nullptr, 0);
        count_step(c);
        prefetch_ahead(c, 1, true);
    }
}

// From an index before the start of its leaf, back to the previous entry.
bool Tree::settle_backward(Cursor& c) {
    for (;;) {
        const int leaf_level = c.depth - 1;
        if (c.index[leaf_level] >= 0) return true;
        int level = leaf_level - 1;
        while (level >= 0 && c.index[level] <= 0) --level;
        if (level < 0) return false;
        --c.index[level];
        const std::uint32_t next = child_at(geo_, fetch(c.block[level]).raw, c.index[level]);
        descend(c, next, level + 1, Pick::rightmost, nullptr, 0);
        count_step(c);
        prefetch_ahead(c, -1, true);
    }
}

// On entering a leaf: starts loading the leaves a walk that way reaches next,
// so that each waits for memory while the entries before it are read. A walk
// that came from the leaf before had the nearer ones started already; one
// that did not (`fresh`) starts them now. Looks only at blocks already in the
// cache: never reads, never throws.
inline void Tree::prefetch_ahead(const Cursor& c, int direction, bool fresh) {
    constexpr int ahead = 3;
    const int pl = c.depth - 2;
    if (pl < 0) return;
    const NodeView parent = cache_.find(c.block[pl]);
    if (!parent.raw || parent.leaf) return;
    const int i = c.index[pl];
    const int left = direction > 0 ? parent.count - i : i;  // leaves after this one under the parent
    for (int k = fresh ? 1 : ahead; k <= std::min(ahead, left); ++k) cache_.prefetch(child_at(geo_, parent.raw, i + direction * k));
    if (left > ahead + 1 || pl == 0) return;
    // Near the parent's end: the next parent along, then its first leaves.
    const NodeView grand = cache_.find(c.block[pl - 1]);
    if (!grand.raw || grand.leaf) return;
    const int gi = c.index[pl - 1] + direction;
    if (gi < 0 || gi > grand.count) return;
    const std::uint32_t next_parent = child_at(geo_, grand.raw, gi);
    if (left == ahead + 1) {
        cache_.prefetch(next_parent);
        return;
    }
    const NodeView np = cache_.find(next_parent);
    if (!np.raw || np.leaf) return;
    for (int k = fresh ? 0 : std::max(0, ahead - left - 1); k < ahead - left && k <= np.count; ++k)
        cache_.prefetch(child_at(geo_, np.raw, direction > 0 ? k : np.count - k));
}

void Tree::emit(Cursor& c, std::string& key, std::int64_t& record) {
    const NodeView leaf = fetch(c.block[c.depth - 1]);
    c.leaf_held = cache_.held(leaf.block);
    c.leaf_raw = leaf.raw;
    emit_entry(leaf.raw, c.index[c.depth - 1], key, record);
}

bool Tree::index_is_empty() {
    Cursor c;
    descend(c, header_.root, 0, Pick::leftmost, nullptr, 0);
    return !settle_forward(c);
}

// Out of line: the hand-over that is inlined into every step stays small.
[[gnu::noinline]] void Tree::assign_key(std::string& key, const std::byte* k) const {
    key.assign(reinterpret_cast<const char*>(k), key_bytes_);
}

// ---- seeking ----------------------------------------------------------------

int Tree::seek(std::string& key, std::int64_t& record, int mode) {
    switch (mode) {
        case -2: return seek_first(key, record);
        case -1: return step(key, record, -1);
        case 0: return seek_prefix(key, record);
        case 1: return step(key, record, 1);
        default: return code::bad_argument;
    }
}

int Tree::seek_first(std::string& key, std::int64_t& record) {
    Cursor c;
    c.direction = 1;
    descend(c, header_.root, 0, Pick::leftmost, nullptr, 0);
    if (!settle_forward(c)) {
        cursor_ = Cursor{};
        return code::no_entry;
    }
    c.place = Cursor::Place::on_entry;
    emit(c, key, record);
    cursor_ = c;
    return code::ok;
}

int Tree::seek_prefix(std::string& key, std::int64_t& record) {
    if (key.size() > static_cast<std::size_t>(geo_.key_length)) return code::bad_key_length;
    const std::byte* text = as_bytes(key);
    Cursor c;
    c.direction = 1;
    descend(c, header_.root, 0, Pick::lower_bound, text, key.size());
    if (!settle_forward(c)) return index_is_empty() ? code::no_entry : code::not_found;
    const NodeView leaf = fetch(c.block[c.depth - 1]);
    if (compare_keys(key_at(geo_, leaf.raw, c.index[c.depth - 1]), text, key.size()) != 0) return code::not_found;
    c.place = Cursor::Place::on_entry;
    emit(c, key, record);
    cursor_ = c;
    return code::ok;
}

int Tree::step(std::string& key, std::int64_t& record, int direction) {
    if (step_in_leaf(key, record, direction) || step_to_sibling(key, record, direction)) return code::ok;
    return step_across(key, record, direction);
}

// From the end of a leaf to the next one that way under the same parent,
// most of the leaves a walk enters: in place, when that leaf is cached. It
// makes the moves the general step would and stands back (false) from
// anything else, a limit reached included.
bool Tree::step_to_sibling(std::string& key, std::int64_t& record, int direction) {
    Cursor& c = cursor_;
    if (!c.leaf_held || c.place != Cursor::Place::on_entry || c.direction != direction || c.depth < 2 || pending_count_ != 0)
        return false;
    const int leaf_level = c.depth - 1;
    const int pl = leaf_level - 1;
    const int next = c.index[leaf_level] + direction;
    if (c.leaf_held->block != c.block[leaf_level] || (next >= 0 && next < c.leaf_held->count)) return false;
    const NodeView parent = cache_.find(c.block[pl]);
    if (!parent.raw || parent.leaf) return false;
    const int ci = c.index[pl] + direction;
    if (ci < 0 || ci > parent.count) return false;
    const std::uint32_t b = child_at(geo_, parent.raw, ci);
    if (b == 0 || b >= header_.next_free) return false;
    const NodeView leaf = cache_.find(b);
    if (!leaf.raw || !leaf.leaf || leaf.count == 0 || c.steps + 2 > step_limit()) return false;
    const int i = direction > 0 ? 0 : leaf.count - 1;
    emit_entry(leaf.raw, i, key, record);  // first: should the key not fit, the cursor stays
    c.steps += 2;                          // off the old leaf, onto the new one
    c.index[pl] = ci;
    c.block[leaf_level] = b;
    c.index[leaf_level] = i;
    c.leaf_held = cache_.held(b);
    c.leaf_raw = leaf.raw;
    prefetch_ahead(c, direction, false);
    return true;
}

// A step that leaves the parent, starts a walk, or turns back.
int Tree::step_across(std::string& key, std::int64_t& record, int direction) {
    using Place = Cursor::Place;
    const Place end = direction > 0 ? Place::after_last : Place::before_first;
    if (cursor_.place == end) return code::no_entry;
    Cursor c = cursor_;
    if (c.direction != direction) {
        c.direction = direction;
        c.steps = 0;
    }
    if (c.place == Place::on_entry) {
        c.index[c.depth - 1] += direction;
        count_step(c);
    } else {
        descend(c, header_.root, 0, direction > 0 ? Pick::leftmost : Pick::rightmost, nullptr, 0);
    }
    const bool found = direction > 0 ? settle_forward(c) : settle_backward(c);
    if (!found) {
        cursor_ = Cursor{};
        cursor_.place = end;
        return code::no_entry;
    }
    c.place = Place::on_entry;
    emit(c, key, record);
    cursor_ = c;
    return code::ok;
}

// ---- inserting --------------------------------------------------------------

bool Tree::equal_key_before(const Cursor& c, const std::byte* key) {
    Cursor t = c;
    t.direction = -1;
    t.steps = 0;
    --t.index[t.depth - 1];
    if (!settle_backward(t)) return false;
    const NodeView leaf = fetch(t.block[t.depth - 1]);
    return compare_keys(key_at(geo_, leaf.raw, t.index[t.depth - 1]), key, static_cast<std::size_t>(geo_.key_length)) == 0;
}

int Tree::insert(std::string_view key, std::int64_t record) {
    if (key.size() != static_cast<std::size_t>(geo_.key_length)) return code::bad_key_length;
    if (record < 1 || record > std::int64_t{geo_.max_number}) return code::record_out_of_range;
    const std::byte* k = as_bytes(key);
    Cursor c;
    descend(c, header_.root, 0, Pick::upper_bound, k, key.size());
    const int leaf_level = c.depth - 1;
    const int pos = c.index[leaf_level];
    if (header_.unique && equal_key_before(c, k)) return code::duplicate_key;

    // Blocks the splits will take, and whether the entry goes last in the tree.
    std::uint64_t needed = 0;
    for (int level = leaf_level; level >= 0; --level) {
        const NodeView n = fetch(c.block[level]);
        if (n.count < (n.leaf ? geo_.keys_per_block : geo_.interior_max)) break;
        needed += level == 0 ? 2 : 1;
    }
    const std::uint64_t available = free_.size() + (std::uint64_t{geo_.max_number} - header_.next_free);
    if (needed > available) return code::index_full;
    bool append = pos == fetch(c.block[leaf_level]).count;
    for (int level = 0; level < leaf_level && append; ++level)
        append = c.index[level] == fetch(c.block[level]).count;

    Promote up;
    bool split = place_entry(leaf_level, c.block[leaf_level], pos, 0, static_cast<std::uint32_t>(record), k, 0, append, up);
    for (int level = leaf_level - 1; split && level >= 0; --level) {
        const Promote below = up;
        split = place_entry(level, c.block[level], c.index[level], below.left, below.record, below.key.data(), below.right,
                            append, up);
    }
    if (split) {
        Node& root = create(-1, false);
        root.count = insert_entry(geo_, root.raw.data(), 0, 0, up.left, up.record, up.key.data());
        set_child_at(geo_, root.raw.data(), 1, up.right);
        header_.root = root.block;
        header_dirty_ = true;
    }
    commit(true);
    cursor_ = Cursor{};
    return code::ok;
}

// Puts the entry at `pos` of the node; an interior entry's old child moves one
// on and `right_child` takes its place. A full node is split in two, the
// original block keeping the lower half; `up` gets what the parent needs.
bool Tree::place_entry(int level, std::uint32_t block, int pos, std::uint32_t child, std::uint32_t record,
                       const std::byte* key, std::uint32_t right_child, bool append, Promote& up) {
    Node& n = modify(block, level);
    const int cap = n.leaf ? geo_.keys_per_block : geo_.interior_max;
    if (n.count < cap) {
        n.count = insert_entry(geo_, n.raw.data(), n.count, pos, child, record, key);
        if (!n.leaf) set_child_at(geo_, n.raw.data(), pos + 1, right_child);
        return false;
    }
    std::array<std::byte, scratch_bytes> s{};
    std::memcpy(s.data(), n.raw.data(), geo_.node_end(n.count));
    const int total = insert_entry(geo_, s.data(), n.count, pos, child, record, key);
    if (!n.leaf) set_child_at(geo_, s.data(), pos + 1, right_child);
    const bool leaf = n.leaf;
    Node& right = create(level, leaf);
    // Appending at the end of the tree fills the left node, so sorted input
    // packs the file; otherwise halves.
    const int keep = leaf ? (append ? cap : (total + 1) / 2) : (append ? total - 2 : total / 2);
    const int first_right = leaf ? keep : keep + 1;
    const int sep = leaf ? keep - 1 : keep;
    n.raw.fill(std::byte{0});
    std::memcpy(n.raw.data() + geo_.entry_offset(0), s.data() + geo_.entry_offset(0), geo_.node_end(keep) - geo_.entry_offset(0));
    if (leaf) set_child_at(geo_, n.raw.data(), keep, 0);
    n.count = keep;
    set_count(geo_, n.raw.data(), keep);
    std::memcpy(right.raw.data() + geo_.entry_offset(0), s.data() + geo_.entry_offset(first_right),
                geo_.node_end(total) - geo_.entry_offset(first_right));
    right.count = total - first_right;
    set_count(geo_, right.raw.data(), right.count);
    up.left = n.block;
    up.right = right.block;
    up.record = record_at(geo_, s.data(), sep);
    std::memcpy(up.key.data(), key_at(geo_, s.data(), sep), static_cast<std::size_t>(geo_.key_length));
    return true;
}

// ---- deleting ---------------------------------------------------------------

int Tree::remove(std::string_view key, std::int64_t record) {
    if (key.size() != static_cast<std::size_t>(geo_.key_length)) return code::bad_key_length;
    if (record < 0 || record > std::int64_t{geo_.max_number}) return code::record_out_of_range;
    const std::byte* k = as_bytes(key);
    Cursor c;
    c.direction = 1;
    descend(c, header_.root, 0, Pick::lower_bound, k, key.size());
    // Equal keys are not ordered by record number: walk them.
    for (;;) {
        if (!settle_forward(c)) return code::not_found;
        const NodeView leaf = fetch(c.block[c.depth - 1]);
        const int i = c.index[c.depth - 1];
        if (compare_keys(key_at(geo_, leaf.raw, i), k, key.size()) != 0) return code::not_found;
        if (record_at(geo_, leaf.raw, i) == static_cast<std::uint32_t>(record)) break;
        ++c.index[c.depth - 1];
        count_step(c);
    }
    erase_at(c);
    commit(false);
    cursor_ = Cursor{};
    return code::ok;
}

bool Tree::underfull(const NodeView& n) const {
    return n.count < (n.leaf ? geo_.keys_per_block : geo_.interior_max) / 2;
}

void Tree::erase_at(Cursor& c) {
    const int leaf_level = c.depth - 1;
    Node& leaf = modify(c.block[leaf_level], leaf_level);
    const int pos = c.index[leaf_level];
    leaf.count = remove_entry(geo_, leaf.raw.data(), node_bytes, leaf.count, pos);
    const bool was_last = pos == leaf.count;
    bool reshaped = false;
    for (int level = leaf_level; level > 0; --level) {
        if (!underfull(fetch(c.block[level]))) break;
        reshaped = true;
        if (!rebalance(c, level)) break;
    }
    // Interior entries carry the last entry under their child: along the path
    // that may have changed.
    if (reshaped || was_last) {
        for (int level = c.depth - 2; level >= 0; --level) fix_separator(level, c.block[level], c.index[level]);
    }
    // A root left with one child hands the tree to it.
    for (;;) {
        const NodeView root = fetch(header_.root);
        if (root.leaf || root.count > 0) break;
        const std::uint32_t old = header_.root;
        header_.root = child_at(geo_, root.raw, 0);
        header_dirty_ = true;
        release(old);
    }
}

// The node at `level` has too few entries: it takes some from a sibling or
// the two become one. True when they merged (the parent lost an entry).
bool Tree::rebalance(Cursor& c, int level) {
    const int pl = level - 1;
    Node& parent = modify(c.block[pl], pl);
    const int ci = c.index[pl];
    if (ci > parent.count) throw Damaged{};
    if (parent.count == 0) return false;  // no sibling: a shape other programs leave
    const int li = ci < parent.count ? ci : ci - 1;
    const int ri = li + 1;
    const std::uint32_t left_block = child_at(geo_, parent.raw.data(), li);
    const std::uint32_t right_block = child_at(geo_, parent.raw.data(), ri);
    // Blocks shared between places in the tree cannot be reshaped safely.
    if (left_block == right_block) throw Damaged{};
    for (int up = 0; up < level; ++up)
        if (c.block[up] == left_block || c.block[up] == right_block) throw Damaged{};
    Node& left = modify(left_block, level);
    Node& right = modify(right_block, level);
    if (left.leaf != right.leaf) return false;  // an unbalanced tree from elsewhere: leave it
    const bool in_right = ci == ri;
    const int path_index = c.index[level];
    const int l = left.count;
    const int r = right.count;
    const std::size_t es = static_cast<std::size_t>(geo_.entry_size);
    const std::byte* sep_key = key_at(geo_, parent.raw.data(), li);
    const std::uint32_t sep_record = record_at(geo_, parent.raw.data(), li);

    auto merge_into_left = [&](int shift) {
        parent.count = remove_entry(geo_, parent.raw.data(), node_bytes, parent.count, li);
        set_child_at(geo_, parent.raw.data(), li, left.block);
        const std::uint32_t gone = right.block;
        release(gone);
        c.index[pl] = li;
        if (in_right) {
            c.block[level] = left.block;
            c.index[level] = path_index + shift;
        }
    };
    auto place_path = [&](int g, int left_count, int right_offset) {
        // g: the path's position in the two nodes taken as one sequence.
        if (g < left_count + (left.leaf ? 0 : 1)) {
            c.block[level] = left.block;
            c.index[level] = g;
            c.index[pl] = li;
        } else {
            c.block[level] = right.block;
            c.index[level] = g - right_offset;
            c.index[pl] = ri;
        }
    };

    if (left.leaf) {
        const int g = in_right ? l + path_index : path_index;
        if (l + r <= geo_.keys_per_block) {
            std::memcpy(left.raw.data() + geo_.entry_offset(l), right.raw.data() + geo_.entry_offset(0), static_cast<std::size_t>(r) * es);
            left.count = l + r;
            set_count(geo_, left.raw.data(), left.count);
            merge_into_left(l);
            return true;
        }
        const int new_l = (l + r) / 2;
        if (new_l > l) {
            const int k = new_l - l;
            std::memcpy(left.raw.data() + geo_.entry_offset(l), right.raw.data() + geo_.entry_offset(0), static_cast<std::size_t>(k) * es);
            std::memmove(right.raw.data() + geo_.entry_offset(0), right.raw.data() + geo_.entry_offset(k), static_cast<std::size_t>(r - k) * es);
        } else {
            const int k = l - new_l;
            std::memmove(right.raw.data() + geo_.entry_offset(k), right.raw.data() + geo_.entry_offset(0), static_cast<std::size_t>(r) * es);
            std::memcpy(right.raw.data() + geo_.entry_offset(0), left.raw.data() + geo_.entry_offset(new_l), static_cast<std::size_t>(k) * es);
        }
        left.count = new_l;
        right.count = l + r - new_l;
        for (Node* n : {&left, &right}) {
            set_count(geo_, n->raw.data(), n->count);
            std::memset(n->raw.data() + geo_.entry_offset(n->count), 0, node_bytes - geo_.entry_offset(n->count));
        }
        place_path(g, new_l, new_l);
        fix_separator(pl, parent.block, li);
        return false;
    }

    // Interior: the parent's separator comes down between the two.
    const int g = in_right ? l + 1 + path_index : path_index;
    if (l + r + 1 <= geo_.interior_max) {
        set_record_at(geo_, left.raw.data(), l, sep_record);
        set_key_at(geo_, left.raw.data(), l, sep_key);
        std::memcpy(left.raw.data() + geo_.entry_offset(l + 1), right.raw.data() + geo_.entry_offset(0),
                    geo_.node_end(r) - geo_.entry_offset(0));
        left.count = l + r + 1;
        set_count(geo_, left.raw.data(), left.count);
        merge_into_left(l + 1);
        return true;
    }
    std::array<std::byte, scratch_bytes> s{};
    std::memcpy(s.data(), left.raw.data(), geo_.node_end(l));
    set_record_at(geo_, s.data(), l, sep_record);
    set_key_at(geo_, s.data(), l, sep_key);
    std::memcpy(s.data() + geo_.entry_offset(l + 1), right.raw.data() + geo_.entry_offset(0), geo_.node_end(r) - geo_.entry_offset(0));
    const int total = l + r + 1;
    const int keep = total / 2;
    left.raw.fill(std::byte{0});
    std::memcpy(left.raw.data() + geo_.entry_offset(0), s.data() + geo_.entry_offset(0), geo_.node_end(keep) - geo_.entry_offset(0));
    left.count = keep;
    right.raw.fill(std::byte{0});
    std::memcpy(right.raw.data() + geo_.entry_offset(0), s.data() + geo_.entry_offset(keep + 1),
                geo_.node_end(total) - geo_.entry_offset(keep + 1));
    right.count = total - keep - 1;
    set_count(geo_, left.raw.data(), left.count);
    set_count(geo_, right.raw.data(), right.count);
    set_record_at(geo_, parent.raw.data(), li, record_at(geo_, s.data(), keep));
    set_key_at(geo_, parent.raw.data(), li, key_at(geo_, s.data(), keep));
    place_path(g, keep, keep + 1);
    return false;
}

std::optional<Tree::LastEntry> Tree::subtree_last(std::uint32_t block, int level) {
    for (;;) {
        if (level >= max_depth) throw Damaged{};
        const NodeView n = fetch(block);
        if (n.leaf) {
            if (n.count == 0) return std::nullopt;
            LastEntry last;
            last.record = record_at(geo_, n.raw, n.count - 1);
            std::memcpy(last.key.data(), key_at(geo_, n.raw, n.count - 1), static_cast<std::size_t>(geo_.key_length));
            return last;
        }
        block = child_at(geo_, n.raw, n.count);
        ++level;
    }
}

void Tree::fix_separator(int level, std::uint32_t parent_block, int i) {
    std::uint32_t child = 0;
    {
        const NodeView p = fetch(parent_block);
        if (i >= p.count) return;
        child = child_at(geo_, p.raw, i);
    }
    const auto last = subtree_last(child, level + 1);
    if (!last) return;
    const NodeView p = fetch(parent_block);
    if (record_at(geo_, p.raw, i) == last->record &&
        compare_keys(key_at(geo_, p.raw, i), last->key.data(), static_cast<std::size_t>(geo_.key_length)) == 0)
        return;
    Node& pm = modify(parent_block, level);
    set_record_at(geo_, pm.raw.data(), i, last->record);
    set_key_at(geo_, pm.raw.data(), i, last->key.data());
}

}  // namespace velm::index::detail
