#include "index/index_build.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "errors/failure.hpp"
#include "index/index_codes.hpp"
#include "index/index_store.hpp"

namespace velm::index {
namespace {

// Writes the blocks of the file in order, many at a time.
class BlockWriter {
public:
    explicit BlockWriter(platform::File& file) : file_(file) { buffer_.reserve(chunk_blocks * block_size); }
    // A zeroed block to fill, numbered next.
    std::byte* next() {
        if (buffer_.size() == chunk_blocks * block_size) flush();
        buffer_.resize(buffer_.size() + block_size);
        ++written_;
        return buffer_.data() + buffer_.size() - block_size;
    }
    std::uint64_t blocks() const { return written_; }  // header included
    void flush() {
        if (buffer_.empty()) return;
        file_.write_at(flushed_ * block_size, buffer_);
        flushed_ += buffer_.size() / block_size;
        buffer_.clear();
    }

private:
    static constexpr std::size_t chunk_blocks = 256;
    platform::File& file_;
    std::vector<std::byte> buffer_;
    std::uint64_t written_ = 1;  // block 0, the header, comes last
    std::uint64_t flushed_ = 1;
};

// The last entry under each node of a level, in order: what its parent holds.
struct Level {
    std::uint64_t first_block = 0;
    std::vector<std::uint32_t> records;
    std::vector<std::byte> keys;  // key_length bytes each
    std::size_t size() const { return records.size(); }
};

// The entries a build takes, whichever form they come in: count, key bytes
// and record number of entry i.
struct StringEntries {
    std::span<const IndexEntry> entries;
    std::size_t size() const { return entries.size(); }
    std::size_t key_size(std::size_t i) const { return entries[i].key.size(); }
    const std::byte* key(std::size_t i) const { return as_bytes(entries[i].key); }
    std::int64_t record(std::size_t i) const { return entries[i].record; }
};

struct PackedEntries {
    std::span<const PackedEntry> entries;
    std::size_t size() const { return entries.size(); }
    std::size_t key_size(std::size_t) const { return PackedEntry::key_length; }
    const std::byte* key(std::size_t i) const { return entries[i].key.data(); }
    std::int64_t record(std::size_t i) const { return entries[i].record; }
};

template <class Entries>
int check_entries(const Geometry& g, bool unique, const Entries& entries) {
    const auto length = static_cast<std::size_t>(g.key_length);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries.key_size(i) != length) return code::bad_key_length;
        const std::int64_t record = entries.record(i);
        if (record < 1 || record > std::int64_t{g.max_number}) return code::record_out_of_range;
        if (i == 0) continue;
        const int order = compare_keys(entries.key(i - 1), entries.key(i), length);
        if (order > 0) return code::bad_argument;
        if (order == 0 && unique) return code::duplicate_key;
    }
    return code::ok;
}

// Sizes of the groups that `n` items fall into, `cap` at most each, with no
// group smaller than `least` (the last two share when needed).
std::vector<int> group_sizes(std::size_t n, int cap, int least) {
    std::vector<int> sizes(n / static_cast<std::size_t>(cap), cap);
    if (const int rest = static_cast<int>(n % static_cast<std::size_t>(cap)); rest > 0) sizes.push_back(rest);
    if (sizes.size() >= 2 && sizes.back() < least) {
        const int both = sizes[sizes.size() - 2] + sizes.back();
        sizes[sizes.size() - 2] = both - both / 2;
        sizes.back() = both / 2;
    }
    return sizes;
}

// Checks what can be checked before a file is touched: the IndexSpec, the order
// of the entries, and that the layout numbers every block.
template <class Entries>
int prepare(const IndexSpec& spec, const Entries& entries, std::optional<Header>& header) {
    header = make_header(spec.layout, spec.key_length, spec.key_expression, spec.unique);
    if (!header) return code::bad_argument;
    const Geometry g = header->geometry;
    if (int rc = check_entries(g, spec.unique, entries); rc != code::ok) return rc;
    std::uint64_t total_blocks = 1;
    std::size_t n = std::max<std::size_t>(group_sizes(entries.size(), g.keys_per_block, 1).size(), 1);
    total_blocks += n;
    while (n > 1) {
        n = group_sizes(n, g.interior_max + 1, 2).size();
        total_blocks += n;
    }
    return total_blocks > g.max_number ? code::index_full : code::ok;
}

// Writes the prepared index into the file: leaves, each level above, the
// header last.
template <class Entries>
void write_tree(platform::File& file, Header& header, const Entries& entries) {
    const Geometry g = header.geometry;
    const auto key_length = static_cast<std::size_t>(g.key_length);
    BlockWriter out(file);

    Level level;
    level.first_block = out.blocks();
    const auto leaf_sizes = group_sizes(entries.size(), g.keys_per_block, 1);
    std::size_t at = 0;
    for (int size : leaf_sizes) {
        std::byte* raw = out.next();
        for (int i = 0; i < size; ++i, ++at) {
            set_record_at(g, raw, i, static_cast<std::uint32_t>(entries.record(at)));
            set_key_at(g, raw, i, entries.key(at));
        }
        set_count(g, raw, size);
        level.records.push_back(static_cast<std::uint32_t>(entries.record(at - 1)));
        level.keys.insert(level.keys.end(), entries.key(at - 1), entries.key(at - 1) + key_length);
    }
    if (leaf_sizes.empty()) {
        out.next();  // the root: an empty leaf
        level.records.push_back(0);
        level.keys.resize(key_length);
    }

    while (level.size() > 1) {
        Level up;
        up.first_block = out.blocks();
        std::size_t child = 0;
        for (int size : group_sizes(level.size(), g.interior_max + 1, 2)) {
            std::byte* raw = out.next();
            for (int i = 0; i < size; ++i, ++child) {
                set_child_at(g, raw, i, static_cast<std::uint32_t>(level.first_block + child));
                if (i + 1 < size) {
                    set_record_at(g, raw, i, level.records[child]);
                    set_key_at(g, raw, i, level.keys.data() + child * key_length);
                }
            }
            set_count(g, raw, size - 1);
            up.records.push_back(level.records[child - 1]);
            up.keys.insert(up.keys.end(), level.keys.data() + (child - 1) * key_length, level.keys.data() + child * key_length);
        }
        level = std::move(up);
    }
    out.flush();
    header.root = static_cast<std::uint32_t>(level.first_block);
    header.next_free = static_cast<std::uint32_t>(out.blocks());
    store_header_links(header);
    file.write_at(0, header.raw);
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
        const StringEntries view{entries};
        std::optional<Header> header;
        if (int rc = prepare(spec, view, header); rc != code::ok) return rc;
        auto file = files.open(index_file_name(name), platform::OpenMode::output);
        write_tree(*file, *header, view);
        return code::ok;
    });
}

int build_index(platform::File& file, const IndexSpec& spec, std::span<const PackedEntry> entries) {
    return as_code([&] {
        if (spec.key_length != static_cast<int>(PackedEntry::key_length)) return code::bad_key_length;
        const PackedEntries view{entries};
        std::optional<Header> header;
        if (int rc = prepare(spec, view, header); rc != code::ok) return rc;
        file.truncate(0);
        write_tree(file, *header, view);
        return code::ok;
    });
}

int create_index(platform::FileSystem& files, std::string_view name, const IndexSpec& spec) {
    return build_index(files, name, spec, {});
}

}  // namespace velm::index
