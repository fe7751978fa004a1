// The texel index along an axis of 2^24 texels or more: the cold path of the lookup, where a
// single-precision product is no longer the exact one.
#pragma once

#include <cstdint>

#include "numbers.h"

namespace toolkit::texture {

// The cold path's index of the nearest texel along an axis of `size` texels (1 to 2^31 - 1), for a
// coordinate that passed the range test: the only one for a last index of 2^24 or more. The product
// (size - 1) × coordinate is rounded once to single precision, then to an integer, ties to even:
// texel centres lie at k / (size - 1), so the first and last texels cover half a step each. The
// limit to size - 1 matters only above 2^24, where the rounded product can reach size.
//
// The product is formed exactly, as (size - 1) times the coordinate's 24-bit significand in 64
// bits (a product in double would be rounded twice above 2^29). Of its up to 55 bits, 53 are
// kept and whatever is dropped is folded into the last one (rounding to odd), which changes none
// of the four roundings to 24 bits: so the product is exact in double, and its conversion to
// single rounds once. The powers of two that follow are exact, except below 2^-126; there only
// the index matters, 0 in every mode but upward, where a positive product stays positive and
// gives 1.
inline std::int32_t large_image_index(std::int32_t size, float coordinate) {
  const std::uint32_t bits = bits_of(coordinate);
  const std::uint32_t exponent = bits >> 23 & 0xFF;  // the sign bit is set only on -0.0
  const std::uint32_t significand = (bits & 0x7FFFFF) | (exponent != 0 ? 0x800000 : 0);
  const std::uint64_t exact = std::uint64_t(size - 1) * significand;
  const unsigned dropped = unsigned(exact >> 53 != 0) + unsigned(exact >> 54 != 0);
  const std::uint64_t kept = exact >> dropped | std::uint64_t((exact & ((1u << dropped) - 1)) != 0);
  // Into double from two halves of 27 and 26 bits, each exact and so is their sum: 32-bit x86
  // converts a 64-bit integer on the x87 alone.
  const double kept_exactly = static_cast<double>(static_cast<std::int32_t>(kept >> 26)) * 0x1p26 +
                              static_cast<double>(static_cast<std::int32_t>(kept & 0x3FFFFFF));
  const float scaled_product =
      static_cast<float>(kept_exactly) * from_bits((104 + dropped) << 23);  // 2^(dropped - 23)
  const float product = scaled_product * from_bits((exponent != 0 ? exponent : 1) << 23);
  // The rounded product can be 2^31, which no 32-bit integer holds; it lies past the last index.
  if (!(product < 0x1p31f)) return size - 1;
  const std::ptrdiff_t index = round_to_integer(product);
  return index < size - 1 ? static_cast<std::int32_t>(index) : size - 1;
}

}  // namespace toolkit::texture
