// Every bit pattern: 2^32 samples through the range test (CTest label exhaustive_range; the host's
// tiling sweep is host/tests/tiling_sweep_test.cpp, exhaustive_tiling). For optimised builds; it
// runs in one CI leg, and every other test preset but that leg's leaves it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "every_pattern.h"
#include "support.h"

namespace {

using texture_test::bits_of;
using texture_test::Finding;
using texture_test::for_every_pattern;
using texture_test::from_bits;
using texture_test::worker_count;

// Every bit pattern of s against the IEEE comparison 0 <= s <= 1.
TEST(RangeTest, AllBitPatterns) {
#if !defined(__OPTIMIZE__)
  GTEST_SKIP() << "2^32 samples: optimised builds only";
#endif
  const texture_test::Sampler sample(texture_test::opaque_white());
  std::vector<Finding> found(worker_count());
  for_every_pattern(texture_test::Rounding::to_nearest, [&](unsigned worker, std::uint32_t bits) {
    const float s = from_bits(bits);
    const bool accepted = sample(s, 0.0f).alpha != 0.0f;
    if (accepted != (s >= 0.0f && s <= 1.0f)) found[worker].note(bits);
  });
  Finding total;
  for (const Finding& f : found) total.add(f, texture_test::Rounding::to_nearest);
  EXPECT_EQ(total.count, 0u) << "first at bits 0x" << std::hex << total.bits;
}

}  // namespace
