// The proof's tie test cases (tools/proof/texel_proof.py table writes proof_cases.cpp at build
// time): the model's own evaluation of each, per build form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace proof_cases {

// The model's forms, in the table's order: x86-64 (64-bit cvtss2si), 32-bit x86 with SSE2 (32-bit
// cvtss2si), the portable llrint form.
enum Form { x86_64, i686, portable, form_count };

struct Index_Case {
  std::int32_t size;
  std::uint32_t coordinate_bits;
  int mode;  // texture_test::all_roundings' order
  // Per form: large_image_index, small_image_index (-1 where the size is 2^24 or more: the code
  // never calls it there) and texel_index, as the model computes them.
  long long index[form_count][3];
  long long rule;  // the rule's index, min(size - 1, rint(single((size - 1) x s)))
  const char* kind;
};
extern const Index_Case index_cases[];
extern const std::size_t index_case_count;

struct Range_Case {
  std::uint32_t bits;
  bool outside;  // the model's range test
};
extern const Range_Case range_cases[];
extern const std::size_t range_case_count;

}  // namespace proof_cases
