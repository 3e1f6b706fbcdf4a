#pragma once
// Texts kept blank-padded to a width (the fields of records, names and
// typed answers filled out with blanks), with the padding taken off.
#include <string_view>

namespace velm::platform {

// The text without the blanks at its end.
constexpr std::string_view without_trailing_blanks(std::string_view s) {
    const std::size_t end = s.find_last_not_of(' ');
    return s.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// The text without the blanks at either end.
constexpr std::string_view without_outer_blanks(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace velm::platform
