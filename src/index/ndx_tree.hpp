#pragma once
// One open index file: its B+-tree, block cache and cursor. Used by the
// IndexStore only. Methods return result codes for the outcomes callers
// expect and throw for the rest: Failure (a file operation failed), Damaged
// (the file breaks a rule the tree relies on), std::bad_alloc.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "index/index_codes.hpp"
#include "index/ndx_format.hpp"
#include "platform/file_system.hpp"

namespace velm::index::detail {

struct Damaged {};

// A node as the tree reads it: where its bytes lie (at least up to the
// node's end, which is all the tree looks at), its count and its kind.
// Sixteen bytes, so that it comes back from a call in two registers.
struct NodeView {
    const std::byte* raw = nullptr;  // null: no such node
    std::uint32_t block = 0;
    std::uint16_t count = 0;
    bool leaf = true;
};
static_assert(sizeof(NodeView) == 16);

// Gives mapped pages back.
struct UnmapPages {
    std::size_t bytes = 0;
    void operator()(std::byte* p) const noexcept;
};

// Checked blocks by block number, in at most `capacity` slots. While the
// file has no more blocks than the capacity, slot b is block b's own: every
// block has its slot, and the bytes of consecutive blocks lie back to back,
// so a read lands in the cache itself. The blocks of a larger file share:
// each has an own slot spread by a hash (so that the blocks of a run do not
// crowd into one set), may sit in any slot of the set of `ways` slots its
// own slot belongs to, and one that comes into a full set takes the slot of
// the block least worth keeping: the deepest in the tree (leaves first), of
// those the one unused longest. The upper levels of the tree stay, the
// leaves come and go, and memory stays within the capacity whatever the
// file's size. A slot is the block's 512 bytes as they are in the file (the
// cache is written through: nothing in it is ever newer than the file), and
// apart from them what it holds: block number (0: nothing), count, kind,
// depth. Slots come in chunks of 4,096 (2 MiB of bytes), mapped when first
// used and never moved; the pages are backed only where a block is stored.
class BlockCache {
public:
    struct Held {
        std::uint32_t block = 0;
        std::uint16_t count = 0;
        bool leaf = false;
        std::uint8_t rank = 0;   // depth in the tree when it came in (leaf_rank for a leaf)
        std::uint32_t used = 0;  // the cache's clock when last found
    };
    static constexpr std::uint8_t leaf_rank = 255;
    static constexpr std::uint8_t unknown_rank = 254;  // an interior node whose depth the reader did not know
    static constexpr std::size_t ways = 16;
    static constexpr std::size_t chunk = 4096;
    static constexpr std::size_t chunk_bytes = chunk * block_size;  // a huge page

    // `capacity` is rounded up to whole sets (a cache of fewer slots than a
    // set is one set).
    explicit BlockCache(std::size_t capacity)
        : ways_(std::clamp<std::size_t>(capacity, 1, ways)), capacity_((std::max<std::size_t>(capacity, 1) + ways_ - 1) / ways_ * ways_) {}

    // The block when it is held, marked as used now.
    NodeView find(std::uint32_t block) {
        const std::size_t i = index_of(block);
        Chunk* c = chunk_of(i);
        if (!c) return {};
        Held& h = c->held[i % chunk];
        if (h.block != block) return scattered_ ? find_in_set(block, i) : NodeView{};
        h.used = clock_;
        return {c->bytes.get() + i % chunk * block_size, block, h.count, h.leaf};
    }
    // What the slot of a cached block holds, for a caller that keeps it to
    // see later whether the block is still there.
    const Held* held(std::uint32_t block) const;

    // The whole file has slots of its own (`file_blocks` at most the
    // capacity): the bytes of the slots of blocks from `block` on, for
    // reading into. `n` is cut to the slots that lie back to back; slots that
    // held another block are emptied. Only a chunk that the file will fill
    // asks for huge pages.
    std::byte* take_run(std::uint32_t block, std::uint32_t& n, std::uint64_t file_blocks);
    // Marks the slot of `block` that take_run gave, its bytes in place, as holding it.
    void hold(std::uint32_t block, int count, bool leaf, std::uint8_t rank);
    // Copies a checked block into its slot or one of its set. A block read
    // ahead of need (`ahead`) takes only a free slot or one of a block not
    // used since the last read and lower in the tree than the spared levels,
    // and is dropped when there is none. Null when dropped.
    const std::byte* place(std::uint32_t block, const std::byte* bytes, int count, bool leaf, std::uint8_t rank, bool ahead,
                           std::uint64_t file_blocks);
    // The slot a block about to be read goes into, as place chooses it,
    // emptied: the read lands there, and settle marks the slot as holding
    // the block once its bytes are checked.
    struct Claim {
        std::byte* bytes = nullptr;
        Held* held = nullptr;
    };
    Claim claim(std::uint32_t block, std::uint64_t file_blocks) { return claim(block, file_blocks, false); }
    void settle(const Claim& slot, std::uint32_t block, int count, bool leaf, std::uint8_t rank) const {
        *slot.held = {block, static_cast<std::uint16_t>(count), leaf, rank, clock_};
    }
    // Copies a node written to the file into the cache.
    void store(const Node& node, std::uint8_t rank, std::uint64_t file_blocks) {
        place(node.block, node.raw.data(), node.count, node.leaf, rank, false, file_blocks);
    }
    void forget(std::uint32_t block);
    void clear() {
        chunks_.clear();
        scattered_ = false;
        shared_ = false;
    }
    // A read from the file is under way: blocks used before it are older.
    void tick() { ++clock_; }
    // Blocks read ahead leave blocks of this rank and above (nearer the
    // root) alone.
    void spare(std::uint8_t rank) { spared_ = rank; }
    // Starts loading the slot of a block, what it holds and its bytes, so
    // that a search in it waits for memory once rather than once per line.
    // Nothing is looked at: the slot may hold another block, which costs a
    // useless load only. Always inlined: GCC takes a function of nothing but
    // prefetches as free of effects and drops calls to it.
    [[gnu::always_inline]] void prefetch(std::uint32_t block) const {
        const std::size_t i = index_of(block);
        const Chunk* c = chunk_of(i);
        if (!c) return;
        __builtin_prefetch(&c->held[i % chunk]);
        const std::byte* raw = c->bytes.get() + i % chunk * block_size;
        for (std::size_t at = 0; at < block_size; at += 64) __builtin_prefetch(raw + at);
    }
    // True when every block below `blocks` has a slot of its own.
    bool holds(std::uint64_t blocks) const { return blocks <= capacity_; }
    // Called before blocks of a file of `file_blocks` come in: when the file
    // has grown past the capacity, or shrunk back within it, the blocks are
    // placed the other way and every slot is emptied (nothing is given back:
    // pointers into the cache stay valid, their slots just hold nothing).
    void fit(std::uint64_t file_blocks) {
        if (holds(file_blocks) == shared_) switch_placement();
    }

private:
    struct Chunk {
        std::unique_ptr<std::byte[], UnmapPages> bytes;
        std::unique_ptr<Held[]> held;
    };
    std::size_t index_of(std::uint32_t b) const {
        if (shared_) return static_cast<std::size_t>((std::uint64_t{b * 2654435761u} * capacity_) >> 32);
        return b < capacity_ ? b : b % capacity_;
    }
    void switch_placement();
    Chunk* chunk_of(std::size_t i) {
        const std::size_t c = i / chunk;
        return c < chunks_.size() && chunks_[c].bytes ? &chunks_[c] : nullptr;
    }
    const Chunk* chunk_of(std::size_t i) const {
        const std::size_t c = i / chunk;
        return c < chunks_.size() && chunks_[c].bytes ? &chunks_[c] : nullptr;
    }
    Chunk& chunk_for(std::size_t i, std::uint64_t file_blocks);
    NodeView find_in_set(std::uint32_t block, std::size_t own);
    std::size_t slot_for(Chunk& c, std::uint32_t block, std::size_t own, bool ahead);
    Claim claim(std::uint32_t block, std::uint64_t file_blocks, bool ahead);

    std::vector<Chunk> chunks_;
    std::size_t ways_;  // slots a set (a chunk holds whole sets)
    std::size_t capacity_;
    std::uint32_t clock_ = 1;
    std::uint8_t spared_ = 0;
    bool scattered_ = false;  // some block sits in a slot not its own
    bool shared_ = false;     // the file is larger than the cache: own slots by hash
};

// Where the cursor is: a path of (block, index) from the root; at interior
// levels the index is the child taken (count = rightmost), at the leaf the
// entry.
struct Cursor {
    enum class Place { before_first, on_entry, after_last };
    Place place = Place::before_first;
    int depth = 0;
    int direction = 0;        // of the walk under way; steps counts its moves
    std::uint64_t steps = 0;  // bounded, so a file whose blocks are shared or cyclic cannot walk forever
    std::array<std::uint32_t, max_depth> block;  // levels below depth hold the path
    std::array<int, max_depth> index;
    // The leaf in the cache, taken when the cursor was placed; trusted only
    // while its slot still holds the leaf's block.
    const BlockCache::Held* leaf_held = nullptr;
    const std::byte* leaf_raw = nullptr;

    Cursor() : block{}, index{} {}
    // Copies the path only: a walk copies the cursor at every leaf.
    Cursor(const Cursor& o)
        : place(o.place), depth(o.depth), direction(o.direction), steps(o.steps), leaf_held(o.leaf_held), leaf_raw(o.leaf_raw) {
        copy_path(o);
    }
    Cursor& operator=(const Cursor& o) {
        place = o.place;
        depth = o.depth;
        direction = o.direction;
        steps = o.steps;
        leaf_held = o.leaf_held;
        leaf_raw = o.leaf_raw;
        copy_path(o);
        return *this;
    }

private:
    void copy_path(const Cursor& o) {
        for (int l = 0; l < depth; ++l) {
            block[l] = o.block[l];
            index[l] = o.index[l];
        }
    }
};

class Tree {
public:
    // The cache takes `cache_blocks` slots, or a 64th of the file's blocks
    // when that is more: about what the levels above the lowest interior one
    // take in a tree whose nodes are three quarters full, so that a lookup
    // in a file of any size reads two blocks at most.
    static constexpr std::uint32_t upper_levels_share = 64;
    Tree(std::unique_ptr<platform::File> file, const Header& header, std::size_t cache_blocks);

    int seek(std::string& key, std::int64_t& record, int mode);
    // The cursor's next entry that way (1 or -1) when it is in the same leaf
    // and nothing can go wrong: most steps of a walk, inlined into the
    // caller. False (nothing done) otherwise.
    bool step_in_leaf(std::string& key, std::int64_t& record, int direction) noexcept {
        const BlockCache::Held* held = cursor_.leaf_held;
        if (!held || cursor_.place != Cursor::Place::on_entry || cursor_.direction != direction || pending_count_ != 0 ||
            key.size() != key_bytes_ || cursor_.steps >= step_limit())
            return false;
        const int leaf_level = cursor_.depth - 1;
        const int next = cursor_.index[leaf_level] + direction;
        if (held->block != cursor_.block[leaf_level] || next < 0 || next >= held->count) return false;
        ++cursor_.steps;
        cursor_.index[leaf_level] = next;
        emit_entry(cursor_.leaf_raw, next, key, record);
        return true;
    }
    int insert(std::string_view key, std::int64_t record);
    int remove(std::string_view key, std::int64_t record);

    // After an exception inside insert or remove: forgets everything held in
    // memory, so the next operation starts again from what is on disk.
    void recover() noexcept;
    // Called before every operation: rereads the header when recover() could not.
    void prepare() {
        if (need_reload_) reload_header();
    }

    const Header& header() const { return header_; }

private:
    struct Pending {
        Node node;
        int level = 0;
        bool fresh = false;  // a block new to the tree
        bool freed = false;  // a block no longer in the tree: not written
    };
    struct Promote {
        std::uint32_t left = 0, right = 0, record = 0;
        std::array<std::byte, 128> key{};
    };
    struct LastEntry {
        std::uint32_t record = 0;
        std::array<std::byte, 128> key{};
    };
    enum class Pick { leftmost, rightmost, lower_bound, upper_bound };

    // An insert touches two nodes a level and a new root, a delete three a level.
    static constexpr int pending_capacity = 3 * max_depth + 8;
    // Holds the entries of two nodes and a separator while they are split or
    // shared out.
    static constexpr std::size_t scratch_bytes = 1280;

    // A block as the tree sees it: changed in this operation, else cached,
    // else read (and checked) now.
    // `level`, the block's depth when the caller knows it, tells the cache
    // how much it is worth keeping.
    NodeView fetch(std::uint32_t block, int level = unknown_level) {
        if (block == 0 || block >= header_.next_free) throw Damaged{};
        if (pending_count_ == 0)
            if (const NodeView hit = cache_.find(block); hit.raw) return hit;
        return fetch_uncached(block, level);
    }
    static constexpr int unknown_level = max_depth;
    static std::uint8_t rank_of(bool leaf, int level) {
        if (leaf) return BlockCache::leaf_rank;
        if (level >= unknown_level) return BlockCache::unknown_rank;
        return static_cast<std::uint8_t>(std::max(level, 0));  // a new root is level -1
    }
    NodeView fetch_uncached(std::uint32_t block, int level);
    NodeView read_block(std::uint32_t block, int level);
    void read_around(std::uint32_t block);
    bool read_run(std::uint32_t from, std::uint32_t to);
    void read_shared(std::uint32_t block, int level);
    void read_into_slot(std::uint32_t block, int level);
    Node& modify(std::uint32_t block, int level);
    Node& create(int level, bool leaf);
    std::uint32_t allocate();
    void release(std::uint32_t block);
    void commit(bool inserting);
    void reload_header();

    void descend(Cursor& c, std::uint32_t block, int level, Pick pick, const std::byte* key, std::size_t key_len);
    bool settle_forward(Cursor& c);
    bool settle_backward(Cursor& c);
    // More moves than the file has entries and leaves: blocks are shared.
    std::uint64_t step_limit() const {
        return (std::uint64_t{header_.next_free} + 1) * static_cast<std::uint64_t>(geo_.keys_per_block + 1);
    }
    void count_step(Cursor& c) const {
        if (++c.steps > step_limit()) throw Damaged{};
    }
    // Hands the entry over: the caller's string keeps its buffer, so a walk
    // allocates nothing per entry.
    void emit_entry(const std::byte* raw, int i, std::string& key, std::int64_t& record) const {
        const std::byte* e = raw + first_entry_ + static_cast<std::size_t>(i) * entry_bytes_;
        if (key.size() == key_bytes_) copy_key(key.data(), e + key_offset_, key_bytes_);
        else assign_key(key, e + key_offset_);
        record = load_le(e + number_bytes_, geo_.number_size);
    }
    void assign_key(std::string& key, const std::byte* k) const;
    // In 16-byte pieces, the last one overlapping: a few moves where a call
    // to memcpy would cost more than the copy.
    static void copy_key(char* to, const std::byte* from, std::size_t n) {
        if (n < 16) {
            std::memcpy(to, from, n);
            return;
        }
        for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    }
    bool step_to_sibling(std::string& key, std::int64_t& record, int direction);
    // Always inlined, like BlockCache::prefetch: calls to it would be dropped.
    [[gnu::always_inline]] void prefetch_ahead(const Cursor& c, int direction, bool fresh);
    void emit(Cursor& c, std::string& key, std::int64_t& record);
    bool index_is_empty();

    int seek_first(std::string& key, std::int64_t& record);
    int seek_prefix(std::string& key, std::int64_t& record);
    int step(std::string& key, std::int64_t& record, int direction);
    int step_across(std::string& key, std::int64_t& record, int direction);

    bool equal_key_before(const Cursor& c, const std::byte* key);
    bool place_entry(int level, std::uint32_t block, int pos, std::uint32_t child, std::uint32_t record,
                     const std::byte* key, std::uint32_t right_child, bool append, Promote& up);
    void erase_at(Cursor& c);
    bool rebalance(Cursor& c, int level);
    void fix_separator(int level, std::uint32_t parent_block, int i);
    std::optional<LastEntry> subtree_last(std::uint32_t block, int level);
    bool underfull(const NodeView& n) const;

    // Read-ahead window in blocks, and the most it grows to.
    static constexpr std::uint64_t first_readahead = 64;
    static constexpr std::uint64_t max_readahead = std::uint64_t{1} << 32;
    // A file larger than the cache is read a block at a time, but for runs
    // of blocks read one after the other (a walk over a packed file, forwards
    // or back): there the next read takes a window that grows fourfold with
    // every read in the run, up to max_run blocks. A few runs are followed at
    // once, as a walk reads leaves and now and then their parents.
    struct Run {
        std::uint32_t from = 0, to = 0;  // the blocks last read: [from, to)
        std::uint32_t window = 1;
    };
    static constexpr std::uint32_t max_run = 128;

    std::unique_ptr<platform::File> file_;
    Header header_;
    Geometry geo_;
    // From geo_, as the entry accessors use them.
    std::size_t first_entry_, entry_bytes_, key_offset_, key_bytes_, number_bytes_;
    BlockCache cache_;
    Cursor cursor_;
    std::set<std::uint32_t> free_;  // blocks freed while open, reused lowest first
    std::unique_ptr<Pending[]> pending_;
    int pending_count_ = 0;
    bool header_dirty_ = false;
    bool shrunk_ = false;
    bool need_reload_ = false;
    std::uint64_t readahead_ = first_readahead;
    std::array<Run, 4> runs_{};
    int leaf_level_ = 0;  // of the last leaf reached from the root
    std::size_t next_run_ = 0;
    std::vector<std::byte> run_bytes_;  // what a read of a run lands in before the cache takes it
};

}  // namespace velm::index::detail
