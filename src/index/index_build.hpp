#pragma once
// Making index files: an empty one, or one built in a single pass from
// entries already in key order, every node packed full, in memory that does
// not grow with the count (a node and a write buffer per level). For the catalogue
// utilities and for tests. Both return result codes (index_codes.hpp).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "index/ndx_format.hpp"
#include "platform/file_system.hpp"

namespace velm::index {

struct IndexSpec {
    Layout layout = Layout::ndx;
    int key_length = 40;
    std::string key_expression;  // at most 100 bytes, no zero byte
    bool unique = false;         // .NDX only
};

struct IndexEntry {
    std::string key;
    std::int64_t record = 0;
    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

// Creates (or replaces) the file `name` (as index_file_name gives it) as an
// empty index: block 1 an empty leaf, next free block 2. Codes: 1 the IndexSpec
// cannot form a header; the file layer's error numbers.
int create_index(platform::FileSystem& files, std::string_view name, const IndexSpec& spec);

// Creates (or replaces) the file as an index of `entries`, which must be in
// key order (equal keys stay in the order given). Leaves hold as many entries
// as a block takes, then their parents as many children, up to the root.
// Codes: 125 a key not of the key length; 63 a record number below 1 or past
// the layout; 1 entries out of order or a bad spec; 124 equal keys in a
// unique index; 61 more blocks than the layout numbers; file layer's numbers.
int build_index(platform::FileSystem& files, std::string_view name, const IndexSpec& spec,
                std::span<const IndexEntry> entries);

// --- The compact form the catalogue utilities sort -------------------------

// A 40-byte key and its record number in 48 bytes, no pointers: a million of
// them are 48 MB in one block of memory, and sorting moves plain bytes.
struct PackedEntry {
    static constexpr std::size_t key_length = 40;
    std::array<std::byte, key_length> key{};
    std::uint32_t record = 0;
    std::uint32_t spare = 0;  // pads to 48 bytes; not written
};
static_assert(sizeof(PackedEntry) == 48);

// Key bytes first (as unsigned codes), then the record number: the order of
// the index's leaves, equal keys by entry number. Inline, so that a sort of
// millions of entries calls no function per comparison (sort with a lambda
// that calls it, not with a pointer to it).
inline bool packed_before(const PackedEntry& a, const PackedEntry& b) {
    const int order = compare_keys(a.key.data(), b.key.data(), PackedEntry::key_length);
    return order != 0 ? order < 0 : a.record < b.record;
}

// Sorts entries into packed_before order.
void sort_packed(std::span<PackedEntry> entries);

// Entries in packed_before order, handed over a batch at a time: how a build
// takes more entries than memory holds at once.
class PackedSource {
public:
    virtual ~PackedSource() = default;
    // How many entries come in all; asked once, before the first batch.
    virtual std::uint64_t size() const = 0;
    // The next entries, valid until the next call; empty after the last.
    // Throws Failure.
    virtual std::span<const PackedEntry> next() = 0;
};

// Entries held in memory, handed over in one batch.
class HeldEntries final : public PackedSource {
public:
    explicit HeldEntries(std::span<const PackedEntry> entries) : entries_(entries) {}
    std::uint64_t size() const override { return entries_.size(); }
    std::span<const PackedEntry> next() override { return std::exchange(entries_, {}); }

private:
    std::span<const PackedEntry> entries_;
};

// The same one-pass build into a file the caller has opened (and will sync,
// close and rename): for replacing an index safely under a temporary name.
// The IndexSpec's key length must be 40. Codes as above (1 also when the
// source gives more or fewer entries than its size). The entries are checked
// as they are written: on a code other than 0 the file holds a part of a tree.
int build_index(platform::File& file, const IndexSpec& spec, PackedSource& entries);
int build_index(platform::File& file, const IndexSpec& spec, std::span<const PackedEntry> entries);

}  // namespace velm::index
