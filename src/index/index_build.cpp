#include "index/index_build.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "errors/failure.hpp"
#include "index/index_codes.hpp"
#include "index/index_store.hpp"

namespace velm::index {
namespace {

// Writes blocks in order from a first block number, many at a time.
class BlockWriter {
public:
    BlockWriter(platform::File& file, std::uint64_t first_block, std::uint64_t blocks)
        : file_(file), chunk_(std::min<std::uint64_t>(chunk_blocks, std::max<std::uint64_t>(blocks, 1)) * block_size),
          flushed_(first_block) {
        buffer_.reserve(chunk_);
    }
    // A zeroed block to fill, numbered next.
    std::byte* next() {
        if (buffer_.size() == chunk_) flush();
        buffer_.resize(buffer_.size() + block_size);
        return buffer_.data() + buffer_.size() - block_size;
    }
    void flush() {
        if (buffer_.empty()) return;
        file_.write_at(flushed_ * block_size, buffer_);
        flushed_ += buffer_.size() / block_size;
        buffer_.clear();
    }

private:
    static constexpr std::size_t chunk_blocks = 256;
    platform::File& file_;
    std::size_t chunk_;
    std::uint64_t flushed_;
    std::vector<std::byte> buffer_;
};

// The nodes that `n` items fall into, `cap` at most each, with no node
// smaller than `least` (the last two share when needed).
struct Groups {
    std::uint64_t n = 0;
    int cap = 1;
    int least = 1;
    std::uint64_t full() const { return n / static_cast<std::uint64_t>(cap); }
    int rest() const { return static_cast<int>(n % static_cast<std::uint64_t>(cap)); }
    std::uint64_t count() const { return full() + (rest() > 0 ? 1 : 0); }
    std::uint64_t nodes() const { return std::max<std::uint64_t>(count(), 1); }  // an empty tree has its root
    int size(std::uint64_t i) const {
        const std::uint64_t c = count();
        if (c >= 2 && rest() > 0 && rest() < least && i + 2 >= c) {
            const int both = cap + rest();
            return i + 2 == c ? both - both / 2 : both / 2;
        }
        return i < full() ? cap : rest();
    }
};

// The levels of the tree of `entries`, leaves first, the root last.
std::vector<Groups> tree_levels(const Geometry& g, std::uint64_t entries) {
    std::vector<Groups> levels{Groups{entries, g.keys_per_block, 1}};
    while (levels.back().nodes() > 1) levels.push_back(Groups{levels.back().nodes(), g.interior_max + 1, 2});
    return levels;
}

// The blocks of the tree of `entries`, the header included.
std::uint64_t tree_blocks(const Geometry& g, std::uint64_t entries) {
    std::uint64_t blocks = 1;
    for (const Groups& level : tree_levels(g, entries)) blocks += level.nodes();
    return blocks;
}

// The tree for a known number of entries, written as they come in order:
// each level fills one node at a time into its own run of blocks (leaves
// from block 1, then each level above), and a full node hands its last entry
// to its parent. Memory stays a node and a write buffer a level, whatever
// the count.
class TreeWriter {
public:
    TreeWriter(platform::File& file, const Geometry& g, std::uint64_t entries) : g_(g), entries_(entries) {
        std::uint64_t first = 1;
        for (const Groups& groups : tree_levels(g, entries)) {
            levels_.push_back({groups, first, BlockWriter(file, first, groups.nodes())});
            first += groups.nodes();
        }
        blocks_ = first;
    }
    // The next entry in key order.
    void add(const std::byte* key, std::uint32_t record) { put(0, key, record, 0); }
    // Writes what is left and the header, whose root and next free block it sets.
    void finish(platform::File& file, Header& header) {
        if (entries_ == 0) levels_[0].out.next();  // the root: an empty leaf
        for (Level& level : levels_) level.out.flush();
        header.root = static_cast<std::uint32_t>(levels_.back().first_block);
        header.next_free = static_cast<std::uint32_t>(blocks_);
        store_header_links(header);
        file.write_at(0, header.raw);
    }

private:
    struct Level {
        Groups groups;
        std::uint64_t first_block;
        BlockWriter out;
        std::uint64_t node = 0;  // the node being filled
        int size = 0;            // its entries or children
        int filled = 0;
        std::byte* raw = nullptr;
    };

    // An entry into a leaf, or a child (and its last entry, as the key before
    // the next child) into an interior node.
    void put(std::size_t at, const std::byte* key, std::uint32_t record, std::uint32_t child) {
        Level& level = levels_[at];
        if (level.filled == 0) {
            level.raw = level.out.next();
            level.size = level.groups.size(level.node);
        }
        const int size = level.size;
        const int i = level.filled++;
        const bool leaf = at == 0;
        if (!leaf) set_child_at(g_, level.raw, i, child);
        if (leaf || i + 1 < size) {
            set_record_at(g_, level.raw, i, record);
            set_key_at(g_, level.raw, i, key);
        }
        if (level.filled < size) return;
        set_count(g_, level.raw, leaf ? size : size - 1);
        const auto block = static_cast<std::uint32_t>(level.first_block + level.node);
        ++level.node;
        level.filled = 0;
        if (at + 1 < levels_.size()) put(at + 1, key, record, block);
    }

    Geometry g_;
    std::uint64_t entries_;
    std::uint64_t blocks_ = 0;
    std::vector<Level> levels_;
};

// Whether each entry can be stored after the one before it: key length,
// record number, order, and no equal keys in a unique index.
class EntryCheck {
public:
    EntryCheck(const Geometry& g, bool unique) : g_(g), unique_(unique) {}
    int next(const std::byte* key, std::size_t key_size, std::int64_t record) {
        const auto length = static_cast<std::size_t>(g_.key_length);
        if (key_size != length) return code::bad_key_length;
        if (record < 1 || record > std::int64_t{g_.max_number}) return code::record_out_of_range;
        if (seen_) {
            const int order = compare_keys(last_.data(), key, length);
            if (order > 0) return code::bad_argument;
            if (order == 0 && unique_) return code::duplicate_key;
        }
        std::memcpy(last_.data(), key, length);
        seen_ = true;
        return code::ok;
    }

private:
    Geometry g_;
    bool unique_;
    bool seen_ = false;
    std::array<std::byte, block_size> last_{};  // more than any key length
};

// The header an IndexSpec makes, when it makes one whose block numbers
// reach every block of a tree of `entries`.
int prepare(const IndexSpec& spec, std::uint64_t entries, std::optional<Header>& header) {
    header = make_header(spec.layout, spec.key_length, spec.key_expression, spec.unique);
    if (!header) return code::bad_argument;
    return tree_blocks(header->geometry, entries) > header->geometry.max_number ? code::index_full : code::ok;
}

// A build's failures as codes: the file layer's numbers, and memory.
template <class Work>
int as_code(Work&& work) {
    try {
        return work();
    } catch (const Failure& failure) {
        return failure.number;
    } catch (const std::bad_alloc&) {
        return code::no_memory;
    }
}

}  // namespace

namespace {

// A multikey quicksort (three-way partitions, one part of the order at a
// time): a key's five 8-byte words, read as big-endian numbers, then the
// record number. Keys that share words (a catalogue's TYPEs, descriptions
// that begin alike) are compared by each shared word once per partition,
// not again by every comparison of a plain sort.
constexpr int key_words = PackedEntry::key_length / 8;
static_assert(PackedEntry::key_length % 8 == 0);

inline std::uint64_t order_part(const PackedEntry& e, int d) {
    if (d == key_words) return e.record;
    std::uint64_t word;
    std::memcpy(&word, e.key.data() + 8 * d, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}

inline bool before_from(const PackedEntry& a, const PackedEntry& b, int d) {
    for (; d <= key_words; ++d) {
        const std::uint64_t x = order_part(a, d), y = order_part(b, d);
        if (x != y) return x < y;
    }
    return false;
}

// Sorts entries that agree on the parts before d. `budget` bounds the depth
// of partitions: past it (input that defeats the pivots) a plain sort.
void sort_from(PackedEntry* a, std::size_t n, int d, int budget) {
    constexpr std::size_t small = 16;
    while (n > small) {
        if (budget-- == 0) {
            std::sort(a, a + n, [d](const PackedEntry& x, const PackedEntry& y) { return before_from(x, y, d); });
            return;
        }
        const std::uint64_t p0 = order_part(a[0], d), p1 = order_part(a[n / 2], d), p2 = order_part(a[n - 1], d);
        const std::uint64_t pivot = std::max(std::min(p0, p1), std::min(std::max(p0, p1), p2));
        std::size_t less = 0, i = 0, greater = n;  // [0, less) below, [less, i) equal, [greater, n) above
        while (i < greater) {
            const std::uint64_t v = order_part(a[i], d);
            if (v < pivot) std::swap(a[less++], a[i++]);
            else if (v > pivot) std::swap(a[i], a[--greater]);
            else ++i;
        }
        sort_from(a, less, d, budget);
        if (d < key_words) sort_from(a + less, greater - less, d + 1, budget);
        a += greater;
        n -= greater;
    }
    for (std::size_t i = 1; i < n; ++i) {
        const PackedEntry e = a[i];
        std::size_t j = i;
        for (; j > 0 && before_from(e, a[j - 1], d); --j) a[j] = a[j - 1];
        a[j] = e;
    }
}

}  // namespace

void sort_packed(std::span<PackedEntry> entries) {
    const int budget = 2 * std::bit_width(entries.size()) + 2 * (key_words + 1);
    sort_from(entries.data(), entries.size(), 0, budget);
}

int build_index(platform::FileSystem& files, std::string_view name, const IndexSpec& spec,
                std::span<const IndexEntry> entries) {
    return as_code([&] {
        std::optional<Header> header;
        if (int rc = prepare(spec, entries.size(), header); rc != code::ok) return rc;
        EntryCheck check(header->geometry, spec.unique);
        for (const IndexEntry& e : entries)
            if (int rc = check.next(as_bytes(e.key), e.key.size(), e.record); rc != code::ok) return rc;
        auto file = files.open(index_file_name(name), platform::OpenMode::output);
        TreeWriter tree(*file, header->geometry, entries.size());
        for (const IndexEntry& e : entries) tree.add(as_bytes(e.key), static_cast<std::uint32_t>(e.record));
        tree.finish(*file, *header);
        return code::ok;
    });
}

int build_index(platform::File& file, const IndexSpec& spec, PackedSource& entries) {
    return as_code([&] {
        if (spec.key_length != static_cast<int>(PackedEntry::key_length)) return code::bad_key_length;
        std::optional<Header> header;
        const std::uint64_t count = entries.size();
        if (int rc = prepare(spec, count, header); rc != code::ok) return rc;
        EntryCheck check(header->geometry, spec.unique);
        file.truncate(0);
        TreeWriter tree(file, header->geometry, count);
        std::uint64_t taken = 0;
        for (std::span<const PackedEntry> batch = entries.next(); !batch.empty(); batch = entries.next()) {
            if (batch.size() > count - taken) return code::bad_argument;
            taken += batch.size();
            for (const PackedEntry& e : batch) {
                if (int rc = check.next(e.key.data(), PackedEntry::key_length, e.record); rc != code::ok) return rc;
                tree.add(e.key.data(), e.record);
            }
        }
        if (taken != count) return code::bad_argument;
        tree.finish(file, *header);
        return code::ok;
    });
}

int build_index(platform::File& file, const IndexSpec& spec, std::span<const PackedEntry> entries) {
    HeldEntries whole(entries);
    return build_index(file, spec, whole);
}

int create_index(platform::FileSystem& files, std::string_view name, const IndexSpec& spec) {
    return build_index(files, name, spec, {});
}

}  // namespace velm::index
