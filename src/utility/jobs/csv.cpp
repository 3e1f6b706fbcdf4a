#include "utility/jobs/csv.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <optional>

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
    if (cell.empty() || cell.front() != '\'') return cell;  // most cells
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
    unsigned char high = 0;  // (a loop the compiler makes wide)
    for (const char c : text) high |= static_cast<unsigned char>(c);
    if (high < 0x80) return true;  // ASCII, as most texts are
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

// Eight bytes at a time: in the word of the next eight, the high bit of each
// byte that is c (exact up to the first such byte, all a search needs).
constexpr std::uint64_t every_byte = 0x0101010101010101ULL;
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) {
    const std::uint64_t x = word ^ (every_byte * c);
    return (x - every_byte) & ~x & (every_byte << 7);
}

inline std::uint64_t little_endian_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The first byte from `p` to `end` that `stops` holds, or end: a word at a
// time while `in_word` finds none in it.
template <class InWord>
const char* first_stop(const char* p, const char* end, const std::array<bool, 256>& stops, InWord in_word) {
    for (; end - p >= 8; p += 8)
        if (const std::uint64_t found = in_word(little_endian_word(p))) return p + std::countr_zero(found) / 8;
    while (p < end && !stops[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

const char* bare_end(const char* p, const char* end) {
    return first_stop(p, end, bare_stops, [](std::uint64_t w) {
        return bytes_equal(w, ',') | bytes_equal(w, '\r') | bytes_equal(w, '\n') | bytes_equal(w, '"') | bytes_equal(w, 0);
    });
}

// A quoted field's text runs to a quote (or a zero byte, which no text holds).
constexpr std::array<bool, 256> quoted_stops = [] {
    std::array<bool, 256> stops{};
    stops['"'] = stops[0] = true;
    return stops;
}();

const char* quoted_end(const char* p, const char* end) {
    return first_stop(p, end, quoted_stops, [](std::uint64_t w) { return bytes_equal(w, '"') | bytes_equal(w, 0); });
}

}  // namespace

void Reader::take(std::string& field, const char* text, std::size_t n, std::size_t column) const {
    if (field.size() + n > limits_.field_bytes) fail(Problem::field_too_long, column);
    field.append(text, n);
}

// Most fields: a bare text, or one text in quotes, then a comma or a line
// end, all in the buffer. Takes such a field whole; else takes nothing, or
// only what lies before a closing quote with `quoted` set, for read_field
// to go on from.
std::optional<Reader::FieldEnd> Reader::whole_field(std::string& field, bool& quoted) {
    const char* begin = buffer_.data() + at_;
    const char* end = buffer_.data() + buffer_.size();
    if (begin == end) return std::nullopt;
    const bool in_quotes = *begin == '"';
    const char* text = begin + (in_quotes ? 1 : 0);
    const char* stop = in_quotes ? quoted_end(text, end) : bare_end(text, end);
    if (stop == end || (in_quotes && *stop != '"')) return std::nullopt;
    // After the closing quote (not a doubled one), or at the bare text's end.
    const char* after = in_quotes ? stop + 1 : stop;
    if (after == end || (in_quotes && *after == '"')) return std::nullopt;
    const auto n = static_cast<std::size_t>(stop - text);
    if (n > limits_.field_bytes) return std::nullopt;  // for read_field to name
    std::optional<FieldEnd> ending;
    std::size_t past = 1;
    if (*after == ',') ending = FieldEnd::comma;
    else if (*after == '\n') ending = FieldEnd::line;
    else if (*after == '\r' && after + 1 < end && after[1] == '\n') ending = FieldEnd::line, past = 2;
    if (!ending && !in_quotes) return std::nullopt;
    field.append(text, n);  // (read_field emptied it)
    quoted = in_quotes;
    at_ = static_cast<std::size_t>(after - buffer_.data()) + (ending ? past : 0);
    return ending;
}

// One field, from where the reader stands to the comma or line end after it
// (passed over too), or the end of the file.
Reader::FieldEnd Reader::read_field(std::string& field, std::size_t column, bool& quoted) {
    field.clear();
    quoted = false;
    if (const std::optional<FieldEnd> whole = whole_field(field, quoted)) return *whole;
    bool in_quotes = false;
    for (;;) {
        if (at_ == buffer_.size()) refill();
        if (at_ == buffer_.size()) {
            if (in_quotes) fail(Problem::open_quote, column);
            return FieldEnd::file;
        }
        const char* begin = buffer_.data() + at_;
        const char* end = buffer_.data() + buffer_.size();
        if (in_quotes) {
            const char* stop = quoted_end(begin, end);
            take(field, begin, static_cast<std::size_t>(stop - begin), column);
            at_ += static_cast<std::size_t>(stop - begin);
            if (stop == end) continue;
            if (*stop == '\0') fail(Problem::zero_byte, column);
            ++at_;  // the quote
            if (peek() == '"') {  // a quote doubled inside quotes
                take(field, "\"", 1, column);
                ++at_;
            } else {
                in_quotes = false;
            }
            continue;
        }
        const char* stop = bare_end(begin, end);
        take(field, begin, static_cast<std::size_t>(stop - begin), column);
        at_ += static_cast<std::size_t>(stop - begin);
        if (stop == end) continue;
        const char c = *stop;
        ++at_;
        switch (c) {
            case '\0': fail(Problem::zero_byte, column);
            case ',': return FieldEnd::comma;
            case '"':
                // A quote opens a quoted field only at its start; inside a
                // bare field, or after a closing quote, it is taken as it
                // stands, as spreadsheets do.
                if (field.empty() && !quoted) in_quotes = quoted = true;
                else take(field, "\"", 1, column);
                break;
            default:  // a line end
                if (c == '\r' && peek() == '\n') ++at_;
                return FieldEnd::line;
        }
    }
}

bool Reader::next(std::vector<std::string>& fields) {
    for (;;) {
        row_ = line_;
        for (std::size_t count = 0;; ++count) {
            if (fields.size() <= count) fields.resize(count + 1);
            std::string& field = fields[count];
            bool quoted = false;
            const FieldEnd ending = read_field(field, count + 1, quoted);
            if (count == 0 && field.empty() && !quoted && ending != FieldEnd::comma) {
                if (ending == FieldEnd::file) {  // nothing after the last line end
                    fields.clear();
                    return false;
                }
                ++line_;  // an empty line
                break;
            }
            if (count == limits_.fields) fail(Problem::too_many_fields, count + 1);
            if (!is_utf8(field)) fail(Problem::bad_utf8, count + 1);
            if (unmarked_text(field).size() != field.size()) field.erase(0, 1);
            if (ending != FieldEnd::comma) {
                fields.resize(count + 1);
                ++line_;
                return true;
            }
        }
    }
}

}  // namespace velm::utility::csv
