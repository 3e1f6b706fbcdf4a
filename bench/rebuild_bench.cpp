// The index rebuild of the catalogue utilities at scale.
//
//   rebuild_bench [ENTRIES ...] [--folder DIR]     (default 1000000, a folder in /tmp)
//
// For each size: makes a catalogue, then in the same run measures
//   - the anchor: a plain read of the main file in 1 MiB blocks (what reading
//     the entries costs at the least; the rebuild reads the file once per index),
//   - the anchor: std::sort of the TYPE index's (key, entry) pairs in their
//     48-byte form,
//   - the rebuild of the three indexes (reading, sorting, writing, fsync,
//     rename), in a child process so that its peak memory is its own,
// and prints one table row. The files are removed afterwards.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue_generator.hpp"
#include "child_run.hpp"
#include "index/index_build.hpp"
#include "platform/file_system.hpp"
#include "utility/jobs/catalogue_facts.hpp"
#include "utility/jobs/rebuild.hpp"

namespace {

using velm::bench::Clock;
using velm::bench::ChildRun;
using velm::bench::plain_read;
using velm::bench::seconds_since;

double sort_anchor(velm::platform::FileSystem& fs) {
    const auto facts = velm::utility::read_catalogue_facts(fs);
    auto main = velm::utility::open_main_file(fs, facts);
    std::vector<velm::index::PackedEntry> entries;
    entries.reserve(static_cast<std::size_t>(facts.records));
    velm::utility::scan_keys(*main, facts.records, 1, entries);
    const auto t = Clock::now();
    velm::index::sort_packed(entries);
    return seconds_since(t);
}

ChildRun rebuild_in_child(const std::string& folder) {
    return velm::bench::run_in_child([&] {
        auto fs = velm::platform::make_host_file_system(folder);
        return velm::utility::rebuild_indexes(*fs).ok();
    });
}

}  // namespace

int main(int argc, char** argv) {
    const auto [sizes, base] = velm::bench::catalogue_sizes(argc, argv, "velm-rebuild-bench", 1'000'000);
    std::printf("%10s %9s %10s %10s %10s %10s %12s %9s\n", "entries", "main MB", "read s", "sort s", "rebuild s",
                "rebuild/", "rebuild/", "peak MB");
    std::printf("%10s %9s %10s %10s %10s %10s %12s %9s\n", "", "", "(anchor)", "(anchor)", "(3 files)", "read", "(read+sort)x3", "");
    for (std::uint32_t n : sizes) {
        const std::string folder = base + "-" + std::to_string(n);
        std::filesystem::create_directories(folder);
        velm::bench::make_catalogue(folder, n);
        const double mb = static_cast<double>(std::filesystem::file_size(folder + "/VELM.DAT")) / 1e6;
        plain_read(folder + "/VELM.DAT");  // the file in the page cache, as after the catalogue program
        const double read = plain_read(folder + "/VELM.DAT");
        const ChildRun run = rebuild_in_child(folder);
        auto fs = velm::platform::make_host_file_system(folder);
        const double sort = sort_anchor(*fs);
        std::printf("%10u %9.0f %10.3f %10.3f %10.3f %10.1f %12.2f %9.0f%s\n", n, mb, read, sort, run.wall,
                    run.wall / read, run.wall / (3 * (read + sort)), run.peak_mb, run.ok ? "" : "  (rebuild FAILED)");
        std::fflush(stdout);
        std::filesystem::remove_all(folder);
    }
    return 0;
}
