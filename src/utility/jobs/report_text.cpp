/*
 * Turns numbers, keys and error numbers into the words and punctuation that screens and messages
 * show, without any state between calls.
 */
#include "utility/jobs/report_text.hpp"

#include "platform/blank_padding.hpp"
#include "platform/dos_names.hpp"

namespace velm::utility {

std::string grouped(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets
        // one at i = 1 (six left) and at i = 4 (three left). The test on i keeps 123 from becoming
        // ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string quoted_key(std::string_view key) {
    std::string out(1, '"');
    out.append(platform::without_trailing_blanks(key));
    out += '"';
    return out;
}

std::string_view error_words(int number) {
    struct Words {
        int number;
        std::string_view words;
    };
    static constexpr Words table[] = {
        {7, "out of memory"},          {25, "too many files open"},
        {52, "bad file number"},       {53, "file not found"},
        {54, "not a plain file: a pipe or a device"},
        {57, "device input/output error"}, {61, "disk full"},
        {63, "bad record number"},     {64, "bad file name"},
        {67, "too many files"},        {70, "permission denied"},
        {71, "disk not ready"},        {72, "disk media error"},
        {75, "path or file access error"}, {76, "path not found"},
        {120, "not an index file"},
    };
    for (const Words& w : table)
        if (w.number == number) return w.words;
    // A number that is not in the table still gets a word, so callers need no check of their own.
    // The views point at literals and stay valid.
    return "failure";
}

std::string upper(std::string_view text) { return platform::upper_ascii(text); }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string counted(std::uint64_t n, std::string_view noun) {
    // Zero takes the plural too, "0 KEYS"; the noun must be one that forms its plural with a plain
    // S.
    return grouped(n) + ' ' + std::string(noun) + (n == 1 ? "" : "S");
}

std::string keys_text(std::uint64_t n) { return counted(n, "KEY"); }

}  // namespace velm::utility
