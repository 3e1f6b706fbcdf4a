/*
 * Supplies the wording of an error screen in two parts that the caller joins: a header that clears
 * the page and shows the number, and a separate lookup that only returns lines and writes nothing.
 * The lookup searches one constant table that pairs error numbers with line arrays, so several
 * numbers can share a text. No state is kept between calls.
 */
#include "screens/file_errors.hpp"

#include <array>

#include "errors/failure.hpp"

namespace velm::screens {
namespace {

// An empty text is a line too: it leaves a blank row when the caller writes the lines out one by
// one.
constexpr std::array<std::string_view, 6> device_fault{
    "PROBLEM ENCOUNTERED.  Error code 25.",
    "",
    "BE SURE YOUR PRINTER IS TURNED ON.",
    "THIS ERROR COULD ALSO BE CAUSED BY NOT HAVING A FILES=20 (or greater) LINE",
    "IN YOUR CONFIG.SYS FILE.",
    "",
};
constexpr std::array<std::string_view, 3> bad_file_number{
    "A BAD FILE NUMBER ERROR HAS OCCURRED.  ITS MOST LIKELY CAUSE IS A",
    "PROBLEM WITH THE FILE NAME.  RUN THE RESET PROGRAM DESCRIBED IN THE",
    "MANUAL, THEN START THE COMPUTER AGAIN.",
};
constexpr std::array<std::string_view, 4> disk_full{
    "Your disk is full.  If you are using floppies, you should start using",
    "another floppy.  If you are using a hard disk, you will need to",
    "delete some other files",
    "",
};
constexpr std::array<std::string_view, 1> no_such_file{"THE SPECIFIED FILE OR DISK DRIVE DOES NOT EXIST."};
constexpr std::array<std::string_view, 1> write_protected{"THE DISK IS WRITE PROTECTED.  Please remove write protection."};
constexpr std::array<std::string_view, 1> not_ready{"DATA DISK NOT READY."};
constexpr std::array<std::string_view, 1> media_error{"DISK MEDIA ERROR.  You may have a bad disk."};

struct Message {
    int number;
    std::span<const std::string_view> lines;
};

// Each row only views its array. The arrays have static storage, so the spans stay valid after the
// lookup returns. The array size must follow the number of rows: a spare row would be zero-filled
// and match number 0.
constexpr std::array<Message, 9> messages{{
    {error::device_fault, device_fault},
    {error::bad_file_number, bad_file_number},
    {error::disk_full, disk_full},
    {error::bad_file_name, no_such_file},
    {error::path_file_access_error, no_such_file},
    {error::path_not_found, no_such_file},
    {error::permission_denied, write_protected},
    {error::disk_not_ready, not_ready},
    {error::disk_media_error, media_error},
}};

}  // namespace

void write_lines(console::Console& c, std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) c.write_text(line, true);
}

void write_error_header(console::Console& c, int number) {
    c.clear_page();
    write_lines(c, {"AN ERROR HAS BEEN DETECTED", ""});
    c.write_text("ERROR CODE: ");
    c.write_number(number);
    c.end_line();
}

// Takes the first row with the number: 76 finds the one line shared with 64 and 75, while 53 runs
// through the table and gives an empty span.
std::span<const std::string_view> error_message(int number) {
    for (const Message& m : messages)
        if (m.number == number) return m.lines;
    return {};
}

}  // namespace velm::screens
