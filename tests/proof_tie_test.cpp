// The tie between the proof's model (tools/proof/texel_proof.py) and the module: for each case of
// the table that the model's own evaluation wrote at build time (random, near-midpoint and edge
// inputs, and the solver's witnesses for each branch of the code, all four rounding modes), the
// module's functions, compiled as the module is, give the model's index for this build's form.
// The proof holds for the model; this says the model is what the compiler made of the code.
#include <gtest/gtest.h>

#include <cstdint>

#include "proof_cases.h"
#include "test_names.h"
#include "texel_lookup.h"
#include "vocabulary.h"

namespace {

using proof_cases::Form;
using texture_test::Rounding;

// The model's form of this build, chosen as numbers.h chooses round_to_integer's.
constexpr Form this_form = ORVIK5_TEXTURE_SSE2 && ORVIK5_TEXTURE_X86_64 ? proof_cases::x86_64
                           : ORVIK5_TEXTURE_SSE2                        ? proof_cases::i686
                                                                        : proof_cases::portable;

TEST(ProofTie, RangeTestIsTheModels) {
  ASSERT_GT(proof_cases::range_case_count, 0u);
  for (std::size_t i = 0; i < proof_cases::range_case_count; ++i) {
    const proof_cases::Range_Case& c = proof_cases::range_cases[i];
    EXPECT_EQ(toolkit::texture::outside_unit_range(c.bits), c.outside)
        << "bits 0x" << std::hex << c.bits;
  }
}

class ProofTieMode : public testing::TestWithParam<Rounding> {};

TEST_P(ProofTieMode, IndexIsTheModels) {
  const Rounding mode = GetParam();
  if (mode != Rounding::to_nearest && !texture_test::rounding_modes_work()) {
    GTEST_SKIP() << "the rounding mode is ignored here";
  }
  const texture_test::Rounding_Mode in_mode(mode);
  std::size_t cases = 0;
  for (std::size_t i = 0; i < proof_cases::index_case_count; ++i) {
    const proof_cases::Index_Case& c = proof_cases::index_cases[i];
    if (texture_test::all_roundings[c.mode] != mode) continue;
    ++cases;
    const float s = texture_test::from_bits(c.coordinate_bits);
    const long long* model = c.index[this_form];
    const auto where = [&] {
      testing::Message m;
      m << c.kind << ": size " << c.size << ", coordinate 0x" << std::hex << c.coordinate_bits
        << std::dec << ", " << name(mode);
      return m;
    };
    EXPECT_EQ(toolkit::texture::large_image_index(c.size, s), model[0]) << where();
    const std::uint32_t last = std::uint32_t(c.size) - 1;
    if (last < 1u << 24) {
      EXPECT_EQ(toolkit::texture::small_image_index(last, s), model[1]) << where();
    }
    EXPECT_EQ(toolkit::texture::texel_index(c.size, s), model[2]) << where();
    // What the proof says of the model, on this case.
    EXPECT_EQ(model[2], c.rule) << where() << ": the model against the rule";
  }
  EXPECT_GT(cases, 1000u);
}

INSTANTIATE_TEST_SUITE_P(AllModes, ProofTieMode, testing::ValuesIn(texture_test::all_roundings),
                         [](const testing::TestParamInfo<Rounding>& info) {
                           return texture_test::parameter_name(texture_test::name(info.param));
                         });

}  // namespace
