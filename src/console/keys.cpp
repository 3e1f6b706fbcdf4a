/*
 * Translates between key events and their readable names in both directions, through one shared
 * table. key_from_name looks a name up in it or reads a numeric code, while key_name searches it
 * by event and falls back to a form built from the code. describe_key turns key strings, as read
 * from the queue, back into events and prints those through key_name.
 */
#include "console/keys.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <ostream>

namespace velm::console {
namespace {

// Names are held without braces, which braced adds on printing. They view string literals, so
// name_of can hand them out without copying.
struct NamedKey {
    std::string_view name;
    KeyEvent event;
};

// One table for script names and for printing; the first name of an event is
// the one printed.
constexpr std::array<NamedKey, 30> named_keys = {{
    {"F1", KeyEvent::function_key(1)},
    {"F2", KeyEvent::function_key(2)},
    {"F3", KeyEvent::function_key(3)},
    {"F4", KeyEvent::function_key(4)},
    {"F5", KeyEvent::function_key(5)},
    {"F6", KeyEvent::function_key(6)},
    {"F7", KeyEvent::function_key(7)},
    {"F8", KeyEvent::function_key(8)},
    {"F9", KeyEvent::function_key(9)},
    {"F10", KeyEvent::function_key(10)},
    {"F11", KeyEvent::extended(scan::f11)},
    {"F12", KeyEvent::extended(scan::f12)},
    {"UP", KeyEvent::extended(scan::up)},
    {"DOWN", KeyEvent::extended(scan::down)},
    {"LEFT", KeyEvent::extended(scan::left)},
    {"RIGHT", KeyEvent::extended(scan::right)},
    {"PGUP", KeyEvent::extended(scan::pgup)},
    {"PGDN", KeyEvent::extended(scan::pgdn)},
    {"INS", KeyEvent::extended(scan::ins)},
    {"DEL", KeyEvent::extended(scan::del)},
    {"HOME", KeyEvent::extended(scan::home)},
    {"END", KeyEvent::extended(scan::end)},
    {"BTAB", KeyEvent::extended(scan::shift_tab)},
    {"ENTER", KeyEvent::typed(key::enter)},
    {"ESC", KeyEvent::typed(key::escape)},
    {"TAB", KeyEvent::typed(key::tab)},
    {"BS", KeyEvent::typed(key::backspace)},
    {"SPACE", KeyEvent::typed(' ')},
    {"ESCAPE", KeyEvent::typed(key::escape)},
    {"BACKSPACE", KeyEvent::typed(key::backspace)},
}};

bool same_name(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal is given no end for b. The casts matter
    // because toupper is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

std::optional<std::string_view> name_of(KeyEvent event) {
    // SPACE is therefore understood as a name but never printed as one.
    if (event == KeyEvent::typed(' ')) return std::nullopt;  // a blank prints as itself
    for (const auto& k : named_keys)
        if (k.event == event) return k.name;
    return std::nullopt;
}

// Built by appending: `"literal" + std::string` trips a false -Wrestrict of
// GCC 12 at -O2.
std::string braced(std::string_view prefix, std::string_view inner = {}) {
    std::string s = "{";
    s += prefix;
    s += inner;
    s += '}';
    return s;
}

// Code 200 becomes "{#200}"; what stands between the braces is a form key_from_name reads.
std::string code_name(int code) { return braced("#", std::to_string(code)); }

}  // namespace

std::optional<KeyEvent> key_from_name(std::string_view name) {
    if (!name.empty() && name.front() == '#') {
        int code = -1;
        auto digits = name.substr(1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
        // The digits must fill the whole rest of the name: "#" alone and "#12x" are rejected, as
        // are "#256" and "#-1", which parse but lie outside a byte.
        if (ec != std::errc{} || end != digits.data() + digits.size() || code < 0 || code > 255) return std::nullopt;
        return KeyEvent::typed(static_cast<std::uint8_t>(code));
    }
    // Reached by an empty name too, which matches no entry and gives nothing.
    for (const auto& k : named_keys)
        if (same_name(k.name, name)) return k.event;
    return std::nullopt;
}

std::string key_name(KeyEvent event) {
    // Names take precedence over codes, so 13 prints as "{ENTER}" and not "{#13}".
    if (auto name = name_of(event)) return braced(*name);
    switch (event.kind) {
    case KeyEvent::Kind::character:
        // An opening brace would look like the start of a name, so it prints as "{#123}". Codes
        // from 127 up take the numeric form as well, which keeps the result plain ASCII.
        if (event.code >= 32 && event.code < 127 && event.code != '{') return std::string(1, static_cast<char>(event.code));
        return code_name(event.code);
    case KeyEvent::Kind::function:
        // Only numbers outside 1..10 get this far; the others were found in the table.
        return braced("F", std::to_string(event.code));
    case KeyEvent::Kind::extended:
        // For scan codes without a name, such as 59, which prints as "{0,59}".
        return braced("0,", std::to_string(event.code));
    }
    return "{?}";
}

std::string describe_key(std::string_view k) {
    if (k.empty()) return "{}";
    if (k.size() == 1) {
        auto c = first_code(k);
        // The codes 169..177 are read as installed function keys, not as characters: 173 gives 173
        // - 169 + 1 = 5, so "{F5}". Code 178 goes on to key_name and prints as "{#178}".
        if (c >= key::f1 && c <= key::f9) return braced("F", std::to_string(c - key::f1 + 1));
        return key_name(KeyEvent::typed(c));
    }
    std::string out;
    // Two characters form one key only if the first is 0; with 72 as the second this gives "{UP}".
    if (k.size() == 2 && first_code(k) == 0) return key_name(KeyEvent::extended(last_code(k)));
    // Any other string is described character by character, so an A followed by code 13 gives
    // "A{ENTER}".
    for (char c : k) out += key_name(KeyEvent::typed(static_cast<std::uint8_t>(c)));
    return out;
}

std::ostream& operator<<(std::ostream& out, const KeyEvent& event) { return out << key_name(event); }

}  // namespace velm::console
