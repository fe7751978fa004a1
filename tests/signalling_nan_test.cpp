// A signalling NaN coordinate, which the host may hand the module quieted
// (host/tests/host_test.cpp, NoneTilingKeepsEveryBit): the sample is transparent black either way.
#include <gtest/gtest.h>

#include <cstdint>

#include "documented_codes.h"
#include "support.h"
#include "texel_lookup.h"
#include "toolkit/texture/complex_image_texture.h"

namespace {

using texture_test::bits_of;
using texture_test::from_bits;
using texture_test::quiet_bit;
using texture_test::signalling_nans;

// So the module may see a signalling NaN coordinate quieted. What it samples depends only on the
// range test, which rejects a NaN either way: the sample is transparent black on every platform.
TEST(SignallingNan, CoordinateGivesTransparentBlackQuietedOrNot) {
  for (const std::uint32_t bits : signalling_nans) {
    EXPECT_TRUE(toolkit::texture::outside_unit_range(bits)) << std::hex << bits;
    EXPECT_TRUE(toolkit::texture::outside_unit_range(bits | quiet_bit)) << std::hex << bits;
  }
  // Three tile_value calls, one per axis, on an opaque white image.
  OV_Complex_Image_Texture texture;
  OV_Complex_Image_Texture_Data& data = *texture.data();
  data.base_image_ref = texture_test::opaque_white(2, 2);
  data.coordinate_source = texture_test::documented::point_xyz;
  data.tiling_modes = {OV_Tiling_Mode::none, OV_Tiling_Mode::none, OV_Tiling_Mode::none};
  data.channel_mappings = {OV_Channel_Mapping::red, OV_Channel_Mapping::green,
                           OV_Channel_Mapping::blue, OV_Channel_Mapping::alpha};
  const OV_Point inside{0.5f, 0.5f, 0.5f};
  EXPECT_EQ(bits_of(data.value(nullptr, &inside, nullptr, nullptr)),
            bits_of(OV_RGBA{1.0f, 1.0f, 1.0f, 1.0f}));
  for (const std::uint32_t bits : signalling_nans) {
    for (const std::uint32_t pattern : {bits, bits | quiet_bit}) {
      for (int axis = 0; axis < 3; ++axis) {
        OV_Point point = inside;
        (axis == 0 ? point.x : axis == 1 ? point.y : point.z) = from_bits(pattern);
        EXPECT_EQ(bits_of(data.value(nullptr, &point, nullptr, nullptr)),
                  texture_test::transparent_black)
            << "axis " << axis << ", bits 0x" << std::hex << pattern;
      }
    }
  }
}

}  // namespace
