#include "index/packed_sort.hpp"

#include <algorithm>
#include <span>

#include "errors/failure.hpp"

namespace velm::index {
namespace {

constexpr std::size_t read_entries = 8192;   // a run's read buffer: 384 KiB
constexpr std::size_t batch_entries = 4096;  // handed to the tree at a time
constexpr std::size_t write_bytes = 256 * 1024;  // a run is written in pieces of this

// One sorted run: read from the scratch file a buffer at a time, or held in
// memory.
class RunReader {
public:
    RunReader(platform::File& file, std::uint64_t offset, std::uint64_t entries, std::size_t buffer)
        : file_(&file), offset_(offset), left_(entries), buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(buffer, entries))) {}
    explicit RunReader(std::span<const PackedEntry> held) : at_(held.data()), end_(held.data() + held.size()) {}

    // False when the run is used up.
    bool ready() { return at_ != end_ || refill(); }
    const PackedEntry& head() const { return *at_; }
    bool advance() { return ++at_ != end_ || refill(); }

private:
    bool refill() {
        if (left_ == 0) return false;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
        const std::span<std::byte> bytes = std::as_writable_bytes(std::span(buffer_.data(), n));
        if (file_->read_at(offset_, bytes) != bytes.size()) throw Failure(error::input_past_end);
        offset_ += bytes.size();
        left_ -= n;
        at_ = buffer_.data();
        end_ = at_ + n;
        return true;
    }

    platform::File* file_ = nullptr;
    std::uint64_t offset_ = 0;
    std::uint64_t left_ = 0;  // entries still in the file
    std::vector<PackedEntry> buffer_;
    const PackedEntry* at_ = nullptr;
    const PackedEntry* end_ = nullptr;
};

// The runs merged: a heap of the runs by their next entry.
class MergedRuns final : public PackedSource {
public:
    MergedRuns(std::vector<RunReader> runs, std::uint64_t entries) : runs_(std::move(runs)), entries_(entries) {
        out_.reserve(batch_entries);
    }
    std::uint64_t size() const override { return entries_; }
    std::span<const PackedEntry> next() override {
        if (!primed_) prime();
        out_.clear();
        while (out_.size() < batch_entries && !heap_.empty()) {
            RunReader& top = runs_[heap_.front()];
            out_.push_back(top.head());
            if (!top.advance()) {
                heap_.front() = heap_.back();
                heap_.pop_back();
                if (heap_.empty()) break;
            }
            sift_down();
        }
        return out_;
    }

private:
    bool before(std::size_t a, std::size_t b) const { return packed_before(runs_[a].head(), runs_[b].head()); }

    void prime() {
        primed_ = true;
        for (std::size_t i = 0; i < runs_.size(); ++i)
            if (runs_[i].ready()) heap_.push_back(i);
        std::sort(heap_.begin(), heap_.end(), [&](std::size_t a, std::size_t b) { return before(a, b); });  // a heap too
    }

    // The top run took its next entry: moved down to its place.
    void sift_down() {
        const std::size_t n = heap_.size();
        const std::size_t moving = heap_.front();
        std::size_t i = 0;
        for (std::size_t c = 1; c < n; c = 2 * i + 1) {
            if (c + 1 < n && before(heap_[c + 1], heap_[c])) ++c;
            if (!before(heap_[c], moving)) break;
            heap_[i] = heap_[c];
            i = c;
        }
        heap_[i] = moving;
    }

    std::vector<RunReader> runs_;
    std::uint64_t entries_;
    std::vector<std::size_t> heap_;
    std::vector<PackedEntry> out_;
    bool primed_ = false;
};

}  // namespace

PackedSort::PackedSort(platform::FileSystem& fs, std::string scratch_name, std::size_t run_entries)
    : fs_(fs), scratch_name_(std::move(scratch_name)), run_entries_(std::max<std::size_t>(run_entries, 1)) {}

PackedSort::~PackedSort() {
    try {
        remove_scratch();
    } catch (const Failure&) {
    }
}

void PackedSort::reserve(std::uint64_t entries) {
    gathered_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entries, run_entries_)));
}

void PackedSort::spill() {
    if (gathered_.empty()) return;
    sort_packed(gathered_);
    if (!scratch_) {
        // Read back by the merge.
        scratch_ = scratch_name_.empty() ? fs_.open_scratch() : fs_.open(scratch_name_, platform::OpenMode::update);
        scratch_->truncate(0);
    }
    const Run run{runs_.empty() ? 0 : runs_.back().offset + runs_.back().entries * sizeof(PackedEntry), gathered_.size()};
    // In pieces: one write of a whole run makes the kernel clear its pages
    // in large blocks first, which costs more than the copy.
    const std::span<const std::byte> bytes = std::as_bytes(std::span(gathered_));
    for (std::size_t at = 0; at < bytes.size(); at += write_bytes)
        scratch_->write_at(run.offset + at, bytes.subspan(at, std::min(write_bytes, bytes.size() - at)));
    runs_.push_back(run);
    spilled_ += run.entries;
    gathered_.clear();
}

void PackedSort::sort() {
    if (!sorted_) sort_packed(gathered_);
    sorted_ = true;
}

int PackedSort::build(platform::File& file, const IndexSpec& spec) {
    const int rc = build_index(file, spec, *sorted());
    start_afresh();
    return rc;
}

std::unique_ptr<PackedSource> PackedSort::sorted() {
    sort();
    if (runs_.empty()) return std::make_unique<HeldEntries>(gathered_);
    std::vector<RunReader> readers;
    readers.reserve(runs_.size() + 1);
    for (const Run& run : runs_) readers.emplace_back(*scratch_, run.offset, run.entries, read_entries);
    readers.emplace_back(gathered_);
    return std::make_unique<MergedRuns>(std::move(readers), size());
}

void PackedSort::start_afresh() {
    // The next runs overwrite the scratch file from its start.
    gathered_.clear();
    runs_.clear();
    spilled_ = 0;
    sorted_ = false;
}

void PackedSort::remove_scratch() {
    scratch_.reset();
    if (!scratch_name_.empty() && fs_.exists(scratch_name_)) fs_.remove(scratch_name_);
}

}  // namespace velm::index
