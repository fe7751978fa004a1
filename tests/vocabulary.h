// Bit patterns of floats and colours, compared bit for bit and printed readably. Needs neither
// the test seam nor GoogleTest, so that every test program can use the one definition.
#pragma once

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <ostream>

#include "orvik5/types.h"

namespace texture_test {

inline std::uint32_t bits_of(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

inline float from_bits(std::uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// A colour compared bit for bit (+0.0 is not -0.0), printed as values and bit patterns.
struct Colour_Bits {
  std::uint32_t red, green, blue, alpha;

  friend bool operator==(const Colour_Bits& a, const Colour_Bits& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
  }
  friend std::ostream& operator<<(std::ostream& out, const Colour_Bits& c) {
    const auto one = [&out](const char* name, std::uint32_t bits) {
      out << name << '=' << from_bits(bits) << " (0x" << std::hex << std::setw(8)
          << std::setfill('0') << bits << std::dec << ")";
    };
    out << '{';
    one("red", c.red);
    out << ", ";
    one("green", c.green);
    out << ", ";
    one("blue", c.blue);
    out << ", ";
    one("alpha", c.alpha);
    return out << '}';
  }
};

inline Colour_Bits bits_of(const OV_RGBA& c) {
  return {bits_of(c.red), bits_of(c.green), bits_of(c.blue), bits_of(c.alpha)};
}

inline const Colour_Bits transparent_black{0, 0, 0, 0};

}  // namespace texture_test
