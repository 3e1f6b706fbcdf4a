#include "storage/encoding.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velm::storage {

std::string decode_text(std::span<const std::byte> field) {
    return std::string(reinterpret_cast<const char*>(field.data()), field.size());
}

void encode_text(std::string_view text, std::span<std::byte> field) {
    const std::size_t n = std::min(text.size(), field.size());
    std::memcpy(field.data(), text.data(), n);
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), blank_byte);
}

std::int16_t decode_integer(std::span<const std::byte, integer_width> bytes) {
    const auto u = static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[0]) |
                                              (std::to_integer<unsigned>(bytes[1]) << 8));
    return static_cast<std::int16_t>(u);  // two's complement (C++20)
}

void encode_integer(std::int16_t value, std::span<std::byte, integer_width> bytes) {
    const auto u = static_cast<std::uint16_t>(value);
    bytes[0] = static_cast<std::byte>(u & 0xFF);
    bytes[1] = static_cast<std::byte>(u >> 8);
}

namespace {

// Bits of an IEEE double's significand, the hidden one included.
constexpr int ieee_bits = 53;
constexpr int max_exponent = 255;

// Shifts right by `shift` bits, rounding to nearest with ties to even. The
// result may carry into one more bit.
std::uint64_t shift_rounded(std::uint64_t m, int shift) {
    if (shift <= 0) return m << -shift;
    const std::uint64_t kept = m >> shift;
    const std::uint64_t rest = m & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    return (rest > half || (rest == half && (kept & 1))) ? kept + 1 : kept;
}

// The MBF bytes of `value` with a mantissa of `bits` bits in bytes.size() - 1
// bytes and the exponent in the last byte.
void encode_mbf(double value, std::span<std::byte> bytes, int bits) {
    std::fill(bytes.begin(), bytes.end(), std::byte{0});
    if (std::isnan(value) || value == 0.0) return;
    const bool negative = std::signbit(value);
    std::uint64_t mantissa;
    int exponent;
    if (std::isinf(value)) {
        mantissa = (std::uint64_t{1} << bits) - 1;
        exponent = max_exponent;
    } else {
        int k;
        const double fraction = std::frexp(std::fabs(value), &k);  // [0.5, 1)
        const auto full = static_cast<std::uint64_t>(std::ldexp(fraction, ieee_bits));
        mantissa = shift_rounded(full, ieee_bits - bits);
        if (mantissa >> bits) {  // rounding carried: 0.111..1 became 1.0
            mantissa >>= 1;
            ++k;
        }
        exponent = k + mbf_exponent_bias;
        if (exponent < 1) return;  // below 2^-128: zero
        if (exponent > max_exponent) {
            mantissa = (std::uint64_t{1} << bits) - 1;
            exponent = max_exponent;
        }
    }
    const std::size_t mantissa_bytes = bytes.size() - 1;
    for (std::size_t i = 0; i < mantissa_bytes; ++i)
        bytes[i] = static_cast<std::byte>((mantissa >> (8 * i)) & 0xFF);
    // The top mantissa bit is always 1 and is not stored: the sign takes it.
    bytes[mantissa_bytes - 1] =
        (bytes[mantissa_bytes - 1] & std::byte{0x7F}) | (negative ? std::byte{0x80} : std::byte{0});
    bytes[mantissa_bytes] = static_cast<std::byte>(exponent);
}

double decode_mbf(std::span<const std::byte> bytes, int bits) {
    const std::size_t mantissa_bytes = bytes.size() - 1;
    const int exponent = std::to_integer<int>(bytes[mantissa_bytes]);
    if (exponent == 0) return 0.0;
    std::uint64_t mantissa = 0;
    for (std::size_t i = 0; i < mantissa_bytes; ++i)
        mantissa |= std::uint64_t{std::to_integer<unsigned>(bytes[i])} << (8 * i);
    const bool negative = (bytes[mantissa_bytes - 1] & std::byte{0x80}) != std::byte{0};
    mantissa |= std::uint64_t{1} << (bits - 1);
    // A double mantissa has more bits than an IEEE double: round, ties to even.
    int scale = exponent - mbf_exponent_bias - bits;
    if (bits > ieee_bits) {
        mantissa = shift_rounded(mantissa, bits - ieee_bits);
        scale += bits - ieee_bits;
    }
    const double magnitude = std::ldexp(static_cast<double>(mantissa), scale);
    return negative ? -magnitude : magnitude;
}

}  // namespace

double decode_single(std::span<const std::byte, single_width> bytes) {
    return decode_mbf(bytes, single_mantissa_bits);
}

void encode_single(double value, std::span<std::byte, single_width> bytes) {
    encode_mbf(value, bytes, single_mantissa_bits);
}

double decode_double(std::span<const std::byte, double_width> bytes) {
    return decode_mbf(bytes, double_mantissa_bits);
}

void encode_double(double value, std::span<std::byte, double_width> bytes) {
    encode_mbf(value, bytes, double_mantissa_bits);
}

std::array<std::byte, single_width> single_bytes(double value) {
    std::array<std::byte, single_width> out{};
    encode_single(value, out);
    return out;
}

std::array<std::byte, double_width> double_bytes(double value) {
    std::array<std::byte, double_width> out{};
    encode_double(value, out);
    return out;
}

}  // namespace velm::storage
