#include "console/terminal_type.hpp"

#include <curses.h>
#include <term.h>

namespace velm::console {

namespace {

// The terminal description of `term` holds cursor addressing. Leaves the
// terminal description in use as it was.
bool addresses_cursor(const std::string& term, bool& known) {
    TERMINAL* const before = cur_term;
    int status = 0;
    known = ::setupterm(term.c_str(), -1, &status) == OK;
    bool addressed = false;
    if (known) {
        const char* cup = ::tigetstr("cup");
        addressed = cup != nullptr && cup != reinterpret_cast<char*>(-1);
        ::del_curterm(cur_term);
    }
    ::set_curterm(before);
    return addressed;
}

}  // namespace

std::string terminal_type_refusal(std::string_view term) {
    if (term.empty()) return {};
    const std::string name(term);
    bool known = false;
    if (addresses_cursor(name, known) || !known) return {};
    return "the terminal type TERM=" + name +
           " cannot place the cursor, so the 80x25 screen cannot be shown; "
           "run velm in a full-screen terminal with a TERM such as xterm-256color";
}

}  // namespace velm::console
