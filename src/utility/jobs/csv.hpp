#pragma once
// Spreadsheet files as RFC 4180 describes them: rows of fields separated by
// commas and ended by CR LF, a field in double quotes when it holds a comma,
// a quote or a line end (a quote inside doubled), UTF-8 text.
//
// The reader takes what spreadsheets write: LF or CR LF line ends, quoted
// and bare fields, a byte-order mark at the start, quoted line ends inside a
// field. It streams the file in blocks, so a file of any size costs the same
// memory, and it stops with a CsvError naming the row (as a spreadsheet
// numbers it: the header is row 1) at the first thing no spreadsheet writes:
// bytes that are not UTF-8, a zero byte, a quote left open at the end, a
// field or a row too long to be a catalogue's.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"

namespace velm::utility::csv {

// --- writing -----------------------------------------------------------------

// One field of a row: `quoted` texts go in double quotes, the others (plain
// decimal numbers) bare.
struct Field {
    std::string_view text;
    bool quoted = true;
};

// Appends a row: the fields separated by commas, ended by CR LF. A quoted
// text a spreadsheet would take for a formula (one that begins with = + - @,
// a tab or a CR) is written after an apostrophe, the spreadsheets' mark of a
// text, so that no catalogue text becomes a live formula or link there; an
// apostrophe a text begins with before such a character gets one more, so
// the reader gives every text back as it was.
void append_row(std::string& out, std::span<const Field> fields);

// A cell as the catalogue takes it: one apostrophe less when apostrophes
// stand before a formula's first character (the mark append_row writes and
// spreadsheets keep), else the cell as it is.
std::string_view unmarked_text(std::string_view cell);

// --- reading -----------------------------------------------------------------

struct Limits {
    std::size_t field_bytes = 64 * 1024;  // no catalogue field comes near it
    std::size_t fields = 1024;
};

enum class Problem {
    bad_utf8,         // bytes that are not UTF-8
    zero_byte,        // a zero byte: not a text file
    open_quote,       // a quote opened in this row is never closed
    field_too_long,   // more than Limits::field_bytes in one field
    too_many_fields,  // more than Limits::fields in one row
};

struct CsvError {
    Problem problem;
    std::uint64_t row;     // from 1, the header being row 1
    std::size_t column;    // from 1
};

// The message for an error, naming its row and column ("row 7, column 3:
// ..."), in the words of the script flags (lower case).
std::string error_text(const CsvError& e);

class Reader {
public:
    Reader(platform::File& file, Limits limits = {});

    // Reads the next row's fields (UTF-8, as written, quotes undone, a
    // formula's apostrophe taken away: unmarked_text). Rows
    // that are wholly empty lines are passed over (they keep their numbers).
    // Returns false at the end of the file. Throws CsvError on bad input and
    // Failure when the file cannot be read.
    bool next(std::vector<std::string>& fields);

    // The number of the row last read (the header is 1).
    std::uint64_t row() const { return row_; }
    // Bytes of the file read so far.
    std::uint64_t bytes_read() const { return offset_ - (buffer_.size() - at_); }

private:
    enum class FieldEnd { comma, line, file };
    FieldEnd read_field(std::string& field, std::size_t column, bool& quoted);
    std::optional<FieldEnd> whole_field(std::string& field, bool& quoted);
    void take(std::string& field, const char* text, std::size_t n, std::size_t column) const;
    int peek();  // the next byte, -1 at the end
    void refill();
    [[noreturn]] void fail(Problem p, std::size_t column) const;

    platform::File& file_;
    Limits limits_;
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::uint64_t offset_ = 0;  // of the file, after the buffer's bytes
    bool end_ = false;
    std::uint64_t row_ = 0;
    std::uint64_t line_ = 1;    // the next row's number
};

// True when the text is well-formed UTF-8.
bool is_utf8(std::string_view text);

}  // namespace velm::utility::csv
