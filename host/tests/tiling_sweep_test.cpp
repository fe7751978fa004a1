// Every bit pattern: 2^32 coordinates through the host's tiling modes under each rounding mode
// (CTest label exhaustive_tiling). For optimised builds; it runs in one CI leg, and every other
// test preset but that leg's leaves it out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "every_pattern.h"
#include "support.h"

namespace {

using texture_test::bits_of;
using texture_test::Finding;
using texture_test::for_every_pattern;
using texture_test::from_bits;
using texture_test::worker_count;

// The mirror rule, computed where it is exact: in double precision x / 2 and its floor are exact,
// and so is the fold x - 2 floor(x / 2), in [0, 2), except when |x| < 2^-28, where 2 + x is
// rounded to double first; it then lies within 2^-28 of 2, away from every midpoint of single
// precision, so that the conversion to single under the same mode rounds it as one rounding
// would. Above 1 the fold is reflected, 2 - fold, which is exact. The one exception is the
// host's documented choice for the negative subnormal nearest zero.
float mirror_rule(float x, texture_test::Rounding rounding) {
  if (bits_of(x) == 0x80000001u && rounding != texture_test::Rounding::downward) return 0.0f;
  const double wide = x;
  const float fold = static_cast<float>(wide - 2.0 * std::floor(0.5 * wide));
  return fold > 1.0f ? 2.0f - fold : fold;
}

// What x must tile to under `mode`; NaN stands for any NaN. Repeat is x - floor(x) with the
// library's floor; clamp limits x to [0, 1] and keeps what is inside bit for bit.
float tiling_rule(OV_Tiling_Mode::Code mode, float x, texture_test::Rounding rounding) {
  switch (mode) {
    case OV_Tiling_Mode::repeat:
      return x - std::floor(x);
    case OV_Tiling_Mode::clamp:
      return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
    case OV_Tiling_Mode::mirror:
      return mirror_rule(x, rounding);
    default:
      return x;
  }
}

bool same(float a, float b) { return std::isnan(a) ? std::isnan(b) : bits_of(a) == bits_of(b); }

// Under each of the four rounding modes, every pattern x through one tile_parameter call of
// (x, x, x), with repeat, clamp and mirror on the three axes, turned by one axis from one rounding
// mode to the next so that each axis meets each mode:
// - every finite coordinate folds into [0, 1] (-0 included);
// - each result is its mode's rule bit for bit (NaN for NaN; an infinity gives NaN or a bound).
// tile_value folds with the same code; host_test checks that it gives what this gives.
TEST(Tiling, EveryPatternUnderEveryRoundingMode) {
#if !defined(__OPTIMIZE__)
  GTEST_SKIP() << "2^34 coordinates: optimised builds only";
#endif
  const std::vector<texture_test::Rounding> roundings = texture_test::working_roundings();
  constexpr OV_Tiling_Mode::Code folding[3] = {OV_Tiling_Mode::repeat, OV_Tiling_Mode::clamp,
                                               OV_Tiling_Mode::mirror};
  // By mode code: [0] stays empty, none is not among them.
  std::array<Finding, 4> out_of_range, off_rule;
  for (std::size_t k = 0; k < roundings.size(); ++k) {
    const texture_test::Rounding rounding = roundings[k];
    OV_Simple_Image_Texture texture;
    ASSERT_TRUE(texture);
    OV_Tiling_Mode::Code modes[3];
    for (std::size_t axis = 0; axis < 3; ++axis) {
      modes[axis] = folding[(axis + k) % 3];
      texture->tiling_modes[axis] = modes[axis];
    }
    const OV_Texture_Data& data = *texture.get();
    std::vector<std::array<Finding, 4>> range_found(worker_count()), rule_found(worker_count());
    for_every_pattern(rounding, [&](unsigned worker, std::uint32_t bits) {
      const float x = from_bits(bits);
      const OV_Parameter p = data.tile_parameter({x, x, x});
      const bool finite = std::isfinite(x);
      const auto check = [&](float tiled, OV_Tiling_Mode::Code mode) {
        if (finite && !(tiled >= 0.0f && tiled <= 1.0f)) range_found[worker][mode].note(bits);
        if (!same(tiled, tiling_rule(mode, x, rounding))) rule_found[worker][mode].note(bits);
      };
      check(p.u, modes[0]);
      check(p.v, modes[1]);
      check(p.w, modes[2]);
    });
    for (unsigned worker = 0; worker < worker_count(); ++worker) {
      for (const OV_Tiling_Mode::Code mode : folding) {
        out_of_range[mode].add(range_found[worker][mode], rounding);
        off_rule[mode].add(rule_found[worker][mode], rounding);
      }
    }
  }
  for (const OV_Tiling_Mode::Code mode : folding) {
    for (const auto& [findings, what] :
         {std::pair{&out_of_range, "leaves [0, 1]"}, std::pair{&off_rule, "breaks its rule"}}) {
      const Finding& f = (*findings)[mode];
      EXPECT_EQ(f.count, 0u) << "tiling mode " << mode << " " << what << ", first at bits 0x"
                             << std::hex << f.bits << " rounding " << name(f.rounding);
    }
  }
}

}  // namespace
