#pragma once
// The utilities without the screen, for scripts and cron: one function a
// run (usage_text lists them), on the catalogue named in the settings file
// of the working folder or by --catalogue, in the working folder or the one
// -C names. A function that writes takes the catalogue lock; one that only
// reads runs beside a window that holds it (catalogue_access.hpp). A line of
// progress goes to the error stream when it is a terminal; the result is
// one line on the output. --help and --version as usual.
#include <ostream>
#include <span>
#include <string_view>

#include "platform/file_system.hpp"

namespace velm::utility {

// Exit statuses of the flags.
namespace exit_status {
inline constexpr int ok = 0;        // done; the check found nothing
inline constexpr int findings = 1;  // the check found problems, the import refused rows
inline constexpr int usage = 2;     // flags not understood
inline constexpr int failed = 3;    // not done: a file error, no catalogue, indexes not sound for --index on
inline constexpr int in_use = 4;    // the catalogue is open in another window: nothing done
inline constexpr int stopped = 5;   // Ctrl+C or SIGTERM stopped it: nothing half-written
}  // namespace exit_status

struct ScriptStreams {
    std::ostream& out;
    std::ostream& err;
    bool progress = false;  // the error stream is a terminal: show progress there
};

// Runs the function the arguments (without the program name) ask for and
// returns the exit status. `documents` ends the text of --help (where the
// manual and the README are).
int run_script(std::span<const std::string_view> args, platform::FileSystem& fs, const ScriptStreams& streams,
               std::string_view documents = {});

// The text of --help.
std::string_view usage_text();

}  // namespace velm::utility
