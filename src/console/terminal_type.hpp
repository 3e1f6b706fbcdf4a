#pragma once
// Whether the terminal type can show the program at all, asked before the
// terminal is taken over.
#include <string>
#include <string_view>

namespace velm::console {

// Why the terminal type `term` (as $TERM gives it) cannot show a full
// screen, as one line for the user that says what TERM to use instead: a
// type without cursor addressing, such as "dumb", would show only the last
// row. Empty when it can, and for an empty or unknown type (the terminal
// backend then falls back to a common one).
std::string terminal_type_refusal(std::string_view term);

}  // namespace velm::console
