// What the sampling cases share: the lookup's table of figures, the expected colour of a sample
// of position texels, a loop over the four rounding modes, and the complex kind's samples from each
// coordinate source. The host tiles under `none`, which passes every coordinate through bit for
// bit, so the module alone rounds.
//
// Expected values: in the default mode the figures of the table below; in every mode the
// integer-arithmetic reference lookup, which must agree with the table in the default mode.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "check.h"
#include "documented_codes.h"
#include "fixtures.h"
#include "orvik5/texture.h"
#include "selection_table.h"

namespace abi_test {

constexpr std::uint32_t zero = 0x00000000, minus_zero = 0x80000000, one = 0x3F800000,
                        half = 0x3F000000;

// One sample of the lookup, with the texel that the default mode selects: column and row, or -1
// for transparent black.
struct Lookup_Case {
  const char* what;
  int width, height;
  std::uint32_t s, t, r;
  int column, row;
};

// Coordinates at and beyond the ends of the range and off every axis.
inline const Lookup_Case special_cases[] = {
    {"s = t = r = 0: the first texel", 4, 3, zero, zero, zero, 0, 0},
    {"s = t = 1: the last texel", 4, 3, one, one, zero, 3, 2},
    {"-0 in every coordinate selects as 0", 4, 3, minus_zero, minus_zero, minus_zero, 0, 0},
    {"NaN in s", 4, 3, 0x7FC00000, zero, zero, -1, -1},
    {"-NaN in t", 4, 3, zero, 0xFFC00000, zero, -1, -1},
    {"NaN in r", 4, 3, zero, zero, 0x7FC00001, -1, -1},
    {"infinity in s", 4, 3, 0x7F800000, zero, zero, -1, -1},
    {"-infinity in t", 4, 3, zero, 0xFF800000, zero, -1, -1},
    {"s the next single after 1", 4, 3, 0x3F800001, zero, zero, -1, -1},
    {"s the negative subnormal nearest zero", 4, 3, 0x80000001, zero, zero, -1, -1},
    {"s the positive subnormal nearest zero", 4, 3, 0x00000001, zero, zero, 0, 0},
    {"r = 1.5", 4, 3, half, half, 0x3FC00000, -1, -1},
    {"r = -0.25", 4, 3, half, half, 0xBE800000, -1, -1},
    {"1 x 1: any coordinates inside", 1, 1, 0x3F333333, one, 0x3E800000, 0, 0},
};

// The table's rows: the special coordinates, then each row of the selection table
// (selection_table.h), along s in a size x 1 image and along t in a 1 x size one.
inline std::vector<Lookup_Case> lookup_cases() {
  std::vector<Lookup_Case> cases(std::begin(special_cases), std::end(special_cases));
  for (const texture_test::Selection& c : texture_test::selections) {
    cases.push_back({"a selection along s", c.size, 1, c.coordinate_bits, zero, zero, c.index, 0});
    cases.push_back({"a selection along t", 1, c.size, zero, c.coordinate_bits, zero, 0, c.index});
  }
  return cases;
}

inline const char* name_of(Rounding mode) { return texture_test::name(mode); }

// What the module must return for a sample of `width` × `height` position texels: from the table
// in the default mode (after checking that the reference agrees), else from the reference.
inline Colour_Bits expected_sample(int width, int height, std::uint32_t s, std::uint32_t t,
                                   std::uint32_t r, Rounding mode, int column, int row) {
  const reference::Pick pick = reference::pick(width, height, s, t, r, mode);
  if (mode == Rounding::to_nearest) {
    CHECK_EQ(pick.inside, column >= 0);
    if (pick.inside) {
      CHECK_EQ(pick.column, column);
      CHECK_EQ(pick.row, row);
    }
  }
  if (!pick.inside) return texture_test::transparent_black;
  return reference::decode_texel(texture_test::position_texel(int(pick.column), int(pick.row)),
                                 mode);
}

template <class Body>
void in_each_rounding_mode(Body body) {
  for (const Rounding mode : texture_test::all_roundings) {
    const texture_test::Rounding_Mode scope(mode);
    abi_test::context("%s", name_of(mode));
    // The mode is set where the module computes, in SSE, and the C runtime reports it.
    CHECK(sse_rounding() == mode);
    CHECK(texture_test::current_rounding() == mode);
    body(mode);
  }
}

// A texture whose host tiling passes coordinates through; the complex kind's mappings are the
// identity unless given.
inline OV_Texture passing(const OV_Shared_Image& image, bool complex, std::uint32_t source = 0) {
  return texture_test::make_texture({complex, source}, image);
}

// One sample of the complex kind: a row of the lookup table under one rounding mode, from one
// coordinate source, which alone is given its argument (the others are null).
struct Complex_Sample {
  const Lookup_Case& row;
  Rounding mode;
  std::uint32_t source;
  int axes;              // those the source feeds; the others are +0
  reference::Pick pick;  // the texel that the fed coordinates select
  Colour_Bits expected;
  const OV_Texture& texture;
  const OV_Parameter* parameter;
  const OV_Point* point;
  const OV_Vector* vector;

  OV_RGBA value() const { return texture->value(parameter, point, vector, nullptr); }
};

// `sample(const Complex_Sample&)` for every row of the lookup table, in each rounding mode, from
// each coordinate source.
template <class Sample>
void for_each_complex_sample(Sample sample) {
  namespace codes = texture_test::documented;
  using texture_test::from_bits;
  in_each_rounding_mode([&sample](Rounding mode) {
    for (const Lookup_Case& c : lookup_cases()) {
      const OV_Shared_Image image = texture_test::make_position_image(c.width, c.height);
      const OV_Parameter parameter{from_bits(c.s), from_bits(c.t), from_bits(c.r)};
      const OV_Point point{from_bits(c.s), from_bits(c.t), from_bits(c.r)};
      const OV_Vector vector{from_bits(c.s), from_bits(c.t), from_bits(c.r)};
      for (const std::uint32_t source :
           {codes::parameter_u, codes::parameter_uv, codes::parameter_uvw, codes::point_xyz,
            codes::vector_xyz}) {
        abi_test::context("%s: %s (%d x %d, 0x%08X, 0x%08X, 0x%08X), coordinate source %u",
                          name_of(mode), c.what, c.width, c.height, c.s, c.t, c.r, source);
        const OV_Texture texture = passing(image, true, source);
        const int axes = source == codes::parameter_u ? 1 : source == codes::parameter_uv ? 2 : 3;
        const std::uint32_t t = axes >= 2 ? c.t : zero, r = axes >= 3 ? c.r : zero;
        const reference::Pick pick = reference::pick(c.width, c.height, c.s, t, r, mode);
        const Colour_Bits expected =
            axes == 3     ? expected_sample(c.width, c.height, c.s, c.t, c.r, mode, c.column, c.row)
            : pick.inside ? reference::decode_texel(
                                texture_test::position_texel(int(pick.column), int(pick.row)), mode)
                          : texture_test::transparent_black;
        const bool from_parameter = source <= codes::parameter_uvw;
        sample(Complex_Sample{c, mode, source, axes, pick, expected, texture,
                              from_parameter ? &parameter : nullptr,
                              source == codes::point_xyz ? &point : nullptr,
                              source == codes::vector_xyz ? &vector : nullptr});
      }
    }
  });
}

// The complex kind sampling a 2 x 2 image whose texels are bytes 0, 0, 0, 255, the colour
// (0, 0, 0, 1), from the point, under `mappings`; and points inside and outside it.
inline OV_Texture opaque_black(const std::array<OV_Channel_Mapping, 4>& mappings) {
  const OV_Shared_Image image =
      texture_test::make_image(2, 2, [](int, int) { return 0xFF000000u; });
  texture_test::Texture_Description description{true, texture_test::documented::point_xyz};
  description.mappings = mappings;
  return texture_test::make_texture(description, image);
}
inline const OV_Point opaque_black_inside{0.25f, 0.75f, 1.0f};
// z = 1.5 is outside, although z selects nothing.
inline const OV_Point opaque_black_outside{0.25f, 0.75f, 1.5f};

}  // namespace abi_test
