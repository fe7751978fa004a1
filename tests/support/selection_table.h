// The table of texel selections, as the lookup's interface describes them: the texel a coordinate
// selects along an axis of `size` texels, in the default rounding mode. Halves go to the even
// index; the product is rounded to single precision before the index is. The tests of every
// build use it (tests/texel_lookup_test.cpp, tests/msvc/sampling.h); their oracle, the reference
// lookup, must agree with it.
#pragma once

#include <cstdint>

namespace texture_test {

struct Selection {
  int size;
  std::uint32_t coordinate_bits;
  int index;
};

// clang-format off
inline const Selection selections[] = {
    {2, 0x3F000000, 0},      // 0.5: 0.5 -> 0
    {4, 0x3F000000, 2},      // 0.5: 1.5 -> 2
    {6, 0x3F000000, 2},      // 0.5: 2.5 -> 2
    {5, 0x3F600000, 4},      // 0.875: 3.5 -> 4
    {3, 0x3E800000, 0},      // 0.25: 0.5 -> 0
    {3, 0x3F400000, 2},      // 0.75: 1.5 -> 2
    {6, 0x3DCCCCCD, 0},      // 0.1f: 0.50000000745 rounds to 0.5 first, so 0, not 1
    {6, 0x3F333333, 4},      // 0.7f: 3.49999994 rounds to 3.5 first, so 4, not 3
    {9, 0x3E99999A, 2},      // 0.3f: 2.4 -> 2
    {1, 0x00000000, 0},      // a single texel covers everything
    {1, 0x3F000000, 0},
    {1, 0x3F800000, 0},
    {7, 0x00000000, 0},      // the first texel at 0
    {7, 0x3F800000, 6},      // the last texel at 1
    {7, 0x80000000, 0},      // -0.0 selects like 0
    {7, 0x00000001, 0},      // the smallest subnormal
    {256, 0x3F800000, 255},
    {256, 0x3F7FFFFF, 255},
};
// clang-format on

}  // namespace texture_test
