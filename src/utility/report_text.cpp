/*
 * Formats numbers and keys for display and raises ASCII letters to upper case, each function
 * building a new string from its argument.
 */
#include "utility/report_text.hpp"

namespace velm::utility {

std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Working from the right keeps the positions still to come valid: 1234567 gets a comma at 4,
    // then at 1.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string quoted_key(std::string_view key) {
    const std::size_t end = key.find_last_not_of(' ');
    // A key of blanks alone, or an empty one, gives just the two quotes.
    return "\"" + std::string(key.substr(0, end == std::string_view::npos ? 0 : end + 1)) + "\"";
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace velm::utility
