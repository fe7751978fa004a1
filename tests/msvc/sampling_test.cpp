// Sampling in the MSVC-ABI build under each of the four rounding modes, set with the C runtime's
// _controlfp_s: the lookup's figures for both kinds (range test, nearest texel, decode) and the
// complex kind's sources and mappings. The host tiles under `none`, which passes every coordinate
// through bit for bit, so the module alone rounds.
//
// Expected values: in the default mode the figures of the table below; in every mode the
// integer-arithmetic reference lookup, which must agree with the table in the default mode.
#include "../documented_codes.h"
#include "../seam_events.h"
#include "check.h"
#include "fixtures.h"
#include "orvik5/seam.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using texture_test::Colour_Bits;
using texture_test::from_bits;
using texture_test::Rounding;
namespace codes = texture_test::documented;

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

const Lookup_Case lookup_cases[] = {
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
    {"width 2, s = 0.5: a half to the even column", 2, 1, half, zero, zero, 0, 0},
    {"width 4, s = 0.5", 4, 1, half, zero, zero, 2, 0},
    {"width 6, s = 0.5", 6, 1, half, zero, zero, 2, 0},
    {"width 5, s = 0.875", 5, 1, 0x3F600000, zero, zero, 4, 0},
    {"width 3, s = 0.25", 3, 1, 0x3E800000, zero, zero, 0, 0},
    {"width 3, s = 0.75", 3, 1, 0x3F400000, zero, zero, 2, 0},
    {"width 6, s the single nearest 0.1: the product rounds to 0.5", 6, 1, 0x3DCCCCCD, zero, zero,
     0, 0},
    {"width 6, s the single nearest 0.7: the product rounds to 3.5", 6, 1, 0x3F333333, zero, zero,
     4, 0},
    {"height 6, t the single nearest 0.7", 2, 6, zero, 0x3F333333, zero, 0, 4},
    {"1 x 1: any coordinates inside", 1, 1, 0x3F333333, one, 0x3E800000, 0, 0},
};

const char* name_of(Rounding mode) { return texture_test::name(mode); }

// What the module must return for a sample of `width` × `height` position texels: from the table
// in the default mode (after checking that the reference agrees), else from the reference.
Colour_Bits expected_sample(int width, int height, std::uint32_t s, std::uint32_t t,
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
    CHECK(abi_test::sse_rounding() == mode);
    CHECK(texture_test::current_rounding() == mode);
    body(mode);
  }
}

// A texture whose host tiling passes coordinates through; the complex kind's mappings are the
// identity unless given.
OV_Texture passing(const OV_Shared_Image& image, bool complex, std::uint32_t source = 0) {
  return texture_test::make_texture({complex, source}, image);
}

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

TEST_CASE(sampling, simple_kind_lookup_figures) {
  in_each_rounding_mode([](Rounding mode) {
    for (const Lookup_Case& c : lookup_cases) {
      abi_test::context("%s: %s", name_of(mode), c.what);
      const OV_Texture texture =
          passing(texture_test::make_position_image(c.width, c.height), false);
      const OV_Parameter parameter{from_bits(c.s), from_bits(c.t), from_bits(c.r)};
      CHECK_COLOUR(texture->value(&parameter, nullptr, nullptr, nullptr),
                   expected_sample(c.width, c.height, c.s, c.t, c.r, mode, c.column, c.row));
    }
  });
}

TEST_CASE(sampling, complex_kind_lookup_figures_from_each_source) {
  in_each_rounding_mode([](Rounding mode) {
    for (const Lookup_Case& c : lookup_cases) {
      const OV_Shared_Image image = texture_test::make_position_image(c.width, c.height);
      const OV_Parameter parameter{from_bits(c.s), from_bits(c.t), from_bits(c.r)};
      const OV_Point point{from_bits(c.s), from_bits(c.t), from_bits(c.r)};
      const OV_Vector vector{from_bits(c.s), from_bits(c.t), from_bits(c.r)};
      for (const std::uint32_t source :
           {codes::parameter_u, codes::parameter_uv, codes::parameter_uvw, codes::point_xyz,
            codes::vector_xyz}) {
        abi_test::context("%s: %s, coordinate source %u", name_of(mode), c.what, source);
        const OV_Texture texture = passing(image, true, source);
        // Only the argument the source names is given; the others are null.
        const bool from_parameter = source <= codes::parameter_uvw;
        const orvik5::seam::Session session;
        const OV_RGBA colour = texture->value(
            from_parameter ? &parameter : nullptr, source == codes::point_xyz ? &point : nullptr,
            source == codes::vector_xyz ? &vector : nullptr, nullptr);
        const Host_Calls calls = host_calls(session);
        // The axes a source does not feed are +0.
        const int axes = source == codes::parameter_u ? 1 : source == codes::parameter_uv ? 2 : 3;
        const std::uint32_t t = axes >= 2 ? c.t : zero, r = axes >= 3 ? c.r : zero;
        const reference::Pick pick = reference::pick(c.width, c.height, c.s, t, r, mode);
        const Colour_Bits expected =
            axes == 3     ? expected_sample(c.width, c.height, c.s, c.t, c.r, mode, c.column, c.row)
            : pick.inside ? reference::decode_texel(
                                texture_test::position_texel(int(pick.column), int(pick.row)), mode)
                          : texture_test::transparent_black;
        CHECK_COLOUR(colour, expected);

        // One tile_value per axis, each given its coordinate bit for bit, or one tile_parameter.
        CHECK_EQ(calls.tile_parameter, source == codes::parameter_uvw ? 1 : 0);
        CHECK_EQ(calls.tile_value, source == codes::parameter_uvw ? 0 : axes);
        const std::uint32_t given[3] = {c.s, c.t, c.r};
        for (int axis = 0; axis < calls.tile_value; ++axis)
          CHECK_EQ(calls.tiled[axis], given[axis]);
        // Four mappings of one texel when the sample is inside, none otherwise.
        CHECK_EQ(calls.map_value, pick.inside ? 4 : 0);
        CHECK(calls.same_colour_mapped);
        if (pick.inside) CHECK(calls.mapped_colour == expected);
      }
    }
  });
}

TEST_CASE(sampling, texel_decode_figures) {
  // Texels of one image (bytes blue, green, red, alpha) and the colour of the default mode.
  struct Decode_Case {
    const char* what;
    std::uint8_t blue, green, red, alpha;
    bool has_figure;
    Colour_Bits nearest;  // red, green, blue, alpha
  };
  const Decode_Case cases[] = {
      {"bytes 0, 0, 0, 0", 0, 0, 0, 0, true, {0, 0, 0, 0}},
      {"bytes 255: exactly 1", 255, 255, 255, 255, true, {one, one, one, one}},
      // 51 times the single nearest 1/255 is the single next above the single nearest 0.2.
      {"byte 51", 51, 51, 51, 51, true, {0x3E4CCCCE, 0x3E4CCCCE, 0x3E4CCCCE, 0x3E4CCCCE}},
      // Red from byte 2, green from byte 1, blue from byte 0, alpha from byte 3.
      {"bytes 0x10, 0x20, 0x30, 0x40", 0x10, 0x20, 0x30, 0x40, false, {}},
  };
  in_each_rounding_mode([&cases](Rounding mode) {
    for (const Decode_Case& c : cases) {
      abi_test::context("%s: %s", name_of(mode), c.what);
      const Colour_Bits expected{
          reference::channel_bits(c.red, mode), reference::channel_bits(c.green, mode),
          reference::channel_bits(c.blue, mode), reference::channel_bits(c.alpha, mode)};
      if (mode == Rounding::to_nearest && c.has_figure) CHECK(expected == c.nearest);
      const std::uint32_t word = std::uint32_t(c.alpha) << 24 | std::uint32_t(c.red) << 16 |
                                 std::uint32_t(c.green) << 8 | c.blue;
      const OV_Shared_Image image =
          texture_test::make_image(1, 1, [word](int, int) { return word; });
      const OV_Parameter parameter{0.5f, 0.5f, 0.5f};
      CHECK_COLOUR(passing(image, false)->value(&parameter, nullptr, nullptr, nullptr), expected);
      CHECK_COLOUR(
          passing(image, true, codes::parameter_uvw)->value(&parameter, nullptr, nullptr, nullptr),
          expected);
    }
  });
}

TEST_CASE(sampling, complex_kind_mapping_figures) {
  in_each_rounding_mode([](Rounding mode) {
    // A texel of bytes 0, 0, 0, 255 is the colour (0, 0, 0, 1), which every mapping receives.
    const OV_Shared_Image image =
        texture_test::make_image(2, 2, [](int, int) { return 0xFF000000u; });
    const Colour_Bits source_colour{0, 0, 0, reference::channel_bits(255, mode)};
    {
      const OV_Texture texture = passing(image, true, codes::point_xyz);
      auto& data = static_cast<OV_Complex_Image_Texture_Data&>(*texture.get());
      data.channel_mappings = {OV_Channel_Mapping::alpha, OV_Channel_Mapping::one,
                               OV_Channel_Mapping::red, OV_Channel_Mapping::alpha};
      const OV_Point inside{0.25f, 0.75f, 1.0f};
      orvik5::seam::Session session;
      CHECK_COLOUR(data.value(nullptr, &inside, nullptr, nullptr),
                   (Colour_Bits{source_colour.alpha, one, 0, source_colour.alpha}));
      const Host_Calls calls = host_calls(session);
      CHECK_EQ(calls.map_value, 4);
      CHECK(calls.same_colour_mapped);
      CHECK(calls.mapped_colour == source_colour);

      // z = 1.5 is outside, although z selects nothing: transparent black, never mapped, even
      // under mappings that would give 1.
      data.channel_mappings = {OV_Channel_Mapping::one, OV_Channel_Mapping::one,
                               OV_Channel_Mapping::one, OV_Channel_Mapping::one};
      session.clear_events();
      const OV_Point outside{0.25f, 0.75f, 1.5f};
      CHECK_COLOUR(data.value(nullptr, &outside, nullptr, nullptr),
                   texture_test::transparent_black);
      CHECK_EQ(host_calls(session).map_value, 0);
    }
    // What map_value returns goes into the colour unchanged, outside [0, 1] too; the mappings go
    // red to alpha.
    {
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
    }
  });
}

TEST_CASE(sampling, a_clone_samples_as_its_source) {
  in_each_rounding_mode([](Rounding mode) {
    const OV_Texture texture =
        passing(texture_test::make_position_image(6, 6), true, codes::vector_xyz);
    OV_Texture copy;
    copy.attach_new(texture->clone());
    if (!CHECK(copy)) return;
    const OV_Vector vector{from_bits(0x3DCCCCCD), from_bits(0x3F333333), 0.5f};
    const Colour_Bits expected = reference::decode_texel(
        texture_test::position_texel(int(reference::texel_index(6, 0x3DCCCCCD, mode)),
                                     int(reference::texel_index(6, 0x3F333333, mode))),
        mode);
    CHECK_COLOUR(texture->value(nullptr, nullptr, &vector, nullptr), expected);
    CHECK_COLOUR(copy->value(nullptr, nullptr, &vector, nullptr), expected);
  });
}
