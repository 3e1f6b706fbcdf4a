/*
 * Checks how values are turned into text, with a picture string that describes the field or in the
 * plain form without one. Two tables run through format_picture, which takes either a number or a
 * string as the value, and the third runs through number_text. The whole result is compared, so
 * the text around a field and its padding count as much as the value. A mismatch prints its input
 * and lets the remaining rows run.
 */
#include "console/pictures.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velm::console {
namespace {

// Spells out long runs of padding as a count, so the field widths in the tables can be checked by
// adding up.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The comma in a picture is a position as well: "#########," is ten wide, so 99,999,999 just fits,
// while 100,000,000 needs eleven and is printed whole behind a "%".
struct NumberCase {
    const char* picture;
    double value;
    std::string expected;
};

// Every number picture of the program, with the worked examples and the
// edges that matter: grouping, rounding, the sign, a field too small.
TEST(Pictures, NumberFields) {
    // Rounding must come before grouping and measuring: 9999.995 becomes 10,000.00, which is
    // longer by a digit. The double nearest to 2.675 lies slightly below it but must still give
    // 2.68, so rounding its exact binary value would fail.
    const NumberCase cases[] = {
        {" ENTRY: #########,", 1234, " ENTRY: " + blanks(5) + "1,234"},
        {" ENTRY: #########,", 1234567, " ENTRY:  1,234,567"},
        {" ENTRY: #########,", 99999999, " ENTRY: 99,999,999"},
        {" ENTRY: #########,", 100000000, " ENTRY: %100,000,000"},
        {" ENTRY: #########,", 1, " ENTRY: " + blanks(9) + "1"},
        {"SEARCHING #########, ... ", 12, "SEARCHING " + blanks(8) + "12 ... "},
        {" ENTRY TO COPY: ########,  TO CHANGE ENTER NEW NUMBER: ", 1000,
         " ENTRY TO COPY: " + blanks(4) + "1,000  TO CHANGE ENTER NEW NUMBER: "},
        {"#########, ", 7, blanks(9) + "7 "},
        {"#########,", 123456, blanks(3) + "123,456"},
        {"LISTING:#########,", 42, "LISTING:" + blanks(8) + "42"},
        {"#", 3, "3"},
        {"#", 12, "%12"},
        {"#####", 99999, "99999"},
        {"#####", 123, "  123"},
        {"#####", 2.5, "    3"},    // halves round away from zero
        {"#####", -2.5, "   -3"},
        {"#####", -1234, "-1234"},
        {"#####", -12345, "%-12345"},  // the sign needs a position too
        {"number of entries so far (#####).", 17, "number of entries so far (   17)."},
        {"TOTAL VALUE: $#######,.##", 1234.5, "TOTAL VALUE: $" + blanks(3) + "1,234.50"},
        {"TOTAL VALUE: $#######,.##", 999999.99, "TOTAL VALUE: $ 999,999.99"},
        {"TOTAL VALUE: $#######,.##", 1000000, "TOTAL VALUE: $%1,000,000.00"},
        {"TOTAL VALUE: $#######,.##", 0, "TOTAL VALUE: $" + blanks(7) + "0.00"},
        {"TOTAL VALUE: $#######,.##", 2.675, "TOTAL VALUE: $" + blanks(7) + "2.68"},
        {"TOTAL VALUE: $#######,.##", 0.005, "TOTAL VALUE: $" + blanks(7) + "0.01"},
        {"TOTAL VALUE: $#######,.##", 19.949999f, "TOTAL VALUE: $" + blanks(6) + "19.95"},  // a single's value
        {"TOTAL VALUE: $#######,.##", -0.001, "TOTAL VALUE: $" + blanks(7) + "0.00"},   // no "-0.00"
        {"TOTAL VALUE: $#######,.##", -1234.5, "TOTAL VALUE: $" + blanks(2) + "-1,234.50"},
        {"TOTAL VALUE: $#######,.##", 9999.995, "TOTAL VALUE: $" + blanks(2) + "10,000.00"},
        {".##", 0.5, ".50"},
        {"no field here", 5, "no field here"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_picture(c.picture, c.value), c.expected) << c.picture << " with " << c.value;
}

// A text field runs from one backslash to the other and counts both. Two blanks between them make
// it four wide, so "COUNTRY" is cut to "COUN", and shorter text is filled up with blanks on the
// right.
struct TextCase {
    const char* picture;
    const char* text;
    std::string expected;
};

TEST(Pictures, TextFields) {
    const TextCase cases[] = {
        {" <5> File Name [ \\        \\ ] ", "VELM", " <5> File Name [ VELM" + blanks(6) + " ] "},
        {" <5> File Name [ \\        \\ ] ", "B:ABCDEFGH", " <5> File Name [ B:ABCDEFGH ] "},   // exactly fills
        {" <5> File Name [ \\        \\ ] ", "B:ABCDEFGHIJ", " <5> File Name [ B:ABCDEFGH ] "}, // tail lost
        {" <6> Level [ \\          \\ ] ", "COLLECTOR", " <6> Level [ COLLECTOR" + blanks(3) + " ] "},
        {" <6> Level [ \\          \\ ] ", "", " <6> Level [ " + blanks(12) + " ] "},
        {"\\  \\ ", "COUNTRY", "COUN "},
        {"\\   \\ ", "AB", "AB    "},
        {"\\      \\ ", "CONDITION", "CONDITIO "},
        {"\\        \\", "0123456789AB", "0123456789"},
        {"            \\  \\: ", "MINT", "            MINT: "},
        {"no field", "X", "no field"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_picture(c.picture, c.text), c.expected) << c.picture << " with " << c.text;
}

TEST(Pictures, NumberWithoutPicture) {
    // A number starts with a blank or a minus sign and ends with a blank. Seven digits are kept:
    // 1234567 prints in full, while 12345678 is rounded and takes an exponent. The zero before a
    // decimal point is dropped, and negative zero prints as plain 0.
    const std::pair<double, const char*> cases[] = {
        {53, " 53 "},   {0, " 0 "},          {-7, "-7 "},    {1234567, " 1234567 "},
        {12345678, " 1.234568E+07 "},        {0.5, " .5 "},  {-0.25, "-.25 "},
        {1.5, " 1.5 "}, {-0.0, " 0 "},       {1e-5, " 1E-05 "}, {3.14159274f, " 3.141593 "},
    };
    for (auto [value, expected] : cases) EXPECT_EQ(number_text(value), expected) << value;
}

}  // namespace
}  // namespace velm::console
