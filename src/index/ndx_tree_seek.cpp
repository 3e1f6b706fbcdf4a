// Seeking: the first entry, a key prefix, and the steps of a walk.
#include "index/ndx_tree.hpp"

#include "index/index_codes.hpp"
#include "index/ndx_tree_walk.hpp"

namespace velm::index::detail {

int Tree::seek(std::string& key, std::int64_t& record, int mode) {
    switch (mode) {
        case -2: return seek_first(key, record);
        case -1: return step(key, record, -1);
        case 0: return seek_prefix(key, record);
        case 1: return step(key, record, 1);
        default: return code::bad_argument;
    }
}

int Tree::seek_first(std::string& key, std::int64_t& record) {
    Cursor c;
    c.direction = 1;
    descend(c, header_.root, 0, Pick::leftmost, nullptr, 0);
    if (!settle_forward(c)) {
        cursor_ = Cursor{};
        return code::no_entry;
    }
    c.place = Cursor::Place::on_entry;
    emit(c, key, record);
    cursor_ = c;
    return code::ok;
}

int Tree::seek_prefix(std::string& key, std::int64_t& record) {
    if (key.size() > static_cast<std::size_t>(geo_.key_length)) return code::bad_key_length;
    const std::byte* text = as_bytes(key);
    Cursor c;
    c.direction = 1;
    descend(c, header_.root, 0, Pick::lower_bound, text, key.size());
    if (!settle_forward(c)) return index_is_empty() ? code::no_entry : code::not_found;
    const NodeView leaf = fetch(c.block[c.depth - 1]);
    if (compare_keys(key_at(geo_, leaf.raw, c.index[c.depth - 1]), text, key.size()) != 0) return code::not_found;
    c.place = Cursor::Place::on_entry;
    emit(c, key, record);
    cursor_ = c;
    return code::ok;
}

int Tree::step(std::string& key, std::int64_t& record, int direction) {
    if (step_in_leaf(key, record, direction) || step_to_sibling(key, record, direction)) return code::ok;
    return step_across(key, record, direction);
}

// From the end of a leaf to the next one that way under the same parent,
// most of the leaves a walk enters: in place, when that leaf is cached. It
// makes the moves the general step would and stands back (false) from
// anything else, a limit reached included.
bool Tree::step_to_sibling(std::string& key, std::int64_t& record, int direction) {
    Cursor& c = cursor_;
    if (!c.leaf_held || c.place != Cursor::Place::on_entry || c.direction != direction || c.depth < 2 || pending_count_ != 0)
        return false;
    const int leaf_level = c.depth - 1;
    const int pl = leaf_level - 1;
    const int next = c.index[leaf_level] + direction;
    if (c.leaf_held->block != c.block[leaf_level] || (next >= 0 && next < c.leaf_held->count)) return false;
    const NodeView parent = cache_.find(c.block[pl]);
    if (!parent.raw || parent.leaf) return false;
    const int ci = c.index[pl] + direction;
    if (ci < 0 || ci > parent.count) return false;
    const std::uint32_t b = child_at(geo_, parent.raw, ci);
    if (b == 0 || b >= header_.next_free) return false;
    const NodeView leaf = cache_.find(b);
    if (!leaf.raw || !leaf.leaf || leaf.count == 0 || c.steps + 2 > step_limit()) return false;
    const int i = direction > 0 ? 0 : leaf.count - 1;
    emit_entry(leaf.raw, i, key, record);  // first: should the key not fit, the cursor stays
    c.steps += 2;                          // off the old leaf, onto the new one
    c.index[pl] = ci;
    c.block[leaf_level] = b;
    c.index[leaf_level] = i;
    c.leaf_held = cache_.held(b);
    c.leaf_raw = leaf.raw;
    prefetch_ahead(c, direction, false);
    return true;
}

// A step that leaves the parent, starts a walk, or turns back.
int Tree::step_across(std::string& key, std::int64_t& record, int direction) {
    using Place = Cursor::Place;
    const Place end = direction > 0 ? Place::after_last : Place::before_first;
    if (cursor_.place == end) return code::no_entry;
    Cursor c = cursor_;
    if (c.direction != direction) {
        c.direction = direction;
        c.steps = 0;
    }
    if (c.place == Place::on_entry) {
        c.index[c.depth - 1] += direction;
        count_step(c);
    } else {
        descend(c, header_.root, 0, direction > 0 ? Pick::leftmost : Pick::rightmost, nullptr, 0);
    }
    const bool found = direction > 0 ? settle_forward(c) : settle_backward(c);
    if (!found) {
        cursor_ = Cursor{};
        cursor_.place = end;
        return code::no_entry;
    }
    c.place = Place::on_entry;
    emit(c, key, record);
    cursor_ = c;
    return code::ok;
}

// Out of line: the hand-over that is inlined into every step stays small.
[[gnu::noinline]] void Tree::assign_key(std::string& key, const std::byte* k) const {
    key.assign(reinterpret_cast<const char*>(k), key_bytes_);
}

}  // namespace velm::index::detail
