#pragma once
// Starting another program in place of this one (the catalogue utilities),
// or beside it and waiting for it (the system's print command).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velm::platform {

class ProgramRunner {
public:
    virtual ~ProgramRunner() = default;
    // Replaces this process by the program at host_path, run in the working
    // directory without arguments. The real runner never returns: it either
    // becomes that program or throws Failure{53} (not found or not
    // executable) or another mapped number. A runner for tests records the
    // call and returns; the caller then ends this program.
    virtual void replace_with(const std::string& host_path) = 0;

    // The installed program `name`: as find_companion finds it. A runner for
    // tests says its own.
    virtual std::string installed_program(const std::string& name);
};

std::unique_ptr<ProgramRunner> make_exec_runner();

// Folder of the running executable ("" when it cannot be told).
std::string own_executable_dir();

// True when the host path names a file this process may execute.
bool is_executable(const std::string& host_path);

// Whether a program found in a folder that others may have filled (a
// catalogue's folder, received from someone) may be run: it is a regular
// file this process may execute, it belongs to the user this process runs
// as, no one else may write to it, and no one else may write to its folder
// (where that could replace it: a sticky folder only lets others replace
// their own files).
enum class ProgramTrust {
    trusted,
    not_found,         // no such executable file
    not_owned,         // it belongs to another user
    others_may_write,  // another user may change or replace it
};
ProgramTrust program_trust(const std::string& host_path);

// True when the process's error stream is a terminal (progress lines go
// there only then).
bool error_stream_is_terminal();

// The program a companion program is started as: `name` in the folder of
// the running executable, else the first executable `name` in a folder of
// PATH (absolute folders only); "" when there is none.
std::string find_companion(const std::string& name);

// The first executable `name` in the absolute folders of PATH; "" when there
// is none (relative and empty entries are passed over: they would name the
// catalogue's folder, where anyone who can leave a file could plant one).
std::string find_on_path(const std::string& name);

struct CommandResult {
    int exit_status = -1;    // the program's exit status; -1 when a signal ended it
    bool timed_out = false;  // it did not end in time and was stopped
    std::string output;      // what it wrote (standard output and error), at most 4 KiB
};

// What a program run beside this one reads as its input: the first `bytes`
// bytes of the file at `host_path`.
struct CommandInput {
    std::string host_path;
    std::uint64_t bytes = 0;
};

// Runs the program at host_path with `args` after its name, without a shell,
// its input empty (or `input`) and its output collected (nothing reaches the
// screen), and waits for it, at most `limit` (then it is stopped). Throws
// Failure{53} when it cannot be started, another number when the input
// cannot be read.
CommandResult run_command(const std::string& host_path, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit = std::chrono::seconds(60),
                          const std::optional<CommandInput>& input = std::nullopt);

}  // namespace velm::platform
