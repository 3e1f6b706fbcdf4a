/*
 * Checks the conversions between code page 437 bytes and Unicode. from_unicode is strict and
 * answers nothing for a character the page lacks, while typed_code takes a close one where it can.
 * compose joins a base letter and a combining mark, and the UTF-8 functions carry text to and from
 * the host.
 */
#include "platform/cp437.hpp"

#include <gtest/gtest.h>

namespace velm::cp437 {
namespace {

TEST(Cp437, GlyphsOfTheSpecialScreenCharacters) {
    const std::pair<int, char32_t> cases[] = {
        {0, U' '},     {1, 0x263A},  {7, 0x2022},  {16, 0x25BA}, {17, 0x25C4}, {65, U'A'},
        {127, 0x2302}, {130, 0xE9},  {164, 0xF1},  {156, 0xA3},  {176, 0x2591}, {177, 0x2592},
        {178, 0x2593}, {219, 0x2588}, {225, 0xDF}, {255, 0xA0},
    };
    for (auto [code, glyph] : cases) EXPECT_EQ(to_unicode(static_cast<std::uint8_t>(code)), glyph) << code;
}

TEST(Cp437, EveryGlyphMapsBackToItsCode) {
    // Code 0 is left out because it shows as a blank like code 32, and from_unicode gives 32 for a
    // blank, so 0 cannot come back.
    for (int c = 1; c < 256; ++c) {
        auto back = from_unicode(to_unicode(static_cast<std::uint8_t>(c)));
        ASSERT_TRUE(back.has_value()) << c;
        EXPECT_EQ(*back, c);
    }
    EXPECT_EQ(from_unicode(U' '), 32);
    EXPECT_FALSE(from_unicode(0x20AC).has_value());  // euro sign: not on the page
}

TEST(Cp437, TypedCharactersThePageLacksGetOneCloseCharacterOrNone) {
    const std::pair<char32_t, int> close[] = {
        {0x00E9, 0x82}, {0x00D8, 'O'}, {0x00F8, 'o'}, {0x0153, 'o'}, {0x0105, 'a'}, {0x0160, 'S'}, {0x00C3, 'A'},
        {0x2013, '-'},  {0x2014, '-'}, {0x201C, '"'}, {0x201D, '"'}, {0x2018, '\''}, {0x2019, '\''}, {0x2009, ' '},
    };
    for (auto [ch, code] : close) EXPECT_EQ(typed_code(ch), std::optional<std::uint8_t>(static_cast<std::uint8_t>(code))) << std::hex << static_cast<std::uint32_t>(ch);
    // The ellipsis and the IJ ligature would need several characters, and typed_code gives one
    // code or none.
    for (char32_t none : {char32_t{0x20AC}, char32_t{0x2026}, char32_t{0x0416}, char32_t{0x0132}, char32_t{0x00DE}})
        EXPECT_FALSE(typed_code(none).has_value()) << std::hex << static_cast<std::uint32_t>(none);
    EXPECT_EQ(compose(U'u', 0x308), char32_t{0xFC});
    EXPECT_EQ(compose(U'A', 0x30A), char32_t{0xC5});
    EXPECT_FALSE(compose(U'A', 0x300).has_value());  // À: not on the page
    EXPECT_TRUE(is_combining_mark(0x301));
    EXPECT_FALSE(is_combining_mark(U'a'));
}

TEST(Cp437, Utf8RoundTrip) {
    EXPECT_EQ(to_utf8("A\x82\xB1"), "A\xC3\xA9\xE2\x96\x92");
    bool incomplete = false;
    auto c = decode_utf8("\xC3\xA9rest", &incomplete);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ch, 0xE9u);
    EXPECT_EQ(c->length, 2u);
    // 0xE2 announces three bytes and only two are there, so more input could still complete the
    // character.
    EXPECT_FALSE(decode_utf8("\xE2\x96", &incomplete));
    EXPECT_TRUE(incomplete);
    // The flag is still true from the call before, so decode_utf8 must clear it itself: no further
    // byte can mend this sequence.
    EXPECT_FALSE(decode_utf8("\xC0\x80", &incomplete));  // overlong
    EXPECT_FALSE(incomplete);
}

}  // namespace
}  // namespace velm::cp437
