#include "reference_lookup.h"

#include <cassert>

namespace reference {
namespace {

// value / 2^shift rounded to an integer under `mode`, for value >= 0: the one rounding rule.
std::uint64_t shift_right_rounded(std::uint64_t value, unsigned shift, Rounding mode) {
  if (shift == 0) return value;
  const std::uint64_t quotient = shift < 64 ? value >> shift : 0;
  const std::uint64_t remainder = shift < 64 ? value & ((std::uint64_t(1) << shift) - 1) : value;
  // The remainder against half a unit, 2^(shift - 1); above 2^63 the half exceeds any remainder.
  const int against_half = shift - 1 >= 64                               ? -1
                           : remainder < std::uint64_t(1) << (shift - 1) ? -1
                           : remainder > std::uint64_t(1) << (shift - 1) ? 1
                                                                         : 0;
  switch (mode) {
    case Rounding::to_nearest:  // ties to even
      return quotient + (against_half > 0 || (against_half == 0 && (quotient & 1) != 0));
    case Rounding::upward:
      return quotient + (remainder != 0);
    case Rounding::downward:  // no value here is negative
    case Rounding::toward_zero:
      return quotient;
  }
  return quotient;
}

int top_bit(std::uint64_t value) {
  int top = -1;
  while (value != 0) {
    value >>= 1;
    ++top;
  }
  return top;
}

// The fields of a single: the value is significand × 2^exponent.
struct Fields {
  bool negative;
  std::uint64_t significand;
  int exponent;
};

Fields fields(std::uint32_t bits) {
  const std::uint32_t biased = bits >> 23 & 0xFF, fraction = bits & 0x7FFFFF;
  assert(biased != 0xFF && "no infinity or NaN");
  if (biased == 0) return {bits >> 31 != 0, fraction, -149};  // zero or subnormal
  return {bits >> 31 != 0, fraction | 0x800000, int(biased) - 150};
}

}  // namespace

bool in_unit_range(std::uint32_t bits) {
  const bool negative = bits >> 31 != 0;
  const std::uint32_t biased = bits >> 23 & 0xFF, fraction = bits & 0x7FFFFF;
  if (biased == 0xFF) return false;                         // infinities and NaNs, either sign
  if (negative) return biased == 0 && fraction == 0;        // -0.0 alone
  return biased < 127 || (biased == 127 && fraction == 0);  // below 1, or 1 itself
}

std::uint32_t round_to_single(std::uint64_t significand, int exponent, Rounding mode) {
  assert(significand < std::uint64_t(1) << 63);
  if (significand == 0) return 0;
  // The result's unit: 2^-23 of its leading power of two, and no finer than the subnormals' 2^-149.
  int unit = top_bit(significand) + exponent - 23;
  if (unit < -149) unit = -149;
  std::uint64_t kept = unit >= exponent
                           ? shift_right_rounded(significand, unsigned(unit - exponent), mode)
                           : significand << (exponent - unit);
  if (kept == std::uint64_t(1) << 24) {  // rounded up to the next power of two
    kept >>= 1;
    ++unit;
  }
  assert(kept < std::uint64_t(1) << 24 && (kept >= 1u << 23 || unit == -149));
  // A normal single is (biased exponent, fraction) = (unit + 150, kept - 2^23); a subnormal has
  // biased exponent 0 and unit -149. Both read as (unit + 149) × 2^23 + kept.
  const std::uint64_t bits = (std::uint64_t(unit + 149) << 23) + kept;
  assert(bits < 0x7F800000u && "no overflow");
  return std::uint32_t(bits);
}

std::uint64_t round_to_integer(std::uint32_t bits, Rounding mode) {
  const Fields f = fields(bits);
  assert((!f.negative || f.significand == 0) && "non-negative, or -0.0");
  if (f.exponent >= 0) return f.significand << f.exponent;
  return shift_right_rounded(f.significand, unsigned(-f.exponent), mode);
}

std::uint32_t product_bits(std::int64_t size, std::uint32_t coordinate_bits, Rounding mode) {
  assert(1 <= size && size <= std::int64_t(1) << 32 && in_unit_range(coordinate_bits));
  const Fields c = fields(coordinate_bits);
  if (c.negative) return 0x80000000u;  // (size - 1) × -0.0
  return round_to_single(std::uint64_t(size - 1) * c.significand, c.exponent, mode);
}

std::int64_t texel_index(std::int64_t size, std::uint32_t coordinate_bits, Rounding mode) {
  const std::uint64_t index = round_to_integer(product_bits(size, coordinate_bits, mode), mode);
  return index < std::uint64_t(size - 1) ? std::int64_t(index) : size - 1;
}

std::uint32_t channel_bits(std::uint8_t byte, Rounding mode) {
  return round_to_single(std::uint64_t(byte) * 0x808081u, -31, mode);
}

Colour_Bits decode_texel(std::uint32_t word, Rounding mode) {
  return {channel_bits(std::uint8_t(word >> 16), mode), channel_bits(std::uint8_t(word >> 8), mode),
          channel_bits(std::uint8_t(word), mode), channel_bits(std::uint8_t(word >> 24), mode)};
}

Pick pick(std::int64_t width, std::int64_t height, std::uint32_t s_bits, std::uint32_t t_bits,
          std::uint32_t r_bits, Rounding mode) {
  if (!in_unit_range(s_bits) || !in_unit_range(t_bits) || !in_unit_range(r_bits)) {
    return {false, 0, 0};
  }
  return {true, texel_index(width, s_bits, mode), texel_index(height, t_bits, mode)};
}

}  // namespace reference
