/*
 * Compares colours by their bit patterns and reads the SSE rounding mode. A mismatch goes through
 * check, which fails the running case, and both colours are then printed beneath that report.
 */
#include "fixtures.h"

#include <stdio.h>
#include <xmmintrin.h>

#include "check.h"

namespace abi_test {
namespace {

void print_colour(const char* label, const Colour_Bits& c) {
  using texture_test::from_bits;
  printf("    %s red %.9g (0x%08x), green %.9g (0x%08x), blue %.9g (0x%08x), alpha %.9g (0x%08x)\n",
         label, from_bits(c.red), c.red, from_bits(c.green), c.green, from_bits(c.blue), c.blue,
         from_bits(c.alpha), c.alpha);
}

}  // namespace

bool check_colour(const OV_RGBA& actual, const Colour_Bits& expected, const char* file, int line) {
  const Colour_Bits bits = texture_test::bits_of(actual);
  if (!check(bits == expected, file, line, "the colour, bit for bit")) {
    print_colour("actual:  ", bits);
    print_colour("expected:", expected);
    return false;
  }
  return true;
}

Rounding sse_rounding() {
  // The shift brings bits 13 and 14 down to a value of 0 to 3: a register of 0x7f80 gives 3,
  // toward zero, and 0x1f80 gives 0, to nearest.
  switch (_mm_getcsr() >> 13 & 3) {  // MXCSR's RC field
    case 1:
      return Rounding::downward;
    case 2:
      return Rounding::upward;
    case 3:
      return Rounding::toward_zero;
    default:
      return Rounding::to_nearest;
  }
}

}  // namespace abi_test
