// The simple kind's rule around the texel lookup: which host tiling call it makes and what it
// samples. The complex kind's axes and sources are in complex_texture_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "orvik5/seam.h"
#include "seam_support.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using orvik5::seam::Event;
using orvik5::seam::Session;
using texture_test::bits_of;
using texture_test::column_of;
using texture_test::from_bits;
using texture_test::make_position_image;
using texture_test::row_of;

// The simple kind tiles through one tile_parameter call on its data object, with the parameter
// bit for bit, and samples what that call returns: here the host answers (0.3, 0.7, 0) for a
// parameter that would itself be rejected.
TEST(SimpleKind, TilesTheParameterInOneHostCallAndSamplesItsResult) {
  OV_Simple_Image_Texture texture;
  texture.data()->base_image_ref = make_position_image(11, 11);
  const OV_Parameter parameter{from_bits(0x7FC01234), -2.5f, from_bits(0x80000000)};
  Session session;
  session.script_tile_parameter({0.3f, 0.7f, 0.0f});
  const OV_RGBA colour = texture.data()->value(&parameter, nullptr, nullptr, nullptr);
  EXPECT_EQ(column_of(colour), 3);
  EXPECT_EQ(row_of(colour), 7);

  const std::vector<Event> calls = texture_test::events_of(
      session, {Event::Kind::tile_value, Event::Kind::tile_parameter, Event::Kind::map_value});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, Event::Kind::tile_parameter);
  EXPECT_EQ(calls[0].object, texture.get());
  EXPECT_EQ(bits_of(calls[0].arguments[0]), 0x7FC01234u);
  EXPECT_EQ(bits_of(calls[0].arguments[1]), bits_of(-2.5f));
  EXPECT_EQ(bits_of(calls[0].arguments[2]), 0x80000000u);
}

}  // namespace
