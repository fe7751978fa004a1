// The stand-in host: what its tiling modes, channel mappings, images, locks and seam do.
#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

#include "documented_codes.h"
#include "orvik5/seam.h"
#include "seam_support.h"
#include "test_names.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using orvik5::seam::Failure;
using orvik5::seam::Session;
using orvik5::seam::Site;
using texture_test::bits_of;
using texture_test::from_bits;
using texture_test::quiet_bit;
using texture_test::signalling_nans;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// True when `tiled` is `expected` bit for bit, or both are NaN.
bool same(float tiled, float expected) {
  return std::isnan(expected) ? std::isnan(tiled) : bits_of(tiled) == bits_of(expected);
}

// What repeat, clamp and mirror make of x under rounding to nearest, bit for bit (NaN: any NaN),
// written from the modes' descriptions; none and unknown codes give x itself. The values tell the
// modes apart wherever they can: in range, below, above, on integers, on both sides of 2^23 and of
// the rounding of tiny negatives, and at the ends.
struct Fold {
  float x;
  float repeat, clamp, mirror;
  friend void PrintTo(const Fold& f, std::ostream* out) {
    *out << "x " << f.x << " (0x" << std::hex << bits_of(f.x) << std::dec << ")";
  }
};

const Fold folds[] = {
    {0.5f, 0.5f, 0.5f, 0.5f},
    {1.25f, 0.25f, 1.0f, 0.75f},
    {-0.25f, 0.75f, 0.0f, 0.25f},
    {3.375f, 0.375f, 1.0f, 0.625f},
    {-2.75f, 0.25f, 0.0f, 0.75f},
    {1.0f, 0.0f, 1.0f, 1.0f},
    {-1.0f, 0.0f, 0.0f, 1.0f},
    {2.0f, 0.0f, 1.0f, 0.0f},
    {3.0f, 0.0f, 1.0f, 1.0f},
    {0x1p22f + 0.5f, 0.5f, 1.0f, 0.5f},
    {-0x1p22f - 0.5f, 0.5f, 0.0f, 0.5f},
    {0x1p23f + 1.0f, 0.0f, 1.0f, 1.0f},
    {0x1p24f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},
    {-0.0f, 0.0f, -0.0f, 0.0f},  // x - x is +0, clamp keeps -0
    {from_bits(0x00000001), from_bits(0x00000001), from_bits(0x00000001), from_bits(0x00000001)},
    {from_bits(0x80000001), 1.0f, 0.0f, 0.0f},  // 1 + x rounds to 1; mirror: +0, by choice
    {from_bits(0x80000002), 1.0f, 0.0f, 0.0f},  // 2 + x rounds to 2
    {-0x1p-24f, 1.0f - 0x1p-24f, 0.0f, 0.0f},   // 2 - 2^-24 is a tie, to the even 2
    {-0x1.000002p-24f, 1.0f - 0x1p-24f, 0.0f, 0x1p-23f},  // just past it: 2 - 2^-23
    {0x1.fffffep127f, 0.0f, 1.0f, 0.0f},
    {-0x1.fffffep127f, 0.0f, 0.0f, 0.0f},
    {inf, nan, 1.0f, nan},
    {-inf, nan, 0.0f, nan},
    {from_bits(0x7FC01234), nan, nan, nan},
    {from_bits(0xFF800001), nan, nan, nan},  // a signalling NaN
};

// The modes a test sets: the four the host knows and codes it does not, which behave as none.
const OV_Tiling_Mode::Code known_modes[] = {OV_Tiling_Mode::none, OV_Tiling_Mode::repeat,
                                            OV_Tiling_Mode::clamp, OV_Tiling_Mode::mirror};
const OV_Tiling_Mode unknown_modes[] = {OV_Tiling_Mode(4u), OV_Tiling_Mode(0xFFFFFFFFu),
                                        OV_Tiling_Mode(0x80000001u)};

float expected_fold(const Fold& f, OV_Tiling_Mode mode) {
  switch (mode.code()) {
    case OV_Tiling_Mode::repeat:
      return f.repeat;
    case OV_Tiling_Mode::clamp:
      return f.clamp;
    case OV_Tiling_Mode::mirror:
      return f.mirror;
    default:
      return f.x;
  }
}

class HostTiling : public testing::TestWithParam<Fold> {};

TEST_P(HostTiling, EachModeFoldsAsDocumented) {
  const Fold& f = GetParam();
  OV_Simple_Image_Texture texture;
  std::vector<OV_Tiling_Mode> modes(std::begin(known_modes), std::end(known_modes));
  modes.insert(modes.end(), std::begin(unknown_modes), std::end(unknown_modes));
  for (const OV_Tiling_Mode mode : modes) {
    const float tiled = texture->tile_value(f.x, mode);
    const float expected = expected_fold(f, mode);
    EXPECT_TRUE(same(tiled, expected)) << "mode " << mode.code() << ": " << tiled << " (0x"
                                       << std::hex << bits_of(tiled) << "), not " << expected;
  }
}

INSTANTIATE_TEST_SUITE_P(Values, HostTiling, testing::ValuesIn(folds),
                         [](const testing::TestParamInfo<Fold>& info) {
                           std::ostringstream name;
                           name << "bits_" << std::hex << bits_of(info.param.x);
                           return texture_test::parameter_name(name.str());
                         });

// Every mix of modes on the three axes (pass-through on none, one, two or all of them, unknown
// codes among them), each axis with its own row of the table: each component is tiled under its
// own axis's mode and no other.
TEST(Host, TileParameterTilesEachAxisUnderItsOwnMode) {
  OV_Simple_Image_Texture texture;
  std::vector<OV_Tiling_Mode> modes(std::begin(known_modes), std::end(known_modes));
  modes.push_back(unknown_modes[0]);
  constexpr std::size_t rows = std::size(folds);
  for (const OV_Tiling_Mode mode_u : modes) {
    for (const OV_Tiling_Mode mode_v : modes) {
      for (const OV_Tiling_Mode mode_w : modes) {
        texture->tiling_modes = {mode_u, mode_v, mode_w};
        for (std::size_t row = 0; row < rows; ++row) {
          const Fold& u = folds[row];
          const Fold& v = folds[(row + 1) % rows];
          const Fold& w = folds[(row + 2) % rows];
          const OV_Parameter tiled = texture->tile_parameter({u.x, v.x, w.x});
          SCOPED_TRACE(testing::Message() << "modes " << mode_u.code() << ", " << mode_v.code()
                                          << ", " << mode_w.code() << "; row " << row);
          EXPECT_TRUE(same(tiled.u, expected_fold(u, mode_u))) << tiled.u;
          EXPECT_TRUE(same(tiled.v, expected_fold(v, mode_v))) << tiled.v;
          EXPECT_TRUE(same(tiled.w, expected_fold(w, mode_w))) << tiled.w;
        }
      }
    }
  }
}

// Signed zeros, values next to integers and next to 2^23, huge values, infinities, NaN, the
// tiniest magnitudes, and a spread of bit patterns.
std::vector<std::uint32_t> spread_of_patterns() {
  std::vector<std::uint32_t> patterns = {
      0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x3F800000, 0xBF800000,
      0x3F7FFFFF, 0xBF7FFFFF, 0x3F800001, 0xBF800001, 0x4AFFFFFF, 0xCAFFFFFF,
      0x4B000000, 0xCB000000, 0x4B000001, 0x7F7FFFFF, 0x7F800000, 0xFF800000,
      0x7FC00000, 0xFFC00001, 0x30800000, 0xB0800000, 0xC0100000, 0x40100000,
      0x80000002, 0xB3800000, 0xB3800001, 0x00800000, 0x80800000, 0x807FFFFF};
  for (std::uint32_t bits = 0x12345u; patterns.size() < 20000;
       bits = bits * 1664525u + 1013904223u) {
    patterns.push_back(bits);
  }
  return patterns;
}

// Repeat folds without an emulated floor; its results are x - floor(x), bit for bit, in every
// rounding mode.
TEST(Host, RepeatIsXMinusFloorXBitForBit) {
  OV_Simple_Image_Texture texture;
  for (const texture_test::Rounding mode : texture_test::working_roundings()) {
    const texture_test::Rounding_Mode rounding(mode);
    for (const std::uint32_t x_bits : spread_of_patterns()) {
      volatile float x = from_bits(x_bits);  // volatile: no folding
      const float expected = x - std::floor(x);
      const float tiled = texture->tile_value(x, OV_Tiling_Mode::repeat);
      ASSERT_TRUE(same(tiled, expected)) << "x bits 0x" << std::hex << x_bits << ", " << name(mode);
    }
  }
}

// tile_parameter tiles each component as tile_value does under that axis's mode, whatever the
// rounding mode; every mode meets every axis.
TEST(Host, TileParameterAgreesWithTileValueUnderEveryRoundingMode) {
  const OV_Tiling_Mode::Code turned[3][3] = {
      {OV_Tiling_Mode::repeat, OV_Tiling_Mode::clamp, OV_Tiling_Mode::mirror},
      {OV_Tiling_Mode::clamp, OV_Tiling_Mode::mirror, OV_Tiling_Mode::repeat},
      {OV_Tiling_Mode::mirror, OV_Tiling_Mode::repeat, OV_Tiling_Mode::clamp}};
  OV_Simple_Image_Texture texture;
  for (const texture_test::Rounding mode : texture_test::working_roundings()) {
    const texture_test::Rounding_Mode rounding(mode);
    for (const auto& modes : turned) {
      texture->tiling_modes = {modes[0], modes[1], modes[2]};
      for (const std::uint32_t x_bits : spread_of_patterns()) {
        const float x = from_bits(x_bits);
        const OV_Parameter tiled = texture->tile_parameter({x, x, x});
        const float axes[3] = {tiled.u, tiled.v, tiled.w};
        for (int axis = 0; axis < 3; ++axis) {
          const float alone = texture->tile_value(x, modes[axis]);
          ASSERT_TRUE(same(axes[axis], alone)) << "x bits 0x" << std::hex << x_bits << ", mode "
                                               << modes[axis] << ", " << name(mode);
        }
      }
    }
  }
}

// tile_value returns its float in a register. On x86-64 (and aarch64) that register carries any
// pattern. On 32-bit x86 it is the x87 stack, in the System V ABI and in MSVC's __thiscall alike,
// and loading a signalling NaN there quiets it: the quiet bit is set, sign and payload kept.
#if defined(__i386__) || defined(_M_IX86)
constexpr bool float_return_quiets_signalling_nans = true;
#else
constexpr bool float_return_quiets_signalling_nans = false;
#endif

TEST(Host, NoneTilingKeepsEveryBit) {
  OV_Simple_Image_Texture texture;
  texture->tiling_modes = {OV_Tiling_Mode::none, OV_Tiling_Mode::none, OV_Tiling_Mode::none};
  for (const std::uint32_t bits : {0x7FC01234u, 0xFFC00001u, 0x80000000u, 0x3F800001u, 1u}) {
    EXPECT_EQ(bits_of(texture->tile_value(from_bits(bits), OV_Tiling_Mode::none)), bits);
  }
  for (const std::uint32_t bits : signalling_nans) {
    SCOPED_TRACE(testing::Message() << "bits 0x" << std::hex << bits);
    const std::uint32_t returned = float_return_quiets_signalling_nans ? bits | quiet_bit : bits;
    EXPECT_EQ(bits_of(texture->tile_value(from_bits(bits), OV_Tiling_Mode::none)), returned);
    // An OV_Parameter comes back in memory on 32-bit x86 and in SSE registers on x86-64: whole.
    const OV_Parameter tiled = texture->tile_parameter({from_bits(bits), 0.5f, from_bits(bits)});
    EXPECT_EQ(bits_of(tiled.u), bits);
    EXPECT_EQ(bits_of(tiled.w), bits);
  }
}

// Every mapping code on colours whose channels, and the channels' inverses, all differ, so that
// each code names one of them. In the next two each channel lies outside [0, 1], above in one and
// below in the other: nothing is clamped. The last shows that a picked channel is passed on bit
// for bit. Codes the host does not know give +0.
TEST(Host, EveryChannelMappingOnDistinctChannels) {
  OV_Simple_Image_Texture texture;
  using M = OV_Channel_Mapping;
  const float payload_nan = from_bits(0x7FC01234);
  const float tiniest = from_bits(0x00000001);
  struct Colour_Case {
    OV_RGBA colour;
    float expected[11];  // by code; luminance (6) is checked apart
  };
  const Colour_Case cases[] = {
      {{0.125f, 0.25f, 0.375f, 0.5625f},
       {0.0f, 1.0f, 0.125f, 0.25f, 0.375f, 0.5625f, 0, 0.875f, 0.75f, 0.625f, 0.4375f}},
      {{2.5f, -1.0f, 1.75f, -0.5f},
       {0.0f, 1.0f, 2.5f, -1.0f, 1.75f, -0.5f, 0, -1.5f, 2.0f, -0.75f, 1.5f}},
      {{-0.75f, 3.0f, -2.0f, 1.25f},
       {0.0f, 1.0f, -0.75f, 3.0f, -2.0f, 1.25f, 0, 1.75f, -2.0f, 3.0f, -0.25f}},
      {{-0.0f, payload_nan, tiniest, -inf},
       {0.0f, 1.0f, -0.0f, payload_nan, tiniest, -inf, 0, 1.0f, nan, 1.0f, inf}},
  };
  for (const Colour_Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "colour " << testing::PrintToString(c.colour));
    for (std::uint32_t code = M::zero; code <= M::inverse_alpha; ++code) {
      if (code == M::luminance) continue;
      const float mapped = texture->map_value(c.colour, M(code));
      if (code >= M::red && code <= M::alpha) {
        EXPECT_EQ(bits_of(mapped), bits_of(c.expected[code])) << "code " << code << ": " << mapped;
      } else {
        EXPECT_TRUE(same(mapped, c.expected[code])) << "code " << code << ": " << mapped;
      }
    }
    // Luminance: 0.2126 red + 0.7152 green + 0.0722 blue, within the roundings of single precision.
    const double luminance =
        0.2126 * c.colour.red + 0.7152 * c.colour.green + 0.0722 * c.colour.blue;
    const float mapped = texture->map_value(c.colour, M::luminance);
    if (std::isnan(luminance)) {
      EXPECT_TRUE(std::isnan(mapped)) << mapped;
    } else {
      EXPECT_NEAR(mapped, luminance, 1e-6);
    }
    for (const std::uint32_t unknown : {11u, 12u, 0x80000002u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
      EXPECT_EQ(bits_of(texture->map_value(c.colour, M(unknown))), 0u) << "code " << unknown;
    }
  }
}

// A new texture's host parts hold the stand-in's defaults; its host answers are the generic ones.
TEST(Host, NewTextureHoldsTheHostsDefaults) {
  const std::uint32_t counter = ORVIK.object_counter;
  OV_Simple_Image_Texture texture;
  const OV_Texture_Data& generic = *texture.get();
  EXPECT_EQ(generic.OV_Texture_Data::type(), OV_Texture_Type(0));
  EXPECT_EQ(generic.OV_Texture_Data::is_simple_image(), 0);
  EXPECT_FALSE(generic.image(0, 0));
  EXPECT_EQ(generic.host_word, 0u);
  EXPECT_EQ(generic.object_number, counter + 1);
  for (const OV_Tiling_Mode mode : generic.tiling_modes) {
    EXPECT_EQ(mode, OV_Tiling_Mode::repeat) << "repeat is the default";
  }
  EXPECT_EQ(generic.base_flags, (std::array<std::uint8_t, 2>{0, 0}));
  EXPECT_FALSE(generic.shared_ref);
}

TEST(HostImage, CreateLaysOutRowsAndCopiesTexels) {
  const std::uint8_t grey[6] = {1, 2, 3, 4, 5, 6};
  OV_Shared_Image image = OV_Shared_Image_Data::create(3, 2, orvik5::pixel_format::grey8, grey);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->reference_count, 1u);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->pixel_format, orvik5::pixel_format::grey8);
  EXPECT_EQ(image->rows[0][2], 3);
  EXPECT_EQ(image->rows[1][0], 4);
  EXPECT_EQ(image->rows[1] - image->rows[0], 3);
}

TEST(HostImage, RejectsWhatDescribesNoImage) {
  const std::uint8_t pixels[16] = {};
  const std::size_t live = orvik5::seam::live_allocations();
  // Each side at 0 and below, an unknown format, no pixels.
  EXPECT_FALSE(OV_Shared_Image_Data::create(0, 1, 2, pixels));
  EXPECT_FALSE(OV_Shared_Image_Data::create(-1, 1, 2, pixels));
  EXPECT_FALSE(OV_Shared_Image_Data::create(1, 0, 2, pixels));
  EXPECT_FALSE(OV_Shared_Image_Data::create(1, -1, 2, pixels));
  EXPECT_FALSE(OV_Shared_Image_Data::create(1, 1, 0, pixels));
  EXPECT_FALSE(OV_Shared_Image_Data::create(1, 1, 7, pixels));
  EXPECT_FALSE(OV_Shared_Image_Data::create(1, 1, 2, nullptr));
  // A row whose bytes pass a 32-bit size_t (2^30 texels of 4 bytes): refused, not made with a
  // wrapped size. With a 64-bit size_t that image exists, and is too large to make here.
  if (sizeof(std::size_t) == 4) {
    EXPECT_FALSE(OV_Shared_Image_Data::create(std::int32_t(1) << 30, 1, 2, pixels));
    EXPECT_FALSE(
        OV_Shared_Image_Data::create(std::numeric_limits<std::int32_t>::max(), 1, 2, pixels));
  }
  EXPECT_TRUE(OV_Shared_Image_Data::create(1, 1, 1, pixels)) << "the smallest image there is";
  EXPECT_EQ(orvik5::seam::live_allocations(), live);
}

// Each of the image's allocations in turn gives no storage, and each step that can raise throws:
// nothing leaks.
TEST(HostImage, CreateReturnsEverythingWhenAStepFails) {
  const std::uint8_t pixels[16] = {};
  const std::size_t live = orvik5::seam::live_allocations();
  for (unsigned skip = 0; skip < 3; ++skip) {  // rows, texels, the object
    SCOPED_TRACE(skip);
    Session session;
    session.fail_after(skip, Site::allocate, Failure::no_storage);
    EXPECT_FALSE(OV_Shared_Image_Data::create(2, 2, 2, pixels));
    EXPECT_TRUE(session.fault_injected());
    EXPECT_EQ(orvik5::seam::live_allocations(), live);
  }
  // The three allocations, then the reference lock of attaching the handle.
  const unsigned faults = texture_test::for_each_fault(
      Site::allocate | Site::reference_lock,
      [&](Session&) { EXPECT_TRUE(OV_Shared_Image_Data::create(2, 2, 2, pixels)); },
      [&](Session&, const orvik5::seam::Injected_Fault&) {
        EXPECT_EQ(orvik5::seam::live_allocations(), live);
      });
  EXPECT_EQ(faults, 4u);
  EXPECT_EQ(orvik5::seam::live_allocations(), live);
}

TEST(HostLock, IsRecursiveAndCountsEntriesAndDepth) {
  OV_Lock lock;
  lock.enter();
  lock.enter(std::nothrow);
  EXPECT_EQ(orvik5::seam::depth(lock), 2);
  lock.leave();
  EXPECT_EQ(orvik5::seam::depth(lock), 1);
  lock.leave();
  EXPECT_EQ(orvik5::seam::depth(lock), 0);
  EXPECT_EQ(orvik5::seam::entries(lock), 2u);
}

// Only the form of enter that a caller can undo may fail; a release's entries never do.
TEST(HostLock, OnlyTheThrowingEntryCanBeMadeToFail) {
  Session session;
  session.fail_after(0, Site::reference_lock | Site::number_lock);
  ORVIK.reference_lock.enter(std::nothrow);
  ORVIK.reference_lock.leave();
  ORVIK.number_lock.enter(std::nothrow);
  ORVIK.number_lock.leave();
  EXPECT_FALSE(session.fault_injected());
  EXPECT_THROW(ORVIK.number_lock.enter(), orvik5::seam::Injected_Fault);
  EXPECT_EQ(orvik5::seam::depth(ORVIK.number_lock), 0) << "a failed entry takes no lock";
}

TEST(HostSeam, CountdownSkipsThenFailsOnceAtTheChosenSites) {
  Session session;
  session.fail_after(2, Site::number_lock);
  orvik5::issue_object_number();
  orvik5::issue_object_number();
  EXPECT_FALSE(session.fault_injected());
  EXPECT_THROW(orvik5::issue_object_number(), orvik5::seam::Injected_Fault);
  EXPECT_TRUE(session.fault_injected());
  EXPECT_NO_THROW(orvik5::issue_object_number()) << "a countdown fires once";
}

TEST(HostSeam, ScriptedAnswersComeFirstInFirstOut) {
  OV_Simple_Image_Texture texture;
  Session session;
  session.script_tile_value(7.0f);
  session.script_tile_value(8.0f);
  session.script_map_value(-2.0f);
  session.script_tile_parameter({1, 2, 3});
  EXPECT_EQ(texture->tile_value(0.25f, OV_Tiling_Mode::none), 7.0f);
  EXPECT_EQ(texture->tile_value(0.25f, OV_Tiling_Mode::none), 8.0f);
  EXPECT_EQ(texture->tile_value(0.25f, OV_Tiling_Mode::none), 0.25f) << "script used up";
  EXPECT_EQ(texture->map_value({}, OV_Channel_Mapping::one), -2.0f);
  EXPECT_EQ(texture->tile_parameter({0, 0, 0}).v, 2.0f);
  ASSERT_EQ(session.events().size(), 5u);
  EXPECT_EQ(session.events()[0].kind, orvik5::seam::Event::Kind::tile_value);
  EXPECT_EQ(session.events()[0].object, texture.get());
}

}  // namespace
