// Inserting an entry, splitting full nodes on the way up.
#include "index/ndx_tree.hpp"

#include <cstring>

#include "index/index_codes.hpp"
#include "index/ndx_tree_walk.hpp"

namespace velm::index::detail {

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

}  // namespace velm::index::detail
