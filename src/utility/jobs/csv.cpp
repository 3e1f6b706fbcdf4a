#include "utility/jobs/csv.hpp"

#include <array>
#include <cstring>

#include "platform/cp437.hpp"

namespace velm::utility::csv {

namespace {

constexpr std::string_view formula_starts = "=+-@\t\r";

// True when the text, past any apostrophes it begins with, begins as a
// formula does.
bool formula_after_apostrophes(std::string_view text, std::size_t apostrophes) {
    const std::size_t at = text.find_first_not_of('\'');
    return at != std::string_view::npos && at >= apostrophes && formula_starts.find(text[at]) != std::string_view::npos;
}

}  // namespace

std::string_view unmarked_text(std::string_view cell) {
    return formula_after_apostrophes(cell, 1) ? cell.substr(1) : cell;
}

void append_row(std::string& out, std::span<const Field> fields) {
    bool first = true;
    for (const Field& f : fields) {
        if (!first) out += ',';
        first = false;
        if (!f.quoted) {
            out += f.text;
            continue;
        }
        out += '"';
        if (formula_after_apostrophes(f.text, 0)) out += '\'';
        for (char c : f.text) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
}

std::string error_text(const CsvError& e) {
    std::string where = "row " + std::to_string(e.row) + ", column " + std::to_string(e.column) + ": ";
    switch (e.problem) {
        case Problem::bad_utf8: return where + "bytes that are not UTF-8 text (save the file as UTF-8)";
        case Problem::zero_byte: return where + "a zero byte: this is not a text file";
        case Problem::open_quote:
            return "row " + std::to_string(e.row) + ", column " + std::to_string(e.column) +
                   ": a quote opened here is never closed (the file ends inside it)";
        case Problem::field_too_long: return where + "a field longer than 65,536 bytes: this is not a catalogue's list";
        case Problem::too_many_fields: return where + "more than 1,024 fields in one row: this is not a catalogue's list";
    }
    return where;
}

bool is_utf8(std::string_view text) {
    while (!text.empty()) {
        // Eight bytes of ASCII at a time: most texts are all of it.
        std::uint64_t word;
        if (text.size() >= 8 && (std::memcpy(&word, text.data(), 8), (word & 0x8080808080808080ULL) == 0)) {
            text.remove_prefix(8);
            continue;
        }
        if (static_cast<unsigned char>(text.front()) < 0x80) {
            text.remove_prefix(1);
            continue;
        }
        const auto ch = cp437::decode_utf8(text);
        if (!ch) return false;
        text.remove_prefix(ch->length);
    }
    return true;
}

namespace {
constexpr std::size_t block_bytes = 64 * 1024;
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
}  // namespace

Reader::Reader(platform::File& file, Limits limits) : file_(file), limits_(limits) {
    char start[3];
    std::size_t n = 0;
    while (n < sizeof start) {
        const std::size_t got = file_.read_at(n, std::as_writable_bytes(std::span(start + n, sizeof start - n)));
        if (got == 0) break;
        n += got;
    }
    if (std::string_view(start, n) == byte_order_mark) offset_ = byte_order_mark.size();
}

void Reader::refill() {
    if (end_) return;
    buffer_.resize(block_bytes);
    const std::size_t n = file_.read_at(offset_, std::as_writable_bytes(std::span(buffer_)));
    buffer_.resize(n);
    offset_ += n;
    at_ = 0;
    if (n == 0) end_ = true;
}

int Reader::peek() {
    if (at_ == buffer_.size()) refill();
    if (at_ == buffer_.size()) return -1;
    return static_cast<unsigned char>(buffer_[at_]);
}

void Reader::fail(Problem p, std::size_t column) const { throw CsvError{p, row_, column}; }

namespace {

// The bytes that end a run of a bare field's text.
constexpr std::array<bool, 256> bare_stops = [] {
    std::array<bool, 256> stops{};
    for (const unsigned char c : {',', '\r', '\n', '"', '\0'}) stops[c] = true;
    return stops;
}();

}  // namespace

bool Reader::next(std::vector<std::string>& fields) {
    std::size_t count = 0;  // fields of the row finished
    std::string* field = nullptr;
    bool in_quotes = false;
    bool quoted = false;  // the field began with a quote
    auto start_field = [&] {
        if (fields.size() <= count) fields.resize(count + 1);
        field = &fields[count];
        field->clear();
        quoted = false;
    };
    auto take = [&](const char* text, std::size_t n) {
        if (field->size() + n > limits_.field_bytes) fail(Problem::field_too_long, count + 1);
        field->append(text, n);
    };
    auto finish_field = [&] {
        if (count == limits_.fields) fail(Problem::too_many_fields, count + 1);
        if (!is_utf8(*field)) fail(Problem::bad_utf8, count + 1);
        if (unmarked_text(*field).size() != field->size()) field->erase(0, 1);
        ++count;
        start_field();
    };
    auto end_record = [&] {
        finish_field();
        fields.resize(count);
        ++line_;
        return true;
    };
    row_ = line_;
    start_field();
    for (;;) {
        if (at_ == buffer_.size()) refill();
        if (at_ == buffer_.size()) {  // the end of the file
            if (in_quotes) fail(Problem::open_quote, count + 1);
            if (count == 0 && field->empty() && !quoted) {  // nothing after the last line end
                fields.clear();
                return false;
            }
            return end_record();
        }
        const char* begin = buffer_.data() + at_;
        const char* end = buffer_.data() + buffer_.size();
        if (in_quotes) {
            const char* stop = begin;
            while (stop < end && *stop != '"' && *stop != '\0') ++stop;
            take(begin, static_cast<std::size_t>(stop - begin));
            at_ += static_cast<std::size_t>(stop - begin);
            if (stop == end) continue;
            if (*stop == '\0') fail(Problem::zero_byte, count + 1);
            ++at_;  // the quote
            if (peek() == '"') {  // a quote doubled inside quotes
                take("\"", 1);
                ++at_;
            } else {
                in_quotes = false;
            }
            continue;
        }
        const char* stop = begin;
        while (stop < end && !bare_stops[static_cast<unsigned char>(*stop)]) ++stop;
        take(begin, static_cast<std::size_t>(stop - begin));
        at_ += static_cast<std::size_t>(stop - begin);
        if (stop == end) continue;
        const char c = *stop;
        ++at_;
        switch (c) {
            case '\0': fail(Problem::zero_byte, count + 1);
            case ',': finish_field(); break;
            case '"':
                // A quote opens a quoted field only at its start; inside a
                // bare field, or after a closing quote, it is taken as it
                // stands, as spreadsheets do.
                if (field->empty() && !quoted) in_quotes = quoted = true;
                else take("\"", 1);
                break;
            default:  // a line end
                if (c == '\r' && peek() == '\n') ++at_;
                if (count == 0 && field->empty() && !quoted) {  // an empty line
                    ++line_;
                    row_ = line_;
                    break;
                }
                return end_record();
        }
    }
}

}  // namespace velm::utility::csv
