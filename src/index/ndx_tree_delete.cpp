// Deleting an entry, sharing out or merging nodes left too empty.
#include "index/ndx_tree.hpp"

#include <cstring>

#include "index/index_codes.hpp"
#include "index/ndx_tree_walk.hpp"

namespace velm::index::detail {

// Removes one entry and repairs the tree from its leaf upward. The search fills a cursor with the
// block and index taken at each level, and the later steps work from that path: the entry is cut
// from the leaf, nodes that fall too low merge or share with a sibling, separators are corrected,
// and a root with one child gives way to it. Rebalancing rewrites the path as entries move between
// nodes, so the separator pass that follows must see the updated cursor. The changes are committed
// after the tree has its final shape.
int Tree::remove(std::string_view key, std::int64_t record) {
    if (key.size() != static_cast<std::size_t>(geo_.key_length)) return code::bad_key_length;
    if (record < 0 || record > std::int64_t{geo_.max_number}) return code::record_out_of_range;
    const std::byte* k = as_bytes(key);
    Cursor c;
    c.direction = 1;
    descend(c, header_.root, 0, Pick::lower_bound, k, key.size());
    // Equal keys are not ordered by record number: walk them.
    for (;;) {
        // The index may stand just past a leaf's last entry, after the search or the increment
        // below; this moves on to the next leaf, and false means the tree has ended.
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
    // The saved walk holds blocks and indexes that the removal may have moved or released.
    cursor_ = Cursor{};
    return code::ok;
}

// The half is rounded down: with room for 5 entries the limit is 2, so a node with 1 is too empty
// and one with 2 is left alone.
bool Tree::underfull(const NodeView& n) const {
    return n.count < (n.leaf ? geo_.keys_per_block : geo_.interior_max) / 2;
}

void Tree::erase_at(Cursor& c) {
    const int leaf_level = c.depth - 1;
    Node& leaf = modify(c.block[leaf_level], leaf_level);
    const int pos = c.index[leaf_level];
    leaf.count = remove_entry(geo_, leaf.raw.data(), node_bytes, leaf.count, pos);
    // The count is already reduced: taking index 4 out of 5 entries leaves 4, and 4 == 4 marks it
    // as the last.
    const bool was_last = pos == leaf.count;
    bool reshaped = false;
    // A merge takes an entry from the parent, which may then be too empty itself, so the loop
    // climbs. Sharing leaves the parent's count as it was and ends it.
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
        // Repeats because the child may itself be an interior node with no entries. The child is
        // read before the old root is released.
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
    // Pairs with the right sibling, or the left one for the last child. With parent.count 3 the
    // children are 0 to 3: child 1 pairs as 1 and 2, child 3 as 2 and 3.
    const int li = ci < parent.count ? ci : ci - 1;
    const int ri = li + 1;
    const std::uint32_t left_block = child_at(geo_, parent.raw.data(), li);
    const std::uint32_t right_block = child_at(geo_, parent.raw.data(), ri);
    // Blocks shared between places in the tree cannot be reshaped safely.
    if (left_block == right_block) throw Damaged{};
    // A sibling that is also an ancestor means the links loop back; merging could release a node
    // still on the path.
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
    // Points into the parent's own bytes, so it must be used before the parent's entry is removed
    // or overwritten.
    const std::byte* sep_key = key_at(geo_, parent.raw.data(), li);
    const std::uint32_t sep_record = record_at(geo_, parent.raw.data(), li);

    auto merge_into_left = [&](int shift) {
        // The entry removed holds the left child and the old separator. The right node's entry
        // slides into its place and keeps its separator, which still fits because the merged node
        // ends where the right one did; only its child must be pointed at the left block.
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
        // With room for 10, l = 4 and r = 8 give new_l = 6: two entries move left and each leaf
        // ends with 6.
        const int new_l = (l + r) / 2;
        if (new_l > l) {
            const int k = new_l - l;
            // Copy out first, then close the gap; the other order would overwrite the entries
            // being moved.
            std::memcpy(left.raw.data() + geo_.entry_offset(l), right.raw.data() + geo_.entry_offset(0), static_cast<std::size_t>(k) * es);
            std::memmove(right.raw.data() + geo_.entry_offset(0), right.raw.data() + geo_.entry_offset(k), static_cast<std::size_t>(r - k) * es);
        } else {
            const int k = l - new_l;
            // Here the right leaf must first open a gap of k entries, or its own first ones would
            // be lost.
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
        // Needs the new counts in place, as it looks up the left leaf's last entry.
        fix_separator(pl, parent.block, li);
        return false;
    }

    // Interior: the parent's separator comes down between the two.
    const int g = in_right ? l + 1 + path_index : path_index;
    if (l + r + 1 <= geo_.interior_max) {
        set_record_at(geo_, left.raw.data(), l, sep_record);
        set_key_at(geo_, left.raw.data(), l, sep_key);
        // Copies up to node_end so that the child after the last entry comes along; a leaf needs
        // only its entries.
        std::memcpy(left.raw.data() + geo_.entry_offset(l + 1), right.raw.data() + geo_.entry_offset(0),
                    geo_.node_end(r) - geo_.entry_offset(0));
        left.count = l + r + 1;
        set_count(geo_, left.raw.data(), left.count);
        merge_into_left(l + 1);
        return true;
    }
    // The joined sequence is too long for one node, so it is laid out here before either is
    // cleared.
    std::array<std::byte, scratch_bytes> s{};
    std::memcpy(s.data(), left.raw.data(), geo_.node_end(l));
    set_record_at(geo_, s.data(), l, sep_record);
    set_key_at(geo_, s.data(), l, sep_key);
    std::memcpy(s.data() + geo_.entry_offset(l + 1), right.raw.data() + geo_.entry_offset(0), geo_.node_end(r) - geo_.entry_offset(0));
    const int total = l + r + 1;
    // With l = 4 and r = 9, total is 14 and keep is 7: entries 0 to 6 stay left, entry 7 goes up
    // to the parent and 8 to 13 go right. Entry 7's child becomes the left node's last child.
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
        // Bounds the descent, so child links that form a loop end in Damaged.
        if (level >= max_depth) throw Damaged{};
        const NodeView n = fetch(block);
        if (n.leaf) {
            if (n.count == 0) return std::nullopt;
            LastEntry last;
            last.record = record_at(geo_, n.raw, n.count - 1);
            // Copied out, since the caller goes on to fetch and modify nodes before using it.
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
        // The last child has no separator in this node; its last entry can matter only to a level
        // above.
        if (i >= p.count) return;
        child = child_at(geo_, p.raw, i);
    }
    const auto last = subtree_last(child, level + 1);
    // An empty leaf offers no entry to copy, so the old separator stays.
    if (!last) return;
    const NodeView p = fetch(parent_block);
    // Compares the record as well as the key, since removing one of several equal keys may change
    // only the record. An unchanged parent is not modified.
    if (record_at(geo_, p.raw, i) == last->record &&
        compare_keys(key_at(geo_, p.raw, i), last->key.data(), static_cast<std::size_t>(geo_.key_length)) == 0)
        return;
    Node& pm = modify(parent_block, level);
    set_record_at(geo_, pm.raw.data(), i, last->record);
    set_key_at(geo_, pm.raw.data(), i, last->key.data());
}

}  // namespace velm::index::detail
