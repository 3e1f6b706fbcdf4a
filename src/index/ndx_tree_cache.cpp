// The block cache: checked blocks in mapped slots by block number.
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

}  // namespace velm::index::detail
