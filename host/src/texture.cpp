#include "orvik5/texture.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hooks.h"

namespace {

// x - floor(x), bit for bit under every rounding mode, without an emulated floor on the usual
// paths: in [0, 1], and 1 only for a tiny negative x, where x + 1 rounds to 1 (orvik5/types.h). The
// stand-in is built with -frounding-math, so `x - 0.0f` and `x - x` are kept.
inline float repeat(float x) {
  // +0 <= x < 1 (subnormals included): floor(x) is +0.
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  if (bits < 0x3F800000u) return x - 0.0f;
  // Integers, infinities and NaN: floor(x) is x.
  if (!(std::fabs(x) < 0x1p23f)) return x - x;
  // t is x truncated toward zero, with x's sign kept for -0. x - t is exact, and in (-1, 0) for a
  // negative x where floor(x) = t - 1: adding 1 then rounds once, as x - floor(x) does.
  const float t = std::copysign(static_cast<float>(static_cast<std::int32_t>(x)), x);
  const float fraction = x - t;
  return fraction < 0.0f ? fraction + 1.0f : fraction;
}

// Inlined into each tiling call: pass-through costs a compare, repeat (the default) is tested
// next.
inline float tile(float x, OV_Tiling_Mode mode) {
  if (mode.code() == OV_Tiling_Mode::none) return x;
  if (mode.code() == OV_Tiling_Mode::repeat) return repeat(x);
  switch (mode.code()) {
    case OV_Tiling_Mode::clamp:
      return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;  // NaN fails both tests and stays NaN
    case OV_Tiling_Mode::mirror: {
      // x - 2 floor(x / 2), rounded once, is in [0, 2], and 2 - folded is exact. Halving rounds
      // only below 2^-125, and changes the floor only for the negative subnormal nearest zero,
      // whose half rounds to -0 unless rounding is downward: folded is then x itself, the one
      // negative it can be, and gives +0. (Written as folded - folded, +0 wherever it is reached,
      // after the reflection: so GCC and clang keep the code of the other modes as it was.)
      const float folded = x - 2.0f * std::floor(0.5f * x);
      if (folded > 1.0f) return 2.0f - folded;
      return folded >= 0.0f ? folded : folded - folded;  // NaN stays NaN
    }
    default:
      return x;
  }
}

inline float map(const OV_RGBA& colour, OV_Channel_Mapping mapping) {
  // The channel picks first, as one indexed load: red, green, blue and alpha are consecutive
  // floats in both the codes and the colour.
  const std::uint32_t channel = mapping.code() - OV_Channel_Mapping::red;
  if (channel < 4) {
    float value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&colour) + 4 * std::size_t(channel),
                sizeof value);
    return value;
  }
  switch (mapping.code()) {
    case OV_Channel_Mapping::one:
      return 1.0f;
    case OV_Channel_Mapping::luminance:
      return 0.2126f * colour.red + 0.7152f * colour.green + 0.0722f * colour.blue;
    case OV_Channel_Mapping::inverse_red:
      return 1.0f - colour.red;
    case OV_Channel_Mapping::inverse_green:
      return 1.0f - colour.green;
    case OV_Channel_Mapping::inverse_blue:
      return 1.0f - colour.blue;
    case OV_Channel_Mapping::inverse_alpha:
      return 1.0f - colour.alpha;
    default:
      return 0.0f;
  }
}

}  // namespace

OV_Texture_Data::OV_Texture_Data()
    : tiling_modes{OV_Tiling_Mode::repeat, OV_Tiling_Mode::repeat, OV_Tiling_Mode::repeat},
      base_flags{0, 0} {
  orvik5::hooks::texture_data_constructed(this);
}

OV_Texture_Data::~OV_Texture_Data() { orvik5::hooks::texture_data_destroyed(this); }

OV_Texture_Type OV_Texture_Data::type() const { return OV_Texture_Type(0); }

OV_Shared_Image OV_Texture_Data::image(int, int) const { return {}; }

std::uint8_t OV_Texture_Data::is_simple_image() const { return 0; }

float OV_Texture_Data::tile_value(float x, OV_Tiling_Mode mode) const {
  return orvik5::hooks::tile_value(this, x, mode, tile(x, mode));
}

OV_Parameter OV_Texture_Data::tile_parameter(const OV_Parameter& parameter) const {
  // Pass-through on every axis, tested at once (the first two modes as one 64-bit word): the
  // parameter as it is.
  static_assert(sizeof tiling_modes == 3 * sizeof(std::uint32_t), "three 32-bit modes");
  std::uint64_t first_two;
  std::memcpy(&first_two, tiling_modes.data(), sizeof first_two);
  if ((first_two | tiling_modes[2].code()) == OV_Tiling_Mode::none) {
    return orvik5::hooks::tile_parameter(this, parameter, parameter);
  }
  const OV_Parameter tiled{tile(parameter.u, tiling_modes[0]), tile(parameter.v, tiling_modes[1]),
                           tile(parameter.w, tiling_modes[2])};
  return orvik5::hooks::tile_parameter(this, parameter, tiled);
}

float OV_Texture_Data::map_value(const OV_RGBA& colour, OV_Channel_Mapping mapping) const {
  return orvik5::hooks::map_value(this, colour, mapping, map(colour, mapping));
}

OV_Texture::OV_Texture() { orvik5::hooks::texture_constructed(*this); }
