// The stand-in host: what its tiling modes, channel mappings, images, locks and seam do.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "orvik5/seam.h"
#include "support.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using orvik5::seam::Failure;
using orvik5::seam::Session;
using orvik5::seam::Site;
using texture_test::bits_of;

// The names are short for the tables below; as NaN compares unequal to itself, a result expected
// to be nan has to be tested with std::isnan.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct Tiling_Case {
  OV_Tiling_Mode::Code mode;
  float x;
  float tiled;  // NaN: the result must be NaN
  // GoogleTest finds this friend by argument-dependent lookup and uses it to print the parameter,
  // so a failing case shows its mode and input rather than raw bytes.
  friend void PrintTo(const Tiling_Case& c, std::ostream* out) {
    *out << "mode " << c.mode << ", x " << c.x;
  }
};

// The finite inputs and results are exact binary fractions, so they can be compared without a
// tolerance. Repeat takes -0.25 to 0.75 because its floor is -1; mirror has period 2, so 1.25 runs
// back to 0.75 and 2.25 forward again to 0.25.
const Tiling_Case tiling_cases[] = {
    {OV_Tiling_Mode::none, 1.5f, 1.5f},      {OV_Tiling_Mode::none, -0.25f, -0.25f},
    {OV_Tiling_Mode::repeat, 1.25f, 0.25f},  {OV_Tiling_Mode::repeat, -0.25f, 0.75f},
    {OV_Tiling_Mode::repeat, 1.0f, 0.0f},    {OV_Tiling_Mode::repeat, inf, nan},
    {OV_Tiling_Mode::clamp, 1.5f, 1.0f},     {OV_Tiling_Mode::clamp, -3.0f, 0.0f},
    {OV_Tiling_Mode::clamp, 0.5f, 0.5f},     {OV_Tiling_Mode::clamp, nan, nan},
    {OV_Tiling_Mode::mirror, 1.25f, 0.75f},  {OV_Tiling_Mode::mirror, 2.25f, 0.25f},
    {OV_Tiling_Mode::mirror, -0.25f, 0.25f}, {OV_Tiling_Mode::mirror, nan, nan},
};

class Host_Tiling : public testing::TestWithParam<Tiling_Case> {};

TEST_P(Host_Tiling, FoldsTheCoordinateAsDocumented) {
  const Tiling_Case c = GetParam();
  OV_Simple_Image_Texture texture;
  const float tiled = texture->tile_value(c.x, c.mode);
  if (std::isnan(c.tiled)) {
    EXPECT_TRUE(std::isnan(tiled)) << tiled;
  } else {
    // Float equality treats -0 and +0 as the same, so this does not check the sign of a zero; the
    // bitwise repeat test below does.
    EXPECT_EQ(tiled, c.tiled);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Host_Tiling, testing::ValuesIn(tiling_cases));

// Repeat folds without an emulated floor; its results are x - floor(x), bit for bit, in every
// rounding mode: signed zeros, halves, values next to integers and next to 2^23, huge values,
// infinities, NaN, and a spread of bit patterns.
TEST(Host, RepeatIsXMinusFloorXBitForBit) {
  // Some entries depend on the rounding mode. 0xB0800000 is -2^-30: its floor is -1, and 1 - 2^-30
  // becomes 1.0 to nearest or upward but 0x3F7FFFFF downward or toward zero. Likewise 1 - 1 gives
  // -0 downward and +0 in the other modes. 0x4AFFFFFF is 2^23 - 0.5, the last float with a
  // fraction.
  std::vector<std::uint32_t> patterns = {0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x3F800000,
                                         0xBF800000, 0x3F7FFFFF, 0xBF7FFFFF, 0x3F800001, 0xBF800001,
                                         0x4AFFFFFF, 0xCAFFFFFF, 0x4B000000, 0xCB000000, 0x4B000001,
                                         0x7F7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00001,
                                         0x30800000, 0xB0800000, 0xC0100000, 0x40100000};
  // The sequence relies on unsigned wrap-around modulo 2^32 and starts from a fixed seed, so a
  // failing pattern comes back on the next run. The hand-picked values count towards the 20000.
  for (std::uint32_t bits = 0x12345u; patterns.size() < 20000;
       bits = bits * 1664525u + 1013904223u) {
    patterns.push_back(bits);
  }
  std::vector<int> modes = {FE_TONEAREST};
  // Where changing the rounding mode has no reliable effect, the comparison is made to nearest
  // alone.
  if (texture_test::rounding_modes_work())
    modes = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  OV_Simple_Image_Texture texture;
  for (const int mode : modes) {
    // The expected and the tiled value are both computed while this object lives, so both belong
    // to the mode under test.
    const texture_test::Rounding_Mode rounding(mode);
    for (const std::uint32_t x_bits : patterns) {
      volatile float x = texture_test::from_bits(x_bits);  // volatile: no folding
      const float expected = x - std::floor(x);
      const float tiled = texture->tile_value(x, OV_Tiling_Mode::repeat);
      // Infinities and NaNs end up here, since inf - inf is NaN. The result need only be some NaN;
      // its payload is not compared.
      if (std::isnan(expected)) {
        ASSERT_TRUE(std::isnan(tiled)) << std::hex << x_bits;
      } else {
        // The comparison is of bits so that -0 and +0 differ. ASSERT leaves the test at the first
        // mismatch instead of reporting thousands.
        ASSERT_EQ(bits_of(tiled), bits_of(expected))
            << "x bits 0x" << std::hex << x_bits << ", " << texture_test::rounding_mode_name(mode);
      }
    }
  }
}

TEST(Host, NoneTilingKeepsEveryBit) {
  OV_Simple_Image_Texture texture;
  // These are a quiet NaN with a payload, a signalling NaN, -0 and the float just above 1.
  // Arithmetic on the value could quiet the signalling NaN, which is why the bits are compared.
  for (const std::uint32_t bits : {0x7FC01234u, 0xFF800001u, 0x80000000u, 0x3F800001u}) {
    EXPECT_EQ(bits_of(texture->tile_value(texture_test::from_bits(bits), OV_Tiling_Mode::none)),
              bits);
  }
}

TEST(Host, TileParameterUsesTheAxisModesInOrder) {
  OV_Simple_Image_Texture texture;
  EXPECT_EQ(texture->tiling_modes[0], OV_Tiling_Mode::repeat) << "repeat is the default";
  texture->tiling_modes = {OV_Tiling_Mode::repeat, OV_Tiling_Mode::clamp, OV_Tiling_Mode::mirror};
  // The same 1.25 goes to all three axes, so the differing results 0.25, 1 and 0.75 show which
  // mode each axis used.
  const OV_Parameter tiled = texture->tile_parameter({1.25f, 1.25f, 1.25f});
  EXPECT_EQ(tiled.u, 0.25f);
  EXPECT_EQ(tiled.v, 1.0f);
  EXPECT_EQ(tiled.w, 0.75f);
}

TEST(Host, ChannelMappingsPickConstantsAndChannels) {
  OV_Simple_Image_Texture texture;
  // The four channels differ, so reading the wrong one shows, and their complements are exact: 1 -
  // 0.125 is 0.875.
  const OV_RGBA colour{0.25f, 0.5f, 0.75f, 0.125f};
  const std::pair<OV_Channel_Mapping::Code, float> cases[] = {
      {OV_Channel_Mapping::zero, 0.0f},         {OV_Channel_Mapping::one, 1.0f},
      {OV_Channel_Mapping::red, 0.25f},         {OV_Channel_Mapping::green, 0.5f},
      {OV_Channel_Mapping::blue, 0.75f},        {OV_Channel_Mapping::alpha, 0.125f},
      {OV_Channel_Mapping::inverse_red, 0.75f}, {OV_Channel_Mapping::inverse_alpha, 0.875f},
  };
  for (const auto& [mapping, expected] : cases) {
    EXPECT_EQ(texture->map_value(colour, mapping), expected) << mapping;
  }
  EXPECT_EQ(texture->map_value(colour, OV_Channel_Mapping(999u)), 0.0f) << "unknown code";
  // The weights have no exact binary form, hence the tolerance; the sum is 0.05315 + 0.3576 +
  // 0.05415 = 0.4649.
  EXPECT_NEAR(texture->map_value(colour, OV_Channel_Mapping::luminance),
              0.2126 * 0.25 + 0.7152 * 0.5 + 0.0722 * 0.75, 1e-6);
}

TEST(Host_Image, CreateLaysOutRowsAndCopiesTexels) {
  const std::uint8_t grey[6] = {1, 2, 3, 4, 5, 6};
  OV_Shared_Image image = OV_Shared_Image_Data::create(3, 2, orvik5::pixel_format::grey8, grey);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->reference_count, 1u);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->pixel_format, orvik5::pixel_format::grey8);
  EXPECT_EQ(image->rows[0][2], 3);
  EXPECT_EQ(image->rows[1][0], 4);
  // Rows are packed without padding: three one-byte texels put the second row 3 bytes after the
  // first, at the value 4.
  EXPECT_EQ(image->rows[1] - image->rows[0], 3);
}

TEST(Host_Image, RejectsWhatDescribesNoImage) {
  const std::uint8_t pixels[16] = {};
  // Counts are compared with this starting value, not with zero, so allocations already alive do
  // not matter.
  const std::size_t live = orvik5::seam::live_allocations();
  // Each call spoils one argument: zero width, negative height, an unknown format code, then null
  // pixels. Each must give an empty handle and leave no allocation behind.
  EXPECT_FALSE(OV_Shared_Image_Data::create(0, 1, 2, pixels));
  EXPECT_FALSE(OV_Shared_Image_Data::create(1, -1, 2, pixels));
  EXPECT_FALSE(OV_Shared_Image_Data::create(1, 1, 7, pixels));
  EXPECT_FALSE(OV_Shared_Image_Data::create(1, 1, 2, nullptr));
  EXPECT_EQ(orvik5::seam::live_allocations(), live);
}

// Each of the image's allocations in turn gives no storage, and each step that can raise throws:
// nothing leaks.
TEST(Host_Image, CreateReturnsEverythingWhenAStepFails) {
  const std::uint8_t pixels[16] = {};
  const std::size_t live = orvik5::seam::live_allocations();
  for (unsigned skip = 0; skip < 3; ++skip) {  // rows, texels, the object
    SCOPED_TRACE(skip);
    Session session;
    // A skip of 0 fails the first allocation and 2 the third. Lack of storage is reported by an
    // empty handle, not by an exception.
    session.fail_after(skip, Site::allocate, Failure::no_storage);
    EXPECT_FALSE(OV_Shared_Image_Data::create(2, 2, 2, pixels));
    // Without this check, a countdown that never fired could go unnoticed.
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
  // The successful image was a temporary handle inside EXPECT_TRUE, so its release must also bring
  // the count back.
  EXPECT_EQ(orvik5::seam::live_allocations(), live);
}

#if defined(TEXTURE_UNDER_MEMCHECK)
// The memcheck build runs every test under valgrind; this one fails if the runner does not.
TEST(Memcheck, TheTestsRunUnderValgrind) {
  const char* const preload = std::getenv("LD_PRELOAD");
  // Valgrind preloads its own libraries, whose names contain vgpreload, into the program it runs.
  // The null test comes first because strstr needs a string.
  EXPECT_TRUE(preload && std::strstr(preload, "vgpreload")) << "not under valgrind";
}
#endif

TEST(Host_Lock, IsRecursiveAndCountsEntriesAndDepth) {
  OV_Lock lock;
  lock.enter();
  lock.enter(std::nothrow);
  EXPECT_EQ(orvik5::seam::depth(lock), 2);
  lock.leave();
  EXPECT_EQ(orvik5::seam::depth(lock), 1);
  lock.leave();
  EXPECT_EQ(orvik5::seam::depth(lock), 0);
  // Both forms of entry are counted, nested ones included, and leaving lowers the depth but not
  // this total.
  EXPECT_EQ(orvik5::seam::entries(lock), 2u);
}

// Only the form of enter that a caller can undo may fail; a release's entries never do.
TEST(Host_Lock, OnlyTheThrowingEntryCanBeMadeToFail) {
  Session session;
  // With a skip of 0 the next entry that may fail does so. The two nothrow entries neither fail
  // nor use up the countdown, which is still pending for the throwing entry below.
  session.fail_after(0, Site::reference_lock | Site::number_lock);
  ORVIK.reference_lock.enter(std::nothrow);
  ORVIK.reference_lock.leave();
  ORVIK.number_lock.enter(std::nothrow);
  ORVIK.number_lock.leave();
  EXPECT_FALSE(session.fault_injected());
  EXPECT_THROW(ORVIK.number_lock.enter(), orvik5::seam::Injected_Fault);
  EXPECT_EQ(orvik5::seam::depth(ORVIK.number_lock), 0) << "a failed entry takes no lock";
}

TEST(Host_Seam, CountdownSkipsThenFailsOnceAtTheChosenSites) {
  Session session;
  // A skip of 2 lets two calls through and makes the third throw; the fourth succeeds because the
  // countdown is spent.
  session.fail_after(2, Site::number_lock);
  orvik5::issue_object_number();
  orvik5::issue_object_number();
  EXPECT_FALSE(session.fault_injected());
  EXPECT_THROW(orvik5::issue_object_number(), orvik5::seam::Injected_Fault);
  EXPECT_TRUE(session.fault_injected());
  EXPECT_NO_THROW(orvik5::issue_object_number()) << "a countdown fires once";
}

TEST(Host_Seam, ScriptedAnswersComeFirstInFirstOut) {
  OV_Simple_Image_Texture texture;
  Session session;
  // Answers are queued separately for each function, so the map_value script does not disturb the
  // order of the tile_value ones. Scripted values replace the real result: mapping one would
  // otherwise give 1, not -2.
  session.script_tile_value(7.0f);
  session.script_tile_value(8.0f);
  session.script_map_value(-2.0f);
  session.script_tile_parameter({1, 2, 3});
  EXPECT_EQ(texture->tile_value(0.25f, OV_Tiling_Mode::none), 7.0f);
  EXPECT_EQ(texture->tile_value(0.25f, OV_Tiling_Mode::none), 8.0f);
  EXPECT_EQ(texture->tile_value(0.25f, OV_Tiling_Mode::none), 0.25f) << "script used up";
  EXPECT_EQ(texture->map_value({}, OV_Channel_Mapping::one), -2.0f);
  EXPECT_EQ(texture->tile_parameter({0, 0, 0}).v, 2.0f);
  // Five calls leave five events, the unscripted one included. ASSERT stops here on a wrong size,
  // before the events are indexed.
  ASSERT_EQ(session.events().size(), 5u);
  EXPECT_EQ(session.events()[0].kind, orvik5::seam::Event::Kind::tile_value);
  EXPECT_EQ(session.events()[0].object, texture.get());
}

}  // namespace
