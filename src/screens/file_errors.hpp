#pragma once
// The words both programs use for a failed file, disk or printer operation:
// the header of every error screen and the message for each error number.
// Where each message goes and what the user may press afterwards is the
// caller's (each program resumes in its own places).
#include <initializer_list>
#include <span>
#include <string_view>

#include "console/console.hpp"

namespace velm::screens {

// Writes each text as a line of its own at the cursor.
void write_lines(console::Console& c, std::initializer_list<std::string_view> lines);

// Clears the active page and writes "AN ERROR HAS BEEN DETECTED", an empty
// line and "ERROR CODE: " with the number (" 53 "), each line ended.
void write_error_header(console::Console& c, int number);

// The message for an error number, one text a line; empty for a number
// without a message of its own (the header says all there is):
//   25 the printer (or too few file handles), 52 bad file number,
//   61 disk full, 64/75/76 no such file or drive, 70 write-protected,
//   71 disk not ready, 72 media error.
std::span<const std::string_view> error_message(int number);

}  // namespace velm::screens
