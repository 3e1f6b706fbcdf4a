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
    for (int c = 1; c < 256; ++c) {
        auto back = from_unicode(to_unicode(static_cast<std::uint8_t>(c)));
        ASSERT_TRUE(back.has_value()) << c;
        EXPECT_EQ(*back, c);
    }
    EXPECT_EQ(from_unicode(U' '), 32);
    EXPECT_FALSE(from_unicode(0x20AC).has_value());  // euro sign: not on the page
}

TEST(Cp437, Utf8RoundTrip) {
    EXPECT_EQ(to_utf8("A\x82\xB1"), "A\xC3\xA9\xE2\x96\x92");
    bool incomplete = false;
    auto c = decode_utf8("\xC3\xA9rest", &incomplete);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ch, 0xE9u);
    EXPECT_EQ(c->length, 2u);
    EXPECT_FALSE(decode_utf8("\xE2\x96", &incomplete));
    EXPECT_TRUE(incomplete);
    EXPECT_FALSE(decode_utf8("\xC0\x80", &incomplete));  // overlong
    EXPECT_FALSE(incomplete);
}

}  // namespace
}  // namespace velm::cp437
