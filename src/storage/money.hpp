#pragma once
// Sums of money as the catalogue holds them: VALUE and ORIG COST are free
// texts, typed after a "$" on the form, and read as numbers in one way
// everywhere (totals, the value floor, the export, the inventory).
#include <optional>
#include <string>
#include <string_view>

namespace velm::storage {

// The number a VALUE text shows, read from its start: blanks, then an
// optional sign and "$" (in either order), then digits, where a comma
// counts only between groups of three ("1,234.50" is 1234.5, "1,234" is
// 1234, "12,50" is 12), and an optional decimal part. Whatever follows does
// not count ("100 DOLLARS" is 100); a text that starts with no number is 0.
double money_value(std::string_view text);

// A sum of money as a plain decimal ("-1234.50"): the text with blanks at
// either end, a "$", a "+" and the commas between groups of three digits
// taken out. Nothing when the whole text is not such a number (or is
// empty). Where it gives a decimal, money_value reads the same number.
std::optional<std::string> plain_decimal(std::string_view text);

}  // namespace velm::storage
