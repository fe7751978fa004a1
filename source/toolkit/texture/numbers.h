// Single-precision numbers as the lookup handles them: as bit patterns, and rounded to an
// integer under the current rounding mode.
//
// Every rounding here and in the lookup follows the current rounding mode; the module is built
// with -frounding-math (MSVC: /fp:strict) so that the compiler neither folds nor reorders these
// operations under the assumption of round-to-nearest.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler.h"

// Each single-precision operation must round once, to single precision. The x87 evaluates in
// extended precision and rounds again when it stores (width 6 at the single nearest 0.1 would
// give column 1, not 0); on 32-bit x86 the build asks for SSE2 (-msse2 -mfpmath=sse, /arch:SSE2).
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "single-precision evaluation needed (FLT_EVAL_METHOD 0): on 32-bit x86, -msse2 -mfpmath=sse"
#endif

#if ORVIK5_TEXTURE_SSE2
#include <emmintrin.h>
#endif

namespace toolkit::texture {

// The bit pattern of a single-precision number, and the number of a bit pattern.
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

// x rounded to an integer under the current rounding mode, for 0 <= x < 2^31, as wide as a
// pointer: one cvtss2si on x86, into a 64-bit register on x86-64 (under -frounding-math clang
// calls the library for llrint, which GCC inlines).
inline std::ptrdiff_t round_to_integer(float x) {
#if ORVIK5_TEXTURE_SSE2 && ORVIK5_TEXTURE_X86_64
  return _mm_cvtss_si64(_mm_set_ss(x));
#elif ORVIK5_TEXTURE_SSE2
  return _mm_cvtss_si32(_mm_set_ss(x));
#else
  return static_cast<std::ptrdiff_t>(std::llrint(x));
#endif
}

}  // namespace toolkit::texture
