#pragma once
// The sort behind an index build, in bounded memory: entries are gathered
// into a buffer of at most a run's worth; a full buffer is sorted and written
// as a run to one scratch file, and the build merges the runs (and what the
// buffer holds at the end) straight into the tree. Fewer entries than a run
// are sorted in memory and never touch the scratch file. Either way the
// index's bytes are the same: packed_before order.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index/index_build.hpp"
#include "platform/file_system.hpp"

namespace velm::index {

// A run of 1,048,576 entries: 48 MiB of memory.
inline constexpr std::size_t sort_run_entries = std::size_t{1} << 20;

class PackedSort {
public:
    // `scratch_name`: the DOS name of the scratch file, made by the first
    // spill; empty, a nameless one of the host's (FileSystem::open_scratch),
    // for a job that must leave the catalogue's folder alone.
    PackedSort(platform::FileSystem& fs, std::string scratch_name, std::size_t run_entries = sort_run_entries);
    // Removes the scratch file (a failure to is passed over).
    ~PackedSort();
    PackedSort(const PackedSort&) = delete;
    PackedSort& operator=(const PackedSort&) = delete;

    // The buffer to append entries to; when it holds run_entries() of them,
    // spill() before the next (a full buffer alone stays in memory).
    std::vector<PackedEntry>& gathered() { return gathered_; }
    std::size_t run_entries() const { return run_entries_; }
    // Room for up to `entries` in the buffer (a run at most).
    void reserve(std::uint64_t entries);
    // Sorts the gathered entries and appends them to the scratch file as a
    // run; the buffer is empty afterwards. Throws Failure.
    void spill();
    // Entries taken since the last build.
    std::uint64_t size() const { return spilled_ + gathered_.size(); }

    // Sorts what the buffer holds, the last run (build does it when not
    // done); no entry is appended after it.
    void sort();
    // Writes the index of every entry taken (build_index's codes), then
    // starts afresh: nothing gathered, no runs.
    int build(platform::File& file, const IndexSpec& spec);
    // Every entry taken, in packed_before order (sorting the buffer first),
    // for one pass; nothing may be taken while it is in use.
    std::unique_ptr<PackedSource> sorted();

private:
    // Removes the scratch file, this sort's or one a sort that was cut off
    // left. Throws Failure.
    void remove_scratch();
    struct Run {
        std::uint64_t offset = 0;  // bytes
        std::uint64_t entries = 0;
    };
    void start_afresh();

    platform::FileSystem& fs_;
    std::string scratch_name_;
    std::size_t run_entries_;
    std::vector<PackedEntry> gathered_;
    std::unique_ptr<platform::File> scratch_;
    std::vector<Run> runs_;
    std::uint64_t spilled_ = 0;
    bool sorted_ = false;  // the buffer is sorted
};

}  // namespace velm::index
