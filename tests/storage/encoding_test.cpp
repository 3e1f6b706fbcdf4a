/*
 * Checks the conversions between C++ values and their stored bytes: four- and eight-byte
 * floating-point numbers, two-byte integers and fixed-width text. Tables of hand-worked cases pin
 * the exact byte layout, and loops over random values then cover the rest of the range by encoding
 * and decoding in turn. A round trip alone would miss an error made the same way in both
 * directions, so the tables and the comparison with IEEE floats are what tie the format down. The
 * generators have fixed seeds, and the tests share no changing state.
 */
#include "storage/encoding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "test_support.hpp"

namespace velm::storage {
namespace {

using testing::bytes_of;

// Holds only values that fit a 24-bit mantissa exactly, so one row serves both directions and can
// be compared with plain equality.
struct SingleCase {
    double value;
    std::vector<std::byte> bytes;
};

// Worked by hand: value = 0.m * 2^(e-128), the mantissa's top bit replaced by
// the sign.
const SingleCase single_cases[] = {
    {1.0, bytes_of({0x00, 0x00, 0x00, 0x81})},
    {-1.0, bytes_of({0x00, 0x00, 0x80, 0x81})},
    {0.5, bytes_of({0x00, 0x00, 0x00, 0x80})},
    {-2.0, bytes_of({0x00, 0x00, 0x80, 0x82})},
    {3.25, bytes_of({0x00, 0x00, 0x50, 0x82})},          // 0.8125 * 2^2
    {1234.5, bytes_of({0x00, 0x50, 0x1A, 0x8B})},        // 0x9A5000 / 2^24 * 2^11
    {16777216.0, bytes_of({0x00, 0x00, 0x00, 0x99})},    // 2^24
    {16777215.0, bytes_of({0xFF, 0xFF, 0x7F, 0x98})},    // largest whole number below it
    {std::ldexp(1.0, -128), bytes_of({0x00, 0x00, 0x00, 0x01})},  // smallest
    {std::ldexp(0xFFFFFF, 103), bytes_of({0xFF, 0xFF, 0x7F, 0xFF})},  // largest
    {0.0, bytes_of({0x00, 0x00, 0x00, 0x00})},
};

TEST(MbfSingle, WorkedValuesEncodeAndDecode) {
    for (const auto& c : single_cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(bytes_of(single_bytes(c.value)), c.bytes);
        // The span has a fixed extent of 4, so each row must list at least four bytes.
        EXPECT_EQ(decode_single(std::span<const std::byte, 4>(c.bytes.data(), 4)), c.value);
    }
}

struct RoundCase {
    double value;
    std::vector<std::byte> bytes;
    // What the stored bytes stand for, which differs from value wherever rounding, flushing or
    // clamping took place. For 16777219 the neighbours are 16777218 and 16777220, and the tie goes
    // to the latter because its mantissa, 0x800002, is even.
    double decoded;
};

// Values that do not fit: rounded to nearest (ties to even), flushed or
// clamped.
const RoundCase rounding_cases[] = {
    // 2/3 * 2^24 = 11184810.67 rounds up to 0xAAAAAB.
    {1.0 / 3.0, bytes_of({0xAB, 0xAA, 0x2A, 0x7F}), 11184811.0 / 33554432.0},
    // 2^24 + 1 lies halfway: ties to the even mantissa.
    {16777217.0, bytes_of({0x00, 0x00, 0x00, 0x99}), 16777216.0},
    {16777219.0, bytes_of({0x02, 0x00, 0x00, 0x99}), 16777220.0},
    // Rounding carries into the exponent.
    {std::nextafter(1.0, 0.0), bytes_of({0x00, 0x00, 0x00, 0x81}), 1.0},
    // Too small: 0.
    {std::ldexp(1.0, -129), bytes_of({0x00, 0x00, 0x00, 0x00}), 0.0},
    {1e-300, bytes_of({0x00, 0x00, 0x00, 0x00}), 0.0},
    {std::numeric_limits<double>::denorm_min(), bytes_of({0x00, 0x00, 0x00, 0x00}), 0.0},
    {-0.0, bytes_of({0x00, 0x00, 0x00, 0x00}), 0.0},
    // Too large: the largest of that sign.
    {1e39, bytes_of({0xFF, 0xFF, 0x7F, 0xFF}), std::ldexp(0xFFFFFF, 103)},
    {-std::numeric_limits<double>::infinity(), bytes_of({0xFF, 0xFF, 0xFF, 0xFF}), -std::ldexp(0xFFFFFF, 103)},
    {std::numeric_limits<double>::max(), bytes_of({0xFF, 0xFF, 0x7F, 0xFF}), std::ldexp(0xFFFFFF, 103)},
    // NaN: 0.
    {std::numeric_limits<double>::quiet_NaN(), bytes_of({0x00, 0x00, 0x00, 0x00}), 0.0},
};

TEST(MbfSingle, RoundsFlushesAndClamps) {
    for (const auto& c : rounding_cases) {
        SCOPED_TRACE(c.value);
        const auto b = single_bytes(c.value);
        EXPECT_EQ(bytes_of(b), c.bytes);
        // Zero and minus zero compare equal here, so it is the byte check above that shows the
        // sign of -0.0 is dropped.
        EXPECT_EQ(decode_single(b), c.decoded);
    }
}

// An IEEE float has the same 24-bit mantissa and rounding, so within its
// normal range it is an independent check of the rounding.
TEST(MbfSingle, RoundingAgreesWithIeeeSinglesInTheirCommonRange) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(0.5, 1.0);
    // Magnitudes run from 2^-121 to 2^120, inside the normal range of a float, whose smallest
    // normal value is 2^-126. Below that a float loses mantissa bits and the two formats would no
    // longer round alike.
    std::uniform_int_distribution<int> exponent(-120, 120);
    for (int i = 0; i < 20000; ++i) {
        double x = std::ldexp(mantissa(rng), exponent(rng));
        if (i % 2) x = -x;
        ASSERT_EQ(decode_single(single_bytes(x)), static_cast<double>(static_cast<float>(x))) << x;
    }
}

TEST(MbfSingle, ExponentZeroIsZeroWhateverTheOtherBytes) {
    // The temporary vector lives until the end of the full expression, so the span is valid during
    // the call. Kept in a named variable, the span would dangle.
    EXPECT_EQ(decode_single(std::span<const std::byte, 4>(bytes_of({0xFF, 0x12, 0xFF, 0x00}).data(), 4)), 0.0);
}

TEST(MbfSingle, EveryBytePatternDecodesToAFiniteNumberThatRoundTrips) {
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t r = rng();
        std::array<std::byte, 4> b{};
        // The lowest byte of r goes first, so b[3], the exponent byte, is its top eight bits.
        for (int k = 0; k < 4; ++k) b[k] = static_cast<std::byte>(r >> (8 * k));
        const double v = decode_single(b);
        ASSERT_TRUE(std::isfinite(v));
        // With exponent 0 many patterns decode to the same 0.0, which encodes as four zero bytes,
        // so the original bytes cannot come back.
        if (b[3] != std::byte{0}) {
            ASSERT_EQ(bytes_of(single_bytes(v)), bytes_of(b));
        }
    }
}

struct DoubleCase {
    double value;
    std::vector<std::byte> bytes;
};

// The layout is that of the singles with four more low mantissa bytes in front: 1234.5 ends in 50
// 1A 8B in both. The exponent range is the same too, so 1e300 clamps although it is an ordinary
// IEEE double.
const DoubleCase double_cases[] = {
    {1.0, bytes_of({0, 0, 0, 0, 0, 0, 0x00, 0x81})},
    {-1.0, bytes_of({0, 0, 0, 0, 0, 0, 0x80, 0x81})},
    {0.5, bytes_of({0, 0, 0, 0, 0, 0, 0x00, 0x80})},
    {-2.0, bytes_of({0, 0, 0, 0, 0, 0, 0x80, 0x82})},
    {3.25, bytes_of({0, 0, 0, 0, 0, 0, 0x50, 0x82})},
    {1234.5, bytes_of({0, 0, 0, 0, 0, 0x50, 0x1A, 0x8B})},
    {16777216.0, bytes_of({0, 0, 0, 0, 0, 0, 0x00, 0x99})},
    // The IEEE double nearest 1/3 has 53 bits: 0x15555555555555 << 3.
    {1.0 / 3.0, bytes_of({0xA8, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x2A, 0x7F})},
    {std::ldexp(1.0, -128), bytes_of({0, 0, 0, 0, 0, 0, 0x00, 0x01})},
    {0.0, bytes_of({0, 0, 0, 0, 0, 0, 0, 0})},
    {std::ldexp(1.0, -129), bytes_of({0, 0, 0, 0, 0, 0, 0, 0})},
    {std::numeric_limits<double>::quiet_NaN(), bytes_of({0, 0, 0, 0, 0, 0, 0, 0})},
    {1e300, bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF})},
    {-std::numeric_limits<double>::infinity(), bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
};

TEST(MbfDouble, WorkedValuesEncode) {
    for (const auto& c : double_cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(bytes_of(double_bytes(c.value)), c.bytes);
    }
}

// Exact equality is right because the stored mantissa has 56 bits and an IEEE double needs only
// 53.
TEST(MbfDouble, EveryIeeeDoubleInRangeRoundTripsExactly) {
    const double fixed[] = {0.5, -2.0, 3.25, 1234.5, 16777216.0, 1.0 / 3.0, 0.1, 123456789.123,
                            std::ldexp(1.0, -128), std::ldexp(1.0, 126) * 1.999};
    for (double x : fixed) EXPECT_EQ(decode_double(double_bytes(x)), x) << x;
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> mantissa(0.5, 1.0);
    // Reaches both ends of the format: 0.5 * 2^-127 is the smallest value, with exponent byte 1,
    // and exponent 127 gives byte 255.
    std::uniform_int_distribution<int> exponent(-127, 127);
    for (int i = 0; i < 20000; ++i) {
        const double x = std::ldexp(mantissa(rng), exponent(rng)) * (i % 2 ? -1 : 1);
        ASSERT_EQ(decode_double(double_bytes(x)), x) << x;
    }
}

// Going from 56 bits to 53 drops three: low bits 100 are a tie and 101 lies above it, so the first
// case falls back to 1.0 and the second rises to 1 + 2^-52.
TEST(MbfDouble, DecodingRoundsTheLowThreeBitsToNearestEven) {
    // Mantissa 0x80000000000004: exactly halfway between two IEEE doubles.
    const auto halfway = bytes_of({0x04, 0, 0, 0, 0, 0, 0x00, 0x81});
    EXPECT_EQ(decode_double(std::span<const std::byte, 8>(halfway.data(), 8)), 1.0);
    const auto above = bytes_of({0x05, 0, 0, 0, 0, 0, 0x00, 0x81});
    EXPECT_EQ(decode_double(std::span<const std::byte, 8>(above.data(), 8)), std::nextafter(1.0, 2.0));
    const auto largest = bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF});
    // All 56 mantissa bits are set, so rounding carries up to 2^127. An IEEE double holds that
    // easily, but it is just past this format's largest value, so encoding it again has to clamp.
    const double big = decode_double(std::span<const std::byte, 8>(largest.data(), 8));
    EXPECT_TRUE(std::isfinite(big));
    EXPECT_EQ(bytes_of(double_bytes(big)), largest);  // clamped back
}

// The pair 258 = 0x0102, stored as 02 01, shows the byte order; -1 and the two limits show the
// sign handling.
TEST(Integer, LittleEndianTwosComplement) {
    const std::pair<std::int16_t, std::vector<std::byte>> cases[] = {
        {0, bytes_of({0x00, 0x00})},     {1, bytes_of({0x01, 0x00})},     {258, bytes_of({0x02, 0x01})},
        {-1, bytes_of({0xFF, 0xFF})},    {32767, bytes_of({0xFF, 0x7F})}, {-32768, bytes_of({0x00, 0x80})},
    };
    for (const auto& [value, expected] : cases) {
        std::array<std::byte, 2> b{};
        encode_integer(value, b);
        EXPECT_EQ(bytes_of(b), expected) << value;
        EXPECT_EQ(decode_integer(b), value);
    }
}

TEST(Text, CutAndBlankPaddedReadBackAtFullWidth) {
    const struct {
        std::string value;
        std::size_t width;
        std::string stored;
    } cases[] = {
        {"AB", 4, "AB  "},
        {"ABCDEF", 4, "ABCD"},
        {"", 3, "   "},
        {std::string("\x81\xE9\0", 3), 4, std::string("\x81\xE9\0 ", 4)},  // bytes kept as they are
    };
    for (const auto& c : cases) {
        // Filled with a byte that no expected result contains, so a position encode_text failed to
        // write would show up instead of passing as a blank.
        std::vector<std::byte> field(c.width, std::byte{0x55});
        encode_text(c.value, field);
        // Padding is part of the result: "AB" in a field of 4 reads back as "AB  ", not trimmed.
        EXPECT_EQ(decode_text(field), c.stored);
    }
}

}  // namespace
}  // namespace velm::storage
