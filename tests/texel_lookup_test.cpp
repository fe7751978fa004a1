// The texel lookup, sampled through the simple kind with pass-through tiling so that the
// coordinates reach it bit for bit: range test, texel selection, decode and rounding modes.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "support.h"
#include "texel_lookup.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using texture_test::bits_of;
using texture_test::Colour_Bits;
using texture_test::column_of;
using texture_test::decoded;
using texture_test::from_bits;
using texture_test::make_image;
using texture_test::make_position_image;
using texture_test::opaque_white;
using texture_test::Rounding_Mode;
using texture_test::row_of;
using texture_test::Sampler;
using texture_test::transparent_black;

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

class Range_Test : public testing::TestWithParam<std::tuple<int, Pattern>> {};

TEST_P(Range_Test, RejectsExactlyTheCoordinatesOutsideTheUnitRange) {
  const auto [axis, pattern] = GetParam();
  const Sampler sample(opaque_white());
  float st_r[3] = {0.5f, 0.5f, 0.5f};
  st_r[axis] = from_bits(pattern.bits);
  const Colour_Bits expected = pattern.passes ? bits_of(OV_RGBA{1, 1, 1, 1}) : transparent_black;
  EXPECT_EQ(bits_of(sample(st_r[0], st_r[1], st_r[2])), expected);
}

INSTANTIATE_TEST_SUITE_P(Patterns, Range_Test,
                         testing::Combine(testing::Values(0, 1, 2), testing::ValuesIn(patterns)),
                         [](const testing::TestParamInfo<std::tuple<int, Pattern>>& info) {
                           return std::string(1, "srt"[std::get<0>(info.param)]) + "_" +
                                  std::get<1>(info.param).name;
                         });

TEST(Range_Test, RejectedCoordinatesNeverReadTheImage) {
  Sampler sample(OV_Shared_Image{});  // no image: any read would crash
  EXPECT_EQ(bits_of(sample(1.5f, 0.0f)), transparent_black);
  EXPECT_EQ(bits_of(sample(0.0f, -0.25f)), transparent_black);
  EXPECT_EQ(bits_of(sample(0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN())),
            transparent_black);
}

// --- Texel selection --------------------------------------------------------------------------

struct Selection {
  int size;
  std::uint32_t coordinate_bits;
  int index;
  friend void PrintTo(const Selection& c, std::ostream* out) {
    *out << "size " << c.size << ", coordinate bits 0x" << std::hex << c.coordinate_bits << std::dec
         << " -> " << c.index;
  }
};

// Halves go to the even index; the product is rounded to single precision before the index is.
const Selection selections[] = {
    {2, 0x3F000000, 0},  // 0.5: 0.5 -> 0
    {4, 0x3F000000, 2},  // 0.5: 1.5 -> 2
    {6, 0x3F000000, 2},  // 0.5: 2.5 -> 2
    {5, 0x3F600000, 4},  // 0.875: 3.5 -> 4
    {3, 0x3E800000, 0},  // 0.25: 0.5 -> 0
    {3, 0x3F400000, 2},  // 0.75: 1.5 -> 2
    {6, 0x3DCCCCCD, 0},  // 0.1f: 0.50000000745 rounds to 0.5 first, so 0, not 1
    {6, 0x3F333333, 4},  // 0.7f: 3.49999994 rounds to 3.5 first, so 4, not 3
    {9, 0x3E99999A, 2},  // 0.3f: 2.4 -> 2
    {1, 0x00000000, 0},  // a single texel covers everything
    {1, 0x3F000000, 0},     {1, 0x3F800000, 0},     {7, 0x00000000, 0},  // the first texel at 0
    {7, 0x3F800000, 6},                                                  // the last texel at 1
    {7, 0x80000000, 0},                                                  // -0.0 selects like 0
    {7, 0x00000001, 0},                                                  // the smallest subnormal
    {256, 0x3F800000, 255}, {256, 0x3F7FFFFF, 255},
};

class Texel_Selection : public testing::TestWithParam<std::tuple<bool, Selection>> {};

TEST_P(Texel_Selection, PicksTheNearestTexelTiesToEven) {
  const auto [rows, c] = GetParam();
  const Sampler sample(rows ? make_position_image(3, c.size) : make_position_image(c.size, 3));
  const float x = from_bits(c.coordinate_bits);
  const OV_RGBA colour = rows ? sample(0.0f, x) : sample(x, 0.0f);
  EXPECT_EQ(rows ? row_of(colour) : column_of(colour), c.index)
      << "size " << c.size << ", coordinate " << x;
  EXPECT_EQ(rows ? column_of(colour) : row_of(colour), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Texel_Selection,
                         testing::Combine(testing::Values(false, true),
                                          testing::ValuesIn(selections)));

TEST(Texel_Selection, CornersSelectTheCornerTexels) {
  const Sampler sample(make_position_image(4, 3));
  const OV_RGBA first = sample(0.0f, 0.0f);
  EXPECT_EQ(column_of(first), 0);
  EXPECT_EQ(row_of(first), 0);
  const OV_RGBA last = sample(1.0f, 1.0f, 1.0f);
  EXPECT_EQ(column_of(last), 3);
  EXPECT_EQ(row_of(last), 2);
}

// Width 2^24 + 4: (width - 1) × 1 = 2^24 + 3 is no single, and rounds to width under
// round-to-nearest and upward; the last column is selected then. Downward it rounds to
// width - 2, which is in the image and stays the selection.
TEST(Texel_Selection, HugeWidthStaysInsideTheImage) {
  TEXTURE_SKIP_WITHOUT_ROUNDING_MODES();
  constexpr int width = (1 << 24) + 4;
  const Sampler sample(make_image(width, 1, [](int x, int) {
    return x == width - 1 ? 0xFFFFFFFFu : x == width - 2 ? 0xFF0000FFu : 0xFF000000u;
  }));
  const std::pair<int, bool> cases[] = {
      {FE_TONEAREST, true}, {FE_UPWARD, true}, {FE_DOWNWARD, false}, {FE_TOWARDZERO, false}};
  for (const auto& [mode, last] : cases) {
    const Rounding_Mode rounding(mode);
    // Read at run time, so that the expected channels are rounded under the mode rather than
    // folded by the compiler under round-to-nearest.
    volatile std::uint8_t full = 255, empty = 0;
    EXPECT_EQ(bits_of(sample(1.0f, 0.0f)),
              last ? decoded(full, full, full, full) : decoded(full, empty, empty, full))
        << texture_test::rounding_mode_name(mode);
  }
}

// The index computation alone, up to the largest size an image can have: no image is made. Near
// 2^31 the rounded product (size - 1) × coordinate reaches 2^31, which no 32-bit integer holds.
TEST(Texel_Selection, IndexStaysInsideTheLargestSizes) {
  const std::int32_t sizes[] = {2147483647,    2147483646,    2147483585,    2147483584,
                                2147483522,    2147483521,    (1 << 30) + 1, 1 << 30,
                                (1 << 29) + 3, (1 << 25) + 7, (1 << 24) + 4, (1 << 24) + 1,
                                1 << 24};
  const std::uint32_t coordinate_bits[] = {0x3F800000,  // 1
                                           0x3F7FFFFF,  // the single below 1
                                           0x3F7FFFFE, 0x3F000000, 0x3E800000,
                                           0x00000001, 0x80000000, 0x00000000};
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    const Rounding_Mode rounding(mode);
    for (const std::int32_t size : sizes) {
      for (const std::uint32_t bits : coordinate_bits) {
        // Through volatiles, so that the compiler cannot fold the computation at all.
        volatile std::int32_t size_at_run_time = size;
        volatile float coordinate = from_bits(bits);
        const std::int32_t index = toolkit::texture::nearest_index(size_at_run_time, coordinate);
        EXPECT_GE(index, 0) << texture_test::rounding_mode_name(mode) << ", size " << size
                            << ", coordinate bits 0x" << std::hex << bits;
        EXPECT_LE(index, size - 1) << texture_test::rounding_mode_name(mode) << ", size " << size
                                   << ", coordinate bits 0x" << std::hex << bits;
      }
      volatile std::int32_t size_at_run_time = size;
      EXPECT_EQ(toolkit::texture::nearest_index(size_at_run_time, 0.0f), 0);
      // Rounding upward, 1 × (size - 1) rounds to size - 1 or above: the last index.
      if (mode == FE_UPWARD) {
        EXPECT_EQ(toolkit::texture::nearest_index(size_at_run_time, 1.0f), size - 1)
            << texture_test::rounding_mode_name(mode) << ", size " << size;
      }
    }
  }
}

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

class Unusable_Image : public testing::TestWithParam<Unusable> {};

TEST_P(Unusable_Image, GivesTransparentBlack) {
  const Sampler sample(opaque_white(2, 2));
  GetParam().spoil(sample.data());
  EXPECT_EQ(bits_of(sample(0.0f, 0.0f)), transparent_black);
  EXPECT_EQ(bits_of(sample(1.0f, 1.0f)), transparent_black);
}

INSTANTIATE_TEST_SUITE_P(Images, Unusable_Image, testing::ValuesIn(unusable_images),
                         [](const testing::TestParamInfo<Unusable>& info) {
                           return info.param.name;
                         });

// --- Decode -----------------------------------------------------------------------------------

// Column x of a 257-wide image holds blue x, green 255 - x, red x ^ 0xA5, alpha 7x mod 256, so
// that every channel sees every byte value and a swapped channel shows. x / 256 selects column x
// exactly under every rounding mode.
OV_Shared_Image decode_image() {
  return make_image(257, 1, [](int x, int) {
    const std::uint32_t blue = std::uint32_t(x) & 0xFFu, green = 255u - blue, red = blue ^ 0xA5u,
                        alpha = (7u * blue) & 0xFFu;
    return alpha << 24 | red << 16 | green << 8 | blue;
  });
}

void expect_every_byte_decodes_exactly(const Sampler& sample) {
  for (int x = 0; x < 256; ++x) {
    const auto b = std::uint8_t(x);
    EXPECT_EQ(bits_of(sample(float(x) / 256.0f, 0.0f)),
              decoded(b, std::uint8_t(255 - x), std::uint8_t(b ^ 0xA5), std::uint8_t(7 * b)))
        << "column " << x;
  }
}

TEST(Texel_Decode, EveryByteOfEveryChannelMatchesTheExactProduct) {
  expect_every_byte_decodes_exactly(Sampler(decode_image()));
}

TEST(Texel_Decode, MultipliesByTheScaleRatherThanDividing) {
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

TEST(Texel_Decode, BytesAreBlueGreenRedAlpha) {
  const Sampler sample(make_image(1, 1, [](int, int) { return 0x40302010u; }));
  EXPECT_EQ(bits_of(sample(0.0f, 0.0f)), decoded(0x10, 0x20, 0x30, 0x40));
  const OV_RGBA c = sample(0.0f, 0.0f);
  EXPECT_EQ(std::lround(c.red * 255.0), 0x30);
  EXPECT_EQ(std::lround(c.green * 255.0), 0x20);
  EXPECT_EQ(std::lround(c.blue * 255.0), 0x10);
  EXPECT_EQ(std::lround(c.alpha * 255.0), 0x40);
}

// --- Rounding modes ---------------------------------------------------------------------------

const int rounding_modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

struct Mode_Selection {
  int mode;
  int width;
  std::uint32_t s_bits;
  int column;
  friend void PrintTo(const Mode_Selection& c, std::ostream* out) {
    *out << texture_test::rounding_mode_name(c.mode) << ", width " << c.width << " -> " << c.column;
  }
};

// Each mode has a case whose column differs from the one round-to-nearest gives.
const Mode_Selection mode_selections[] = {
    {FE_TONEAREST, 2, 0x3F000000, 0},   // 0.5 -> 0
    {FE_UPWARD, 2, 0x3F000000, 1},      // 0.5 -> 1
    {FE_TONEAREST, 3, 0x3F400000, 2},   // 1.5 -> 2
    {FE_DOWNWARD, 3, 0x3F400000, 1},    // 1.5 -> 1
    {FE_TOWARDZERO, 3, 0x3F400000, 1},  // 1.5 -> 1
    {FE_TONEAREST, 6, 0x3DCCCCCD, 0},   // 5 × 0.1f rounds to 0.5, then to 0
    {FE_UPWARD, 6, 0x3DCCCCCD, 1},      // ... up to 0.50000006, then to 1
};

class Rounding : public testing::TestWithParam<Mode_Selection> {};

TEST_P(Rounding, TheModeDecidesTheColumn) {
  TEXTURE_SKIP_WITHOUT_ROUNDING_MODES();
  const Mode_Selection c = GetParam();
  const Sampler sample(make_position_image(c.width, 1));
  const Rounding_Mode rounding(c.mode);
  EXPECT_EQ(column_of(sample(from_bits(c.s_bits), 0.0f)), c.column);
}

INSTANTIATE_TEST_SUITE_P(Columns, Rounding, testing::ValuesIn(mode_selections),
                         [](const testing::TestParamInfo<Mode_Selection>& info) {
                           return std::string(texture_test::rounding_mode_name(info.param.mode)) +
                                  "_" + std::to_string(info.index);
                         });

struct Mode_Channel {
  int mode;
  std::uint8_t byte;
  std::uint32_t bits;
  friend void PrintTo(const Mode_Channel& c, std::ostream* out) {
    *out << texture_test::rounding_mode_name(c.mode) << ", byte " << int(c.byte);
  }
};

// Each mode has a byte whose channel differs from the one round-to-nearest gives.
const Mode_Channel mode_channels[] = {
    {FE_TONEAREST, 5, 0x3CA0A0A1}, {FE_UPWARD, 5, 0x3CA0A0A2},     {FE_TONEAREST, 3, 0x3C40C0C2},
    {FE_DOWNWARD, 3, 0x3C40C0C1},  {FE_TOWARDZERO, 3, 0x3C40C0C1},
};

class Channel_Rounding : public testing::TestWithParam<Mode_Channel> {};

TEST_P(Channel_Rounding, TheModeDecidesTheChannel) {
  TEXTURE_SKIP_WITHOUT_ROUNDING_MODES();
  const Mode_Channel c = GetParam();
  const Sampler sample(make_image(1, 1, [&](int, int) { return std::uint32_t(c.byte) << 16; }));
  const Rounding_Mode rounding(c.mode);
  EXPECT_EQ(bits_of(sample(0.0f, 0.0f).red), c.bits);
}

INSTANTIATE_TEST_SUITE_P(Channels, Channel_Rounding, testing::ValuesIn(mode_channels),
                         [](const testing::TestParamInfo<Mode_Channel>& info) {
                           return std::string(texture_test::rounding_mode_name(info.param.mode)) +
                                  "_" + std::to_string(info.index);
                         });

class Every_Mode : public testing::TestWithParam<int> {};

TEST_P(Every_Mode, EveryByteDecodesExactlyUnderTheMode) {
  TEXTURE_SKIP_WITHOUT_ROUNDING_MODES();
  const Sampler sample(decode_image());
  const Rounding_Mode rounding(GetParam());
  expect_every_byte_decodes_exactly(sample);
}

INSTANTIATE_TEST_SUITE_P(Modes, Every_Mode, testing::ValuesIn(rounding_modes),
                         [](const testing::TestParamInfo<int>& info) {
                           return texture_test::rounding_mode_name(info.param);
                         });

}  // namespace
