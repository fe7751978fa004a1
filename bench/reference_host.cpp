// The references' host operations, in a translation unit of their own and opaque to
// interprocedural analysis, as calls into a host library are.
#include "reference.h"

namespace bench {

__attribute__((noipa)) float tile_value(float x, std::uint32_t) { return x; }

__attribute__((noipa)) OV_Parameter tile_parameter(const OV_Parameter& parameter) {
  return parameter;
}

__attribute__((noipa)) float map_value(const OV_RGBA& colour, std::uint32_t channel) {
  switch (channel) {
    case 0:
      return colour.red;
    case 1:
      return colour.green;
    case 2:
      return colour.blue;
    default:
      return colour.alpha;
  }
}

}  // namespace bench
