// The texel lookup, sampled through the simple kind with pass-through tiling so that the
// coordinates reach it bit for bit: range test, texel selection, decode and rounding modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "huge_image.h"
#include "reference_lookup.h"
#include "selection_table.h"
#include "support.h"
#include "test_names.h"
#include "texel_lookup.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using texture_test::bits_of;
using texture_test::Colour_Bits;
using texture_test::column_of;
using texture_test::from_bits;
using texture_test::make_image;
using texture_test::make_position_image;
using texture_test::opaque_white;
using texture_test::Rounding;
using texture_test::row_of;
using texture_test::Sampler;
using texture_test::transparent_black;

// The colour the reference decodes a texel word to under the current rounding mode.
Colour_Bits decoded(std::uint32_t word) {
  return reference::decode_texel(word, texture_test::current_rounding());
}

// --- Range test -------------------------------------------------------------------------------

struct Pattern {
  std::uint32_t bits;
  bool passes;
  const char* name;
  friend void PrintTo(const Pattern& c, std::ostream* out) { *out << c.name; }
};

const Pattern patterns[] = {
    {0x00000000, true, "plus_zero"},
    {0x80000000, true, "minus_zero"},
    {0x00000001, true, "smallest_subnormal"},
    {0x007FFFFF, true, "largest_subnormal"},
    {0x3F000000, true, "half"},
    {0x3F7FFFFF, true, "below_one"},
    {0x3F800000, true, "one"},
    {0x3F800001, false, "above_one"},
    {0x7F7FFFFF, false, "largest_finite"},
    {0x7F800000, false, "plus_infinity"},
    {0xFF800000, false, "minus_infinity"},
    {0x80000001, false, "negative_subnormal"},
    {0xBF000000, false, "minus_half"},
    {0xBF800000, false, "minus_one"},
    {0x7FC00000, false, "quiet_nan"},
    {0xFFC00000, false, "negative_quiet_nan"},
    {0x7F800001, false, "signalling_nan"},
    {0xFF800001, false, "negative_signalling_nan"},
    {0xFFFFFFFF, false, "all_ones"},
};

class RangeTestPattern : public testing::TestWithParam<std::tuple<int, Pattern>> {};

TEST_P(RangeTestPattern, RejectsExactlyTheCoordinatesOutsideTheUnitRange) {
  const auto [axis, pattern] = GetParam();
  const Sampler sample(opaque_white());
  float st_r[3] = {0.5f, 0.5f, 0.5f};
  st_r[axis] = from_bits(pattern.bits);
  const Colour_Bits expected = pattern.passes ? bits_of(OV_RGBA{1, 1, 1, 1}) : transparent_black;
  EXPECT_EQ(bits_of(sample(st_r[0], st_r[1], st_r[2])), expected);
}

INSTANTIATE_TEST_SUITE_P(Patterns, RangeTestPattern,
                         testing::Combine(testing::Values(0, 1, 2), testing::ValuesIn(patterns)),
                         [](const testing::TestParamInfo<std::tuple<int, Pattern>>& info) {
                           return texture_test::parameter_name(
                               std::string(1, "srt"[std::get<0>(info.param)]) + "_" +
                               std::get<1>(info.param).name);
                         });

TEST(RangeTest, RejectedCoordinatesNeverReadTheImage) {
  Sampler sample(OV_Shared_Image{});  // no image: any read would crash
  EXPECT_EQ(bits_of(sample(1.5f, 0.0f)), transparent_black);
  EXPECT_EQ(bits_of(sample(0.0f, -0.25f)), transparent_black);
  EXPECT_EQ(bits_of(sample(0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN())),
            transparent_black);
}

// --- Texel selection --------------------------------------------------------------------------

}  // namespace

namespace texture_test {
void PrintTo(const Selection& c, std::ostream* out) {
  *out << "size " << c.size << ", coordinate bits 0x" << std::hex << c.coordinate_bits << std::dec
       << " -> " << c.index;
}
}  // namespace texture_test

namespace {

using texture_test::Selection;
using texture_test::selections;

class TexelSelectionCase : public testing::TestWithParam<std::tuple<bool, Selection>> {};

TEST_P(TexelSelectionCase, PicksTheNearestTexelTiesToEven) {
  const auto [rows, c] = GetParam();
  const Sampler sample(rows ? make_position_image(3, c.size) : make_position_image(c.size, 3));
  const float x = from_bits(c.coordinate_bits);
  const OV_RGBA colour = rows ? sample(0.0f, x) : sample(x, 0.0f);
  EXPECT_EQ(rows ? row_of(colour) : column_of(colour), c.index)
      << "size " << c.size << ", coordinate " << x;
  EXPECT_EQ(rows ? column_of(colour) : row_of(colour), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TexelSelectionCase,
                         testing::Combine(testing::Values(false, true),
                                          testing::ValuesIn(selections)));

TEST(TexelSelection, CornersSelectTheCornerTexels) {
  const Sampler sample(make_position_image(4, 3));
  const OV_RGBA first = sample(0.0f, 0.0f);
  EXPECT_EQ(column_of(first), 0);
  EXPECT_EQ(row_of(first), 0);
  const OV_RGBA last = sample(1.0f, 1.0f, 1.0f);
  EXPECT_EQ(column_of(last), 3);
  EXPECT_EQ(row_of(last), 2);
}

// The index alone, at sizes up to the largest an image can have, against the reference: no
// image is made (huge_image_test.cpp samples such images). Near 2^31 the rounded product
// (size - 1) × coordinate reaches 2^31, which no 32-bit integer holds.
testing::AssertionResult index_as_reference(std::int32_t size, std::uint32_t coordinate_bits) {
  // Through volatiles, so that the compiler cannot fold the computation at all.
  volatile std::int32_t size_at_run_time = size;
  volatile float coordinate = from_bits(coordinate_bits);
  const Rounding mode = texture_test::current_rounding();
  const std::int64_t got = toolkit::texture::large_image_index(size_at_run_time, coordinate),
                     want = reference::texel_index(size, coordinate_bits, mode);
  if (got == want) return testing::AssertionSuccess();
  testing::Message message;
  message << name(mode) << ", size " << size << ", coordinate bits 0x" << std::hex
          << coordinate_bits << std::dec << ": index " << got << ", the reference's " << want;
  return testing::AssertionFailure() << message;
}

using IndexComputation = texture_test::Under_Rounding<>;

TEST_P(IndexComputation, MatchesTheReferenceAtTheEdges) {
  const std::int32_t sizes[] = {
      // The largest, where (size - 1) × coordinate reaches 2^31 or rounds twice in double.
      2147483647, 2147483646, 2147483585, 2147483584, 2147483522, 2147483521, 2146928458,
      // About 2^30, 2^29 and 2^24, where the paths change, and the smallest.
      (1 << 30) + 1, 1 << 30, (1 << 29) + 3, (1 << 29) + 1, 1 << 29, (1 << 25) + 7, (1 << 24) + 4,
      (1 << 24) + 1, 1 << 24, (1 << 24) - 1, 3, 2, 1};
  // clang-format off
  const std::uint32_t coordinate_bits[] = {
      0x3F800000,  // 1
      0x3F7FFFFF,  // the single below 1
      0x3F7FFFFE, 0x3F001AF9, 0x3F000001, 0x3F000000, 0x3E800000, 0x00800000, 0x007FFFFF,
      0x00000001, 0x80000000, 0x00000000};
  // clang-format on
  for (const std::int32_t size : sizes) {
    for (const std::uint32_t bits : coordinate_bits) EXPECT_TRUE(index_as_reference(size, bits));
  }
}

// Random sizes of every magnitude and sizes built so that the exact product lies a few units of
// its last bit from a single or from a midpoint between two, where a product rounded twice
// goes wrong.
TEST_P(IndexComputation, MatchesTheReferenceAtRandomAndInHardCases) {
  std::mt19937 random(7u + unsigned(GetParam()));
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t magnitude = 1u << (random() % 31);
    const auto size =
        std::int32_t(1 + random() % (magnitude == 1u << 30 ? 0x7FFFFFFFu : 2 * magnitude));
    std::uint32_t bits = random() % 0x3F800001u;
    if (i % 4 == 0) bits = 0x3F000000u | (random() & 0x7FFFFF);  // 0.5 to 1
    ASSERT_TRUE(index_as_reference(size, bits));
  }
  int hard = 0;
  for (std::uint32_t i = 0; hard < 20000; ++i) {
    const std::optional<huge::Hard_Case> c =
        huge::hard_case((1u << 23) | (random() & 0x7FFFFFu) | 1u, 100 + random() % 27, i % 2 == 0,
                        int(random() % 7) - 3, random());
    if (!c) continue;
    ++hard;
    ASSERT_TRUE(index_as_reference(c->size, c->coordinate_bits));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, IndexComputation, testing::ValuesIn(texture_test::all_roundings),
                         [](const testing::TestParamInfo<Rounding>& info) {
                           return texture_test::parameter_name(name(info.param));
                         });

// Images that have no texels to read give transparent black once the range test has passed.
struct Unusable {
  const char* name;
  void (*spoil)(OV_Simple_Image_Texture_Data&);
  friend void PrintTo(const Unusable& c, std::ostream* out) { *out << c.name; }
};

const Unusable unusable_images[] = {
    {"no_image", [](OV_Simple_Image_Texture_Data& d) { d.base_image_ref.reset(); }},
    {"no_rows", [](OV_Simple_Image_Texture_Data& d) { d.base_image_ref->rows = nullptr; }},
    {"zero_width", [](OV_Simple_Image_Texture_Data& d) { d.base_image_ref->width = 0; }},
    {"negative_width", [](OV_Simple_Image_Texture_Data& d) { d.base_image_ref->width = -5; }},
    {"zero_height", [](OV_Simple_Image_Texture_Data& d) { d.base_image_ref->height = 0; }},
    {"grey_pixels", [](OV_Simple_Image_Texture_Data& d) { d.base_image_ref->pixel_format = 1; }},
};

class UnusableImage : public testing::TestWithParam<Unusable> {};

TEST_P(UnusableImage, GivesTransparentBlack) {
  const Sampler sample(opaque_white(2, 2));
  GetParam().spoil(sample.data());
  EXPECT_EQ(bits_of(sample(0.0f, 0.0f)), transparent_black);
  EXPECT_EQ(bits_of(sample(1.0f, 1.0f)), transparent_black);
}

INSTANTIATE_TEST_SUITE_P(Images, UnusableImage, testing::ValuesIn(unusable_images),
                         [](const testing::TestParamInfo<Unusable>& info) {
                           return texture_test::parameter_name(info.param.name);
                         });

// --- Decode -----------------------------------------------------------------------------------

// Column x of a 257-wide image holds blue x, green 255 - x, red x ^ 0xA5, alpha 7x mod 256, so
// that every channel sees every byte value and a swapped channel shows. x / 256 selects column x
// exactly under every rounding mode.
std::uint32_t decode_word(int x) {
  const std::uint32_t blue = std::uint32_t(x) & 0xFFu, green = 255u - blue, red = blue ^ 0xA5u,
                      alpha = (7u * blue) & 0xFFu;
  return alpha << 24 | red << 16 | green << 8 | blue;
}

OV_Shared_Image decode_image() {
  return make_image(257, 1, [](int x, int) { return decode_word(x); });
}

TEST(TexelDecode, MultipliesByTheScaleRatherThanDividing) {
  const Sampler sample(decode_image());
  int differ = 0;
  for (int x = 0; x < 256; ++x) {
    if (sample(float(x) / 256.0f, 0.0f).blue != float(x) / 255.0f) ++differ;
  }
  EXPECT_EQ(differ, 126);
  const OV_RGBA c51 = sample(51.0f / 256.0f, 0.0f);
  EXPECT_EQ(bits_of(c51.blue), 0x3E4CCCCEu) << "the single just above the one nearest 0.2";
  EXPECT_NE(c51.blue, 51.0f / 255.0f);
  EXPECT_EQ(sample(255.0f / 256.0f, 0.0f).blue, 1.0f) << "255 gives exactly 1";
  EXPECT_EQ(bits_of(sample(0.0f, 0.0f).blue), 0u) << "0 gives +0.0";
  EXPECT_EQ(bits_of(sample(1.0f / 256.0f, 0.0f).blue), 0x3B808081u) << "1 gives the scale";
}

TEST(TexelDecode, BytesAreBlueGreenRedAlpha) {
  const Sampler sample(make_image(1, 1, [](int, int) { return 0x40302010u; }));
  EXPECT_EQ(bits_of(sample(0.0f, 0.0f)), decoded(0x40302010u));
  const OV_RGBA c = sample(0.0f, 0.0f);
  EXPECT_EQ(std::lround(c.red * 255.0), 0x30);
  EXPECT_EQ(std::lround(c.green * 255.0), 0x20);
  EXPECT_EQ(std::lround(c.blue * 255.0), 0x10);
  EXPECT_EQ(std::lround(c.alpha * 255.0), 0x40);
}

// --- Rounding modes ---------------------------------------------------------------------------

struct Mode_Selection {
  Rounding mode;
  int width;
  std::uint32_t s_bits;
  int column;
  friend void PrintTo(const Mode_Selection& c, std::ostream* out) {
    *out << name(c.mode) << ", width " << c.width << " -> " << c.column;
  }
};

// Each mode has a case whose column differs from the one round-to-nearest gives.
const Mode_Selection mode_selections[] = {
    {Rounding::to_nearest, 2, 0x3F000000, 0},   // 0.5 -> 0
    {Rounding::upward, 2, 0x3F000000, 1},       // 0.5 -> 1
    {Rounding::to_nearest, 3, 0x3F400000, 2},   // 1.5 -> 2
    {Rounding::downward, 3, 0x3F400000, 1},     // 1.5 -> 1
    {Rounding::toward_zero, 3, 0x3F400000, 1},  // 1.5 -> 1
    {Rounding::to_nearest, 6, 0x3DCCCCCD, 0},   // 5 × 0.1f rounds to 0.5, then to 0
    {Rounding::upward, 6, 0x3DCCCCCD, 1},       // ... up to 0.50000006, then to 1
};

using ColumnRounding = texture_test::Under_Rounding<Mode_Selection>;

TEST_P(ColumnRounding, TheModeDecidesTheColumn) {
  const Mode_Selection c = GetParam();
  const Sampler sample(make_position_image(c.width, 1));
  EXPECT_EQ(column_of(sample(from_bits(c.s_bits), 0.0f)), c.column);
}

INSTANTIATE_TEST_SUITE_P(Columns, ColumnRounding, testing::ValuesIn(mode_selections),
                         [](const testing::TestParamInfo<Mode_Selection>& info) {
                           return texture_test::parameter_name(std::string(name(info.param.mode)) +
                                                               "_" + std::to_string(info.index));
                         });

struct Mode_Channel {
  Rounding mode;
  std::uint8_t byte;
  std::uint32_t bits;
  friend void PrintTo(const Mode_Channel& c, std::ostream* out) {
    *out << name(c.mode) << ", byte " << int(c.byte);
  }
};

// Each mode has a byte whose channel differs from the one round-to-nearest gives.
// clang-format off
const Mode_Channel mode_channels[] = {
    {Rounding::to_nearest, 5, 0x3CA0A0A1},
    {Rounding::upward, 5, 0x3CA0A0A2},
    {Rounding::to_nearest, 3, 0x3C40C0C2},
    {Rounding::downward, 3, 0x3C40C0C1},
    {Rounding::toward_zero, 3, 0x3C40C0C1},
};
// clang-format on

using ChannelRounding = texture_test::Under_Rounding<Mode_Channel>;

TEST_P(ChannelRounding, TheModeDecidesTheChannel) {
  const Mode_Channel c = GetParam();
  const Sampler sample(make_image(1, 1, [&](int, int) { return std::uint32_t(c.byte) << 16; }));
  EXPECT_EQ(bits_of(sample(0.0f, 0.0f).red), c.bits);
}

INSTANTIATE_TEST_SUITE_P(Channels, ChannelRounding, testing::ValuesIn(mode_channels),
                         [](const testing::TestParamInfo<Mode_Channel>& info) {
                           return texture_test::parameter_name(std::string(name(info.param.mode)) +
                                                               "_" + std::to_string(info.index));
                         });

// Every byte in every channel, against the reference's exact product rounded once, in each mode
// (round-to-nearest also where the machine ignores the others).
using EveryMode = texture_test::Under_Rounding<>;

TEST_P(EveryMode, EveryByteDecodesExactlyUnderTheMode) {
  const Sampler sample(decode_image());
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(bits_of(sample(float(x) / 256.0f, 0.0f)), decoded(decode_word(x))) << "column " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryMode, testing::ValuesIn(texture_test::all_roundings),
                         [](const testing::TestParamInfo<Rounding>& info) {
                           return texture_test::parameter_name(name(info.param));
                         });

// --- The reference against the examples ---------------------------------------------------

// The oracle of these tests, the huge-image tests and the fuzzer checked against the tables
// above, which are written from the described behaviour, and against the described figures of
// the decode. Each table row is the reference's answer too.
TEST(ReferenceLookup, AgreesWithTheDescribedExamples) {
  constexpr Rounding nearest = Rounding::to_nearest;
  for (const Pattern& c : patterns) {
    EXPECT_EQ(reference::in_unit_range(c.bits), c.passes) << c.name;
  }
  for (const Selection& c : selections) {
    EXPECT_EQ(reference::texel_index(c.size, c.coordinate_bits, nearest), c.index)
        << testing::PrintToString(c);
  }
  // The products before the rounding to an integer: 5 × 0.1f rounds to 0.5, 5 × 0.7f to 3.5.
  EXPECT_EQ(reference::product_bits(6, 0x3DCCCCCDu, nearest), 0x3F000000u);
  EXPECT_EQ(reference::product_bits(6, 0x3F333333u, nearest), 0x40600000u);
  // The product rounded once at the largest sizes: 2146928457 × 0x1.0035f2p-1 is
  // 1074347840.0000000596..., just above a midpoint.
  EXPECT_EQ(reference::texel_index(2146928458, 0x3F001AF9u, nearest), 1074347904);
  EXPECT_EQ(reference::texel_index(2146928458, 0x3F001AF9u, Rounding::downward), 1074347776);
  for (const Mode_Selection& c : mode_selections) {
    EXPECT_EQ(reference::texel_index(c.width, c.s_bits, c.mode), c.column)
        << testing::PrintToString(c);
  }
  for (const Mode_Channel& c : mode_channels) {
    EXPECT_EQ(reference::channel_bits(c.byte, c.mode), c.bits) << testing::PrintToString(c);
  }
  EXPECT_EQ(reference::channel_bits(51, nearest), 0x3E4CCCCEu);
  EXPECT_EQ(reference::channel_bits(0, nearest), 0u);
  EXPECT_EQ(reference::channel_bits(1, nearest), 0x3B808081u);
  EXPECT_EQ(reference::channel_bits(255, nearest), 0x3F800000u);
  const Colour_Bits c = reference::decode_texel(0x40302010u, nearest);
  EXPECT_EQ(c.red, reference::channel_bits(0x30, nearest));
  EXPECT_EQ(c.green, reference::channel_bits(0x20, nearest));
  EXPECT_EQ(c.blue, reference::channel_bits(0x10, nearest));
  EXPECT_EQ(c.alpha, reference::channel_bits(0x40, nearest));
  // Dividing by 255 differs in the last bit for 126 of the 256 bytes.
  int differ = 0;
  for (int byte = 0; byte < 256; ++byte) {
    volatile float quotient = float(byte) / 255.0f;
    differ += reference::channel_bits(std::uint8_t(byte), nearest) != bits_of(quotient);
  }
  EXPECT_EQ(differ, 126);
}

}  // namespace
