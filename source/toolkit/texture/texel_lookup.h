// The texel lookup that both texture kinds sample through: the coordinates of a source, range
// test, nearest-texel selection and texel decode. Takes no lock and changes nothing. Only
// source_coordinates calls out, into the host's tiling (tile_value, tile_parameter), whose
// exceptions pass on; the range test, the index and the decode call nothing.
//
// Every rounding here follows the current rounding mode; the module is built with
// -frounding-math so that the compiler neither folds nor reorders these operations under the
// assumption of round-to-nearest.
#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "orvik5/image.h"
#include "orvik5/texture.h"
#include "orvik5/types.h"
#include "toolkit/texture/texture_codes.h"

namespace toolkit::texture {

// The single-precision number nearest 1/255 (bit pattern 0x3B808081). A byte times it, rounded
// once, is its channel value; 255 gives exactly 1.0. Dividing by 255 instead differs in the last
// bit for 126 of the 256 bytes.
inline constexpr float byte_scale = 0x1.010102p-8f;

inline std::uint32_t bits_of(float x) { return __builtin_bit_cast(std::uint32_t, x); }
inline float from_bits(std::uint32_t bits) { return __builtin_bit_cast(float, bits); }

// True unless 0 <= x <= 1 under IEEE comparison, tested on the bit pattern: unsigned, anything
// above 0x80000000 (-0.0) is negative or a negative NaN; signed, anything above 0x3F800000 (1.0)
// is above 1, infinite or a positive NaN. -0.0 and the positive subnormals pass.
inline bool outside_unit_range(std::uint32_t bits) {
  return bits > 0x80000000u || static_cast<std::int32_t>(bits) > 0x3F800000;
}
inline bool outside_unit_range(float x) { return outside_unit_range(bits_of(x)); }

// x rounded to an integer under the current rounding mode, as one cvtss2si into a 64-bit register
// on x86-64 (under -frounding-math clang calls the library for llrint; GCC inlines it alike).
inline long long round_to_integer(float x) {
#if defined(__SSE2__) && defined(__x86_64__)
  return _mm_cvtss_si64(_mm_set_ss(x));
#else
  return std::llrint(x);
#endif
}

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
// single rounds once even where it goes through double (as under valgrind). The powers of two
// that follow are exact, except below 2^-126; there only the index matters, 0 in every mode but
// upward, where a positive product stays positive and gives 1.
inline std::int32_t large_image_index(std::int32_t size, float coordinate) {
  const std::uint32_t bits = bits_of(coordinate);
  const std::uint32_t exponent = bits >> 23 & 0xFF;  // the sign bit is set only on -0.0
  const std::uint32_t significand = (bits & 0x7FFFFF) | (exponent != 0 ? 0x800000 : 0);
  const std::uint64_t exact = std::uint64_t(size - 1) * significand;
  const unsigned dropped = unsigned(exact >> 53 != 0) + unsigned(exact >> 54 != 0);
  const std::uint64_t kept = exact >> dropped | std::uint64_t((exact & ((1u << dropped) - 1)) != 0);
  // Signed: x86-64 converts a signed 64-bit integer in one instruction under the current mode, an
  // unsigned one through a halving that can round twice.
  const float scaled_product = static_cast<float>(static_cast<std::int64_t>(kept)) *
                               from_bits((104 + dropped) << 23);  // 2^(dropped - 23)
  const float product = scaled_product * from_bits((exponent != 0 ? exponent : 1) << 23);
  // Into 64 bits: the rounded product can be 2^31, which a 32-bit long (Windows) cannot hold, so
  // that lrint would give -2^31 there.
  const long long index = round_to_integer(product);
  return index < size - 1 ? static_cast<std::int32_t>(index) : size - 1;
}

// The usual path's index, for an axis whose last index is below 2^24: `last` is then exact in
// single precision, so the single-precision product is the exact one rounded once, and it cannot
// pass `last`.
inline std::ptrdiff_t small_image_index(std::uint32_t last, float coordinate) {
  return static_cast<std::ptrdiff_t>(
      round_to_integer(static_cast<float>(static_cast<std::int32_t>(last)) * coordinate));
}

// s, t and r from a tiled parameter. Read through memcpy, u and v come straight from the register
// that returns them, where GCC would otherwise store the returned OV_Parameter and reload it.
struct Coordinates {
  float s, t, r;
};
inline Coordinates coordinates(const OV_Parameter& tiled) {
  float u, v;
  std::memcpy(&u, &tiled.u, sizeof u);
  std::memcpy(&v, &tiled.v, sizeof v);
  return Coordinates{u, v, tiled.w};
}

// ---- What `value` and the demo's probe share: one implementation of each step ----

// The index that the lookup takes along an axis of `size` texels (1 to 2^31 - 1) for
// 0 <= coordinate <= 1, always from 0 to size - 1: for a last index below 2^24 the
// single-precision product (small_image_index), else large_image_index, as the cold path takes it.
// Both are the exact product rounded once, then to an integer, so an axis gets this index on either
// path.
inline std::ptrdiff_t texel_index(std::int32_t size, float coordinate) {
  const std::uint32_t last = std::uint32_t(size) - 1;
  return __builtin_expect(last < 1u << 24, 1) ? small_image_index(last, coordinate)
                                              : std::ptrdiff_t(large_image_index(size, coordinate));
}

// The first of the four bytes (blue, green, red, alpha) of texel (column, row) of `image`, whose
// row table must hold `row` and whose row `column`.
inline const std::uint8_t* texel_address(const OV_Shared_Image_Data& image, std::ptrdiff_t column,
                                         std::ptrdiff_t row) {
  return image.rows[row] + 4 * column;
}

// The texel decode: the colour of a texel from its bytes blue, green, red, alpha, each byte times
// byte_scale, the product rounded once under the current rounding mode. decode_texel is the same
// step into the lookup's Colour; the two agree bit for bit.
inline OV_RGBA decode_texel_rgba(const std::uint8_t* texel) {
  return OV_RGBA{texel[2] * byte_scale, texel[1] * byte_scale, texel[0] * byte_scale,
                 texel[3] * byte_scale};
}

// s, t and r as bit patterns, as the complex kind forms them for `source` (a
// Coordinate_Source code, all 32 bits of it): the host's tile_value or tile_parameter called on
// `data` with its tiling_modes, in the order the kind calls them. Reads only the argument the
// source names, which must not be null; an axis the source does not feed, and every axis for
// another code, is +0.0. The simple kind's coordinates are those of parameter_uvw. Exceptions from
// the host pass on.
struct Coordinate_Bits {
  std::uint32_t s, t, r;
};
[[gnu::always_inline]] inline Coordinate_Bits source_coordinates(const OV_Texture_Data& data,
                                                                 std::uint32_t source,
                                                                 const OV_Parameter* parameter,
                                                                 const OV_Point* point,
                                                                 const OV_Vector* vector) {
  // The coordinates travel as bit patterns, which is how the range test reads them: in general
  // registers they outlive the next host call without a trip through the stack.
  Coordinate_Bits c{0, 0, 0};
  switch (source) {
    case parameter_u:
      c.s = bits_of(data.tile_value(parameter->u, data.tiling_modes[0]));
      break;
    case parameter_uv:
      c.s = bits_of(data.tile_value(parameter->u, data.tiling_modes[0]));
      c.t = bits_of(data.tile_value(parameter->v, data.tiling_modes[1]));
      break;
    case parameter_uvw: {
      const Coordinates tiled = coordinates(data.tile_parameter(*parameter));
      c.s = bits_of(tiled.s);
      c.t = bits_of(tiled.t);
      c.r = bits_of(tiled.r);
      break;
    }
    case point_xyz:
      c.s = bits_of(data.tile_value(point->x, data.tiling_modes[0]));
      c.t = bits_of(data.tile_value(point->y, data.tiling_modes[1]));
      c.r = bits_of(data.tile_value(point->z, data.tiling_modes[2]));
      break;
    case vector_xyz:
      c.s = bits_of(data.tile_value(vector->x, data.tiling_modes[0]));
      c.t = bits_of(data.tile_value(vector->y, data.tiling_modes[1]));
      c.r = bits_of(data.tile_value(vector->z, data.tiling_modes[2]));
      break;
    default:
      break;
  }
  return c;
}

// A colour on its way out of the lookup. With SSE2 it stays one register, red to alpha, until
// `to_rgba` splits it into the two halves that return an OV_RGBA; GCC would otherwise merge the
// paths of a function returning OV_RGBA through a copy on the stack.
#if defined(__SSE2__) && defined(__x86_64__)
using Colour = __m128;

inline Colour transparent_black() { return _mm_setzero_ps(); }

static_assert(sizeof(OV_RGBA) == sizeof(Colour), "an OV_RGBA is four floats, red to alpha");

// Into memory, as a colour passed by reference needs to be: one store.
inline void store(Colour colour, OV_RGBA& rgba) { std::memcpy(&rgba, &colour, sizeof rgba); }

inline OV_RGBA to_rgba(Colour colour) {
  const auto red_green = std::uint64_t(_mm_cvtsi128_si64(_mm_castps_si128(colour)));
  const auto blue_alpha =
      std::uint64_t(_mm_cvtsi128_si64(_mm_castps_si128(_mm_movehl_ps(colour, colour))));
  OV_RGBA rgba;
  std::memcpy(&rgba.red, &red_green, sizeof red_green);
  std::memcpy(&rgba.blue, &blue_alpha, sizeof blue_alpha);
  return rgba;
}

// The colour of a texel, bytes blue, green, red, alpha: each byte times the scale, rounded once.
inline Colour decode_texel(const std::uint8_t* texel) {
  std::int32_t word;
  std::memcpy(&word, texel, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  const __m128i bgra = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  const __m128i rgba = _mm_shuffle_epi32(bgra, _MM_SHUFFLE(3, 0, 1, 2));
  return _mm_mul_ps(_mm_cvtepi32_ps(rgba), _mm_set1_ps(byte_scale));
}
#else
using Colour = OV_RGBA;

inline Colour transparent_black() { return OV_RGBA{}; }

inline void store(Colour colour, OV_RGBA& rgba) { rgba = colour; }

inline OV_RGBA to_rgba(Colour colour) { return colour; }

// The colour of a texel, bytes blue, green, red, alpha: each byte times the scale, rounded once.
inline Colour decode_texel(const std::uint8_t* texel) { return decode_texel_rgba(texel); }
#endif

// Images that the usual path leaves alone: transparent black when there are no texels to read
// (no image, no row table, another pixel format, a dimension below 1); above 2^24, the index
// limited to the image. Out of line, so that its registers do not shape the usual path's, which
// calls it in place of its own last steps and saves no register for it.
[[gnu::noinline, gnu::cold]] inline Colour unusual_texel_colour(const OV_Shared_Image_Data* data,
                                                                float s, float t) {
  if (!data || !data->rows || data->pixel_format != orvik5::pixel_format::bgra8 ||
      data->width < 1 || data->height < 1) {
    return transparent_black();
  }
  const std::int32_t column = large_image_index(data->width, s),
                     row = large_image_index(data->height, t);
  assert(0 <= column && column < data->width && 0 <= row && row < data->height &&
         "index outside the image");
  return decode_texel(data->rows[row] + 4 * std::size_t(column));
}

// The texel that s and t select in `image`, for coordinates that passed the range test. Rows run
// top to bottom from t = 0; a texel is 4 bytes: blue, green, red, alpha.
[[gnu::always_inline]] inline Colour texel_colour(const OV_Shared_Image& image, float s, float t) {
  const OV_Shared_Image_Data* const data = image.get();
  if (__builtin_expect(!data || !data->rows || data->pixel_format != orvik5::pixel_format::bgra8,
                       0)) {
    return unusual_texel_colour(data, s, t);
  }
  // One unsigned test sends a dimension below 1 (whose last index wraps) and one above 2^24 away.
  const std::uint32_t last_column = std::uint32_t(data->width) - 1,
                      last_row = std::uint32_t(data->height) - 1;
  if (__builtin_expect((last_column | last_row) >= 1u << 24, 0)) {
    return unusual_texel_colour(data, s, t);
  }
  // Implied by the test above; said so that texel_index's own test of each axis folds away.
  if (last_column >= 1u << 24 || last_row >= 1u << 24) __builtin_unreachable();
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
[[gnu::always_inline]] inline Colour sample(const OV_Shared_Image& image, float s, float t,
                                            float r) {
  return in_unit_range(s, t, r) ? texel_colour(image, s, t) : transparent_black();
}

}  // namespace toolkit::texture
