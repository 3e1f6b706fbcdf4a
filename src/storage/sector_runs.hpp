#pragma once
// Whole 512-byte sectors held in memory as runs of neighbouring sectors, each
// run one buffer: what a change appends to a file (megabytes at a time, for
// an import) costs one growing buffer, not a node per sector.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace velm::storage {

class SectorRuns {
public:
    static constexpr std::size_t sector_bytes = 512;
    // Where the runs lie: (first sector, sectors) of each, in order.
    using Layout = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    using Runs = std::map<std::uint64_t, std::vector<std::byte>>;  // by first sector

    // Holds sectors first to last (zeros in those not held before), joining
    // the runs they reach, and returns their bytes.
    std::span<std::byte> hold(std::uint64_t first, std::uint64_t last);
    // Sector s's bytes, or null when it is not held.
    std::byte* find(std::uint64_t s);
    // Drops every sector from s on.
    void drop_from(std::uint64_t s);
    // Drops every sector outside `layout`, all of whose sectors are held.
    void keep_only(const Layout& layout);
    // Copies what is held of [offset, offset + out.size()) into out.
    void read(std::uint64_t offset, std::span<std::byte> out) const;

    Layout layout() const;
    const Runs& runs() const { return runs_; }
    bool empty() const { return runs_.empty(); }

private:
    static std::uint64_t end_of(const Runs::value_type& run) { return run.first + run.second.size() / sector_bytes; }
    Runs::iterator containing(std::uint64_t s);

    Runs runs_;  // neither overlapping nor touching: neighbours are one run
};

}  // namespace velm::storage
