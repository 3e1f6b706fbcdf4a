#pragma once
// The numeric value of a text: the decimal number written at its start
// (leading blanks skipped, an optional sign, digits with an optional decimal
// point), 0 when it does not start with one. Used for values, criteria and
// typed entry numbers. Nothing after the number counts: "100 DOLLARS" is 100,
// "1E3" is 1, "1 2" is 1.
#include <cmath>
#include <string_view>

namespace velm::app {

inline double numeric_value(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    double value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) value += (text[i] - '0') * scale;
    }
    return negative ? -value : value;
}

// A typed number as an entry number: the nearest whole number, halves away
// from zero, as the number pictures show it ("2.5" is shown and taken as 3).
inline long long whole_entry_number(double value) {
    if (!std::isfinite(value)) return 0;
    if (value > 1e15) return 1000000000000000LL;
    if (value < -1e15) return -1000000000000000LL;
    return static_cast<long long>(std::round(value));
}

}  // namespace velm::app
