#pragma once
// Starting another program in place of this one (the catalogue utilities).
#include <memory>
#include <string>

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
};

std::unique_ptr<ProgramRunner> make_exec_runner();

// Folder of the running executable ("" when it cannot be told).
std::string own_executable_dir();

// True when the host path names a file this process may execute.
bool is_executable(const std::string& host_path);

// True when the process's error stream is a terminal (progress lines go
// there only then).
bool error_stream_is_terminal();

// The program a companion program is started as: `name` in the folder of
// the running executable, else the first executable `name` in a folder of
// PATH (absolute folders only); "" when there is none.
std::string find_companion(const std::string& name);

}  // namespace velm::platform
