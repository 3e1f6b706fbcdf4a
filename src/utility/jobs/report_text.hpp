#pragma once
// Small text helpers of the utility's reports and messages.
#include <cstdint>
#include <string>
#include <string_view>

namespace velm::utility {

// A whole number with its thousands grouped: 1234567 -> "1,234,567".
std::string grouped(std::uint64_t n);

// A count of things as a screen says it: counted(1, "RECORD") is
// "1 RECORD", counted(1234, "RECORD") "1,234 RECORDS".
std::string counted(std::uint64_t n, std::string_view noun);

// A count of keys as a screen says it: "1 KEY", "1,234 KEYS".
std::string keys_text(std::uint64_t n);

// A key as the reports show it: trailing blanks dropped, in double quotes.
std::string quoted_key(std::string_view key);

// A few words for an error number of the file layer ("disk full"), for the
// messages of the script flags.
std::string_view error_words(int number);

// ASCII letters in upper case (the reports' style), in lower case (the
// script lines' style).
std::string upper(std::string_view text);
std::string lower(std::string_view text);

}  // namespace velm::utility
