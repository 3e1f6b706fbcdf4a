#include "storage/money.hpp"

namespace velm::storage {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What a scan from the start of a text found: the number's digits as a
// plain decimal (unless only the value is wanted), where it stopped, and its
// value.
struct MoneyScan {
    std::string decimal;
    std::size_t end = 0;   // the first character not part of the number
    bool digits = false;   // any digit at all
    double value = 0;
};

// A comma at `at` groups digits when exactly three digits follow it and no
// fourth.
bool groups_three(std::string_view text, std::size_t at) {
    if (at + 3 >= text.size()) return false;
    for (std::size_t k = at + 1; k <= at + 3; ++k)
        if (!is_digit(text[k])) return false;
    return at + 4 == text.size() || !is_digit(text[at + 4]);
}

// (A template on keep_decimal: the scan for the value alone then calls
// nothing in its loops, and keeps the number in registers, not in memory
// with a store and a load a digit.)
template <bool keep_decimal>
MoneyScan scan_money(std::string_view text) {
    MoneyScan s;
    double value = 0;
    bool digits = false;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false, signed_ = false, dollar = false;
    for (int k = 0; k < 2 && i < text.size(); ++k) {
        if (!signed_ && (text[i] == '+' || text[i] == '-')) {
            negative = text[i++] == '-';
            signed_ = true;
        } else if (!dollar && text[i] == '$') {
            ++i;
            dollar = true;
        }
    }
    if constexpr (keep_decimal) {
        if (negative) s.decimal += '-';
    }
    std::size_t group = 0;
    for (; i < text.size(); ++i) {
        if (is_digit(text[i])) {
            if constexpr (keep_decimal) s.decimal += text[i];
            value = value * 10 + (text[i] - '0');
            digits = true;
            ++group;
        } else if (text[i] == ',' && group > 0 && group <= 3 && groups_three(text, i)) {
            // Every group after the first has three digits, so the first
            // may have up to three and the later ones exactly three.
            group = 0;
        } else {
            break;
        }
    }
    if (i < text.size() && text[i] == '.') {
        if constexpr (keep_decimal) s.decimal += '.';
        double scale = 0.1;
        for (++i; i < text.size() && is_digit(text[i]); ++i, scale /= 10) {
            if constexpr (keep_decimal) s.decimal += text[i];
            value += (text[i] - '0') * scale;
            digits = true;
        }
    }
    s.end = i;
    s.digits = digits;
    s.value = negative ? -value : value;
    return s;
}

}  // namespace

double money_value(std::string_view text) {
    const MoneyScan s = scan_money<false>(text);
    return s.digits ? s.value : 0;
}

std::optional<std::string> plain_decimal(std::string_view text) {
    const MoneyScan s = scan_money<true>(text);
    std::size_t end = s.end;
    while (end < text.size() && text[end] == ' ') ++end;
    if (!s.digits || end != text.size()) return std::nullopt;
    return s.decimal;
}

}  // namespace velm::storage
