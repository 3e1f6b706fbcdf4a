#pragma once
// The printer file: the catalogue program prints into PRINTER.TXT (UTF-8,
// appended to, a form feed ending each page). The utilities tell its size
// and pages, hand it to the system's print command (CUPS's lp, on the
// default printer) and empty it afterwards.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"

namespace velm::utility {

inline constexpr std::string_view printer_file_name = "PRINTER.TXT";
inline constexpr std::string_view print_command = "lp";

struct PrinterFileState {
    bool exists = false;
    std::uint64_t bytes = 0;
    // Pages: one per form feed, and one more for what follows the last one
    // (blank lines aside).
    std::uint64_t pages = 0;
    // What the printer is given: the file but the line ends after its last
    // form feed (on paper, a page of nothing).
    std::uint64_t printable = 0;
};

// Reads the printer file through (in blocks). Throws Failure.
PrinterFileState inspect_printer_file(platform::FileSystem& fs);

enum class PrintOutcome {
    sent,        // the print command took it
    empty,       // no printer file, or an empty one: nothing sent
    no_command,  // lp is not installed (not on PATH): nothing sent
    refused,     // lp ended with an error (its words in `output`)
};

struct PrintResult {
    PrintOutcome outcome = PrintOutcome::empty;
    PrinterFileState file;        // as it was sent
    std::string output;           // what lp said, its first line
    int exit_status = 0;
};

// Sends the printer file to the default printer: `lp -t PRINTER.TXT`, run
// without a shell, given the file's printable bytes as its input (a copy:
// the file itself stays as the catalogue program wrote it), its output kept.
// `command` is the print command's path ("" when it is not installed;
// find_print_command finds it).
PrintResult print_printer_file(platform::FileSystem& fs, const std::string& command);

// Sends any file to the default printer the same way: `lp -t TITLE --
// PATH` (the outcome `empty` is not given: the caller knows what it sends).
struct CommandPrint {
    bool sent = false;
    std::string output;  // what lp said, its first line
    int exit_status = 0;
};
CommandPrint print_with_command(const std::string& command, const std::string& title, const std::string& host_path);

// The print command on PATH, "" when there is none.
std::string find_print_command();

// Empties the printer file after `printed` bytes of it were sent: what the
// catalogue program added since stays (moved to the front). Throws Failure
// (OutputRefused when PRINTER.TXT is a catalogue's file, or a link to one).
void empty_printer_file(platform::FileSystem& fs, std::uint64_t printed);

}  // namespace velm::utility
