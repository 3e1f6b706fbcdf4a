/*
 * Replaces this process by another program, and answers what a caller may ask first: where a
 * program lies, whether it can be executed, and whether other users could change it.
 * find_companion looks beside the running executable and then falls back on find_on_path; both
 * accept a candidate only through is_executable. program_trust is a separate question that neither
 * lookup asks, so a caller that depends on ownership and write permissions has to ask it.
 */
#include "platform/program_runner.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "errors/failure.hpp"
#include "platform/file_system.hpp"

namespace velm::platform {
namespace {

class ExecRunner final : public ProgramRunner {
public:
    void replace_with(const std::string& host_path) override {
        // execv wants pointers to non-const characters but does not change the strings, hence the
        // cast. The path itself serves as the program's own name, and the null ends the list.
        char* const argv[] = {const_cast<char*>(host_path.c_str()), nullptr};
        ::execv(host_path.c_str(), argv);
        // Reached only when execv failed, since on success this code no longer exists. errno is
        // saved before another call can change it.
        int err = errno;
        throw Failure{err == EACCES || err == ENOEXEC ? error::file_not_found : error_number_for_errno(err)};
    }
};

}  // namespace

std::unique_ptr<ProgramRunner> make_exec_runner() { return std::make_unique<ExecRunner>(); }

std::string ProgramRunner::installed_program(const std::string& name) { return find_companion(name); }

std::string own_executable_dir() {
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the count it returns sets the string's length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

}  // namespace velm::platform

namespace velm::platform {

bool is_executable(const std::string& host_path) {
    struct stat st {};
    return ::stat(host_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(host_path.c_str(), X_OK) == 0;
}

ProgramTrust program_trust(const std::string& host_path) {
    struct stat file {};
    if (::stat(host_path.c_str(), &file) != 0 || !S_ISREG(file.st_mode) || ::access(host_path.c_str(), X_OK) != 0)
        return ProgramTrust::not_found;
    const uid_t me = ::geteuid();
    if (file.st_uid != me) return ProgramTrust::not_owned;
    // Mode 0755 passes and 0775 does not: group write permission counts as others, whoever is in
    // the group.
    if (file.st_mode & (S_IWGRP | S_IWOTH)) return ProgramTrust::others_may_write;
    const std::size_t slash = host_path.find_last_of('/');
    // "velm" gives ".", "/velm" gives "/" and "/opt/velm" gives "/opt".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host_path.substr(0, slash);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return ProgramTrust::not_found;
    // A folder of mode 0777 fails here, while 1777 passes because of its sticky bit.
    const bool others_replace = (dir.st_mode & (S_IWGRP | S_IWOTH)) && !(dir.st_mode & S_ISVTX);
    // A folder's owner can replace files in it whatever its mode, so only this user and root are
    // accepted.
    if ((dir.st_uid != me && dir.st_uid != 0) || others_replace) return ProgramTrust::others_may_write;
    return ProgramTrust::trusted;
}

bool error_stream_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::string find_companion(const std::string& name) {
    if (const std::string dir = own_executable_dir(); !dir.empty() && is_executable(dir + "/" + name))
        return dir + "/" + name;
    return find_on_path(name);
}

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        // "/usr/bin::/bin" yields "/usr/bin", an empty entry and "/bin"; after the last one the
        // view is empty and the loop ends.
        folders = colon == std::string_view::npos ? std::string_view{} : folders.substr(colon + 1);
        // Only absolute folders: an empty or relative entry would mean the
        // catalogue's folder, where anyone who can leave a file could plant
        // a program.
        if (folder.empty() || folder.front() != '/') continue;
        if (is_executable(folder + "/" + name)) return folder + "/" + name;
    }
    return {};
}

}  // namespace velm::platform
