#pragma once
// Keys, in the two forms the program meets them.
//
// A key string is what the program reads from the key queue (poll_key,
// next_key): one character, or two characters of which the first is 0 and
// the second a scan code (cursor and paging keys). Only the last character of
// a two-character key counts. Function keys deliver the characters of the
// function-key map (F1..F9 as 169..177, F10 as Escape then Enter once the map
// is installed).
//
// A KeyEvent is a key as the keyboard gives it, before the function-key map:
// what a backend delivers.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace velm::console {

// Codes of one-character keys and of the installed function keys.
namespace key {
inline constexpr std::uint8_t bell = 7;  // written to the screen it beeps
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t tab = 9;
inline constexpr std::uint8_t enter = 13;
inline constexpr std::uint8_t escape = 27;
inline constexpr std::uint8_t f1 = 169;
inline constexpr std::uint8_t f2 = 170;
inline constexpr std::uint8_t f3 = 171;
inline constexpr std::uint8_t f4 = 172;
inline constexpr std::uint8_t f5 = 173;
inline constexpr std::uint8_t f6 = 174;
inline constexpr std::uint8_t f7 = 175;
inline constexpr std::uint8_t f8 = 176;
inline constexpr std::uint8_t f9 = 177;
}  // namespace key

// Scan codes: the second character of two-character keys.
namespace scan {
inline constexpr std::uint8_t shift_tab = 15;
inline constexpr std::uint8_t f1 = 59;  // F1..F10 give 59..68 while no map is installed
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t pgup = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t pgdn = 81;
inline constexpr std::uint8_t ins = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t f11 = 133;
inline constexpr std::uint8_t f12 = 134;
}  // namespace scan

// --- key strings -----------------------------------------------------------

inline bool is_two_char(std::string_view k) { return k.size() == 2; }

// The first character's code; 0 for no key.
inline std::uint8_t first_code(std::string_view k) {
    return k.empty() ? 0 : static_cast<std::uint8_t>(k.front());
}

// The code that counts: the character of a one-character key, the scan code
// of a two-character key; 0 for no key.
inline std::uint8_t last_code(std::string_view k) {
    return k.empty() ? 0 : static_cast<std::uint8_t>(k.back());
}

// A one-character key with this code (key::escape, key::f5, 'A', ...).
inline bool is_key(std::string_view k, std::uint8_t code) {
    return k.size() == 1 && first_code(k) == code;
}

// A character below the blank (0 to 31): what Ctrl and a letter give
// (Ctrl+C 3, Ctrl+S 19, Ctrl+Z 26, ...), and the few keys that deliver such
// a code of their own (Backspace, Tab, Enter, Escape). The screens act on the
// keys they use and never type the others into a field or a prompt: they
// would be stored as glyphs (3 a heart, 26 an arrow).
inline bool is_control_character(std::uint8_t code) { return code < 32; }

// A two-character key with this scan code (scan::up, ...).
inline bool is_scan(std::string_view k, std::uint8_t scan_code) {
    return k.size() == 2 && last_code(k) == scan_code;
}

// The two-character key string of a scan code.
inline std::string scan_key(std::uint8_t scan_code) {
    return std::string{'\0', static_cast<char>(scan_code)};
}

// A readable form of a key string for messages: "A", "{ENTER}", "{F5}" (for
// 173), "{UP}", "{#200}", "{}" for no key.
std::string describe_key(std::string_view k);

// --- keyboard events ---------------------------------------------------------

struct KeyEvent {
    enum class Kind : std::uint8_t {
        character,  // code: a code page 437 character (Enter 13, Escape 27, ...)
        function,   // code: function key 1..10; the function-key map decides
        extended,   // code: a scan code; delivered as 0 and the code
    };
    Kind kind = Kind::character;
    std::uint8_t code = 0;

    static constexpr KeyEvent typed(std::uint8_t c) { return {Kind::character, c}; }
    static constexpr KeyEvent function_key(int n) { return {Kind::function, static_cast<std::uint8_t>(n)}; }
    static constexpr KeyEvent extended(std::uint8_t scan_code) { return {Kind::extended, scan_code}; }

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The event a key name stands for, as key scripts write them between braces
// (case does not matter): F1..F12, UP, DOWN, LEFT, RIGHT, PGUP, PGDN, INS,
// DEL, HOME, END, ENTER, ESC, TAB, BS, BTAB (shift+Tab), SPACE; "#n" is the
// character with code n (0..255).
std::optional<KeyEvent> key_from_name(std::string_view name);

// The script form of an event: "a", "{F5}", "{UP}", "{#200}".
std::string key_name(KeyEvent event);

std::ostream& operator<<(std::ostream& out, const KeyEvent& event);

}  // namespace velm::console
