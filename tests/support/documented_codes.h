// The codes that the module's callers write and read, as its interface documents them, written
// out here apart from the module's constants (toolkit/texture/texture_codes.h) and the host's
// (orvik5/image.h): a test that takes its codes from the code under test cannot see them change.
#pragma once

#include <cstdint>

namespace texture_test::documented {

// The OV_Texture_Type code that type() gives for each kind.
inline constexpr std::uint32_t simple_image_type = 1;
inline constexpr std::uint32_t complex_image_type = 2;

// The complex kind's coordinate_source codes: five, and not consecutive (no 3, 5, 6 or 7).
inline constexpr std::uint32_t parameter_u = 0;
inline constexpr std::uint32_t parameter_uv = 1;
inline constexpr std::uint32_t parameter_uvw = 2;
inline constexpr std::uint32_t point_xyz = 4;
inline constexpr std::uint32_t vector_xyz = 8;

// The one pixel format that the lookup decodes: four bytes a texel, blue, green, red, alpha.
inline constexpr std::uint32_t bgra8_pixel_format = 2;

}  // namespace texture_test::documented
