/*
 * Prints a host colour as Colour_Bits, values beside bit patterns.
 */
#include "support.h"

void PrintTo(const OV_RGBA& colour, std::ostream* out) { *out << texture_test::bits_of(colour); }
