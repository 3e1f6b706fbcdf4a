/*
 * Checks two readings of amount text against tables: money_value gives a double from whatever
 * number the text starts with, plain_decimal gives the digits as text or nothing. The last test
 * ties them together by converting the plain decimal back and comparing it with the value.
 */
#include "storage/money.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velm::storage {
namespace {

TEST(Money, ValuesReadFromTheStartWithGroupingCommas) {
    // A comma counts only after one to three leading digits and before exactly three: "1,234,5"
    // stops at 1234, "1,2345" at 1. Text that starts with no number gives 0.
    const std::pair<const char*, double> cases[] = {
        {"1,234.50", 1234.5}, {"1,234", 1234},     {"12,345,678", 12345678}, {"  900", 900},
        {"100 DOLLARS", 100}, {"12,50", 12},       {"1,2345", 1},            {"1,23,456", 1},
        {"1234,567", 1234},   {"1,234,5", 1234},   {"-1,000", -1000},        {"$1,234", 1234},
        {"-$5", -5},          {"$-5", -5},         {".5", 0.5},              {"N/A", 0},
        {"", 0},              {"ABOUT 5", 0},      {"1E3", 1},               {",123", 0},
    };
    for (const auto& [text, expected] : cases) EXPECT_DOUBLE_EQ(money_value(text), expected) << text;
}

TEST(Money, PlainDecimalsAreWholeTextsOnly) {
    // One stray character refuses the whole text, so "12,50" gives nothing here though money_value
    // reads 12.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"12.50", "12.50"},   {" 7 ", "7"},        {"1,234.50", "1234.50"}, {"$1,234", "1234"},
        {"-$5", "-5"},        {"$-5", "-5"},       {"+3", "3"},             {".5", ".5"},
        {"007", "007"},       {"12,50", std::nullopt}, {"1,23,456", std::nullopt}, {"1,2345", std::nullopt},
        {"", std::nullopt},   {"$", std::nullopt}, {"-", std::nullopt},     {"1.2.3", std::nullopt},
        {"ABOUT 5", std::nullopt}, {"5 DOLLARS", std::nullopt}, {"1e3", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(plain_decimal(text), expected) << text;
}

// The export writes a plain decimal; the totals must count the same number.
TEST(Money, ThePlainDecimalIsTheValue) {
    for (const char* text : {"1,234.50", "$1,234", "-$5", " 7 ", "0.25", "999,999.99"}) {
        const std::optional<std::string> d = plain_decimal(text);
        ASSERT_TRUE(d) << text;
        EXPECT_DOUBLE_EQ(money_value(text), std::stod(*d)) << text;
    }
}

}  // namespace
}  // namespace velm::storage
