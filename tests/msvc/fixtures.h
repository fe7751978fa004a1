// What the cases share beyond the tests' vocabulary (vocabulary.h), textures and images
// (textures.h) and the reference lookup: a colour check that prints both colours, and the
// rounding mode that the SSE unit runs under. Nothing here needs the seam.
#pragma once

#include "orvik5/types.h"
#include "reference_lookup.h"
#include "textures.h"
#include "vocabulary.h"

namespace abi_test {

using texture_test::Colour_Bits;
using texture_test::Rounding;

// A colour compared bit for bit; a failure prints both, values and patterns.
bool check_colour(const OV_RGBA& actual, const Colour_Bits& expected, const char* file, int line);
#define CHECK_COLOUR(actual, expected) \
  ::abi_test::check_colour(actual, expected, __FILE__, __LINE__)

// The rounding mode of the SSE unit, which the module computes with, from its control register:
// texture_test::Rounding_Mode sets it with the C runtime's fesetround, which on 32-bit x86 sets
// the x87 unit's and the SSE unit's alike.
Rounding sse_rounding();

}  // namespace abi_test
