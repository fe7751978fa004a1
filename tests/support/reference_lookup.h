// The texel lookup restated in integer arithmetic: the oracle of the lookup tests, the huge-image
// tests and the fuzzer. It includes nothing of the module or the host (only the tests' vocabulary
// of bit patterns and rounding modes) and takes plain integers and bit patterns, so that an
// expected value never comes from the module's own formulas.
//
// Every rounding goes through one routine, which drops low bits of an exact integer and rounds
// under one of the four IEEE modes; a single is built from its fields.
#pragma once

#include <cstdint>

#include "vocabulary.h"

namespace reference {

using texture_test::Colour_Bits;
using texture_test::Rounding;

// True when the single of bit pattern `bits` lies in [0, 1] under IEEE comparison, read from its
// sign, exponent and fraction fields: +0.0, -0.0, the positive subnormals and the positive
// normals up to 1.0; no NaN, infinity or other negative.
bool in_unit_range(std::uint32_t bits);

// significand × 2^exponent (significand below 2^63, the result below 2^128) rounded once to
// single precision under `mode`: its bit pattern, subnormals included.
std::uint32_t round_to_single(std::uint64_t significand, int exponent, Rounding mode);

// The single of bit pattern `bits` (non-negative, or -0.0) rounded to an integer under `mode`.
std::uint64_t round_to_integer(std::uint32_t bits, Rounding mode);

// (size - 1) × coordinate, exact, rounded once to single precision: its bit pattern. For a size
// from 1 to 2^32 and a coordinate in the unit range; the product of -0.0 is -0.0.
std::uint32_t product_bits(std::int64_t size, std::uint32_t coordinate_bits, Rounding mode);

// The texel index, the whole rule for every size: the index of the texel that `coordinate_bits`
// selects along an axis of `size` texels, the product above rounded to an integer under `mode`
// and limited to the last index (the rounded product can reach `size` only above 2^24).
std::int64_t texel_index(std::int64_t size, std::uint32_t coordinate_bits, Rounding mode);

// The channel of a texel byte: byte × 0x808081 × 2^-31 (the byte times the single nearest 1/255)
// rounded once under `mode`: its bit pattern.
std::uint32_t channel_bits(std::uint8_t byte, Rounding mode);

// The texel decode: the colour of a texel whose four bytes, in memory order, are blue, green, red
// and alpha; `word` holds them as a little-endian 32-bit word (alpha in the top byte).
Colour_Bits decode_texel(std::uint32_t word, Rounding mode);

// What a lookup gives: `inside` false when a coordinate fails the range test (transparent
// black), else the column and row of the texel.
struct Pick {
  bool inside;
  std::int64_t column, row;
};
Pick pick(std::int64_t width, std::int64_t height, std::uint32_t s_bits, std::uint32_t t_bits,
          std::uint32_t r_bits, Rounding mode);

}  // namespace reference
