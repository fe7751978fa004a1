// A copy of the texel index (texel_lookup.h, large_image.h, numbers.h) into which one of the
// proof's planted faults can be put, so that the proof's counterexample to each can be shown to
// fail here and not in the module. For the proof's check program only; the module never sees it.
// It follows the module's code line for line: mend it with the code when the proof's guard fails.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "numbers.h"

namespace faulty {

// The faults of tools/proof/texel_proof.py, by the same names.
enum class Fault { none, double_product, no_sticky, truncate, bound_2_25, no_limit, raw_exponent };

inline std::ptrdiff_t round_to_integer(Fault fault, float x) {
  if (fault == Fault::truncate) return static_cast<std::ptrdiff_t>(x);  // toward zero, any mode
  return toolkit::texture::round_to_integer(x);
}

inline std::ptrdiff_t small_image_index(Fault fault, std::uint32_t last, float coordinate) {
  return round_to_integer(fault, static_cast<float>(static_cast<std::int32_t>(last)) * coordinate);
}

inline std::int32_t large_image_index(Fault fault, std::int32_t size, float coordinate) {
  using toolkit::texture::bits_of;
  using toolkit::texture::from_bits;
  float product;
  if (fault == Fault::double_product) {
    product = static_cast<float>(static_cast<double>(size - 1) * static_cast<double>(coordinate));
  } else {
    const std::uint32_t bits = bits_of(coordinate);
    const std::uint32_t exponent = bits >> 23 & 0xFF;
    const std::uint32_t significand = (bits & 0x7FFFFF) | (exponent != 0 ? 0x800000 : 0);
    const std::uint64_t exact = std::uint64_t(size - 1) * significand;
    const unsigned dropped = unsigned(exact >> 53 != 0) + unsigned(exact >> 54 != 0);
    const std::uint64_t sticky =
        fault == Fault::no_sticky ? 0 : std::uint64_t((exact & ((1u << dropped) - 1)) != 0);
    const std::uint64_t kept = exact >> dropped | sticky;
    const double kept_exactly =
        static_cast<double>(static_cast<std::int32_t>(kept >> 26)) * 0x1p26 +
        static_cast<double>(static_cast<std::int32_t>(kept & 0x3FFFFFF));
    const float scaled_product =
        static_cast<float>(kept_exactly) * from_bits((104 + dropped) << 23);
    const std::uint32_t scale =
        fault == Fault::raw_exponent ? exponent : (exponent != 0 ? exponent : 1);
    product = scaled_product * from_bits(scale << 23);
  }
  if (!(product < 0x1p31f)) return size - 1;
  const std::ptrdiff_t index = round_to_integer(fault, product);
  if (fault == Fault::no_limit) return static_cast<std::int32_t>(index);
  return index < size - 1 ? static_cast<std::int32_t>(index) : size - 1;
}

inline std::ptrdiff_t texel_index(Fault fault, std::int32_t size, float coordinate) {
  const std::uint32_t last = std::uint32_t(size) - 1;
  const std::uint32_t bound = fault == Fault::bound_2_25 ? 1u << 25 : 1u << 24;
  return last < bound ? small_image_index(fault, last, coordinate)
                      : std::ptrdiff_t(large_image_index(fault, size, coordinate));
}

}  // namespace faulty
