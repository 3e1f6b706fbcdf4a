/*
 * Measures the printer file, gives its printable part to the print command as input, and cuts sent
 * bytes off its front. The measuring is one pass over blocks, and byte counts tie the steps
 * together: the printable length limits what the command gets, and the count handed to the
 * emptying says how much to drop. A second route gives the command a path instead.
 */
#include "utility/jobs/printer_file.hpp"

#include <vector>

#include "errors/failure.hpp"
#include "platform/program_runner.hpp"
#include "utility/jobs/safe_output.hpp"

namespace velm::utility {
namespace {
constexpr std::size_t block_bytes = 1 << 16;
constexpr char form_feed = '\f';
}  // namespace

PrinterFileState inspect_printer_file(platform::FileSystem& fs) {
    PrinterFileState s;
    if (!fs.exists(printer_file_name)) return s;
    s.exists = true;
    auto file = fs.open(printer_file_name, platform::OpenMode::read_only);
    std::vector<char> block(block_bytes);
    bool page_open = false;  // text since the last form feed
    bool fed_last = false;   // nothing but line ends since the last form feed
    for (;;) {
        const std::size_t n = file->read_at(s.bytes, std::as_writable_bytes(std::span(block)));
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = block[i];
            if (c == form_feed) {
                ++s.pages;
                page_open = false;
                fed_last = true;
                // s.bytes is still the offset of this block here, as it grows only after the scan.
                // For "A", form feed, line feed the result is 1 page, printable 2 and bytes 3; a
                // "B" after that makes it 2 pages and printable 4.
                s.printable = s.bytes + i + 1;
            } else if (c != '\n' && c != '\r') {
                page_open = true;
                fed_last = false;
            }
        }
        s.bytes += n;
    }
    if (page_open) ++s.pages;
    if (!fed_last) s.printable = s.bytes;
    return s;
}

std::string find_print_command() { return platform::find_on_path(std::string(print_command)); }

PrintResult print_printer_file(platform::FileSystem& fs, const std::string& command) {
    PrintResult r;
    r.file = inspect_printer_file(fs);
    // Tested before the command, so a missing or empty file is reported as empty even where lp is
    // not installed.
    if (r.file.bytes == 0) return r;
    if (command.empty()) {
        r.outcome = PrintOutcome::no_command;
        return r;
    }
    const platform::CommandInput input{fs.host_path(printer_file_name), r.file.printable};
    const platform::CommandResult ran =
        platform::run_command(command, {"-t", std::string(printer_file_name)}, std::chrono::seconds(60), input);
    r.exit_status = ran.exit_status;
    r.output = ran.output.substr(0, ran.output.find('\n'));
    if (ran.timed_out) r.output = "lp did not answer within a minute and was stopped";
    r.outcome = ran.exit_status == 0 ? PrintOutcome::sent : PrintOutcome::refused;
    return r;
}

void empty_printer_file(platform::FileSystem& fs, std::uint64_t printed) {
    if (!fs.exists(printer_file_name)) return;
    // Emptied in place (the catalogue program may be adding to it), so never
    // through a link onto a catalogue's file.
    if (const OutputRefusal why = output_refusal(fs, printer_file_name); why != OutputRefusal::none)
        throw OutputRefused(why, std::string(printer_file_name));
    auto file = fs.open(printer_file_name, platform::OpenMode::existing);
    const std::uint64_t size = file->size();
    if (size < printed) return;  // emptied by someone else meanwhile
    // With 1000 of 1200 bytes printed, the 200 left are read, written at the start, and the file
    // is cut to 200. When nothing was added, the write is skipped and the file cut to 0.
    std::vector<std::byte> rest(static_cast<std::size_t>(size - printed));
    if (!rest.empty()) {
        rest.resize(file->read_at(printed, rest));
        file->write_at(0, rest);
    }
    file->truncate(rest.size());
    file->sync();
}

}  // namespace velm::utility

namespace velm::utility {

CommandPrint print_with_command(const std::string& command, const std::string& title, const std::string& host_path) {
    CommandPrint r;
    // The -- ends the options, so a path that starts with a dash is still taken as a file.
    const platform::CommandResult ran = platform::run_command(command, {"-t", title, "--", host_path});
    r.exit_status = ran.exit_status;
    r.output = ran.output.substr(0, ran.output.find('\n'));
    if (ran.timed_out) r.output = "lp did not answer within a minute and was stopped";
    r.sent = ran.exit_status == 0;
    return r;
}

}  // namespace velm::utility
