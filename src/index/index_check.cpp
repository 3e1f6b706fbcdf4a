/*
 * Checks an index file block by block and collects what it finds in a CheckReport. Constructing an
 * IndexWalk reads the header and the root through Checker::start. Each step then has Checker::walk
 * go further down the tree, and once the tree is exhausted Checker::finish adds the totals. The
 * checker object doubles as the state of the walk: end destroys it, and from then on done is true.
 * Order is judged across leaf boundaries, because the last entry seen is kept in the checker and
 * not in a node. check_index runs a walk to its end, and format_report turns the result into text.
 */
#include "index/index_check.hpp"

#include <algorithm>
#include <memory>
#include <array>
#include <cstring>
#include <new>
#include <optional>

#include "errors/failure.hpp"
#include "index/index_store.hpp"
#include "platform/cp437.hpp"

namespace velm::index {

// The walk of one file: the header first, then the tree depth first (a stack
// of frames), then what the walk leaves to the end.
class IndexWalk::Checker {
public:
    Checker(platform::File& file, CheckOptions options, CheckReport& report)
        : file_(file), options_(options), report_(report) {}

    // Reads and checks the header and sets up the walk; false when there is
    // nothing to walk.
    bool start();
    // Reads at most `blocks` nodes; false once the tree is walked.
    bool walk(std::uint64_t blocks);
    void finish();

private:
    struct Frame {
        Node node;
        int level = 0;
        int next = 0;                  // child to visit next
        std::uint64_t child_start = 0; // entries emitted before the current child
    };

    void add(Severity severity, std::uint32_t block, std::string text);
    void check_header_bytes(const Header& h);
    void read_block(std::uint32_t block, std::span<std::byte> bytes);
    bool read_node(std::uint32_t block, int level, Node& node);
    void visit_leaf(const Node& node, int level);
    void check_separator(const Node& node, int i, std::uint64_t child_start);

    // Blocks come in windows that grow while the walk reads the file in
    // order (the leaves of a packed file), one block at a time elsewhere.
    static constexpr std::uint64_t max_window = 128;

    // The file and the report are held by reference, so both must outlive the checker.
    platform::File& file_;
    CheckOptions options_;
    CheckReport& report_;
    std::vector<Frame> stack_;
    std::vector<std::byte> window_;
    // The window covers blocks window_from_ up to but not including window_to_. Both start at 0,
    // so it holds nothing and the first read always goes to the file.
    std::uint64_t window_from_ = 0, window_to_ = 0, window_blocks_ = 1;
    Geometry geo_;
    Header header_;
    // Number of blocks the walk may touch. start first sets it from the file size, then lowers it
    // to the header's next free block if that is smaller.
    std::uint64_t file_blocks_ = 0;
    // One flag per block below file_blocks_, set when the block is first reached, even if it then
    // fails to decode.
    std::vector<bool> visited_;
    std::size_t total_findings_ = 0;
    std::uint64_t stale_nodes_ = 0, record_mismatches_ = 0;
    // Runs through the whole walk. A frame saves it before going into a child, so an unchanged
    // value afterwards means that the child yielded no entries.
    std::uint64_t emitted_ = 0;
    bool have_last_ = false;
    std::uint32_t last_record_ = 0;
    // Receives key_length bytes of a key, so its size is the upper limit for the key length;
    // floor_key_ has the same limit.
    std::array<std::byte, 128> last_key_{};
    // Set once an interior key was found above the last entry under its child. Leaf entries that
    // come later must not be below that key.
    bool have_floor_ = false;
    std::array<std::byte, 128> floor_key_{};
};

void IndexWalk::Checker::add(Severity severity, std::uint32_t block, std::string text) {
    ++total_findings_;
    if (report_.findings.size() < max_findings) report_.findings.push_back({severity, block, std::move(text)});
}

void IndexWalk::Checker::check_header_bytes(const Header& h) {
    const auto& raw = h.raw;
    // The range is half open: nonzero(20, 23) tests bytes 20, 21 and 22.
    auto nonzero = [&](std::size_t from, std::size_t to) {
        return std::any_of(raw.begin() + static_cast<std::ptrdiff_t>(from), raw.begin() + static_cast<std::ptrdiff_t>(to),
                           [](std::byte b) { return b != std::byte{0}; });
    };
    std::size_t text_at = 0;
    if (geo_.layout == Layout::ndx) {
        if (const auto count = load_le(raw.data() + ndx_header::entry_count, 4); count != 0)
            add(Severity::warning, 0, "header bytes 8-11 hold " + std::to_string(count) + " (a count kept by another program)");
        if (const auto type = load_le(raw.data() + ndx_header::key_type, 2); type != 0)
            add(Severity::warning, 0, "key type " + std::to_string(type) + " is not character: keys compared as bytes");
        if (nonzero(20, 23)) add(Severity::warning, 0, "header bytes 20-22 are not 0");
        text_at = ndx_header::expression;
    } else {
        if (nonzero(0, 2)) add(Severity::warning, 0, "header bytes 0-1 are not 0");
        if (raw[compact_header::key_type] != std::byte{0})
            add(Severity::warning, 0, "key type is not character: keys compared as bytes");
        text_at = compact_header::expression;
    }
    const auto* text = reinterpret_cast<const char*>(raw.data() + text_at);
    const std::size_t end = text_at + strnlen(text, expression_field) + 1;
    if (nonzero(end, block_size)) add(Severity::warning, 0, "header bytes after the key expression are not 0");
}

void IndexWalk::Checker::read_block(std::uint32_t block, std::span<std::byte> bytes) {
    if (block < window_from_ || block >= window_to_) {
        // A request for exactly the block after the window counts as reading in order and makes
        // the next window four times as large, up to max_window; any other jump goes back to one
        // block. Reading blocks 5, 6, 10 and 26 as windows run out gives sizes 1, 4, 16 and 64,
        // and then 128.
        window_blocks_ = block == window_to_ ? std::min(window_blocks_ * 4, max_window) : 1;
        window_from_ = block;
        window_to_ = std::min<std::uint64_t>(block + window_blocks_, file_blocks_);
        window_.resize(static_cast<std::size_t>(window_to_ - window_from_) * block_size);
        const std::size_t got = file_.read_at(window_from_ * block_size, window_);
        // A short read leaves old window contents behind the bytes it delivered. Clearing them
        // makes a partial last block look padded with zeros.
        std::fill(window_.begin() + static_cast<std::ptrdiff_t>(got), window_.end(), std::byte{0});
    }
    std::memcpy(bytes.data(), window_.data() + (block - window_from_) * block_size, block_size);
}

// Fills node and returns true only if the block can be walked further. On false the finding is
// already recorded, and the caller drops the frame, so nothing below this block is visited while
// its siblings still are. The range test must come before the lookup in visited_, which has no
// flag for blocks beyond file_blocks_.
bool IndexWalk::Checker::read_node(std::uint32_t block, int level, Node& node) {
    if (level >= max_depth) {
        add(Severity::error, block, "deeper than " + std::to_string(max_depth) + " levels (a cycle?)");
        return false;
    }
    if (block >= file_blocks_) {
        add(Severity::error, block, "block lies past the end of the file");
        return false;
    }
    if (visited_[block]) {
        add(Severity::error, block, "block reached a second time (shared by two parents, or a cycle)");
        return false;
    }
    // Marked before decoding, so a damaged block counts as reached and finish does not list it as
    // unreachable as well.
    visited_[block] = true;
    std::array<std::byte, block_size> bytes{};
    read_block(block, bytes);
    bool stale = false;
    const NodeFault fault = decode_node(geo_, block, bytes, header_.next_free, node, &stale);
    if (fault != NodeFault::none) {
        add(Severity::error, block, std::string(describe(fault)));
        return false;
    }
    ++report_.nodes;
    // The first three such nodes get a finding of their own; later ones are only counted, and
    // finish reports the total.
    if (stale && ++stale_nodes_ <= 3) add(Severity::warning, block, "bytes after the last entry are not 0 (stale)");
    // An empty leaf as root is simply an empty index and gets no finding. These nodes are still
    // walked, since an interior node with no keys has one child.
    if (node.count == 0 && level > 0) add(Severity::error, block, node.leaf ? "empty leaf below the root" : "interior node without keys below the root");
    if (node.count == 0 && level == 0 && !node.leaf) add(Severity::warning, block, "root interior node without keys");
    return true;
}

void IndexWalk::Checker::visit_leaf(const Node& node, int level) {
    // Depth 0 stands for no leaf seen yet, so the first leaf sets the depth all others are held
    // to. A root that is itself a leaf has level 0 and gives depth 1.
    if (report_.depth == 0) report_.depth = level + 1;
    else if (report_.depth != level + 1)
        add(Severity::error, node.block,
            "leaf at depth " + std::to_string(level + 1) + ", an earlier one at " + std::to_string(report_.depth));
    const auto n = static_cast<std::size_t>(geo_.key_length);
    for (int i = 0; i < node.count; ++i) {
        const std::byte* key = key_at(geo_, node.raw.data(), i);
        const std::uint32_t record = record_at(geo_, node.raw.data(), i);
        // The entry before may lie in an earlier leaf, so this also checks the order between
        // leaves.
        if (have_last_) {
            const int order = compare_keys(key, last_key_.data(), n);
            if (order < 0) add(Severity::error, node.block, "entry " + std::to_string(i) + " is below the entry before it in key order");
            else if (order == 0 && header_.unique) add(Severity::error, node.block, "equal keys in a unique index");
        }
        // Catches what the comparison above lets through: if a child ends with B under the
        // interior key D, a following C is above B but still below D.
        if (have_floor_ && compare_keys(key, floor_key_.data(), n) < 0)
            add(Severity::error, node.block, "entry " + std::to_string(i) + " is below an interior key before it");
        if (record == 0) add(Severity::warning, node.block, "entry " + std::to_string(i) + " has record number 0");
        have_last_ = true;
        last_record_ = record;
        // The bytes are copied because the node that holds them is popped from the stack after
        // this visit.
        std::memcpy(last_key_.data(), key, n);
        ++emitted_;
        ++report_.keys;
        // The span points into the node, so the visitor must copy the key if it needs it after the
        // call.
        if (options_.visit) options_.visit({key, n}, record);
        if (options_.collect_entries)
            report_.entries.push_back({std::string(reinterpret_cast<const char*>(key), n), record});
    }
}

// Compares interior key i with the last entry emitted, which is the last one under child i if that
// child yielded any. With M as that entry, K is an error, P is a warning and becomes the floor for
// later leaves, and M itself leads to a comparison of the record numbers.
void IndexWalk::Checker::check_separator(const Node& node, int i, std::uint64_t child_start) {
    if (emitted_ == child_start) return;  // nothing under the child: reported there
    const auto n = static_cast<std::size_t>(geo_.key_length);
    const std::byte* key = key_at(geo_, node.raw.data(), i);
    const int order = compare_keys(key, last_key_.data(), n);
    const std::string where = "interior entry " + std::to_string(i);
    if (order < 0) {
        add(Severity::error, node.block, where + ": key below the last entry under its child");
    } else if (order > 0) {
        add(Severity::warning, node.block, where + ": key above the last entry under its child");
        have_floor_ = true;
        std::memcpy(floor_key_.data(), key, n);
    } else if (record_at(geo_, node.raw.data(), i) != last_record_ && ++record_mismatches_ <= 3) {
        add(Severity::warning, node.block,
            where + ": record number " + std::to_string(record_at(geo_, node.raw.data(), i)) +
                ", the last entry under its child has " + std::to_string(last_record_));
    }
}

bool IndexWalk::Checker::start() {
    const std::uint64_t size = file_.size();
    // Rounds up, so a file one byte longer than two blocks counts as three.
    file_blocks_ = (size + block_size - 1) / block_size;
    // Starts as zeros, so a file shorter than a block leaves zeros in the rest of the header.
    std::array<std::byte, block_size> bytes{};
    file_.read_at(0, bytes);
    std::string why;
    auto header = decode_header(bytes, &why);
    if (!header) {
        add(Severity::error, 0, "not an index file: " + why);
        return false;
    }
    header_ = *header;
    geo_ = header->geometry;
    report_.header_ok = true;
    report_.layout = geo_.layout;
    report_.key_length = geo_.key_length;
    report_.root = header->root;
    report_.next_free = header->next_free;
    const std::size_t text_at = geo_.layout == Layout::ndx ? ndx_header::expression : compact_header::expression;
    const auto* text = reinterpret_cast<const char*>(header->raw.data() + text_at);
    report_.expression.assign(text, strnlen(text, std::min(expression_field, block_size - text_at)));
    check_header_bytes(*header);
    // Has to run before file_blocks_ is lowered, as it reports the true size of the file.
    if (header->next_free > file_blocks_)
        add(Severity::warning, 0,
            "the file holds " + std::to_string(file_blocks_) + " blocks, the header's next free block is " +
                std::to_string(header->next_free));
    // With next free 6 in a file of 8 blocks, the walk stops short of block 6; with next free 10
    // it stops short of block 8.
    const std::uint64_t known = std::min<std::uint64_t>(header->next_free, file_blocks_);
    // At least one flag is needed, because the header's own is set right below.
    visited_.assign(static_cast<std::size_t>(std::max<std::uint64_t>(known, 1)), false);
    file_blocks_ = known;
    // Makes a child pointer to block 0 show up as a block reached twice instead of decoding the
    // header as a node.
    visited_[0] = true;

    if (header->root == 0) {
        add(Severity::error, 0, "root block is 0, the header");
        return false;
    }
    stack_.reserve(max_depth);
    stack_.emplace_back();
    // A bad root leaves the stack empty and start still returns true. The first walk then ends at
    // once, and finish still runs and counts the blocks that were not reached.
    if (!read_node(header->root, 0, stack_.back().node)) stack_.pop_back();
    return true;
}

bool IndexWalk::Checker::walk(std::uint64_t blocks) {
    while (!stack_.empty()) {
        Frame& f = stack_.back();
        if (f.node.leaf) {
            visit_leaf(f.node, f.level);
            stack_.pop_back();
            continue;
        }
        if (f.next > 0 && f.next - 1 < f.node.count) check_separator(f.node, f.next - 1, f.child_start);
        // A node with n keys has n + 1 children. With 3 keys, children 0 to 3 are visited and the
        // frame is popped when next is 4.
        if (f.next > f.node.count) {
            stack_.pop_back();
            continue;
        }
        if (blocks == 0) return true;
        --blocks;
        const std::uint32_t child = child_at(geo_, f.node.raw.data(), f.next);
        // Saved before the child is read, so that check_separator can tell whether the child added
        // entries.
        f.child_start = emitted_;
        ++f.next;
        const int level = f.level + 1;
        stack_.emplace_back();  // f is not used past here
        stack_.back().level = level;
        if (!read_node(child, level, stack_.back().node)) stack_.pop_back();
    }
    return false;
}

void IndexWalk::Checker::finish() {
    std::uint32_t first = 0;
    // Starts at 1, since block 0 is the header and no part of the tree.
    for (std::size_t b = 1; b < visited_.size(); ++b) {
        if (visited_[b]) continue;
        if (report_.unreachable++ == 0) first = static_cast<std::uint32_t>(b);
    }
    if (report_.unreachable > 0)
        add(Severity::warning, first, std::to_string(report_.unreachable) + " blocks not reached from the root (first: " +
                                          std::to_string(first) + ")");
    if (stale_nodes_ > 3) add(Severity::warning, 0, std::to_string(stale_nodes_) + " nodes in all have stale bytes");
    if (record_mismatches_ > 3)
        add(Severity::warning, 0, std::to_string(record_mismatches_) + " interior record numbers in all differ from their leaf entries");
}

bool CheckReport::ok() const { return errors() == 0; }

std::size_t CheckReport::errors() const {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return f.severity == Severity::error; }));
}

namespace {

// Appends directly and not through Checker::add, so a failure is recorded even when max_findings
// is reached, or when no checker exists.
void note_failure(CheckReport& report, std::string text) { report.findings.push_back({Severity::error, 0, std::move(text)}); }

}  // namespace

IndexWalk::IndexWalk(platform::File& file, CheckOptions options)
    : checker_(std::make_unique<Checker>(file, std::move(options), report_)) {
    guarded([&] {
        if (!checker_->start()) end();
    });
}

IndexWalk::IndexWalk(platform::FileSystem& files, std::string_view name, CheckOptions options) {
    try {
        owned_ = files.open(index_file_name(name), platform::OpenMode::existing);
    } catch (const Failure& failure) {
        note_failure(report_, "cannot open: file error " + std::to_string(failure.number));
        // No checker has been made, so done is already true and the report holds just this error.
        return;
    }
    checker_ = std::make_unique<Checker>(*owned_, std::move(options), report_);
    guarded([&] {
        if (!checker_->start()) end();
    });
}

// Defined here because destroying the unique_ptr needs the complete Checker, which the header only
// declares.
IndexWalk::~IndexWalk() = default;

bool IndexWalk::step(std::uint64_t blocks) {
    if (!done()) guarded([&] {
            if (!checker_->walk(blocks)) {
                // Runs only after a complete walk. A walk cut off by a failure skips it, as blocks
                // not yet visited would be counted as unreachable.
                checker_->finish();
                end();
            }
        });
    return done();
}

// Turns a Failure or a lack of memory into an error finding and ends the walk; what was found
// before stays in the report. Other exceptions, such as one of another type from the visitor, pass
// through.
template <class Op>
void IndexWalk::guarded(Op op) {
    try {
        op();
    } catch (const Failure& failure) {
        note_failure(report_, "file error " + std::to_string(failure.number));
        end();
    } catch (const std::bad_alloc&) {
        note_failure(report_, "out of memory");
        end();
    }
}

void IndexWalk::end() {
    // The checker goes first, because it refers to the file that owned_ holds.
    checker_.reset();
    owned_.reset();
}

CheckReport check_index(platform::File& file, CheckOptions options) {
    IndexWalk walk(file, std::move(options));
    // Block numbers have 32 bits and a block is decoded at most once, so this allowance normally
    // covers the whole tree in one step.
    while (!walk.step(std::uint64_t{1} << 32)) {
    }
    return walk.take_report();
}

CheckReport check_index(platform::FileSystem& files, std::string_view name, CheckOptions options) {
    IndexWalk walk(files, name, std::move(options));
    while (!walk.step(std::uint64_t{1} << 32)) {
    }
    return walk.take_report();
}

std::string format_report(const CheckReport& r, bool with_entries) {
    std::string out;
    // Without a valid header these fields still have their defaults, so the summary line is left
    // out.
    if (r.header_ok) {
        out += std::string(r.layout == Layout::ndx ? ".NDX" : "compact") + " layout, key length " +
               std::to_string(r.key_length) + ", root " + std::to_string(r.root) + ", next free " +
               std::to_string(r.next_free) + ", depth " + std::to_string(r.depth) + ", " + std::to_string(r.nodes) +
               " nodes, " + std::to_string(r.unreachable) + " unreachable\n";
    }
    const std::size_t errors = r.errors();
    out += errors == 0 ? "OK" : "BROKEN";
    out += ": " + std::to_string(errors) + " errors, " + std::to_string(r.findings.size() - errors) + " warnings\n";
    for (const Finding& f : r.findings) {
        out += f.severity == Severity::error ? "error" : "warning";
        // Block 0 stands for the header or the whole file, so no block number is printed.
        if (f.block != 0) out += ": block " + std::to_string(f.block);
        out += ": " + f.text + "\n";
    }
    if (with_entries) {
        for (const IndexEntry& e : r.entries) out += std::to_string(e.record) + "\t\"" + cp437::to_utf8(e.key) + "\"\n";
    }
    return out;
}

}  // namespace velm::index
