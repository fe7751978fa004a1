// The trivial host of reference (b), a shared library of its own so that the references call it
// as the module calls the host: across a library boundary, through the GOT.
#include <cstring>

#include "reference.h"

namespace bench {

float tile_value(const void*, float x, std::uint32_t) { return x; }

OV_Parameter tile_parameter(const void*, const OV_Parameter& parameter) { return parameter; }

// One load: the channel's four bytes of the colour's object representation.
float map_value(const void*, const OV_RGBA& colour, std::uint32_t channel) {
  float value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&colour) + 4 * (channel & 3),
              sizeof value);
  return value;
}

}  // namespace bench
