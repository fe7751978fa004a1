// The proof's check of a planted fault's counterexample (tools/proof/texel_proof.py full):
//   orvik5_texture_proof_check FAULT SIZE COORDINATE_BITS MODE INDEX FAULTY_INDEX
// Under MODE, an axis of SIZE texels and the coordinate with those bits: the module's texel_index
// must be INDEX, the rule's, and so must the column that `value` samples (a simple texture on a
// SIZE x 1 sparse image, where the 64-bit address space holds one); the faulty copy must give
// FAULTY_INDEX, the faulty model's, and so differ. Exit status 0 when all of that holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "faulty_lookup.h"
#include "huge_image.h"
#include "reference_lookup.h"
#include "texel_lookup.h"
#include "textures.h"
#include "vocabulary.h"

namespace {

using texture_test::Rounding;

bool parse_fault(const char* name, faulty::Fault& fault) {
  static const struct {
    const char* name;
    faulty::Fault fault;
  } faults[] = {{"double_product", faulty::Fault::double_product},
                {"no_sticky", faulty::Fault::no_sticky},
                {"truncate", faulty::Fault::truncate},
                {"bound_2_25", faulty::Fault::bound_2_25},
                {"no_limit", faulty::Fault::no_limit},
                {"raw_exponent", faulty::Fault::raw_exponent}};
  for (const auto& f : faults) {
    if (std::strcmp(name, f.name) == 0) {
      fault = f.fault;
      return true;
    }
  }
  return false;
}

bool parse_mode(const char* name, Rounding& mode) {
  for (Rounding m : texture_test::all_roundings) {
    if (std::strcmp(name, texture_test::name(m)) == 0) {
      mode = m;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  faulty::Fault fault{};
  Rounding mode{};
  if (argc != 7 || !parse_fault(argv[1], fault) || !parse_mode(argv[4], mode)) {
    std::fprintf(
        stderr,
        "usage: orvik5_texture_proof_check FAULT SIZE COORDINATE_BITS MODE INDEX FAULTY_INDEX\n");
    return 2;
  }
  const long long size_argument = std::strtoll(argv[2], nullptr, 0);
  if (size_argument < 1 || size_argument > 0x7FFFFFFF) {
    std::fprintf(stderr, "orvik5_texture_proof_check: a size from 1 to 2^31 - 1\n");
    return 2;
  }
  const auto size = static_cast<std::int32_t>(size_argument);
  const auto bits = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 0));
  const long long want = std::strtoll(argv[5], nullptr, 0),
                  faulty_want = std::strtoll(argv[6], nullptr, 0);
  const float s = texture_test::from_bits(bits);

  const texture_test::Rounding_Mode in_mode(mode);
  const long long module_index = toolkit::texture::texel_index(size, s);
  const long long faulty_index = faulty::texel_index(fault, size, s);

  // The column that value() samples: the texel at the rule's index holds a word of its own, its
  // neighbours others (huge_image.h).
  const char* sampled = "not sampled (no room for the image in this address space)";
  bool sampled_right = true;
  if (size <= huge::Sparse_Image::largest_side) {
    huge::Sparse_Image image;
    const std::uint32_t word = 0xC0A08060u;
    image.place(size, 1, want, 0, word);
    const OV_Texture texture = texture_test::make_texture({}, image.image());
    const OV_Parameter parameter{s, 0.0f, 0.0f};
    const OV_RGBA colour = texture->value(&parameter, nullptr, nullptr, nullptr);
    sampled_right = texture_test::bits_of(colour) == reference::decode_texel(word, mode);
    sampled = sampled_right ? "the texel at that index"
              : texture_test::bits_of(colour) == reference::decode_texel(word ^ 0x00FFFFFFu, mode)
                  ? "ANOTHER texel, near that index"
                  : "ANOTHER texel, far from that index";
  }
  const bool right =
      module_index == want && sampled_right && faulty_index == faulty_want && faulty_index != want;
  std::printf(
      "%s  fault %s: size %d, coordinate 0x%08x (%.9g), %s: the rule's index %lld; the module: "
      "texel_index %lld, value() samples %s; the faulty copy: %lld (its model %lld)\n",
      right ? "checked" : "WRONG  ", argv[1], size, bits, double(s), argv[4], want, module_index,
      sampled, faulty_index, faulty_want);
  return right ? 0 : 1;
}
