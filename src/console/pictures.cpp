/*
 * Fits numbers and texts into the fields of a picture. For a number, format_picture locates the
 * field, has number_body produce sign, digits, commas and point, and only then aligns the result
 * to the field's width. number_body writes whole numbers for fields without a point straight from
 * an integer and sends other finite values through decimal rounding in fixed_decimal. Text fields
 * and numbers without a picture take their own short paths. No state is kept between calls.
 */
#include "console/pictures.hpp"

#include <charconv>

#include <cmath>
#include <cstdio>
#include <optional>

namespace velm::console {
namespace {

// Where the first number field lies in a picture and how wide it is. integer_positions counts the
// commas as well as the "#": "#,###.##" has 5 of them, a point and 2 decimals, 8 columns in all.
struct NumberField {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last character
    int integer_positions = 0;
    int decimals = 0;
    bool point = false;
    bool grouped = false;
};

// The field starts at the first "#", or at a "." directly followed by one; a comma or lone point
// before that is plain text. A "." after the integer run belongs to the field even without
// decimals, so "##." has a point and decimals 0.
std::optional<NumberField> find_number_field(std::string_view pic) {
    std::size_t i = 0;
    for (; i < pic.size(); ++i) {
        if (pic[i] == '#') break;
        if (pic[i] == '.' && i + 1 < pic.size() && pic[i + 1] == '#') break;
    }
    if (i == pic.size()) return std::nullopt;
    NumberField f;
    f.begin = i;
    for (; i < pic.size() && (pic[i] == '#' || pic[i] == ','); ++i) {
        ++f.integer_positions;
        if (pic[i] == ',') f.grouped = true;
    }
    if (i < pic.size() && pic[i] == '.') {
        f.point = true;
        for (++i; i < pic.size() && pic[i] == '#'; ++i) ++f.decimals;
    }
    f.end = i;
    return f;
}

std::string group_thousands(const std::string& digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The comma depends on how many digits are still to come: "1234567" gets one before i = 1
        // and one before i = 4.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// |value| in fixed notation with `decimals` decimals. The value is read to
// 15 significant digits and rounded in decimal, halves away from zero, so
// that 2.675 gives 2.68 as a user expects (its binary form is a hair below).
struct Fixed {
    std::string integer;   // at least "0"
    std::string fraction;  // exactly `decimals` digits
    bool zero = true;
};

// Needs a finite value, since the exponent is parsed out of the printed text. Only the magnitude
// is returned; the caller adds the sign.
Fixed fixed_decimal(double value, int decimals) {
    Fixed out{"0", std::string(static_cast<std::size_t>(decimals), '0'), true};
    if (value == 0) return out;
    // Whole numbers (entry numbers, counters) are exact as integers.
    if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value)) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(std::fabs(value))).ptr;
        out.integer.assign(digits, end);
        out.zero = false;
        return out;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    std::string text = buf;
    // Joins the digit before the point with the 14 after it: 2.675 prints as
    // "2.67500000000000e+00", giving "267500000000000" and exp 0.
    std::string digits = text.substr(0, 1) + text.substr(2, 14);
    int exp = std::stoi(text.substr(text.find('e') + 1));
    // The digits that survive are those before the point plus the decimals. For 2.675 with two
    // decimals keep is 3, the digit at index 3 is '5', and "267" becomes "268".
    int keep = exp + 1 + decimals;
    // Less than a tenth of the last place rounds to the zero already in `out`. keep == 0 must go
    // on: 0.5 without decimals still becomes 1.
    if (keep < 0) return out;
    if (keep < static_cast<int>(digits.size())) {
        bool up = digits[static_cast<std::size_t>(keep)] >= '5';
        digits.resize(static_cast<std::size_t>(keep));
        if (up) {
            int i = keep - 1;
            for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i) digits[static_cast<std::size_t>(i)] = '0';
            if (i >= 0) ++digits[static_cast<std::size_t>(i)];
            else {
                // No kept digit could take the carry: 9.996 with two decimals goes from "999" to
                // "000" to "1000", and the raised exp puts the point after "10".
                digits.insert(0, 1, '1');
                ++exp;
            }
        }
    } else {
        digits.resize(static_cast<std::size_t>(keep), '0');
    }
    int integer_length = exp + 1;
    if (integer_length > 0) {
        out.integer = digits.substr(0, static_cast<std::size_t>(integer_length));
        out.fraction = digits.substr(static_cast<std::size_t>(integer_length));
    } else {
        out.fraction = std::string(static_cast<std::size_t>(-integer_length), '0') + digits;
    }
    out.fraction.resize(static_cast<std::size_t>(decimals), '0');
    // Judged after rounding, so that -0.001 with two decimals is written "0.00" without a minus.
    out.zero = digits.find_first_not_of('0') == std::string::npos;
    return out;
}

// The digits of a whole number, grouped in threes when asked, "-" first
// when negative: at most 26 characters, written backwards into `end`.
// Returns where they begin.
char* whole_number_body(long long value, bool grouped, char* end) {
    // Unsigned negation also holds for the smallest long long, whose magnitude does not fit the
    // signed type.
    unsigned long long n = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    int digits = 0;
    do {
        if (grouped && digits > 0 && digits % 3 == 0) *--end = ',';
        *--end = static_cast<char>('0' + n % 10);
        n /= 10;
        ++digits;
    } while (n != 0);
    if (value < 0) *--end = '-';
    return end;
}

// The number as the field writes it, before alignment.
std::string number_body(const NumberField& f, double value) {
    if (!std::isfinite(value)) return value < 0 ? "-INF" : "INF";
    // Whole numbers without decimals (entry numbers, counters) the short way.
    if (!f.point && std::fabs(value) < 9007199254740992.0 && value == std::trunc(value) &&
        (f.integer_positions > 0 || value != 0)) {
        char buf[32];
        char* end = buf + sizeof buf;
        // The call moves its own copy of `end`, so `end` here still marks one past the last
        // character.
        return std::string(whole_number_body(static_cast<long long>(value), f.grouped, end), end);
    }
    Fixed fixed = fixed_decimal(value, f.decimals);
    std::string integer = fixed.integer;
    // A field such as ".##" has no place for a leading zero: 0.5 becomes ".50".
    if (f.integer_positions == 0 && integer == "0") integer.clear();
    if (f.grouped) integer = group_thousands(integer);
    std::string body = value < 0 && !fixed.zero ? "-" : "";
    body += integer;
    if (f.point) body += "." + fixed.fraction;
    return body;
}

}  // namespace

std::string format_picture(std::string_view picture, double value) {
    auto field = find_number_field(picture);
    if (!field) return std::string(picture);
    const std::string body = number_body(*field, value);
    const std::size_t width = static_cast<std::size_t>(field->integer_positions + (field->point ? 1 + field->decimals : 0));
    std::string out;
    out.reserve(picture.size() + body.size() + 1);
    out.append(picture.substr(0, field->begin));
    // The minus counts towards the width, so -5 in "#" comes out as "%-5".
    if (body.size() > width) out += '%';
    else out.append(width - body.size(), ' ');
    out += body;
    out.append(picture.substr(field->end));
    return out;
}

// Neither `picture` nor `text` may point into `out`: an append can move its buffer while both are
// still being read.
void append_picture(std::string& out, std::string_view picture, std::string_view text) {
    const auto open = picture.find('\\');
    // Only the first backslash is tried. If anything but blanks stands between it and the next
    // one, the picture has no text field.
    const auto close = open == std::string_view::npos ? open : picture.find_first_not_of(' ', open + 1);
    if (close == std::string_view::npos || picture[close] != '\\') {
        out.append(picture);
        return;
    }
    const std::size_t width = close - open + 1;
    const std::string_view shown = text.substr(0, width);
    out.append(picture.substr(0, open));
    out.append(shown);
    out.append(width - shown.size(), ' ');
    out.append(picture.substr(close + 1));
}

std::string format_picture(std::string_view picture, std::string_view text) {
    std::string out;
    // The field keeps its width, so the result is exactly as long as the picture.
    out.reserve(picture.size());
    append_picture(out, picture, text);
    return out;
}

std::string number_text(double value) {
    char buf[64];
    // The sign is left out here so that the leading "0." can be found at index 0; -0.5 ends up as
    // "-.5 ".
    std::snprintf(buf, sizeof buf, "%.7G", std::fabs(value));
    std::string digits = buf;
    if (digits.size() > 1 && digits[0] == '0' && digits[1] == '.') digits.erase(0, 1);
    return (value < 0 ? "-" : " ") + digits + " ";
}

}  // namespace velm::console
