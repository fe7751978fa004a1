// The texel lookup that both texture kinds sample through: range test, nearest-texel selection and
// texel decode. Takes no lock, changes nothing and calls nothing.
//
// Every rounding here follows the current rounding mode; the module is built with
// -frounding-math so that the compiler neither folds nor reorders these operations under the
// assumption of round-to-nearest.
#pragma once

#include <cmath>
#include <cstdint>

#include "orvik5/image.h"
#include "orvik5/types.h"

namespace toolkit::texture {

// The single-precision number nearest 1/255 (bit pattern 0x3B808081). A byte times it, rounded
// once, is its channel value; 255 gives exactly 1.0. Dividing by 255 instead differs in the last
// bit for 126 of the 256 bytes.
inline constexpr float byte_scale = 0x1.010102p-8f;

// True unless 0 <= x <= 1 under IEEE comparison, tested on the bit pattern: unsigned, anything
// above 0x80000000 (-0.0) is negative or a negative NaN; signed, anything above 0x3F800000 (1.0)
// is above 1, infinite or a positive NaN. -0.0 and the positive subnormals pass.
inline bool outside_unit_range(float x) {
  const std::uint32_t bits = __builtin_bit_cast(std::uint32_t, x);
  return bits > 0x80000000u || static_cast<std::int32_t>(bits) > 0x3F800000;
}

// Index of the nearest texel along an axis of `size` texels, for 0 <= coordinate <= 1. The
// product (size - 1) × coordinate is rounded once to single precision (exact in double for sizes
// below 2^29), then to an integer, ties to even: texel centres lie at k / (size - 1), so the first
// and last texels cover half a step each. The limit to size - 1 matters only above 2^24, where the
// rounded product can reach size.
inline std::int32_t nearest_index(std::int32_t size, float coordinate) {
  const float product = static_cast<float>(static_cast<double>(size - 1) * coordinate);
  const long index = std::lrint(product);  // one cvtss2si: the current rounding mode
  return index < size - 1 ? static_cast<std::int32_t>(index) : size - 1;
}

// Runs the lookup on `image` at (s, t); r only takes part in the range test. Returns false when a
// coordinate is outside [0, 1]: the caller's result is then transparent black. Otherwise stores
// the texel's colour, or transparent black for an image that has no texels to read, and returns
// true. The image is read only after the range test has passed.
inline bool look_up_texel(const OV_Shared_Image& image, float s, float t, float r,
                          OV_RGBA& colour) {
  if (outside_unit_range(s) || outside_unit_range(t) || outside_unit_range(r)) return false;

  const OV_Shared_Image_Data* const data = image.get();
  if (!data || !data->rows || data->width < 1 || data->height < 1 ||
      data->pixel_format != orvik5::pixel_format::bgra8) {
    colour = OV_RGBA{};
    return true;
  }

  // Rows run top to bottom from t = 0; a texel is 4 bytes: blue, green, red, alpha.
  const std::uint8_t* const texel =
      data->rows[nearest_index(data->height, t)] + 4 * std::size_t(nearest_index(data->width, s));
  colour = OV_RGBA{texel[2] * byte_scale, texel[1] * byte_scale, texel[0] * byte_scale,
                   texel[3] * byte_scale};
  return true;
}

}  // namespace toolkit::texture
