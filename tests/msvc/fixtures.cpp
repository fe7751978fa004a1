#include "fixtures.h"

#include <float.h>
#include <stdio.h>
#include <xmmintrin.h>

#include "check.h"

namespace abi_test {
namespace {

unsigned control_word_of(reference::Rounding mode) {
  switch (mode) {
    case reference::Rounding::to_nearest:
      return _RC_NEAR;
    case reference::Rounding::upward:
      return _RC_UP;
    case reference::Rounding::downward:
      return _RC_DOWN;
    case reference::Rounding::toward_zero:
      return _RC_CHOP;
  }
  return _RC_NEAR;
}

void print_colour(const char* label, const texture_test::Colour_Bits& c) {
  using texture_test::from_bits;
  printf("    %s red %.9g (0x%08x), green %.9g (0x%08x), blue %.9g (0x%08x), alpha %.9g (0x%08x)\n",
         label, from_bits(c.red), c.red, from_bits(c.green), c.green, from_bits(c.blue), c.blue,
         from_bits(c.alpha), c.alpha);
}

}  // namespace

std::uint32_t position_texel(int column, int row) {
  const auto blue = std::uint32_t(column) & 0xFF, green = std::uint32_t(row) & 0xFF;
  const std::uint32_t red = (7 * blue + 13 * green + 1) & 0xFF, alpha = 0x80 | (blue + green);
  return alpha << 24 | red << 16 | green << 8 | blue;
}

OV_Shared_Image make_image(int width, int height, std::uint32_t (*texel)(int column, int row)) {
  static unsigned char pixels[4 * 64 * 64];
  if (width * height > 64 * 64) return OV_Shared_Image();
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const std::uint32_t word = texel(column, row);
      unsigned char* const p = pixels + 4 * (row * width + column);
      for (int byte = 0; byte < 4; ++byte) p[byte] = static_cast<unsigned char>(word >> 8 * byte);
    }
  }
  return OV_Shared_Image_Data::create(width, height, orvik5::pixel_format::bgra8, pixels);
}

OV_Shared_Image make_uniform_image(int width, int height, std::uint32_t word) {
  static std::uint32_t uniform;
  uniform = word;
  return make_image(width, height, [](int, int) { return uniform; });
}

texture_test::Colour_Bits decoded(std::uint32_t word, reference::Rounding mode) {
  const reference::Colour c = reference::decoded(word, mode);
  return {c.red, c.green, c.blue, c.alpha};
}

bool check_colour(const OV_RGBA& actual, const texture_test::Colour_Bits& expected,
                  const char* file, int line) {
  const texture_test::Colour_Bits bits = texture_test::bits_of(actual);
  if (!check(bits == expected, file, line, "the colour, bit for bit")) {
    print_colour("actual:  ", bits);
    print_colour("expected:", expected);
    return false;
  }
  return true;
}

Rounding_Scope::Rounding_Scope(reference::Rounding mode) : saved_(0) {
  _controlfp_s(&saved_, 0, 0);
  unsigned now = 0;
  _controlfp_s(&now, control_word_of(mode), _MCW_RC);
}

Rounding_Scope::~Rounding_Scope() {
  unsigned now = 0;
  _controlfp_s(&now, saved_ & _MCW_RC, _MCW_RC);
}

reference::Rounding sse_rounding() {
  switch (_mm_getcsr() >> 13 & 3) {
    case 1:
      return reference::Rounding::downward;
    case 2:
      return reference::Rounding::upward;
    case 3:
      return reference::Rounding::toward_zero;
    default:
      return reference::Rounding::to_nearest;
  }
}

}  // namespace abi_test
