#pragma once
// Code page 437, the PC character set in which every text of the catalogue
// files and of the screen is held, and its standard IBM Unicode glyphs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velm::cp437 {

// The glyph of a code page 437 byte (1-31 and 127 as the PC shows them;
// 0 as a blank).
char32_t to_unicode(std::uint8_t code);

// The code page 437 byte for a Unicode character, if the page has one.
std::optional<std::uint8_t> from_unicode(char32_t ch);

// --- typed characters ---------------------------------------------------------

// A combining mark: an accent (or a variation selector or joiner) that
// belongs to the character typed before it.
bool is_combining_mark(char32_t ch);

// The one character a letter and a combining mark make (canonical
// composition, as NFC gives it) where the page holds the result: "u" and
// U+0308 give U+00FC. Nothing otherwise.
std::optional<char32_t> compose(char32_t base, char32_t mark);

// The byte a typed character becomes: the page's own for it, else one close
// character where there is a single unambiguous one (’ to ', “ to ", – to -,
// Ø to O, œ to o, ą to a); nothing when there is none (€, …, Greek and
// Cyrillic letters the page lacks).
std::optional<std::uint8_t> typed_code(char32_t ch);

// Appends the UTF-8 form of a Unicode character.
void append_utf8(std::string& out, char32_t ch);

// A code page 437 text as UTF-8.
std::string to_utf8(std::string_view text);

// Decodes one UTF-8 character from the front of text. Returns the character
// and the bytes it took; nothing when the bytes are not (yet) a whole
// well-formed character. `incomplete` tells a cut-off sequence from a bad one.
struct Utf8Char {
    char32_t ch;
    std::size_t length;
};
std::optional<Utf8Char> decode_utf8(std::string_view text, bool* incomplete = nullptr);

}  // namespace velm::cp437
