// Sampling in the MSVC-ABI build under each of the four rounding modes, set with the C runtime:
// the lookup's figures for both kinds (range test, nearest texel, decode) and the complex kind's
// sources and mappings, by the colours they give (the table and the reference: sampling.h). The
// host calls that the complex kind makes, which the testing host's seam records, are checked in
// sampling_seam_test.cpp.
#include "sampling.h"
#include "check.h"
#include "documented_codes.h"
#include "fixtures.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using abi_test::expected_sample;
using abi_test::in_each_rounding_mode;
using abi_test::Lookup_Case;
using abi_test::lookup_cases;
using abi_test::name_of;
using abi_test::one;
using abi_test::passing;
using texture_test::Colour_Bits;
using texture_test::from_bits;
using texture_test::Rounding;
namespace codes = texture_test::documented;

}  // namespace

TEST_CASE(sampling, simple_kind_lookup_figures) {
  in_each_rounding_mode([](Rounding mode) {
    for (const Lookup_Case& c : lookup_cases()) {
      abi_test::context("%s: %s (%d x %d, 0x%08X, 0x%08X, 0x%08X)", name_of(mode), c.what, c.width,
                        c.height, c.s, c.t, c.r);
      const OV_Texture texture =
          passing(texture_test::make_position_image(c.width, c.height), false);
      const OV_Parameter parameter{from_bits(c.s), from_bits(c.t), from_bits(c.r)};
      CHECK_COLOUR(texture->value(&parameter, nullptr, nullptr, nullptr),
                   expected_sample(c.width, c.height, c.s, c.t, c.r, mode, c.column, c.row));
    }
  });
}

TEST_CASE(sampling, complex_kind_lookup_figures_from_each_source) {
  abi_test::for_each_complex_sample([](const abi_test::Complex_Sample& sample) {
    CHECK_COLOUR(sample.value(), sample.expected);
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
    // Every mapping receives the colour (0, 0, 0, 1).
    const std::uint32_t opaque = reference::channel_bits(255, mode);
    const OV_Texture mapped =
        abi_test::opaque_black({OV_Channel_Mapping::alpha, OV_Channel_Mapping::one,
                                OV_Channel_Mapping::red, OV_Channel_Mapping::alpha});
    if (!CHECK(mapped)) return;
    CHECK_COLOUR(mapped->value(nullptr, &abi_test::opaque_black_inside, nullptr, nullptr),
                 (Colour_Bits{opaque, one, 0, opaque}));
    // Outside: transparent black, even under mappings that would give 1.
    const OV_Texture ones =
        abi_test::opaque_black({OV_Channel_Mapping::one, OV_Channel_Mapping::one,
                                OV_Channel_Mapping::one, OV_Channel_Mapping::one});
    if (!CHECK(ones)) return;
    CHECK_COLOUR(ones->value(nullptr, &abi_test::opaque_black_outside, nullptr, nullptr),
                 texture_test::transparent_black);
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
