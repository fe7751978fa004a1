// The vocabulary that every test program shares, the reference lookup among them: bit patterns of
// floats and colours, compared bit for bit and printed readably, and the four rounding modes.
// Needs nothing of the module, the host or GoogleTest, so that the oracle stays apart from what
// it judges.
#pragma once

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <ostream>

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

// A colour as four bit patterns, red to alpha, compared bit for bit (+0.0 is not -0.0) and
// printed as values and bit patterns.
struct Colour_Bits {
  std::uint32_t red, green, blue, alpha;

  friend bool operator==(const Colour_Bits& a, const Colour_Bits& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
  }
  friend bool operator!=(const Colour_Bits& a, const Colour_Bits& b) { return !(a == b); }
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

inline const Colour_Bits transparent_black{0, 0, 0, 0};

// The four IEEE rounding modes, and the one list of them that the tests go through.
enum class Rounding { to_nearest, upward, downward, toward_zero };

inline constexpr Rounding all_roundings[] = {Rounding::to_nearest, Rounding::upward,
                                             Rounding::downward, Rounding::toward_zero};

const char* name(Rounding mode);
inline void PrintTo(Rounding mode, std::ostream* out) { *out << name(mode); }  // for GoogleTest

// The FE_ code of a mode, and the mode that the floating-point environment has now.
int fenv_code(Rounding mode);
Rounding current_rounding();

// Sets the floating-point rounding mode for one scope.
class Rounding_Mode {
 public:
  explicit Rounding_Mode(Rounding mode);
  ~Rounding_Mode();
  Rounding_Mode(const Rounding_Mode&) = delete;
  Rounding_Mode& operator=(const Rounding_Mode&) = delete;

 private:
  int saved_;
};

// False where the floating-point environment ignores the rounding mode: valgrind, for one, runs
// SSE arithmetic in round-to-nearest only. Tests of the other modes skip themselves there.
bool rounding_modes_work();

// Signalling NaNs of both signs, one with a payload; setting the quiet bit makes each quiet.
inline constexpr std::uint32_t signalling_nans[] = {0x7F800001u, 0xFF800001u, 0x7FA01234u};
inline constexpr std::uint32_t quiet_bit = 0x00400000u;

}  // namespace texture_test
