// Blocks as the tree reads, changes, allocates and writes them.
#include "index/ndx_tree.hpp"

#include <algorithm>
#include <cstring>

namespace velm::index::detail {

Tree::Tree(std::unique_ptr<platform::File> file, const Header& header, std::size_t cache_blocks)
    : file_(std::move(file)),
      header_(header),
      geo_(header.geometry),
      first_entry_(geo_.entry_offset(0)),
      entry_bytes_(static_cast<std::size_t>(geo_.entry_size)),
      key_offset_(static_cast<std::size_t>(geo_.key_offset)),
      key_bytes_(static_cast<std::size_t>(geo_.key_length)),
      number_bytes_(static_cast<std::size_t>(geo_.number_size)),
      cache_(std::max<std::size_t>(cache_blocks, header.next_free / upper_levels_share)),
      pending_(new Pending[pending_capacity]) {}

NodeView Tree::fetch_uncached(std::uint32_t block, int level) {
    for (int i = 0; i < pending_count_; ++i) {
        const Node& n = pending_[i].node;
        if (n.block == block && !pending_[i].freed) return {n.raw.data(), n.block, static_cast<std::uint16_t>(n.count), n.leaf};
    }
    if (const NodeView hit = cache_.find(block); hit.raw) return hit;
    return read_block(block, level);
}

// A block not in the cache, read and checked.
NodeView Tree::read_block(std::uint32_t block, int level) {
    cache_.tick();
    cache_.fit(header_.next_free);
    if (cache_.holds(header_.next_free)) read_around(block);
    else read_shared(block, level);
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
        std::byte* bytes = cache_.take_run(from, n, header_.next_free);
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
                cache_.hold(b, count, leaf, rank_of(leaf, unknown_level));
        }
        if (got < want) return false;
        from += n;
    }
    return true;
}

// The file is larger than the cache: the block alone, or the next window of
// the run it continues. The block asked for goes into the cache first; the
// others only where they displace nothing worth more.
void Tree::read_shared(std::uint32_t block, int level) {
    Run* run = nullptr;
    bool backward = false;
    for (Run& r : runs_) {
        if (r.to == 0) continue;
        if (block > r.from && block <= r.to) run = &r;  // the next block, or one of the run not kept
        else if (block + 1 == r.from) run = &r, backward = true;
        if (run) break;
    }
    std::uint32_t window = 1;
    if (run) window = std::min(run->window * 4, max_run);
    else run = &runs_[next_run_++ % runs_.size()];
    const std::uint32_t from = backward ? block + 1 - std::min(window, block) : block;
    const std::uint32_t to = backward ? block + 1 : static_cast<std::uint32_t>(std::min<std::uint64_t>(header_.next_free, std::uint64_t{block} + window));
    *run = {std::max<std::uint32_t>(from, 1), to, window};
    const std::uint32_t first = run->from;
    if (to - first == 1) {
        read_into_slot(block, level);
        return;
    }
    const std::size_t want = std::size_t{to - first} * block_size;
    if (run_bytes_.size() < want) run_bytes_.resize(std::size_t{max_run} * block_size);
    const std::size_t got = file_->read_at(std::uint64_t{first} * block_size, std::span(run_bytes_.data(), want));
    // A block cut short by the end of the file reads as zeros after it.
    if (const std::size_t part = got % block_size; part > 0) std::memset(run_bytes_.data() + got, 0, block_size - part);
    const std::uint32_t read = static_cast<std::uint32_t>((got + block_size - 1) / block_size);
    auto place = [&](std::uint32_t b, bool ahead) {
        const std::byte* bytes = run_bytes_.data() + std::size_t{b - first} * block_size;
        int count = 0;
        bool leaf = true;
        if (check_node(geo_, b, bytes, header_.next_free, count, leaf) != NodeFault::none) return;
        cache_.place(b, bytes, count, leaf, rank_of(leaf, ahead ? unknown_level : level), ahead, header_.next_free);
    };
    if (block - first >= read) return;  // past the end of the file
    // What is read ahead may displace the leaves and the lowest interior
    // level (a walk's old parents), never the levels above.
    cache_.spare(static_cast<std::uint8_t>(std::max(leaf_level_ - 2, 0)));
    place(block, false);
    for (std::uint32_t j = 0; j < read; ++j)
        if (first + j != block) place(first + j, true);
}

// One block, read straight into the slot it takes.
void Tree::read_into_slot(std::uint32_t block, int level) {
    const BlockCache::Claim slot = cache_.claim(block, header_.next_free);
    const std::size_t got = file_->read_at(std::uint64_t{block} * block_size, std::span(slot.bytes, block_size));
    if (got == 0) return;  // past the end of the file
    std::memset(slot.bytes + got, 0, block_size - got);
    int count = 0;
    bool leaf = true;
    if (check_node(geo_, block, slot.bytes, header_.next_free, count, leaf) == NodeFault::none)
        cache_.settle(slot, block, count, leaf, rank_of(leaf, level));
}

Node& Tree::modify(std::uint32_t block, int level) {
    for (int i = 0; i < pending_count_; ++i)
        if (pending_[i].node.block == block && !pending_[i].freed) return pending_[i].node;
    const NodeView current = fetch(block, level);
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
    cache_.fit(header_.next_free);
    for (int k = 0; k < n; ++k) {
        const Pending& p = pending_[order[k]];
        cache_.store(p.node, rank_of(p.node.leaf, p.level), header_.next_free);
    }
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
    runs_ = {};
    need_reload_ = true;
    try {
        reload_header();
    } catch (...) {
        need_reload_ = true;
    }
}

}  // namespace velm::index::detail
