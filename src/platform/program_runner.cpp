#include "platform/program_runner.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "errors/failure.hpp"
#include "platform/file_system.hpp"

namespace velm::platform {
namespace {

class ExecRunner final : public ProgramRunner {
public:
    void replace_with(const std::string& host_path) override {
        char* const argv[] = {const_cast<char*>(host_path.c_str()), nullptr};
        ::execv(host_path.c_str(), argv);
        int err = errno;
        throw Failure{err == EACCES || err == ENOEXEC ? error::file_not_found : error_number_for_errno(err)};
    }
};

}  // namespace

std::unique_ptr<ProgramRunner> make_exec_runner() { return std::make_unique<ExecRunner>(); }

std::string own_executable_dir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

}  // namespace velm::platform

namespace velm::platform {

bool is_executable(const std::string& host_path) { return ::access(host_path.c_str(), X_OK) == 0; }

}  // namespace velm::platform
