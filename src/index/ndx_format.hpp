#pragma once
// The bytes of an index file, described once (doc/FORMATS.md, "Index files"):
// block 0 is the header, every other 512-byte block a tree node. Two layouts:
// the dBASE III .NDX one (4-byte numbers) and a compact one (2-byte numbers).
// Everything here is explicit little-endian decoding; no struct casts.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velm::index {

inline constexpr std::size_t block_size = 512;
// Usable bytes of a block for entries: the count and the pointer after the
// last entry come out of the other three.
inline constexpr int block_payload = 509;
// Deeper paths than this are a cycle or a damaged file: a tree of 2^32 blocks
// with two children per node is 32 levels deep.
inline constexpr int max_depth = 48;
// The key expression text with its ending zero byte.
inline constexpr std::size_t expression_field = 101;

enum class Layout { ndx, compact };

// dBASE III .NDX header offsets.
namespace ndx_header {
inline constexpr std::size_t root = 0;             // 4 bytes
inline constexpr std::size_t next_free = 4;        // 4 bytes
inline constexpr std::size_t entry_count = 8;      // 4 bytes, written 0; other programs may keep a count
inline constexpr std::size_t key_length = 12;      // 2 bytes
inline constexpr std::size_t keys_per_block = 14;  // 2 bytes
inline constexpr std::size_t key_type = 16;        // 2 bytes, 0 = character
inline constexpr std::size_t key_record_size = 18; // 2 bytes
inline constexpr std::size_t cleared_byte = 22;    // written 0 whenever the header is rewritten
inline constexpr std::size_t unique = 23;          // not 0: no two equal keys
inline constexpr std::size_t expression = 24;      // zero-ended text
}  // namespace ndx_header

// Compact header offsets.
namespace compact_header {
inline constexpr std::size_t zero = 0;             // 2 bytes, 0
inline constexpr std::size_t root = 2;             // 2 bytes
inline constexpr std::size_t next_free = 4;        // 2 bytes
inline constexpr std::size_t key_length_plus_2 = 6;
inline constexpr std::size_t entry_size = 7;
inline constexpr std::size_t keys_per_block = 8;
inline constexpr std::size_t key_type = 9;
inline constexpr std::size_t expression = 10;
}  // namespace compact_header

inline std::uint32_t load_le(const std::byte* p, int width) {
    // Node fields are 2 or 4 bytes: on a little-endian host those are one load.
    if constexpr (std::endian::native == std::endian::little) {
        if (width == 4) {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        if (width == 2) {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
    }
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint32_t>(p[i]);
    return v;
}

inline void store_le(std::byte* p, int width, std::uint32_t v) {
    for (int i = 0; i < width; ++i) {
        p[i] = static_cast<std::byte>(v & 0xFF);
        v >>= 8;
    }
}

// Where things sit in a node of one file. Entry i starts at entry_offset(i):
// child block number, record number, key. The child field of entry `count`
// is the rightmost child.
struct Geometry {
    Layout layout = Layout::ndx;
    int key_length = 40;
    int entry_size = 48;
    int keys_per_block = 10;  // most entries in a leaf
    int interior_max = 10;    // most keys in an interior node (its rightmost pointer must fit the block)
    int count_size = 4;
    int number_size = 4;
    int key_offset = 8;
    std::uint32_t max_number = 0xFFFFFFFFu;  // largest record or block number a field holds

    static Geometry make(Layout layout, int key_length, int entry_size);
    std::size_t entry_offset(int i) const {
        return static_cast<std::size_t>(count_size) + static_cast<std::size_t>(i) * static_cast<std::size_t>(entry_size);
    }
    // First byte after a node of n entries (its pointer slot included).
    std::size_t node_end(int n) const { return entry_offset(n) + static_cast<std::size_t>(number_size); }
};

// A decoded node, as one is changed or checked: validated count and kind,
// and the block's bytes with everything past the node's end zeroed. A
// little slack past the block lets a full leaf keep its (unused) pointer
// slot in odd geometries.
inline constexpr std::size_t node_bytes = block_size + 8;

struct Node {
    std::uint32_t block = 0;  // 0: none
    int count = 0;
    bool leaf = true;
    std::array<std::byte, node_bytes> raw{};
};

// Entry accessors over a node's bytes (`raw` may be a larger scratch buffer).
inline std::uint32_t child_at(const Geometry& g, const std::byte* raw, int i) {
    return load_le(raw + g.entry_offset(i), g.number_size);
}
inline std::uint32_t record_at(const Geometry& g, const std::byte* raw, int i) {
    return load_le(raw + g.entry_offset(i) + g.number_size, g.number_size);
}
inline const std::byte* key_at(const Geometry& g, const std::byte* raw, int i) {
    return raw + g.entry_offset(i) + g.key_offset;
}
inline void set_child_at(const Geometry& g, std::byte* raw, int i, std::uint32_t child) {
    store_le(raw + g.entry_offset(i), g.number_size, child);
}
inline void set_record_at(const Geometry& g, std::byte* raw, int i, std::uint32_t record) {
    store_le(raw + g.entry_offset(i) + g.number_size, g.number_size, record);
}
inline void set_key_at(const Geometry& g, std::byte* raw, int i, const std::byte* key) {
    if (g.key_length > 0) std::memcpy(raw + g.entry_offset(i) + g.key_offset, key, static_cast<std::size_t>(g.key_length));
}

// A key held in a string, as the bytes the helpers here take.
inline const std::byte* as_bytes(std::string_view s) { return reinterpret_cast<const std::byte*>(s.data()); }

// Byte by byte as unsigned codes. The first eight bytes are compared as one
// big-endian number, which settles most comparisons without a call.
inline int compare_keys(const std::byte* a, const std::byte* b, std::size_t n) {
    if (n >= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
        return n == 8 ? 0 : std::memcmp(a + 8, b + 8, n - 8);
    }
    return n == 0 ? 0 : std::memcmp(a, b, n);  // memcmp compares unsigned bytes
}

// Node editing on raw bytes holding `count` entries: returns the new count.
// insert_entry puts (child, record, key) at i and moves entries i.. and the
// pointer slot one place on; remove_entry drops child i and key i, moving the
// rest (pointer slot included) one place back, and zeroes what it uncovers.
int insert_entry(const Geometry& g, std::byte* raw, int count, int i, std::uint32_t child, std::uint32_t record,
                 const std::byte* key);
int remove_entry(const Geometry& g, std::byte* raw, std::size_t raw_size, int count, int i);
void set_count(const Geometry& g, std::byte* raw, int count);

// Why a block is not a sound node.
enum class NodeFault {
    none,
    count_too_large,      // more entries than a block of this kind holds
    mixed_children,       // some entries have a child, some not
    child_out_of_range,   // a child is 0, the node itself, or at or past the next free block
};
std::string_view describe(NodeFault fault);

// Checks block `block` (its 512 bytes, where they lie) as a node: on
// success its entry count and kind.
NodeFault check_node(const Geometry& g, std::uint32_t block, const std::byte* bytes, std::uint32_t next_free,
                     int& count, bool& leaf);

// The bytes a node takes from the start of its block: count and entries,
// and an interior node's rightmost child (a leaf's pointer slot is not part
// of it).
inline std::size_t node_bytes_used(const Geometry& g, int count, bool leaf) {
    return std::min(leaf ? g.entry_offset(count) : g.node_end(count), block_size);
}

// Decodes block `block` (its 512 bytes) into `out`. `stale` tells whether
// bytes past the node's end were not zero (left by other programs; harmless).
NodeFault decode_node(const Geometry& g, std::uint32_t block, std::span<const std::byte> bytes,
                      std::uint32_t next_free, Node& out, bool* stale = nullptr);

struct Header {
    Geometry geometry;
    std::uint32_t root = 1;
    std::uint32_t next_free = 2;
    bool unique = false;
    std::array<std::byte, block_size> raw{};
};

// Validates block 0 as an .NDX header, failing that as a compact one.
// Nothing when it is neither: the file is not an index file. `why`, when
// given, gets the .NDX reason (or the compact one when the file looks compact).
std::optional<Header> decode_header(std::span<const std::byte> bytes, std::string* why = nullptr);

// Writes root and next free block into the header bytes (and clears the byte
// that is written as 0 on every rewrite).
void store_header_links(Header& header);

// A fresh header: character keys, unique flag (.NDX only), the key
// expression text (at most 100 bytes). Nothing when the values cannot form a
// valid header.
std::optional<Header> make_header(Layout layout, int key_length, std::string_view expression, bool unique);

}  // namespace velm::index
