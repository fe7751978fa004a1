// What the cases share: test images, colours compared bit for bit against the integer-arithmetic
// reference lookup (../reference_lookup.h), and the rounding mode set through the C runtime.
#pragma once

#include <cstdint>

#include "../colour_bits.h"
#include "../reference_lookup.h"
#include "orvik5/image.h"
#include "orvik5/types.h"

namespace abi_test {

// A texel that names its position: blue the column, green the row (both below 256), red and
// alpha from both, so that no two texels of a small image are alike.
std::uint32_t position_texel(int column, int row);

// A BGRA image of `width` × `height` texels: `texel(column, row)` as a little-endian word, alpha
// in the top byte; or every texel `word`.
OV_Shared_Image make_image(int width, int height, std::uint32_t (*texel)(int column, int row));
OV_Shared_Image make_uniform_image(int width, int height, std::uint32_t word);

// The colour the reference gives for a texel word under `mode`.
texture_test::Colour_Bits decoded(std::uint32_t word, reference::Rounding mode);

// A colour compared bit for bit; a failure prints both, values and patterns.
bool check_colour(const OV_RGBA& actual, const texture_test::Colour_Bits& expected,
                  const char* file, int line);
#define CHECK_COLOUR(actual, expected) \
  ::abi_test::check_colour(actual, expected, __FILE__, __LINE__)

// Sets the rounding mode for one scope with the C runtime's own call, _controlfp_s, which on
// 32-bit x86 sets it for the x87 unit and for SSE alike; restores the previous one on leaving.
class Rounding_Scope {
 public:
  explicit Rounding_Scope(reference::Rounding mode);
  ~Rounding_Scope();
  Rounding_Scope(const Rounding_Scope&) = delete;
  Rounding_Scope& operator=(const Rounding_Scope&) = delete;

 private:
  unsigned saved_;
};

// The rounding mode of the SSE unit, which the module computes with, from its control register.
reference::Rounding sse_rounding();

}  // namespace abi_test
