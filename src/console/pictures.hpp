#pragma once
// Pictures: texts in which one field is replaced by a formatted value; every
// other character of the picture (blanks, a single "$", ...) is copied as it
// stands. Screens, the printer and the report file use the same pictures.
#include <string>
#include <string_view>

namespace velm::console {

// Number field: a run of "#" with "," and "." in it. Each "#" is one digit
// position; a "," before the decimal point (or in a field without one) adds
// a position and groups the integer part in threes; "." places the decimal
// point and the "#" after it are the decimals, to which the value is rounded
// (halves away from zero). Right-aligned, blanks on the left; a "-" takes a
// position. A value that needs more positions than the field has is written
// whole with a "%" before it (the picture's text around it moves right).
// A picture without a number field is returned unchanged.
std::string format_picture(std::string_view picture, double value);

// Text field: a backslash, n blanks and a backslash: the first n + 2
// characters of the text, padded with blanks on the right. A picture without
// a text field is returned unchanged.
std::string format_picture(std::string_view picture, std::string_view text);
inline std::string format_picture(std::string_view picture, const char* text) {
    return format_picture(picture, std::string_view(text));
}
inline std::string format_picture(std::string_view picture, const std::string& text) {
    return format_picture(picture, std::string_view(text));
}
// The same appended to `out` (a report line built in place).
void append_picture(std::string& out, std::string_view picture, std::string_view text);

// A number written without a picture: a blank (or "-" when negative), the
// shortest form with at most 7 significant digits (whole numbers without a
// point, ".5" without a leading zero, 1.234568E+07 beyond), one blank after.
// 53 gives " 53 ".
std::string number_text(double value);

}  // namespace velm::console
