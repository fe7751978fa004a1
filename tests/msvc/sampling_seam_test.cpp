// The host calls that the complex kind's samples make, from the testing host's seam: one
// tile_value per axis that a coordinate source feeds, each given its coordinate bit for bit, or one
// tile_parameter; four map_value calls of the texel's colour when the sample is inside, none
// otherwise; and what map_value returns going into the colour unchanged, in the mappings' order.
// Built against the bundled host only: the seam is its testing build's.
#include "check.h"
#include "documented_codes.h"
#include "fixtures.h"
#include "orvik5/seam.h"
#include "sampling.h"
#include "seam_events.h"

namespace {

using abi_test::half;
using abi_test::in_each_rounding_mode;
using abi_test::passing;
using texture_test::Colour_Bits;
using texture_test::Rounding;
namespace codes = texture_test::documented;

// The host calls that a complex sample made, from the seam's record.
struct Host_Calls {
  int tile_value = 0, tile_parameter = 0, map_value = 0;
  std::uint32_t tiled[3] = {0, 0, 0};  // the coordinates tile_value was given, in order
  bool same_colour_mapped = true;      // every map_value saw the first one's colour
  Colour_Bits mapped_colour{0, 0, 0, 0};
};

Host_Calls host_calls(const orvik5::seam::Session& session) {
  using Kind = orvik5::seam::Event::Kind;
  Host_Calls calls;
  for (const orvik5::seam::Event& event : texture_test::events_of(session, {Kind::tile_value})) {
    if (calls.tile_value < 3)
      calls.tiled[calls.tile_value] = texture_test::bits_of(event.arguments[0]);
    ++calls.tile_value;
  }
  calls.tile_parameter = int(texture_test::events_of(session, {Kind::tile_parameter}).size());
  for (const orvik5::seam::Event& event : texture_test::events_of(session, {Kind::map_value})) {
    const Colour_Bits colour{
        texture_test::bits_of(event.arguments[0]), texture_test::bits_of(event.arguments[1]),
        texture_test::bits_of(event.arguments[2]), texture_test::bits_of(event.arguments[3])};
    if (calls.map_value++ == 0) calls.mapped_colour = colour;
    calls.same_colour_mapped = calls.same_colour_mapped && colour == calls.mapped_colour;
  }
  return calls;
}

}  // namespace

TEST_CASE(sampling, complex_kind_host_calls_from_each_source) {
  abi_test::for_each_complex_sample([](const abi_test::Complex_Sample& sample) {
    const orvik5::seam::Session session;
    static_cast<void>(sample.value());
    const Host_Calls calls = host_calls(session);
    CHECK_EQ(calls.tile_parameter, sample.source == codes::parameter_uvw ? 1 : 0);
    CHECK_EQ(calls.tile_value, sample.source == codes::parameter_uvw ? 0 : sample.axes);
    const std::uint32_t given[3] = {sample.row.s, sample.row.t, sample.row.r};
    for (int axis = 0; axis < calls.tile_value && axis < 3; ++axis)
      CHECK_EQ(calls.tiled[axis], given[axis]);
    CHECK_EQ(calls.map_value, sample.pick.inside ? 4 : 0);
    CHECK(calls.same_colour_mapped);
    if (sample.pick.inside) CHECK(calls.mapped_colour == sample.expected);
  });
}

TEST_CASE(sampling, complex_kind_mapping_host_calls) {
  in_each_rounding_mode([](Rounding mode) {
    // Each of the four mappings receives the texel's colour, (0, 0, 0, 1).
    const Colour_Bits source_colour{0, 0, 0, reference::channel_bits(255, mode)};
    {
      const OV_Texture texture =
          abi_test::opaque_black({OV_Channel_Mapping::alpha, OV_Channel_Mapping::one,
                                  OV_Channel_Mapping::red, OV_Channel_Mapping::alpha});
      if (!CHECK(texture)) return;
      const orvik5::seam::Session session;
      static_cast<void>(texture->value(nullptr, &abi_test::opaque_black_inside, nullptr, nullptr));
      const Host_Calls calls = host_calls(session);
      CHECK_EQ(calls.map_value, 4);
      CHECK(calls.same_colour_mapped);
      CHECK(calls.mapped_colour == source_colour);
    }
    // Outside, never mapped.
    {
      const OV_Texture texture =
          abi_test::opaque_black({OV_Channel_Mapping::one, OV_Channel_Mapping::one,
                                  OV_Channel_Mapping::one, OV_Channel_Mapping::one});
      if (!CHECK(texture)) return;
      const orvik5::seam::Session session;
      static_cast<void>(texture->value(nullptr, &abi_test::opaque_black_outside, nullptr, nullptr));
      CHECK_EQ(host_calls(session).map_value, 0);
    }
  });
}

// What map_value returns goes into the colour unchanged, outside [0, 1] too; the mappings go red
// to alpha.
TEST_CASE(sampling, mapped_values_pass_into_the_colour_unchanged) {
  in_each_rounding_mode([](Rounding) {
    const OV_Shared_Image image =
        texture_test::make_image(2, 2, [](int, int) { return 0xFF000000u; });
    const OV_Texture texture = passing(image, true, codes::parameter_uv);
    orvik5::seam::Session session;
    const float scripted[4] = {2.5f, -1.0f, 0.5f, 7.0f};
    for (const float value : scripted) session.script_map_value(value);
    const OV_Parameter parameter{1.0f, 0.0f, 9.0f};  // w is not read
    CHECK_COLOUR(texture->value(&parameter, nullptr, nullptr, nullptr),
                 (Colour_Bits{0x40200000, 0xBF800000, half, 0x40E00000}));
    const auto mapped = texture_test::events_of(session, {orvik5::seam::Event::Kind::map_value});
    if (CHECK_EQ(mapped.size(), 4u)) {
      CHECK_EQ(mapped[0].code, OV_Channel_Mapping::red);
      CHECK_EQ(mapped[1].code, OV_Channel_Mapping::green);
      CHECK_EQ(mapped[2].code, OV_Channel_Mapping::blue);
      CHECK_EQ(mapped[3].code, OV_Channel_Mapping::alpha);
    }
  });
}
