// Running a program beside this one and waiting for it: posix_spawn without
// a shell, its output through a pipe, a deadline on the wait.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "errors/failure.hpp"
#include "platform/file_system.hpp"
#include "platform/program_runner.hpp"

extern char** environ;

namespace velm::platform {
namespace {

// Bytes of output kept for the caller. What comes beyond them is still read, so that the program
// does not block on a full pipe, but it is dropped.
constexpr std::size_t most_output = 4096;

// Closes a descriptor when it goes.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The input's bytes in a file of memory, read from its start: a copy the
// program reads to its end, however the file goes on growing meanwhile.
int input_copy(const CommandInput& input) {
    const int from = ::open(input.host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) throw Failure{error_number_for_errno(errno)};
    Fd source{from};
    Fd copy{::memfd_create("velm-input", MFD_CLOEXEC)};
    if (copy.fd < 0) throw Failure{error_number_for_errno(errno)};
    char buf[1 << 16];
    // Copies input.bytes at most, so bytes added to the file meanwhile stay out; a file shorter
    // than that ends the copy early.
    for (std::uint64_t left = input.bytes; left > 0;) {
        const ssize_t n = ::read(source.fd, buf, static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buf)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure{error_number_for_errno(errno)};
        if (n == 0) break;
        // A write may take fewer bytes than it was given, so the rest is offered again.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(copy.fd, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) throw Failure{error_number_for_errno(errno)};
            done += w;
        }
        left -= static_cast<std::uint64_t>(n);
    }
    // The writes left the offset at the end, and a duplicated descriptor shares it: without the
    // rewind the program would read nothing.
    if (::lseek(copy.fd, 0, SEEK_SET) != 0) throw Failure{error_number_for_errno(errno)};
    const int fd = copy.fd;
    // The caller owns the descriptor from here; clearing it keeps the destructor from closing it.
    copy.fd = -1;
    return fd;
}

// Reaps the program and gives its exit status, or -1 when a signal ended it.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

CommandResult run_command(const std::string& host_path, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit, const std::optional<CommandInput>& input) {
    Fd given{input ? input_copy(*input) : -1};
    int ends[2];
    // Close-on-exec keeps the pipe's own descriptors out of the program; the copies that dup2
    // makes on its standard streams do not inherit the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw Failure{error_number_for_errno(errno)};
    Fd out{ends[0]};
    Fd in{ends[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (given.fd >= 0) posix_spawn_file_actions_adddup2(&actions, given.fd, STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, in.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in.fd, STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(host_path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The path is used as it stands, with no search of PATH. The error comes back as the result,
    // not in errno, and any failure to start is thrown as file_not_found.
    const int rc = ::posix_spawn(&pid, host_path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw Failure{error::file_not_found};
    ::close(in.fd);
    // While this side held a write end open, read would not report the end of the output. The -1
    // stops a second close by the destructor.
    in.fd = -1;

    CommandResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a millisecond left counts as none; a limit of 0
        // times out before anything is read.
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGTERM);
            break;
        }
        pollfd p{out.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Poll's own timeout comes here too, and the test at the top of the loop then ends the
        // wait.
        if (ready <= 0) continue;
        const ssize_t n = ::read(out.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the program closed its output: it has ended, or soon will
        if (result.output.size() < most_output)
            result.output.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), most_output - result.output.size()));
    }
    result.exit_status = wait_for(pid);
    // A program that answers SIGTERM with an ordinary exit would give a status of its own; after a
    // timeout the caller gets -1 regardless.
    if (result.timed_out) result.exit_status = -1;
    return result;
}

}  // namespace velm::platform
