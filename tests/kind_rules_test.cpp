// Rules of the two kinds around the texel lookup: which host tiling call the simple kind makes,
// and that every axis a complex coordinate source feeds takes part in the range test, r too,
// while the axes it does not feed never reject.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "orvik5/seam.h"
#include "support.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using Data = OV_Complex_Image_Texture_Data;
using orvik5::seam::Event;
using orvik5::seam::Session;
using texture_test::bits_of;
using texture_test::column_of;
using texture_test::from_bits;
using texture_test::make_position_image;
using texture_test::row_of;
using texture_test::transparent_black;

std::vector<Event> host_calls(const Session& session) {
  std::vector<Event> calls;
  for (const Event& event : session.events()) {
    if (event.kind == Event::Kind::tile_value || event.kind == Event::Kind::tile_parameter ||
        event.kind == Event::Kind::map_value) {
      calls.push_back(event);
    }
  }
  return calls;
}

// The simple kind tiles through one tile_parameter call on its data object, with the parameter
// bit for bit, and samples what that call returns: here the host answers (0.3, 0.7, 0) for a
// parameter that would itself be rejected.
TEST(Simple_Kind, TilesTheParameterInOneHostCallAndSamplesItsResult) {
  OV_Simple_Image_Texture texture;
  texture.data()->base_image_ref = make_position_image(11, 11);
  const OV_Parameter parameter{from_bits(0x7FC01234), -2.5f, from_bits(0x80000000)};
  Session session;
  session.script_tile_parameter({0.3f, 0.7f, 0.0f});
  const OV_RGBA colour = texture.data()->value(&parameter, nullptr, nullptr, nullptr);
  EXPECT_EQ(column_of(colour), 3);
  EXPECT_EQ(row_of(colour), 7);

  const std::vector<Event> calls = host_calls(session);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, Event::Kind::tile_parameter);
  EXPECT_EQ(calls[0].object, texture.get());
  EXPECT_EQ(bits_of(calls[0].arguments[0]), 0x7FC01234u);
  EXPECT_EQ(bits_of(calls[0].arguments[1]), bits_of(-2.5f));
  EXPECT_EQ(bits_of(calls[0].arguments[2]), 0x80000000u);
}

// One coordinate source with the host's tiling scripted: `tiled` are the answers of its tiling
// calls, in order (one tile_parameter answer for parameter_uvw). `accepted` tells whether the
// sample passes the range test.
struct Source_Axes {
  const char* name;
  std::uint32_t source;
  std::vector<float> tiled;
  bool accepted;
  friend void PrintTo(const Source_Axes& c, std::ostream* out) { *out << c.name; }
};

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

const Source_Axes source_axes[] = {
    {"u_in", Data::parameter_u, {0.5f}, true},
    {"u_out", Data::parameter_u, {1.5f}, false},
    {"uv_s_out", Data::parameter_uv, {-0.25f, 0.5f}, false},
    {"uv_t_out", Data::parameter_uv, {0.5f, 1.5f}, false},
    {"uv_in", Data::parameter_uv, {0.5f, 0.5f}, true},
    {"uvw_s_out", Data::parameter_uvw, {not_a_number, 0.5f, 0.5f}, false},
    {"uvw_t_out", Data::parameter_uvw, {0.5f, -0.25f, 0.5f}, false},
    {"uvw_r_out", Data::parameter_uvw, {0.5f, 0.5f, 1.5f}, false},
    {"uvw_r_below", Data::parameter_uvw, {0.5f, 0.5f, -0.25f}, false},
    {"uvw_in", Data::parameter_uvw, {0.5f, 0.5f, 1.0f}, true},
    {"point_r_out", Data::point_xyz, {0.5f, 0.5f, not_a_number}, false},
    {"point_in", Data::point_xyz, {0.5f, 0.5f, -0.0f}, true},
    {"vector_s_out", Data::vector_xyz, {1.5f, 0.5f, 0.5f}, false},
    {"vector_r_out", Data::vector_xyz, {0.5f, 0.5f, -0.25f}, false},
    {"vector_in", Data::vector_xyz, {0.5f, 0.5f, 0.0f}, true},
};

class Complex_Axes : public testing::TestWithParam<Source_Axes> {};

// Every argument holds out-of-range values, so that only the host's answers can pass; the axes a
// source does not feed are +0 whatever the arguments hold. A rejected sample is unmapped black.
TEST_P(Complex_Axes, EveryFedAxisIsTestedAndNoOtherRejects) {
  const Source_Axes& c = GetParam();
  OV_Complex_Image_Texture texture;
  Data& data = *texture.data();
  data.base_image_ref = make_position_image(3, 3);
  data.coordinate_source = c.source;
  data.channel_mappings = {OV_Channel_Mapping::red, OV_Channel_Mapping::green,
                           OV_Channel_Mapping::blue, OV_Channel_Mapping::one};
  const OV_Parameter parameter{7.0f, -7.0f, 7.0f};
  const OV_Point point{7.0f, -7.0f, 7.0f};
  const OV_Vector vector{7.0f, -7.0f, 7.0f};
  Session session;
  if (c.source == Data::parameter_uvw) {
    session.script_tile_parameter({c.tiled[0], c.tiled[1], c.tiled[2]});
  } else {
    for (const float tiled : c.tiled) session.script_tile_value(tiled);
  }
  const OV_RGBA colour = data.value(&parameter, &point, &vector, nullptr);

  std::size_t tiling_calls = 0, mapping_calls = 0;
  for (const Event& event : host_calls(session)) {
    ++(event.kind == Event::Kind::map_value ? mapping_calls : tiling_calls);
  }
  EXPECT_EQ(tiling_calls, c.source == Data::parameter_uvw ? 1u : c.tiled.size());
  if (c.accepted) {
    // The centre texel (or row 0 with one axis): blue = column, green = row, red 0x80, alpha 1.
    EXPECT_EQ(column_of(colour), 1);
    EXPECT_EQ(row_of(colour), c.tiled.size() > 1 ? 1 : 0);
    EXPECT_EQ(colour.alpha, 1.0f);
    EXPECT_EQ(mapping_calls, 4u);
  } else {
    EXPECT_EQ(bits_of(colour), transparent_black);
    EXPECT_EQ(mapping_calls, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, Complex_Axes, testing::ValuesIn(source_axes),
                         [](const testing::TestParamInfo<Source_Axes>& info) {
                           return info.param.name;
                         });

}  // namespace
