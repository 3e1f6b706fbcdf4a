/*
 * Turns index file blocks into checked headers and nodes, and edits node bytes in place.
 * decode_header settles the layout and builds the Geometry that the node functions need for every
 * offset, so it has to come first. check_node judges a block where it lies, and decode_node adds a
 * cleaned copy for changing. make_header builds raw bytes and sends them back through
 * decode_header, so new and existing files meet the same rules. No state is kept, and insert_entry
 * and remove_entry trust the caller for counts, positions and room.
 */
#include "index/ndx_format.hpp"

#include <algorithm>

namespace velm::index {

Geometry Geometry::make(Layout layout, int key_length, int entry_size) {
    Geometry g;
    g.layout = layout;
    g.key_length = key_length;
    g.entry_size = entry_size;
    g.keys_per_block = block_payload / entry_size;
    g.count_size = layout == Layout::ndx ? 4 : 1;
    g.number_size = layout == Layout::ndx ? 4 : 2;
    g.key_offset = 2 * g.number_size;
    g.max_number = layout == Layout::ndx ? 0xFFFFFFFFu : 0xFFFFu;
    // An interior node must also fit its rightmost pointer. With .NDX entries of 101 bytes a leaf
    // takes 509 / 101 = 5, but an interior node only 504 / 101 = 4, as 4 + 5 * 101 + 4 = 513
    // passes the block. In the compact layout room is 509 too, so both limits agree.
    const int room = static_cast<int>(block_size) - g.count_size - g.number_size;
    g.interior_max = std::min(g.keys_per_block, room / entry_size);
    return g;
}

void set_count(const Geometry& g, std::byte* raw, int count) {
    store_le(raw, g.count_size, static_cast<std::uint32_t>(count));
}

// Room is not checked: raw must hold node_end(count + 1) bytes, which is why Tree::place_entry
// uses a larger scratch buffer to overfill a full node. The old child i moves to i + 1, where the
// caller of an interior insert then sets the right half of a split.
int insert_entry(const Geometry& g, std::byte* raw, int count, int i, std::uint32_t child, std::uint32_t record,
                 const std::byte* key) {
    std::byte* at = raw + g.entry_offset(i);
    // The ranges overlap, hence memmove. With 48-byte .NDX entries, count 3 and i 1, it moves 152
    // - 52 = 100 bytes: two entries and the 4-byte pointer slot.
    std::memmove(at + g.entry_size, at, g.node_end(count) - g.entry_offset(i));
    set_child_at(g, raw, i, child);
    set_record_at(g, raw, i, record);
    set_key_at(g, raw, i, key);
    set_count(g, raw, count + 1);
    return count + 1;
}

// Needs 0 <= i < count. Child i goes with its key, so child i + 1 takes its place; a merge that
// wants to keep the left child must set it again afterwards, as Tree::rebalance does.
int remove_entry(const Geometry& g, std::byte* raw, std::size_t raw_size, int count, int i) {
    std::byte* at = raw + g.entry_offset(i);
    std::memmove(at, at + g.entry_size, g.node_end(count) - g.entry_offset(i + 1));
    // The pointer slot has moved back too, so clearing starts after it, at node_end of the new
    // count.
    const std::size_t end = g.node_end(count - 1);
    std::memset(raw + end, 0, raw_size - end);
    set_count(g, raw, count - 1);
    return count - 1;
}

std::string_view describe(NodeFault fault) {
    switch (fault) {
        case NodeFault::none: return "sound";
        case NodeFault::count_too_large: return "entry count above the most a block holds";
        case NodeFault::mixed_children: return "some entries have a child block and some not";
        case NodeFault::child_out_of_range: return "child block number 0, its own, or past the next free block";
    }
    return "?";
}

// count and leaf are written only on success; after a fault they hold whatever the caller put
// there.
NodeFault check_node(const Geometry& g, std::uint32_t block, const std::byte* bytes, std::uint32_t next_free,
                     int& count, bool& leaf) {
    const std::uint32_t n = load_le(bytes, g.count_size);
    // Compared while unsigned: a damaged count of 0xFFFFFFFF would turn into -1 as an int and
    // pass. The bound also keeps the child reads below inside the block.
    if (n > static_cast<std::uint32_t>(g.keys_per_block)) return NodeFault::count_too_large;
    const int entries = static_cast<int>(n);
    // The first child field decides the kind. In a node of count 0 it is the lone pointer slot: 0
    // means an empty leaf, anything else an interior node with a single child.
    const bool no_children = child_at(g, bytes, 0) == 0;
    if (no_children) {
        // Stops before the pointer slot, which a leaf does not use and which can run past the 512
        // bytes in a full leaf.
        for (int i = 1; i < entries; ++i)
            if (child_at(g, bytes, i) != 0) return NodeFault::mixed_children;
    } else {
        // Has to precede the loop, which reads one child more than there are entries.
        if (entries > g.interior_max) return NodeFault::count_too_large;
        for (int i = 0; i <= entries; ++i) {
            const std::uint32_t c = child_at(g, bytes, i);
            // Only a direct self-reference is caught here; longer cycles are left to the max_depth
            // limit in the tree walks.
            if (c == 0 || c == block || c >= next_free) return NodeFault::child_out_of_range;
        }
    }
    count = entries;
    leaf = no_children;
    return NodeFault::none;
}

NodeFault decode_node(const Geometry& g, std::uint32_t block, std::span<const std::byte> bytes,
                      std::uint32_t next_free, Node& out, bool* stale) {
    // Cleared first, so after a fault out reads as no node, though its other fields keep their old
    // values.
    out.block = 0;
    const std::byte* src = bytes.data();
    std::array<std::byte, block_size> padded;  // a block cut short by the end of the file, zero-filled
    if (bytes.size() < block_size) {
        std::memcpy(padded.data(), bytes.data(), bytes.size());
        std::memset(padded.data() + bytes.size(), 0, block_size - bytes.size());
        src = padded.data();
    }
    int count = 0;
    bool leaf = true;
    if (const NodeFault fault = check_node(g, block, src, next_free, count, leaf); fault != NodeFault::none) return fault;
    const std::size_t end = node_bytes_used(g, count, leaf);
    // For a leaf the end lies before the pointer slot, so a nonzero value left there counts as
    // stale as well.
    if (stale) *stale = std::any_of(src + end, src + block_size, [](std::byte b) { return b != std::byte{0}; });
    std::memcpy(out.raw.data(), src, end);
    std::memset(out.raw.data() + end, 0, node_bytes - end);
    out.block = block;
    out.count = count;
    out.leaf = leaf;
    return NodeFault::none;
}

namespace {

// Looks at no more than the 101 bytes of the expression field, so a zero byte further on does not
// count as its end.
bool has_zero(std::span<const std::byte> bytes, std::size_t from) {
    const std::size_t end = std::min(bytes.size(), from + expression_field);
    for (std::size_t i = from; i < end; ++i)
        if (bytes[i] == std::byte{0}) return true;
    return false;
}

std::uint32_t field(std::span<const std::byte> bytes, std::size_t at, int width) { return load_le(bytes.data() + at, width); }

// The .NDX tests, in the order they are made; empty when the header passes.
std::string ndx_fault(std::span<const std::byte> b) {
    using namespace ndx_header;
    // Order matters: the record size is known to be at least 4 before 509 is divided by it. The
    // size rules together also cap the key length at 98, since 98 + 8 = 106, below the 104 tested
    // first.
    if (!has_zero(b, expression)) return "no zero byte ends the key expression";
    const std::uint32_t key_len = field(b, key_length, 2);
    if (key_len < 2 || key_len > 104) return "key length not from 2 to 104";
    const std::uint32_t record = field(b, key_record_size, 2);
    if (record < 4 || record > 106) return "key record size not from 4 to 106";
    if (record < key_len + 8 || record > key_len + 11) return "key record size not from key length + 8 to + 11";
    if (field(b, keys_per_block, 2) != block_payload / record) return "keys per block not 509 / key record size";
    if (field(b, root, 4) >= field(b, next_free, 4)) return "root block not below the next free block";
    return {};
}

std::string compact_fault(std::span<const std::byte> b) {
    using namespace compact_header;
    if (!has_zero(b, expression)) return "no zero byte ends the key expression";
    const std::uint32_t b6 = field(b, key_length_plus_2, 1);
    const std::uint32_t b7 = field(b, entry_size, 1);
    if (b6 < 2 || b6 > 104) return "byte 6 not from 2 to 104";
    if (b7 < 4 || b7 > 106) return "entry size not from 4 to 106";
    // Byte 6 is the key length + 2, so an entry is the key plus two 2-byte numbers and at most one
    // spare byte: key length 40 gives 42 in byte 6 and an entry of 44 or 45.
    if (b7 != b6 + 2 && b7 != b6 + 3) return "entry size not byte 6 + 2 or + 3";
    if (field(b, keys_per_block, 1) != block_payload / b7) return "keys per block not 509 / entry size";
    if (field(b, root, 2) >= field(b, next_free, 2)) return "root block not below the next free block";
    return {};
}

}  // namespace

std::optional<Header> decode_header(std::span<const std::byte> bytes, std::string* why) {
    // Zero-filled, so a header cut short is still read within bounds and judged by the same tests.
    std::array<std::byte, block_size> raw{};
    std::memcpy(raw.data(), bytes.data(), std::min(bytes.size(), block_size));
    const std::span<const std::byte> b{raw};
    Header h;
    h.raw = raw;
    // The .NDX reading is tried first and wins if a header would pass as both.
    const std::string as_ndx = ndx_fault(b);
    if (as_ndx.empty()) {
        h.geometry = Geometry::make(Layout::ndx, static_cast<int>(field(b, ndx_header::key_length, 2)),
                                    static_cast<int>(field(b, ndx_header::key_record_size, 2)));
        h.root = field(b, ndx_header::root, 4);
        h.next_free = field(b, ndx_header::next_free, 4);
        h.unique = raw[ndx_header::unique] != std::byte{0};
        return h;
    }
    const std::string as_compact = compact_fault(b);
    if (as_compact.empty()) {
        const int b6 = static_cast<int>(field(b, compact_header::key_length_plus_2, 1));
        h.geometry = Geometry::make(Layout::compact, b6 - 2, static_cast<int>(field(b, compact_header::entry_size, 1)));
        h.root = field(b, compact_header::root, 2);
        h.next_free = field(b, compact_header::next_free, 2);
        h.unique = false;
        return h;
    }
    // Both reasons are non-empty by now; on success why is left untouched.
    if (why) {
        // A file whose first two bytes are 0 and whose .NDX key length is out
        // of reach was meant as compact; say why that failed.
        const bool looks_compact = raw[0] == std::byte{0} && raw[1] == std::byte{0} &&
                                   field(b, ndx_header::key_length, 2) > 104;
        *why = looks_compact ? "compact header: " + as_compact : ".NDX header: " + as_ndx;
    }
    return std::nullopt;
}

// Patches only these fields, so everything else in the block read from the file, such as the
// expression, is written back as it was.
void store_header_links(Header& h) {
    if (h.geometry.layout == Layout::ndx) {
        store_le(h.raw.data() + ndx_header::root, 4, h.root);
        store_le(h.raw.data() + ndx_header::next_free, 4, h.next_free);
        h.raw[ndx_header::cleared_byte] = std::byte{0};
    } else {
        // Two bytes are stored and higher bits dropped, so block numbers must stay within
        // max_number; Tree::insert checks this before it allocates.
        store_le(h.raw.data() + compact_header::root, 2, h.root);
        store_le(h.raw.data() + compact_header::next_free, 2, h.next_free);
    }
}

std::optional<Header> make_header(Layout layout, int key_length, std::string_view expression, bool unique) {
    // An expression of 101 bytes would leave no room for its ending zero byte. The key length
    // bound is only a first sieve; decode_header below makes the final decision.
    if (key_length < 0 || key_length > 104 || expression.size() >= expression_field) return std::nullopt;
    if (expression.find('\0') != std::string_view::npos) return std::nullopt;
    if (layout == Layout::compact && unique) return std::nullopt;  // the compact layout has no unique flag
    std::array<std::byte, block_size> raw{};
    auto put = [&](std::size_t at, int width, int v) { store_le(raw.data() + at, width, static_cast<std::uint32_t>(v)); };
    std::size_t text_at = 0;
    if (layout == Layout::ndx) {
        // Rounds key plus two 4-byte numbers up to a multiple of 4: key length 40 gives 48, 41
        // gives 52. Length 97 gives 108, above the limit of 106, so no header results.
        const int record = (key_length + 8 + 3) / 4 * 4;
        // Root 1 and next free 2 describe a file with one node, which the caller has to supply; a
        // block of zeros passes check_node as an empty leaf.
        put(ndx_header::root, 4, 1);
        put(ndx_header::next_free, 4, 2);
        put(ndx_header::key_length, 2, key_length);
        put(ndx_header::keys_per_block, 2, block_payload / record);
        put(ndx_header::key_record_size, 2, record);
        put(ndx_header::unique, 1, unique ? 1 : 0);
        text_at = ndx_header::expression;
    } else {
        put(compact_header::root, 2, 1);
        put(compact_header::next_free, 2, 2);
        put(compact_header::key_length_plus_2, 1, key_length + 2);
        put(compact_header::entry_size, 1, key_length + 4);
        put(compact_header::keys_per_block, 1, block_payload / (key_length + 4));
        text_at = compact_header::expression;
    }
    // No terminator is written, because raw started as zeros and the size test left at least one
    // after the text.
    std::memcpy(raw.data() + text_at, expression.data(), expression.size());
    auto header = decode_header(raw);
    if (!header || header->geometry.layout != layout) return std::nullopt;
    return header;
}

}  // namespace velm::index
