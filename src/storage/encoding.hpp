#pragma once
// Byte encodings of every record file: blank-padded code page 437 text,
// 2-byte little-endian integers, and singles and doubles in Microsoft Binary
// Format (MBF). All helpers work on explicit bytes; no struct is ever cast
// over file data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velm::storage {

inline constexpr std::byte blank_byte{32};

// --- Text -------------------------------------------------------------------

// The field as stored, at its full width (trailing blanks and any other bytes
// included).
std::string decode_text(std::span<const std::byte> field);

// Stores text left-aligned: cut to the field's width, blank-filled on the right.
void encode_text(std::string_view text, std::span<std::byte> field);

// --- Integers ---------------------------------------------------------------

inline constexpr std::size_t integer_width = 2;

std::int16_t decode_integer(std::span<const std::byte, integer_width> bytes);
void encode_integer(std::int16_t value, std::span<std::byte, integer_width> bytes);

// --- Microsoft Binary Format ------------------------------------------------
//
// Last byte: exponent e (0 means the value 0, whatever the other bytes hold).
// Otherwise the top bit of the byte before it is the sign, and the remaining
// bytes (most significant last-but-one) are the mantissa m with its top bit
// taken as 1: value = (-1)^sign * m / 2^bits * 2^(e - 128).
//
// Decoding never fails: every byte pattern is a finite number.
// Encoding a double:
//   - a single keeps 24 mantissa bits: the value is rounded to nearest, ties
//     to even (every whole number up to 16,777,216 is exact);
//   - a double keeps 56 bits, so every IEEE double in range is exact;
//   - zero (either sign) and magnitudes below the smallest MBF number, 2^-128,
//     after rounding are stored as 0 (all bytes zero);
//   - magnitudes above the largest MBF number (infinities included) are
//     clamped to the largest number of that sign;
//   - NaN is stored as 0.

inline constexpr std::size_t single_width = 4;
inline constexpr std::size_t double_width = 8;

inline constexpr int mbf_exponent_bias = 128;
inline constexpr int single_mantissa_bits = 24;
inline constexpr int double_mantissa_bits = 56;

double decode_single(std::span<const std::byte, single_width> bytes);
void encode_single(double value, std::span<std::byte, single_width> bytes);

double decode_double(std::span<const std::byte, double_width> bytes);
void encode_double(double value, std::span<std::byte, double_width> bytes);

// Convenience forms returning the bytes.
std::array<std::byte, single_width> single_bytes(double value);
std::array<std::byte, double_width> double_bytes(double value);

}  // namespace velm::storage
