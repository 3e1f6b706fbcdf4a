// The block cache: checked blocks in mapped slots by block number, shared
// by set when the file has more blocks than the cache has slots.
#include "index/ndx_tree.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace velm::index::detail {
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

const BlockCache::Held* BlockCache::held(std::uint32_t block) const {
    const std::size_t i = index_of(block);
    const Chunk* c = chunk_of(i);
    if (!c) return nullptr;
    const std::size_t at = i % chunk;
    if (c->held[at].block == block) return &c->held[at];
    if (!scattered_) return nullptr;
    const std::size_t first = at - at % ways_;
    for (std::size_t w = first; w < first + ways_; ++w)
        if (c->held[w].block == block) return &c->held[w];
    return nullptr;
}

NodeView BlockCache::find_in_set(std::uint32_t block, std::size_t own) {
    Chunk* c = chunk_of(own);
    const std::size_t first = own % chunk - own % ways_;
    for (std::size_t w = first; w < first + ways_; ++w) {
        Held& h = c->held[w];
        if (h.block != block) continue;
        h.used = clock_;
        return {c->bytes.get() + w * block_size, block, h.count, h.leaf};
    }
    return {};
}

std::byte* BlockCache::take_run(std::uint32_t block, std::uint32_t& n, std::uint64_t file_blocks) {
    const std::size_t i = index_of(block);
    Chunk& k = chunk_for(i, file_blocks);
    const std::size_t at = i % chunk;
    const std::size_t room = block < capacity_ ? std::min(chunk - at, capacity_ - block) : 1;
    n = static_cast<std::uint32_t>(std::min<std::size_t>(n, room));
    // Nothing sits outside its own slot here: placing blocks by hash ended
    // with every slot emptied.
    for (std::uint32_t j = 0; j < n; ++j)
        if (k.held[at + j].block != block + j) k.held[at + j].block = 0;
    return k.bytes.get() + at * block_size;
}

void BlockCache::hold(std::uint32_t block, int count, bool leaf, std::uint8_t rank) {
    const std::size_t i = index_of(block);
    chunks_[i / chunk].held[i % chunk] = {block, static_cast<std::uint16_t>(count), leaf, rank, clock_};
}

// The slot a block goes into in its chunk, or `chunk` when a block read
// ahead finds none it may take.
std::size_t BlockCache::slot_for(Chunk& c, std::uint32_t block, std::size_t own, bool ahead) {
    const std::size_t first = own - own % ways_;
    if (c.held[own].block == block) return own;
    if (scattered_)
        for (std::size_t w = first; w < first + ways_; ++w)
            if (c.held[w].block == block) return w;
    if (c.held[own].block == 0) return own;
    // The slot least worth keeping: free, else the deepest block, else the
    // one unused longest. Read ahead, only a free slot or one of a block not
    // used since the last read and below the spared levels.
    std::size_t pick = chunk;
    std::uint64_t worst = 0;
    for (std::size_t w = first; w < first + ways_; ++w) {
        const Held& h = c.held[w];
        if (h.block == 0) return w;
        if (ahead && (h.rank <= spared_ || h.used == clock_)) continue;
        const std::uint64_t worth = std::uint64_t{h.rank} << 32 | (clock_ - h.used);
        if (pick == chunk || worth > worst) {
            pick = w;
            worst = worth;
        }
    }
    return pick;
}

BlockCache::Claim BlockCache::claim(std::uint32_t block, std::uint64_t file_blocks, bool ahead) {
    const std::size_t i = index_of(block);
    Chunk& k = chunk_for(i, file_blocks);
    const std::size_t own = i % chunk;
    const std::size_t w = slot_for(k, block, own, ahead);
    if (w == chunk) return {};
    if (w != own) scattered_ = true;
    k.held[w].block = 0;
    return {k.bytes.get() + w * block_size, &k.held[w]};
}

const std::byte* BlockCache::place(std::uint32_t block, const std::byte* bytes, int count, bool leaf, std::uint8_t rank,
                                   bool ahead, std::uint64_t file_blocks) {
    const Claim slot = claim(block, file_blocks, ahead);
    if (!slot.bytes) return nullptr;
    if (slot.bytes != bytes) std::memcpy(slot.bytes, bytes, block_size);
    settle(slot, block, count, leaf, rank);
    return slot.bytes;
}

void BlockCache::switch_placement() {
    for (Chunk& c : chunks_) {
        if (!c.held) continue;
        const std::size_t slots = std::min(chunk, capacity_ - static_cast<std::size_t>(&c - chunks_.data()) * chunk);
        for (std::size_t i = 0; i < slots; ++i) c.held[i].block = 0;
    }
    scattered_ = false;
    shared_ = !shared_;
}

void BlockCache::forget(std::uint32_t block) {
    const std::size_t i = index_of(block);
    Chunk* c = chunk_of(i);
    if (!c) return;
    const std::size_t at = i % chunk;
    if (c->held[at].block == block) {
        c->held[at].block = 0;
        return;
    }
    if (!scattered_) return;
    const std::size_t first = at - at % ways_;
    for (std::size_t w = first; w < first + ways_; ++w)
        if (c->held[w].block == block) c->held[w].block = 0;
}

}  // namespace velm::index::detail
