/*
 * Keeps sectors in buffers that merge as they grow, so that no two runs in the map overlap or
 * touch. hold is what adds sectors; find looks one up, read copies a byte range across the runs,
 * and drop_from and keep_only take sectors away. The pointers and spans handed out point into the
 * runs' buffers, so a later hold, drop_from or keep_only can leave them dangling.
 */
#include "storage/sector_runs.hpp"

#include <algorithm>
#include <cstring>

namespace velm::storage {

std::span<std::byte> SectorRuns::hold(std::uint64_t first, std::uint64_t last) {
    const auto next = runs_.upper_bound(first);
    // A run that ends exactly at first is extended too, which keeps neighbours in one run. With
    // runs 10-11 and 14-15, hold(12, 13) grows the run at 10 to four sectors, then takes in the
    // run at 14 and returns the 1024 bytes from byte 1024 on.
    auto run = next != runs_.begin() && end_of(*std::prev(next)) >= first ? std::prev(next)
                                                                          : runs_.emplace_hint(next, first, std::vector<std::byte>{});
    const std::uint64_t start = run->first;
    std::vector<std::byte>& bytes = run->second;
    // resize() grows the buffer geometrically: appends one record at a time
    // cost what they write.
    const auto reach = [&](std::uint64_t end) {
        if (start + bytes.size() / sector_bytes < end) bytes.resize(static_cast<std::size_t>(end - start) * sector_bytes);
    };
    reach(last + 1);
    // The runs it now reaches become part of it.
    for (auto it = std::next(run); it != runs_.end() && it->first <= start + bytes.size() / sector_bytes; it = runs_.erase(it)) {
        reach(end_of(*it));
        std::memcpy(bytes.data() + (it->first - start) * sector_bytes, it->second.data(), it->second.size());
    }
    return std::span(bytes).subspan(static_cast<std::size_t>(first - start) * sector_bytes,
                                    static_cast<std::size_t>(last - first + 1) * sector_bytes);
}

SectorRuns::Runs::iterator SectorRuns::containing(std::uint64_t s) {
    auto it = runs_.upper_bound(s);
    if (it == runs_.begin()) return runs_.end();
    --it;
    return s < end_of(*it) ? it : runs_.end();
}

std::byte* SectorRuns::find(std::uint64_t s) {
    const auto run = containing(s);
    return run == runs_.end() ? nullptr : run->second.data() + (s - run->first) * sector_bytes;
}

void SectorRuns::drop_from(std::uint64_t s) {
    const auto later = runs_.lower_bound(s);
    if (later != runs_.begin()) {
        // This run begins before s, so at least one sector of it stays and no empty run is left
        // behind.
        auto& [start, bytes] = *std::prev(later);
        if (start + bytes.size() / sector_bytes > s) bytes.resize(static_cast<std::size_t>(s - start) * sector_bytes);
    }
    runs_.erase(later, runs_.end());
}

void SectorRuns::keep_only(const Layout& layout) {
    Runs kept;
    // From the last: a run that begins where a kept one does is shrunk and
    // moved, after the kept runs that lie further on in it are copied out.
    for (auto l = layout.rbegin(); l != layout.rend(); ++l) {
        const auto [first, count] = *l;
        const auto run = containing(first);
        if (run == runs_.end() || end_of(*run) < first + count) continue;  // not held: nothing to keep
        const auto bytes = static_cast<std::size_t>(count) * sector_bytes;
        if (run->first == first) {
            run->second.resize(bytes);
            kept.emplace(first, std::move(run->second));
            runs_.erase(run);
        } else {
            // Copied, not moved, as an earlier layout entry may still want the front of this run.
            // From run 10-19 with layout (10, 2), (15, 3), bytes 2560 to 4095 are copied first,
            // then the run is cut to 1024 bytes.
            const auto from = run->second.begin() + static_cast<std::ptrdiff_t>((first - run->first) * sector_bytes);
            kept.emplace(first, std::vector<std::byte>(from, from + static_cast<std::ptrdiff_t>(bytes)));
        }
    }
    runs_ = std::move(kept);
}

void SectorRuns::read(std::uint64_t offset, std::span<std::byte> out) const {
    const std::uint64_t end = offset + out.size();
    auto it = runs_.upper_bound(offset / sector_bytes);
    // The run before may reach into the range or end short of it, which the from < to test below
    // sorts out. Bytes of out that no run covers are left as they were.
    if (it != runs_.begin()) --it;
    for (; it != runs_.end() && it->first * sector_bytes < end; ++it) {
        const std::uint64_t r0 = it->first * sector_bytes;
        const std::uint64_t from = std::max(offset, r0);
        const std::uint64_t to = std::min(end, r0 + it->second.size());
        if (from < to)
            std::memcpy(out.data() + (from - offset), it->second.data() + (from - r0), static_cast<std::size_t>(to - from));
    }
}

SectorRuns::Layout SectorRuns::layout() const {
    Layout out;
    out.reserve(runs_.size());
    for (const auto& run : runs_) out.emplace_back(run.first, run.second.size() / sector_bytes);
    return out;
}

}  // namespace velm::storage
