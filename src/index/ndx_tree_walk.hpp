#pragma once
// Walking the tree: down to a leaf, on across leaves, the entry handed over.
// Every seek, step, insert and delete goes through these; they are inline so
// that each of those files gets them fitted to its own use (called across
// files, they made a seek some 15% slower).
#include <algorithm>

#include "index/ndx_tree.hpp"

namespace velm::index::detail {

// First i in [0, n) for which `past(i)` holds, n when none; `past` must be
// false then true along i.
template <class Past>
inline int first_index(int n, Past past) {
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (past(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

inline void Tree::descend(Cursor& c, std::uint32_t block, int level, Pick pick, const std::byte* key, std::size_t key_len) {
    const std::byte* raw = nullptr;
    for (;;) {
        if (level >= max_depth) throw Damaged{};
        const NodeView n = fetch(block, level);
        raw = n.raw;
        c.block[level] = block;
        const int count = n.count;
        int i = 0;
        switch (pick) {
            case Pick::leftmost: i = 0; break;
            case Pick::rightmost: i = n.leaf ? count - 1 : count; break;
            case Pick::lower_bound:
                i = first_index(count, [&](int j) { return compare_keys(key_at(geo_, raw, j), key, key_len) >= 0; });
                break;
            case Pick::upper_bound:
                i = first_index(count, [&](int j) { return compare_keys(key_at(geo_, raw, j), key, key_len) > 0; });
                break;
        }
        c.index[level] = i;
        if (n.leaf) {
            c.depth = level + 1;
            leaf_level_ = level;
            return;
        }
        block = child_at(geo_, raw, i);
        cache_.prefetch(block);
        ++level;
    }
}

// From an index at or past the end of its leaf, on to the next entry.
inline bool Tree::settle_forward(Cursor& c) {
    for (;;) {
        const int leaf_level = c.depth - 1;
        if (c.index[leaf_level] < fetch(c.block[leaf_level], leaf_level).count) return true;
        int level = leaf_level - 1;
        while (level >= 0 && c.index[level] >= fetch(c.block[level], level).count) --level;
        if (level < 0) return false;
        ++c.index[level];
        const std::uint32_t next = child_at(geo_, fetch(c.block[level], level).raw, c.index[level]);
        descend(c, next, level + 1, Pick::leftmost, nullptr, 0);
        count_step(c);
        prefetch_ahead(c, 1, true);
    }
}

// From an index before the start of its leaf, back to the previous entry.
inline bool Tree::settle_backward(Cursor& c) {
    for (;;) {
        const int leaf_level = c.depth - 1;
        if (c.index[leaf_level] >= 0) return true;
        int level = leaf_level - 1;
        while (level >= 0 && c.index[level] <= 0) --level;
        if (level < 0) return false;
        --c.index[level];
        const std::uint32_t next = child_at(geo_, fetch(c.block[level], level).raw, c.index[level]);
        descend(c, next, level + 1, Pick::rightmost, nullptr, 0);
        count_step(c);
        prefetch_ahead(c, -1, true);
    }
}

// On entering a leaf: starts loading the leaves a walk that way reaches next,
// so that each waits for memory while the entries before it are read. A walk
// that came from the leaf before had the nearer ones started already; one
// that did not (`fresh`) starts them now. Looks only at blocks already in the
// cache: never reads, never throws.
inline void Tree::prefetch_ahead(const Cursor& c, int direction, bool fresh) {
    constexpr int ahead = 3;
    const int pl = c.depth - 2;
    if (pl < 0) return;
    const NodeView parent = cache_.find(c.block[pl]);
    if (!parent.raw || parent.leaf) return;
    const int i = c.index[pl];
    const int left = direction > 0 ? parent.count - i : i;  // leaves after this one under the parent
    for (int k = fresh ? 1 : ahead; k <= std::min(ahead, left); ++k) cache_.prefetch(child_at(geo_, parent.raw, i + direction * k));
    if (left > ahead + 1 || pl == 0) return;
    // Near the parent's end: the next parent along, then its first leaves.
    const NodeView grand = cache_.find(c.block[pl - 1]);
    if (!grand.raw || grand.leaf) return;
    const int gi = c.index[pl - 1] + direction;
    if (gi < 0 || gi > grand.count) return;
    const std::uint32_t next_parent = child_at(geo_, grand.raw, gi);
    if (left == ahead + 1) {
        cache_.prefetch(next_parent);
        return;
    }
    const NodeView np = cache_.find(next_parent);
    if (!np.raw || np.leaf) return;
    for (int k = fresh ? 0 : std::max(0, ahead - left - 1); k < ahead - left && k <= np.count; ++k)
        cache_.prefetch(child_at(geo_, np.raw, direction > 0 ? k : np.count - k));
}

inline void Tree::emit(Cursor& c, std::string& key, std::int64_t& record) {
    const NodeView leaf = fetch(c.block[c.depth - 1]);
    c.leaf_held = cache_.held(leaf.block);
    c.leaf_raw = leaf.raw;
    emit_entry(leaf.raw, c.index[c.depth - 1], key, record);
}

inline bool Tree::index_is_empty() {
    Cursor c;
    descend(c, header_.root, 0, Pick::leftmost, nullptr, 0);
    return !settle_forward(c);
}

}  // namespace velm::index::detail
