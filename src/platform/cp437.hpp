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
