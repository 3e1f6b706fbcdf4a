/*
 * Translates between code page 437 bytes, Unicode characters and UTF-8. The two glyph tables are
 * the one source for both directions: to_unicode indexes them, and from_unicode searches a sorted
 * table built from to_unicode's answers. Typed characters go through typed_code, which tries the
 * page's own code first and only then the look-alike tables. The tables do not change once built,
 * so the functions keep no state between calls.
 */
#include "platform/cp437.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace velm::cp437 {
namespace {

constexpr std::array<char32_t, 32> low_glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Indexed by the code less 128; the remarks give the code at which a pair of rows starts.
constexpr std::array<char32_t, 128> high_glyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Characters that users type for a glyph the page holds under another code.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 4> aliases = {{
    {0x03B2, 0xE1},  // Greek beta for sharp s
    {0x03BC, 0xE6},  // Greek mu for micro sign
    {0x2126, 0xEA},  // ohm sign for Omega
    {0x2211, 0xE4},  // n-ary sum for Sigma
}};

// Pairs of character and code in ascending order, for the binary search in from_unicode: the 256
// codes and the aliases.
struct ReverseTable {
    std::array<std::pair<char32_t, std::uint8_t>, 256 + aliases.size()> entries{};
    ReverseTable() {
        std::size_t n = 0;
        for (int c = 0; c < 256; ++c) entries[n++] = {to_unicode(static_cast<std::uint8_t>(c)), static_cast<std::uint8_t>(c)};
        for (auto a : aliases) entries[n++] = a;
        // Code 0 shares the blank's glyph; the blank must win.
        entries[0].first = 0;
        // Code 0 was given the key 0 just before, so a blank can only be found as code 32, and
        // character 0 gives code 0.
        std::sort(entries.begin(), entries.end());
    }
};

// Letters of the page as a letter and a combining mark.
struct Composition {
    char32_t base;
    char32_t mark;
    char32_t composed;
};
constexpr char32_t grave = 0x300, acute = 0x301, circumflex = 0x302, tilde = 0x303, diaeresis = 0x308, ring = 0x30A,
                   cedilla = 0x327;
// The third value is a Unicode character, not a byte of the page: A with a diaeresis gives U+00C4,
// which from_unicode then turns into 0x8E.
constexpr std::array<Composition, 31> compositions = {{
    {U'A', diaeresis, 0xC4}, {U'A', ring, 0xC5},      {U'C', cedilla, 0xC7},    {U'E', acute, 0xC9},
    {U'N', tilde, 0xD1},     {U'O', diaeresis, 0xD6}, {U'U', diaeresis, 0xDC},  {U'a', grave, 0xE0},
    {U'a', acute, 0xE1},     {U'a', circumflex, 0xE2}, {U'a', diaeresis, 0xE4}, {U'a', ring, 0xE5},
    {U'c', cedilla, 0xE7},   {U'e', grave, 0xE8},     {U'e', acute, 0xE9},      {U'e', circumflex, 0xEA},
    {U'e', diaeresis, 0xEB}, {U'i', grave, 0xEC},     {U'i', acute, 0xED},      {U'i', circumflex, 0xEE},
    {U'i', diaeresis, 0xEF}, {U'n', tilde, 0xF1},     {U'o', grave, 0xF2},      {U'o', acute, 0xF3},
    {U'o', circumflex, 0xF4}, {U'o', diaeresis, 0xF6}, {U'u', grave, 0xF9},     {U'u', acute, 0xFA},
    {U'u', circumflex, 0xFB}, {U'u', diaeresis, 0xFC}, {U'y', diaeresis, 0xFF},
}};

// Close characters for what the page lacks: the letter without its accent
// (one string per block of Unicode, '_' where there is no single letter),
// and punctuation as a typewriter writes it.
constexpr std::u32string_view latin1_letters =  // U+00C0..U+00FF
    U"AAAAAA_CEEEEIIIIDNOOOOO_OUUUUY__aaaaaa_ceeeeiiiidnooooo_ouuuuy_y";
// The position is the character less 0x100, so a letter added or lost would shift those after it.
// U+0105 is at position 5, an "a"; U+0132, a ligature of two letters, is at 50, a "_".
constexpr std::u32string_view latin_extended_letters =  // U+0100..U+017F
    U"AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi__JjKk_LlLlLlLlLlNnNnNn___OoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
// Keep the entries in ascending order of character: typed_code finds them by binary search.
constexpr std::array<std::pair<char32_t, char>, 38> close_characters = {{
    {0x00A6, '|'},  {0x00B4, '\''}, {0x0218, 'S'},  {0x0219, 's'},  {0x021A, 'T'},  {0x021B, 't'},
    {0x02B9, '\''}, {0x02BC, '\''}, {0x02C6, '^'},  {0x02DC, '~'},  {0x2002, ' '},  {0x2003, ' '},
    {0x2004, ' '},  {0x2005, ' '},  {0x2006, ' '},  {0x2007, ' '},  {0x2008, ' '},  {0x2009, ' '},
    {0x200A, ' '},  {0x2010, '-'},  {0x2011, '-'},  {0x2012, '-'},  {0x2013, '-'},  {0x2014, '-'},
    {0x2015, '-'},  {0x2018, '\''}, {0x2019, '\''}, {0x201A, '\''}, {0x201B, '\''}, {0x201C, '"'},
    {0x201D, '"'},  {0x201E, '"'},  {0x201F, '"'},  {0x2032, '\''}, {0x2033, '"'},  {0x2039, '<'},
    {0x203A, '>'},  {0x2212, '-'},
}};

// The letter for a character of a block that starts at `first`, or nothing outside the block and
// at a "_". The test against `first` must come before the subtraction, which is unsigned and would
// wrap. U+0141 in the block from 0x100 is at position 65, an "L".
std::optional<std::uint8_t> letter_in(std::u32string_view block, char32_t first, char32_t ch) {
    if (ch < first || ch - first >= block.size() || block[ch - first] == U'_') return std::nullopt;
    return static_cast<std::uint8_t>(block[ch - first]);
}

}  // namespace

// Takes in whole blocks of marks, many more than compose can join to a letter, so a true answer
// does not mean that compose will find a result.
bool is_combining_mark(char32_t ch) {
    return (ch >= 0x0300 && ch <= 0x036F) || (ch >= 0x1AB0 && ch <= 0x1AFF) || (ch >= 0x1DC0 && ch <= 0x1DFF) ||
           (ch >= 0x20D0 && ch <= 0x20FF) || (ch >= 0xFE00 && ch <= 0xFE0F) || (ch >= 0xFE20 && ch <= 0xFE2F) ||
           ch == 0x200D;
}

// Pairs the page has no letter for give nothing, even where Unicode has one. The result is a
// character that still needs from_unicode: "u" and U+0308 give U+00FC, whose byte is 0x81.
std::optional<char32_t> compose(char32_t base, char32_t mark) {
    for (const Composition& c : compositions)
        if (c.base == base && c.mark == mark) return c.composed;
    return std::nullopt;
}

std::optional<std::uint8_t> typed_code(char32_t ch) {
    // The page's own code has to be tried first, as the letter tables also cover characters the
    // page holds: U+00E9 is byte 0x82 here but would be a plain "e" from latin1_letters.
    if (auto own = from_unicode(ch)) return own;
    if (auto letter = letter_in(latin1_letters, 0xC0, ch)) return letter;
    if (auto letter = letter_in(latin_extended_letters, 0x100, ch)) return letter;
    // The 0 beside the character sorts before the stored replacements, so the search stops at the
    // character's entry if there is one.
    auto it = std::lower_bound(close_characters.begin(), close_characters.end(), std::pair<char32_t, char>{ch, 0});
    if (it != close_characters.end() && it->first == ch) return static_cast<std::uint8_t>(it->second);
    return std::nullopt;
}

// Codes 32 to 126 are the same in ASCII; the ranges on either side have a table each, and 127
// stands alone between them.
char32_t to_unicode(std::uint8_t code) {
    if (code < 32) return low_glyphs[code];
    if (code < 127) return code;
    if (code == 127) return 0x2302;
    return high_glyphs[code - 128];
}

std::optional<std::uint8_t> from_unicode(char32_t ch) {
    // Plain ASCII is answered without the table. Control characters go on to the search, where
    // U+0001 to U+001F find nothing, as their codes are listed under glyphs.
    if (ch >= 32 && ch < 127) return static_cast<std::uint8_t>(ch);
    // Built and sorted once, at the first call that gets this far; the language makes that safe
    // between threads.
    static const ReverseTable table;
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), std::pair<char32_t, std::uint8_t>{ch, 0});
    if (it != table.entries.end() && it->first == ch) return it->second;
    return std::nullopt;
}

// Expects a valid code point and does not test for one. The first byte holds the top bits and the
// length, the others six bits each: U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

std::string to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Read as unsigned, since where char is signed the codes from 128 up would be negative and
    // fail as table positions.
    for (unsigned char c : text) {
        // The other codes go through their glyphs, so code 0 comes out as a blank and not as a
        // null byte, and a code may take up to three bytes.
        if (c >= 32 && c < 127) out += static_cast<char>(c);
        else append_utf8(out, to_unicode(c));
    }
    return out;
}

std::optional<Utf8Char> decode_utf8(std::string_view text, bool* incomplete) {
    if (incomplete) *incomplete = false;
    if (text.empty()) {
        // An empty text counts as cut off, not as bad: more bytes may make it a character.
        if (incomplete) *incomplete = true;
        return std::nullopt;
    }
    auto b0 = static_cast<unsigned char>(text[0]);
    std::size_t len;
    char32_t ch;
    if (b0 < 0x80) return Utf8Char{b0, 1};
    // The lead byte's top bits give the length and its low bits start the value. A continuation
    // byte in front, or one from 0xF8 up, is bad at once.
    if ((b0 & 0xE0) == 0xC0) { len = 2; ch = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; ch = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; ch = b0 & 0x07; }
    else return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        // Bytes are tested in order, so a bad one is reported as bad even in a short text; only a
        // sequence that is right so far is called incomplete, such as E2 82.
        if (i >= text.size()) {
            if (incomplete) *incomplete = true;
            return std::nullopt;
        }
        auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        ch = (ch << 6) | (b & 0x3F);
    }
    // The least value that needs a given length, indexed by the length. It refuses characters
    // written longer than necessary: C0 80 decodes to 0, below 0x80. Surrogates and values above
    // 0x10FFFF are refused too.
    static constexpr char32_t min_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ch < min_for_length[len] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return std::nullopt;
    return Utf8Char{ch, len};
}

}  // namespace velm::cp437
