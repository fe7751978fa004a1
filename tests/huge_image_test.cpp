// Images of up to 2^31 - 1 texels a side, sampled through both kinds and every coordinate
// source in all four rounding modes, against the reference lookup. The images are sparse
// (huge_image.h): only a window around the texel that the reference picks is written, and every
// other texel there holds something else, so that a wrong pick shows in the colour.
//
// A 32-bit address space holds such an image up to 2^28 texels a side (Sparse_Image::largest_side
// says why). There a case with a larger side checks the index that the lookup takes on each axis
// instead of sampling, so that every case still reaches 2^31 - 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "documented_codes.h"
#include "huge_image.h"
#include "reference_lookup.h"
#include "support.h"
#include "test_names.h"
#include "texel_lookup.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using texture_test::bits_of;
using texture_test::Colour_Bits;
using texture_test::from_bits;
using texture_test::Named_Texture;
using texture_test::Rounding;
using texture_test::Texture_Description;

// Whether the texture feeds its t and its r axis: the parameter_u source feeds s alone, the
// parameter_uv source s and t.
bool feeds_t(const Texture_Description& d) {
  return !d.complex || d.source != texture_test::documented::parameter_u;
}
bool feeds_r(const Texture_Description& d) {
  return !d.complex || (d.source != texture_test::documented::parameter_u &&
                        d.source != texture_test::documented::parameter_uv);
}

// One sparse image for the whole suite: its 32 GiB are address space, not memory.
class HugeImage : public testing::Test {
 protected:
  static void SetUpTestSuite() { image_ = std::make_unique<huge::Sparse_Image>(); }
  static void TearDownTestSuite() { image_.reset(); }

  // The colour that `kind`, with pass-through tiling and (for the complex kind) the mappings red,
  // green, blue and alpha, gives at (s, t, r) once `texel` is placed at (column, row).
  static OV_RGBA sample(const Texture_Description& kind, std::int32_t width, std::int32_t height,
                        std::int64_t column, std::int64_t row, std::uint32_t texel, std::uint32_t s,
                        std::uint32_t t, std::uint32_t r) {
    image_->place(width, height, column, row, texel);
    const float x = from_bits(s), y = from_bits(t), z = from_bits(r);
    // What the source does not read holds NaN, which no range test passes: the other arguments,
    // and v and w of the parameter beyond the parameter_u and parameter_uv sources' axes.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const bool from_point = kind.complex && kind.source == texture_test::documented::point_xyz,
               from_vector = kind.complex && kind.source == texture_test::documented::vector_xyz,
               from_parameter = !from_point && !from_vector;
    const OV_Parameter parameter =
        from_parameter ? OV_Parameter{x, feeds_t(kind) ? y : nan, feeds_r(kind) ? z : nan}
                       : OV_Parameter{nan, nan, nan};
    const OV_Point point = from_point ? OV_Point{x, y, z} : OV_Point{nan, nan, nan};
    const OV_Vector vector = from_vector ? OV_Vector{x, y, z} : OV_Vector{nan, nan, nan};
    const OV_Texture texture = texture_test::make_texture(kind, image_->image());
    return texture->value(&parameter, &point, &vector, nullptr);
  }

  // Samples `kind` at (s, t, r) and compares with the texel at the expected column and row, or
  // with the reference's pick when none is given. The parameter_u source feeds s alone, the
  // parameter_uv source s and t: the other axes are +0.0 there.
  static testing::AssertionResult picks(const Named_Texture& kind, std::int32_t width,
                                        std::int32_t height, std::uint32_t s, std::uint32_t t,
                                        std::uint32_t r = 0,
                                        std::optional<std::int64_t> column = std::nullopt,
                                        std::optional<std::int64_t> row = std::nullopt) {
    if (!feeds_t(kind.description)) t = 0;
    if (!feeds_r(kind.description)) r = 0;
    const Rounding mode = texture_test::current_rounding();
    const reference::Pick pick = reference::pick(width, height, s, t, r, mode);
    if (!pick.inside) return testing::AssertionFailure() << "a case outside the unit range";
    const std::int64_t x = column.value_or(pick.column), y = row.value_or(pick.row);
    if (width > huge::Sparse_Image::largest_side || height > huge::Sparse_Image::largest_side) {
      return index_picks(width, height, s, t, x, y);
    }
    // A texel word of its own for each case, never 0.
    const std::uint32_t texel = 0x01000000u | ((s * 2654435761u) ^ t ^ std::uint32_t(y)) >> 8;
    const Colour_Bits got = bits_of(sample(kind.description, width, height, x, y, texel, s, t, r));
    const auto colour = [mode](std::uint32_t word) { return reference::decode_texel(word, mode); };
    if (got == colour(texel)) return testing::AssertionSuccess();
    testing::Message message;
    message << kind.name << ", " << name(mode) << ": " << width << " x " << height << " at s 0x"
            << std::hex << s << ", t 0x" << t << ", r 0x" << r << std::dec
            << ": the texel at column " << x << ", row " << y << " is " << colour(texel)
            << ", the sample gave " << got << ": "
            << (got == colour(texel ^ 0x00FFFFFFu) ? "another column of that row"
                : got == colour(~texel)            ? "a row near it"
                : got == texture_test::transparent_black
                    ? "transparent black, or a texel never written"
                    : "something else");
    return testing::AssertionFailure() << message;
  }

  // The column and row that the lookup takes, for an image too large for this address space.
  static testing::AssertionResult index_picks(std::int32_t width, std::int32_t height,
                                              std::uint32_t s, std::uint32_t t, std::int64_t column,
                                              std::int64_t row) {
    const std::int64_t x = toolkit::texture::texel_index(width, from_bits(s)),
                       y = toolkit::texture::texel_index(height, from_bits(t));
    if (x == column && y == row) return testing::AssertionSuccess();
    testing::Message message;
    message << name(texture_test::current_rounding()) << ": " << width << " x " << height
            << " at s 0x" << std::hex << s << ", t 0x" << t << std::dec
            << " (the index alone): column " << x << ", row " << y << ", the reference's column "
            << column << ", row " << row;
    return testing::AssertionFailure() << message;
  }

  static std::unique_ptr<huge::Sparse_Image> image_;
};

std::unique_ptr<huge::Sparse_Image> HugeImage::image_;

// (size - 1) × coordinate rounded once: 2146928457 × 0x1.0035f2p-1 is 1074347840.0000000596...,
// just above the midpoint between the singles 1074347776 and 1074347904. Rounded first to double,
// the product would land on the midpoint and go to the even 1074347776.
TEST_F(HugeImage, RoundsTheExactProductOnce) {
  constexpr std::int32_t size = 2146928458;
  constexpr std::uint32_t s = 0x3F001AF9u;
  constexpr std::int64_t index = 1074347904;
  const auto& kinds = texture_test::every_kind_and_source;
  for (const Named_Texture& kind : kinds) {
    if (!feeds_t(kind.description)) continue;  // parameter_u, below
    EXPECT_TRUE(picks(kind, size, 1, s, 0, 0, index, 0));
    EXPECT_TRUE(picks(kind, 1, size, 0, s, 0, 0, index));
    EXPECT_TRUE(picks(kind, size, size, s, s, 0, index, index));
  }
  for (const Named_Texture& kind : kinds) {
    if (!feeds_t(kind.description)) {
      EXPECT_TRUE(picks(kind, size, size, s, 0, 0, index, 0));
    }
  }
}

// The last index in every mode, where the rounded product passes it: (2^24 + 3) × 1 rounds to
// 2^24 + 4 = size to nearest (a tie, to the even significand) and upward, to 2^24 + 2 otherwise;
// (2^31 - 2) × 1 rounds to 2^31 or to 2^31 - 128; (2^31 - 2) × (1 - 2^-24) = 2^31 - 130 + 2^-23
// to 2^31 - 128 or to 2^31 - 256.
struct Last_Index {
  std::int32_t size;
  std::uint32_t coordinate;
  std::int64_t nearest, upward, downward;  // toward zero as downward
};

const Last_Index last_indices[] = {
    {(1 << 24) + 4, 0x3F800000u, (1 << 24) + 3, (1 << 24) + 3, (1 << 24) + 2},
    {0x7FFFFFFF, 0x3F800000u, 0x7FFFFFFE, 0x7FFFFFFE, 0x7FFFFF80},
    {0x7FFFFFFF, 0x3F7FFFFFu, 0x7FFFFF80, 0x7FFFFF80, 0x7FFFFF00},
};

// Each rounding mode with each entry of every_kind_and_source, by its place in that list.
class HugeImageMode
    : public texture_test::Under_Rounding<std::tuple<Rounding, unsigned>, HugeImage> {
 protected:
  static unsigned kind_number() { return std::get<1>(GetParam()); }
  static const Named_Texture& kind() { return texture_test::every_kind_and_source[kind_number()]; }
};

TEST_P(HugeImageMode, LastIndexWhereTheProductPassesIt) {
  for (const Last_Index& c : last_indices) {
    const std::int64_t index = mode() == Rounding::to_nearest ? c.nearest
                               : mode() == Rounding::upward   ? c.upward
                                                              : c.downward;
    EXPECT_EQ(reference::texel_index(c.size, c.coordinate, mode()), index) << c.size;
    EXPECT_TRUE(picks(kind(), c.size, c.size, c.coordinate, c.coordinate, 0, index,
                      feeds_t(kind().description) ? index : 0));
  }
}

// Sizes from 2^29 up whose exact product lies within 3 units of its last bit of a midpoint
// between two singles, or of a single: the worst cases for the rounding to single precision.
// Each pair of cases makes one sample, the first on the columns and the second on the rows.
TEST_P(HugeImageMode, HardCasesOnBothAxes) {
  std::mt19937 random(11u + 7u * unsigned(mode()) + kind_number());
  const auto next_case = [&random](int n) {
    for (;;) {
      const std::optional<huge::Hard_Case> c =
          huge::hard_case((1u << 23) | (random() & 0x7FFFFFu) | 1u, 118 + random() % 9, n % 2 == 0,
                          n / 2 % 7 - 3, random());
      if (c) return *c;
    }
  };
  int rounded_twice_wrong = 0;
  for (int n = 0; n < 1000; ++n) {
    const huge::Hard_Case across = next_case(n), down = next_case(n + 1);
    ASSERT_TRUE(picks(kind(), across.size, down.size, across.coordinate_bits, down.coordinate_bits,
                      0x3F000000u));
    // The product in double, then in single: what these cases are built to catch.
    volatile double twice = double(across.size - 1) * double(from_bits(across.coordinate_bits));
    volatile float rounded = float(twice);
    rounded_twice_wrong +=
        bits_of(rounded) !=
        reference::product_bits(across.size, across.coordinate_bits, Rounding::to_nearest);
  }
  if (mode() == Rounding::to_nearest) {
    EXPECT_GT(rounded_twice_wrong, 20)
        << "the cases reach the products that double rounding spoils";
  }
}

// Random sizes of every magnitude above 2^24 on both axes, with random coordinates and r, and
// the sizes at the edges of the paths: 2^24 is the largest that the usual path takes.
TEST_P(HugeImageMode, RandomSizesAndEdges) {
  std::mt19937 random(13u + 7u * unsigned(mode()) + kind_number());
  const auto size = [&random]() {
    const unsigned top = 24 + random() % 7;  // 2^24 to 2^31 - 1
    return std::int32_t(1u << top | (random() & ((1u << top) - 1)));
  };
  const auto coordinate = [&random]() {
    return random() % 2 ? 0x3F000000u | (random() & 0x7FFFFF) : random() % 0x3F800001u;
  };
  for (int n = 0; n < 400; ++n) {
    ASSERT_TRUE(picks(kind(), size(), size(), coordinate(), coordinate(), coordinate()));
  }
  std::vector<std::int32_t> edges = {(1 << 24) - 1, 1 << 24,       (1 << 24) + 1, (1 << 29) - 1,
                                     1 << 29,       (1 << 29) + 1, 0x7FFFFFFE,    0x7FFFFFFF};
  if (huge::Sparse_Image::largest_side < 0x7FFFFFFE) {  // the largest sampled side, and below it
    edges.push_back(huge::Sparse_Image::largest_side - 1);
    edges.push_back(huge::Sparse_Image::largest_side);
  }
  for (const std::int32_t width : edges) {
    for (const std::int32_t height : edges) {
      ASSERT_TRUE(picks(kind(), width, height, coordinate(), coordinate(), coordinate()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HugeImageMode,
    testing::Combine(testing::ValuesIn(texture_test::all_roundings),
                     testing::Range(0u, unsigned(std::size(texture_test::every_kind_and_source)))),
    [](const testing::TestParamInfo<std::tuple<Rounding, unsigned>>& info) {
      return texture_test::parameter_name(
          std::string(name(std::get<0>(info.param))) + "_" +
          texture_test::every_kind_and_source[std::get<1>(info.param)].name);
    });

}  // namespace
