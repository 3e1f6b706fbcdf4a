#pragma once
// What the benchmarks over made catalogues share: a plain read of a file
// (the anchor of reading), and a job run in a child process so that its
// peak memory is its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace velm::bench {

using Clock = std::chrono::steady_clock;
inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Seconds to read the file in 1 MiB blocks.
inline double plain_read(const std::string& path) {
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

struct ChildRun {
    double wall = 0;
    double peak_mb = 0;
    bool ok = false;
};

// Runs `job` (true: done) in a child process and measures it.
template <typename Job>
ChildRun run_in_child(Job job) {
    const auto t = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) std::_Exit(job() ? 0 : 1);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ChildRun run;
    run.wall = seconds_since(t);
    run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace velm::bench
