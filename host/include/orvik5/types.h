// Value types of the orvik5 host: coordinates, colours and the 32-bit codes that the host
// interprets. All are trivially copyable; the module stores, copies and passes them by value.
#pragma once

#include <cstdint>

#include "orvik5/export.h"  // the language standard

struct OV_Parameter {
  float u, v, w;
};

struct OV_Point {
  float x, y, z;
};

struct OV_Vector {
  float x, y, z;
};

// Red, green, blue, alpha. Value-initialised ({}) it is transparent black, all four +0.0.
struct OV_RGBA {
  float red, green, blue, alpha;
};

// The host's rendering state. Textures receive a pointer to it and never read it.
struct OV_Rendition;

namespace orvik5 {

// A 32-bit code that the host interprets, as a value class; `Tag` keeps the kinds apart.
template <class Tag>
class Code_Value {
 public:
  constexpr Code_Value() = default;
  constexpr explicit Code_Value(std::uint32_t code) : code_(code) {}
  constexpr std::uint32_t code() const { return code_; }
  // On Tag, so that a named code converts to it for the comparison.
  friend constexpr bool operator==(Tag a, Tag b) { return a.code() == b.code(); }
  friend constexpr bool operator!=(Tag a, Tag b) { return a.code() != b.code(); }

 private:
  std::uint32_t code_ = 0;
};

}  // namespace orvik5

// Kind of a texture data object: 0 the host's generic texture, 1 simple image, 2 complex image.
class OV_Texture_Type : public orvik5::Code_Value<OV_Texture_Type> {
 public:
  using Code_Value::Code_Value;
};

// How `OV_Texture_Data::tile_value` folds one coordinate into the unit range. Repeat, clamp and
// mirror map every finite x into [0, 1] (-0 included) under every rounding mode; each rounds at
// most once, under the current mode.
//   none   (0): passes the coordinate through bit for bit.
//   repeat (1): x - floor(x): below 1, but a tiny negative x gives 1 where 1 + x rounds to 1. The
//               host's default for new texture data.
//   clamp  (2): limits x to [0, 1]; what is inside stays as it is, -0 too.
//   mirror (3): repeats with period 2, every other period reflected: the fold f = x - 2 floor(x/2)
//               rounded, then f up to 1 and 2 - f above. So a tiny negative x gives +0 where 2 + x
//               rounds to 2 and 2^-23 where it rounds down. The negative subnormal nearest zero
//               gives +0 under rounding to nearest, upward and toward zero, and 2^-23, as the rule
//               says, under downward rounding.
// NaN stays NaN under every mode, so that the texture's range test still rejects it; an infinity
// stays as it is under none, becomes NaN under repeat and mirror and a bound under clamp. Codes
// the host does not know behave as `none`.
class OV_Tiling_Mode : public orvik5::Code_Value<OV_Tiling_Mode> {
 public:
  enum Code : std::uint32_t { none = 0, repeat = 1, clamp = 2, mirror = 3 };

  using Code_Value::Code_Value;
  constexpr OV_Tiling_Mode(Code code) : Code_Value(code) {}  // NOLINT: a mode is its code
};

// What `OV_Texture_Data::map_value` makes of a colour for one output channel.
//   zero (0), one (1): the constant; zero is the default, so an unmapped channel is 0.
//   red (2), green (3), blue (4), alpha (5): that channel of the colour, unchanged.
//   luminance (6): 0.2126 red + 0.7152 green + 0.0722 blue.
//   inverse_red (7) ... inverse_alpha (10): 1 minus that channel.
// Codes the host does not know give 0.
class OV_Channel_Mapping : public orvik5::Code_Value<OV_Channel_Mapping> {
 public:
  enum Code : std::uint32_t {
    zero = 0,
    one = 1,
    red = 2,
    green = 3,
    blue = 4,
    alpha = 5,
    luminance = 6,
    inverse_red = 7,
    inverse_green = 8,
    inverse_blue = 9,
    inverse_alpha = 10,
  };

  using Code_Value::Code_Value;
  constexpr OV_Channel_Mapping(Code code) : Code_Value(code) {}  // NOLINT: a mapping is its code
};
