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
#include "index/index_build.hpp"
#include "platform/file_system.hpp"
#include "utility/jobs/catalogue_facts.hpp"
#include "utility/jobs/rebuild.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double plain_read(const std::string& path) {
    const auto t = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> block(1 << 20);
    std::uint64_t sum = 0;
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;) sum += static_cast<unsigned char>(block[0]);
    ::close(fd);
    const double s = seconds_since(t);
    if (sum == 42) std::puts("");  // keeps the loop
    return s;
}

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

struct ChildRun {
    double wall = 0;
    double peak_mb = 0;
    bool ok = false;
};

ChildRun rebuild_in_child(const std::string& folder) {
    const auto t = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto fs = velm::platform::make_host_file_system(folder);
        const auto r = velm::utility::rebuild_indexes(*fs);
        std::_Exit(r.ok() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ChildRun run;
    run.wall = seconds_since(t);
    run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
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
