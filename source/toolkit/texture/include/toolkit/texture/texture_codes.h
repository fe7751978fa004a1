// The codes that the two texture kinds share with their callers and with each other: the
// OV_Texture_Type code of each kind, and where the complex kind takes its coordinates from. Needs
// none of the host's types, so that either kind, and the lookup under both, can include it.
#pragma once

#include <cstdint>

#include "toolkit/texture/export.h"  // the language standard

namespace toolkit::texture {

// The OV_Texture_Type code that `type()` gives for each kind; the host's generic texture data
// gives 0.
enum Texture_Type_Code : std::uint32_t {
  simple_image_type = 1,
  complex_image_type = 2,
};

// Where the complex kind's `value` takes its coordinates from: the codes of its
// coordinate_source. s, t and r are the first, second and third axis; an axis the source does
// not feed is +0.0, and so is every axis under any other code.
enum Coordinate_Source : std::uint32_t {
  parameter_u = 0,    // s = tile_value(u, first mode)
  parameter_uv = 1,   // s, t = tile_value of u and v, first and second modes
  parameter_uvw = 2,  // s, t, r = the components of tile_parameter(parameter)
  point_xyz = 4,      // s, t, r = tile_value of the point's x, y, z, each under its axis mode
  vector_xyz = 8,     // as point_xyz, from the vector
};

}  // namespace toolkit::texture
