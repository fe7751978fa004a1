/*
 * Converts rounding modes to names and floating-point environment codes, and switches the calling
 * thread's mode for a scope. Rounding_Mode objects must end in reverse order of creation, as each
 * restores the mode it found. The probe for working modes relies on such a scope.
 */
#include "vocabulary.h"

#include <cfenv>

namespace texture_test {

const char* name(Rounding mode) {
  switch (mode) {
    case Rounding::to_nearest:
      return "to_nearest";
    case Rounding::upward:
      return "upward";
    case Rounding::downward:
      return "downward";
    case Rounding::toward_zero:
      return "toward_zero";
  }
  return "unknown";
}

int fenv_code(Rounding mode) {
  switch (mode) {
    case Rounding::upward:
      return FE_UPWARD;
    case Rounding::downward:
      return FE_DOWNWARD;
    case Rounding::toward_zero:
      return FE_TOWARDZERO;
    case Rounding::to_nearest:
      break;
  }
  return FE_TONEAREST;
}

Rounding current_rounding() {
  switch (std::fegetround()) {
    case FE_UPWARD:
      return Rounding::upward;
    case FE_DOWNWARD:
      return Rounding::downward;
    case FE_TOWARDZERO:
      return Rounding::toward_zero;
    // Also taken when fegetround fails and returns a negative value.
    default:
      return Rounding::to_nearest;
  }
}

Rounding_Mode::Rounding_Mode(Rounding mode) : saved_(std::fegetround()) {
  std::fesetround(fenv_code(mode));
}

Rounding_Mode::~Rounding_Mode() { std::fesetround(saved_); }

bool rounding_modes_work() {
  // Volatile, so that the sum is formed at run time and stored before the mode is restored.
  volatile float one = 1.0f, tiny = 0x1p-30f, sum = 0.0f;
  {
    const Rounding_Mode upward(Rounding::upward);
    // 1 + 2^-30 lies between 1 and the next single, 1 + 2^-23: upward gives the latter, to nearest
    // gives 1.
    sum = one + tiny;
  }
  return sum > 1.0f;
}

}  // namespace texture_test
