// The texel lookup that both texture kinds sample through, once their coordinates are formed
// (coordinate_sources.h): the range test, nearest-texel selection and texel decode. Takes no lock,
// changes nothing and calls nothing of the host's. Every rounding follows the current rounding mode
// (numbers.h).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler.h"
#include "large_image.h"
#include "numbers.h"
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
inline bool outside_unit_range(std::uint32_t bits) {
  return bits > 0x80000000u || static_cast<std::int32_t>(bits) > 0x3F800000;
}
inline bool outside_unit_range(float x) { return outside_unit_range(bits_of(x)); }

// The usual path's index, for an axis whose last index is below 2^24: `last` is then exact in
// single precision, so the single-precision product is the exact one rounded once, and it cannot
// pass `last`.
inline std::ptrdiff_t small_image_index(std::uint32_t last, float coordinate) {
  return round_to_integer(static_cast<float>(static_cast<std::int32_t>(last)) * coordinate);
}

// ---- What `value` and the demo's probe share: one implementation of each step ----

// The index that the lookup takes along an axis of `size` texels (1 to 2^31 - 1) for
// 0 <= coordinate <= 1, always from 0 to size - 1: for a last index below 2^24 the
// single-precision product (small_image_index), else large_image_index, as the cold path takes it.
// Both are the exact product rounded once, then to an integer, so an axis gets this index on either
// path.
inline std::ptrdiff_t texel_index(std::int32_t size, float coordinate) {
  const std::uint32_t last = std::uint32_t(size) - 1;
  return ORVIK5_TEXTURE_LIKELY(last < 1u << 24)
             ? small_image_index(last, coordinate)
             : std::ptrdiff_t(large_image_index(size, coordinate));
}

// The first of the four bytes (blue, green, red, alpha) of texel (column, row) of `image`, whose
// row table must hold `row` and whose row `column`.
inline const std::uint8_t* texel_address(const OV_Shared_Image_Data& image, std::ptrdiff_t column,
                                         std::ptrdiff_t row) {
  return image.rows[row] + 4 * std::size_t(column);  // unsigned: a 32-bit row can pass 2 GiB
}

// A colour on its way out of the lookup. With SSE2 it stays one register, red to alpha, until
// `to_rgba` returns it as an OV_RGBA: on x86-64 split into the two registers that return one,
// where GCC would otherwise merge the paths of a function returning OV_RGBA through a copy on the
// stack; on 32-bit x86 stored whole into the OV_RGBA that the caller provides.
#if ORVIK5_TEXTURE_SSE2
using Colour = __m128;

inline Colour transparent_black() { return _mm_setzero_ps(); }

static_assert(sizeof(OV_RGBA) == sizeof(Colour), "an OV_RGBA is four floats, red to alpha");

// Into memory, as a colour passed by reference needs to be: one store.
inline void store(Colour colour, OV_RGBA& rgba) { std::memcpy(&rgba, &colour, sizeof rgba); }

inline OV_RGBA to_rgba(Colour colour) {
  OV_RGBA rgba;
#if ORVIK5_TEXTURE_X86_64
  const auto red_green = std::uint64_t(_mm_cvtsi128_si64(_mm_castps_si128(colour)));
  const auto blue_alpha =
      std::uint64_t(_mm_cvtsi128_si64(_mm_castps_si128(_mm_movehl_ps(colour, colour))));
  std::memcpy(&rgba.red, &red_green, sizeof red_green);
  std::memcpy(&rgba.blue, &blue_alpha, sizeof blue_alpha);
#else
  store(colour, rgba);
#endif
  return rgba;
}
#else
using Colour = OV_RGBA;

inline Colour transparent_black() { return OV_RGBA{}; }

inline void store(Colour colour, OV_RGBA& rgba) { rgba = colour; }

inline OV_RGBA to_rgba(Colour colour) { return colour; }
#endif

// The texel decode, the one that `value` and the demo's probe both take (the probe as
// to_rgba(decode_texel(texel))): the colour of a texel from its bytes blue, green, red, alpha,
// each byte times byte_scale, the product rounded once under the current rounding mode. With
// SSE2 the four channels at once, in the register that Colour is; else one at a time.
inline Colour decode_texel(const std::uint8_t* texel) {
#if ORVIK5_TEXTURE_SSE2
  std::int32_t word;
  std::memcpy(&word, texel, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  const __m128i bgra = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  const __m128i rgba = _mm_shuffle_epi32(bgra, _MM_SHUFFLE(3, 0, 1, 2));
  return _mm_mul_ps(_mm_cvtepi32_ps(rgba), _mm_set1_ps(byte_scale));
#else
  return OV_RGBA{texel[2] * byte_scale, texel[1] * byte_scale, texel[0] * byte_scale,
                 texel[3] * byte_scale};
#endif
}

// Images that the usual path leaves alone: transparent black when there are no texels to read
// (no image, no row table, another pixel format, a dimension below 1); above 2^24, the index
// limited to the image. Out of line, so that its registers do not shape the usual path's, which
// calls it in place of its own last steps and saves no register for it.
ORVIK5_TEXTURE_NOINLINE_COLD inline Colour unusual_texel_colour(const OV_Shared_Image_Data* data,
                                                                float s, float t) {
  if (!data || !data->rows || data->pixel_format != orvik5::pixel_format::bgra8 ||
      data->width < 1 || data->height < 1) {
    return transparent_black();
  }
  const std::int32_t column = large_image_index(data->width, s),
                     row = large_image_index(data->height, t);
  assert(0 <= column && column < data->width && 0 <= row && row < data->height &&
         "index outside the image");
  return decode_texel(texel_address(*data, column, row));
}

// The texel that s and t select in `image`, for coordinates that passed the range test. Rows run
// top to bottom from t = 0; a texel is 4 bytes: blue, green, red, alpha.
ORVIK5_TEXTURE_ALWAYS_INLINE Colour texel_colour(const OV_Shared_Image& image, float s, float t) {
  const OV_Shared_Image_Data* const data = image.get();
  if (ORVIK5_TEXTURE_UNLIKELY(!data || !data->rows ||
                              data->pixel_format != orvik5::pixel_format::bgra8)) {
    return unusual_texel_colour(data, s, t);
  }
  // One unsigned test sends a dimension below 1 (whose last index wraps) and one above 2^24 away.
  const std::uint32_t last_column = std::uint32_t(data->width) - 1,
                      last_row = std::uint32_t(data->height) - 1;
  if (ORVIK5_TEXTURE_UNLIKELY((last_column | last_row) >= 1u << 24)) {
    return unusual_texel_colour(data, s, t);
  }
  // Implied by the test above; said so that texel_index's own test of each axis folds away.
  ORVIK5_TEXTURE_ASSUME(last_column < 1u << 24 && last_row < 1u << 24);
  const std::ptrdiff_t column = texel_index(data->width, s), row = texel_index(data->height, t);
  assert(0 <= column && column <= std::ptrdiff_t(last_column) && 0 <= row &&
         row <= std::ptrdiff_t(last_row) && "index outside the image");
  return decode_texel(texel_address(*data, column, row));
}

// True when s, t and r all lie in [0, 1]; r selects nothing but is tested all the same.
template <class Coordinate>
inline bool in_unit_range(Coordinate s, Coordinate t, Coordinate r) {
  return !(outside_unit_range(s) || outside_unit_range(t) || outside_unit_range(r));
}

// The whole lookup: transparent black for coordinates outside [0, 1] or an image without texels
// to read, else the texel's colour.
ORVIK5_TEXTURE_ALWAYS_INLINE Colour sample(const OV_Shared_Image& image, float s, float t,
                                           float r) {
  return in_unit_range(s, t, r) ? texel_colour(image, s, t) : transparent_black();
}

}  // namespace toolkit::texture
