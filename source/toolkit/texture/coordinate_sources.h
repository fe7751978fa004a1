// Where the texture kinds take their coordinates from: the host's tiling of the parameter, the
// point or the vector, called on the texture's data object. The lookup (texel_lookup.h) takes the
// coordinates from here; of the steps before the complex kind's channel mappings, only this calls
// out, into the host's tile_value and tile_parameter, whose exceptions pass on.
#pragma once

#include <cstdint>
#include <cstring>

#include "compiler.h"
#include "numbers.h"
#include "orvik5/texture.h"
#include "orvik5/types.h"
#include "toolkit/texture/texture_codes.h"

namespace toolkit::texture {

// s, t and r from a tiled parameter. Read through memcpy, u and v come straight from the register
// that returns them, where GCC would otherwise store the returned OV_Parameter and reload it.
struct Coordinates {
  float s, t, r;
};
inline Coordinates coordinates(const OV_Parameter& tiled) {
  float u, v;
  std::memcpy(&u, &tiled.u, sizeof u);
  std::memcpy(&v, &tiled.v, sizeof v);
  return Coordinates{u, v, tiled.w};
}

// s, t and r as bit patterns, as the complex kind forms them for `source` (a
// Coordinate_Source code, all 32 bits of it): the host's tile_value or tile_parameter called on
// `data` with its tiling_modes, in the order the kind calls them. Reads only the argument the
// source names, which must not be null; an axis the source does not feed, and every axis for
// another code, is +0.0. The simple kind's coordinates are those of parameter_uvw. Exceptions from
// the host pass on.
struct Coordinate_Bits {
  std::uint32_t s, t, r;
};
ORVIK5_TEXTURE_ALWAYS_INLINE Coordinate_Bits source_coordinates(const OV_Texture_Data& data,
                                                                std::uint32_t source,
                                                                const OV_Parameter* parameter,
                                                                const OV_Point* point,
                                                                const OV_Vector* vector) {
  // The coordinates travel as bit patterns, which is how the range test reads them: in general
  // registers they outlive the next host call without a trip through the stack.
  Coordinate_Bits c{0, 0, 0};
  switch (source) {
    case parameter_u:
      c.s = bits_of(data.tile_value(parameter->u, data.tiling_modes[0]));
      break;
    case parameter_uv:
      c.s = bits_of(data.tile_value(parameter->u, data.tiling_modes[0]));
      c.t = bits_of(data.tile_value(parameter->v, data.tiling_modes[1]));
      break;
    case parameter_uvw: {
      const Coordinates tiled = coordinates(data.tile_parameter(*parameter));
      c.s = bits_of(tiled.s);
      c.t = bits_of(tiled.t);
      c.r = bits_of(tiled.r);
      break;
    }
    case point_xyz:
      c.s = bits_of(data.tile_value(point->x, data.tiling_modes[0]));
      c.t = bits_of(data.tile_value(point->y, data.tiling_modes[1]));
      c.r = bits_of(data.tile_value(point->z, data.tiling_modes[2]));
      break;
    case vector_xyz:
      c.s = bits_of(data.tile_value(vector->x, data.tiling_modes[0]));
      c.t = bits_of(data.tile_value(vector->y, data.tiling_modes[1]));
      c.r = bits_of(data.tile_value(vector->z, data.tiling_modes[2]));
      break;
    default:
      break;
  }
  return c;
}

}  // namespace toolkit::texture
