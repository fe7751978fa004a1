// The reference lookup against the hardware, where the hardware can be trusted to round once:
// products that are exact in double (or in x87 extended precision) converted to single under
// each mode. This checks the oracle, not the module; the description's own examples check it in
// texel_lookup_test.cpp.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

#include "reference_lookup.h"
#include "support.h"
#include "test_names.h"

namespace {

using texture_test::bits_of;
using texture_test::from_bits;

#if defined(ORVIK5_TEXTURE_UNDER_MEMCHECK)
constexpr int random_cases = 1 << 16;  // valgrind is some fifty times slower
#else
constexpr int random_cases = 1 << 20;
#endif

using texture_test::Rounding;

using ReferenceAgainstHardware = texture_test::Under_Rounding<>;

// A coordinate in the unit range, a quarter of them with small exponents and subnormals.
std::uint32_t unit_coordinate(std::mt19937_64& random) {
  switch (random() % 4) {
    case 0:
      return std::uint32_t(random() % 0x00800000u);  // zero and subnormals
    case 1:
      return std::uint32_t(random() % 0x3F800001u);
    default:
      return 0x3E000000u + std::uint32_t(random() % 0x01800001u);  // 0.125 to 1
  }
}

// Sizes below 2^29, where (size - 1) × coordinate is exact in double, and every byte's channel,
// exact in double too: one conversion to single is the one rounding, and nearbyint the second.
TEST_P(ReferenceAgainstHardware, ProductsExactInDouble) {
  const Rounding mode = GetParam();
  std::mt19937_64 random(20240611u + unsigned(mode));
  int mismatches = 0;
  for (int i = 0; i < random_cases && mismatches < 10; ++i) {
    const int bits_of_size = 1 + int(random() % 29);
    const std::int64_t size = 1 + std::int64_t(random() % (std::uint64_t(1) << bits_of_size));
    const std::uint32_t c = unit_coordinate(random);
    // Volatile, so that nothing is folded or reordered around the mode.
    volatile double exact = double(size - 1) * double(from_bits(c));
    volatile float product = float(exact);
    volatile float integer = std::nearbyint(product);
    const std::uint32_t want_product = bits_of(product);
    const std::uint32_t got_product = reference::product_bits(size, c, mode);
    const std::uint64_t got_integer = reference::round_to_integer(got_product, mode);
    if (got_product != want_product || double(got_integer) != double(integer)) {
      ++mismatches;
      ADD_FAILURE() << name(mode) << ": size " << size << ", coordinate 0x" << std::hex << c
                    << ": product 0x" << got_product << ", hardware 0x" << want_product << std::dec
                    << "; integer " << got_integer << ", hardware " << integer;
    }
  }
  for (int byte = 0; byte < 256; ++byte) {
    volatile double exact = double(byte) * double(from_bits(0x3B808081u));
    volatile float channel = float(exact);
    EXPECT_EQ(reference::channel_bits(std::uint8_t(byte), mode), bits_of(channel))
        << name(mode) << ", byte " << byte;
  }
}

// Every size up to 2^31 - 1, where (size - 1) × coordinate needs up to 55 bits: exact in the x87
// extended format, whose conversion to single rounds once under the mode. Skipped where long
// double is narrower at run time (valgrind computes x87 arithmetic in double).
TEST_P(ReferenceAgainstHardware, ProductsExactInExtendedPrecision) {
  const Rounding mode = GetParam();
  volatile long double a = 2147483647.0L, b = 1.0L + 0x1p-23L;
  volatile long double ab = a * b;
  if (LDBL_MANT_DIG < 55 || ab - a != a * 0x1p-23L) {
    GTEST_SKIP() << "long double does not hold a 55-bit product exactly here";
  }
  std::mt19937_64 random(20240612u + unsigned(mode));
  int mismatches = 0;
  for (int i = 0; i < random_cases && mismatches < 10; ++i) {
    const std::int64_t size = 1 + std::int64_t(random() % 0x7FFFFFFFu);
    const std::uint32_t c = unit_coordinate(random);
    volatile long double exact = (long double)(size - 1) * (long double)from_bits(c);
    volatile float product = float(exact);
    const std::uint32_t want = bits_of(product);
    const std::uint32_t got = reference::product_bits(size, c, mode);
    if (got != want) {
      ++mismatches;
      ADD_FAILURE() << name(mode) << ": size " << size << ", coordinate 0x" << std::hex << c
                    << ": product 0x" << got << ", hardware 0x" << want;
    }
  }
}

// Rounding to an integer, over singles from 0 to 2^32: nearbyint against the reference.
TEST_P(ReferenceAgainstHardware, IntegersOfSingles) {
  const Rounding mode = GetParam();
  std::mt19937_64 random(20240613u + unsigned(mode));
  for (int i = 0; i < random_cases / 4; ++i) {
    const std::uint32_t bits = std::uint32_t(random() % 0x4F800001u);  // up to 2^32
    volatile float x = from_bits(bits);
    volatile float integer = std::nearbyint(x);
    ASSERT_EQ(double(reference::round_to_integer(bits, mode)), double(integer))
        << name(mode) << ", 0x" << std::hex << bits;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ReferenceAgainstHardware,
                         testing::ValuesIn(texture_test::all_roundings),
                         [](const testing::TestParamInfo<Rounding>& info) {
                           return texture_test::parameter_name(name(info.param));
                         });

// The range test over every exponent and sign, with fractions at the edges, against IEEE
// comparison in hardware (the module's own test over all 2^32 patterns is in exhaustive_test.cpp).
TEST(ReferenceRangeTest, AgreesWithIeeeComparison) {
  for (std::uint32_t high = 0; high < 0x200; ++high) {
    for (const std::uint32_t fraction : {0x000000u, 0x000001u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu}) {
      const std::uint32_t bits = high << 23 | fraction;
      const float x = from_bits(bits);
      EXPECT_EQ(reference::in_unit_range(bits), x >= 0.0f && x <= 1.0f) << std::hex << bits;
    }
  }
}

}  // namespace
