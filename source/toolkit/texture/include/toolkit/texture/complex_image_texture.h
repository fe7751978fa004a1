// The complex image texture: coordinates from the parameter, the point or the vector, each axis
// tiled by the host under its own mode, and each output channel formed by the host's channel
// mapping of the nearest texel.
//
//   OV_Complex_Image_Texture texture;
//   OV_Complex_Image_Texture_Data* data = texture.data();
//   data->base_image_ref = image;
//   data->coordinate_source = OV_Complex_Image_Texture_Data::point_xyz;  // a solid texture
//   data->channel_mappings = {OV_Channel_Mapping::blue, OV_Channel_Mapping::green,
//                             OV_Channel_Mapping::red, OV_Channel_Mapping::one};
//   OV_RGBA c = data->value(nullptr, &point, nullptr, nullptr);
//
// The texel lookup is the simple kind's (simple_image_texture.h says how a texel is chosen and
// decoded). A coordinate outside [0, 1] gives transparent black, which is not mapped; otherwise
// the four outputs are what map_value makes of the texel under the four channel mappings,
// unclamped. The default mappings are all 0, which the host maps to 0: set them before use.
//
// Threads: as the simple kind. `value` takes no lock, allocates nothing and calls the host's
// tiling and mapping operations with no lock held.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

#include "orvik5/texture.h"
#include "toolkit/texture/export.h"
#include "toolkit/texture/texture_codes.h"

class OV_Complex_Image_Texture_Data;

namespace toolkit::texture {
struct Data_Object_Access;
}

// Handle to a new complex image texture. Adds no field to OV_Texture.
class OV_Complex_Image_Texture : public OV_Texture {
 public:
  // The handle holds a new data object with reference_count 1 and the defaults below, or is empty
  // when the host allocator gave no storage. An exception from the host passes on after what was
  // built is undone.
  ORVIK5_TEXTURE_API OV_Complex_Image_Texture();

  // The data object, or null for an empty handle. Asserts (where asserts are live) that the
  // object is of this kind: assigning through the OV_Texture base can give the handle another
  // kind's object, and the cast would then be wrong.
  OV_Complex_Image_Texture_Data* data() const;
};

class ORVIK5_TEXTURE_CLASS OV_Complex_Image_Texture_Data : public OV_Texture_Data {
 public:
  // Where `value` takes its coordinates from (texture_codes.h says what each source feeds), also
  // named here: OV_Complex_Image_Texture_Data::point_xyz.
  using Coordinate_Source = toolkit::texture::Coordinate_Source;
  static constexpr Coordinate_Source parameter_u = toolkit::texture::parameter_u;
  static constexpr Coordinate_Source parameter_uv = toolkit::texture::parameter_uv;
  static constexpr Coordinate_Source parameter_uvw = toolkit::texture::parameter_uvw;
  static constexpr Coordinate_Source point_xyz = toolkit::texture::point_xyz;
  static constexpr Coordinate_Source vector_xyz = toolkit::texture::vector_xyz;

  ORVIK5_TEXTURE_LOCAL ~OV_Complex_Image_Texture_Data() override;

  // An unowned copy (count 0, a new object number) that shares the base image and holds this
  // object's coordinate source, reserved word and mappings; null when the host allocator has no
  // storage.
  ORVIK5_TEXTURE_LOCAL OV_Complex_Image_Texture_Data* clone() const override;
  // Code 2 (complex_image_type).
  ORVIK5_TEXTURE_API OV_Texture_Type type() const override;
  // Reads only the argument that coordinate_source names (which must not be null); the others
  // may be null. Any other coordinate_source code feeds no axis: s = t = r = +0.0, no tiling call.
  // An exception from a tiling or mapping call passes on.
  ORVIK5_TEXTURE_API OV_RGBA value(const OV_Parameter* parameter, const OV_Point* point,
                                   const OV_Vector* vector,
                                   const OV_Rendition* rendition) const override;
  // A share of base_image_ref: a handle of the caller's own, empty when there is no image.
  ORVIK5_TEXTURE_API OV_Shared_Image base_image() const override;

  OV_Shared_Image base_image_ref;                      // empty after construction
  std::uint32_t coordinate_source;                     // parameter_u after construction
  std::uint32_t reserved_word;                         // not read by the module; clone copies it
  std::array<OV_Channel_Mapping, 4> channel_mappings;  // red, green, blue, alpha; all 0 at first

 private:
  friend struct toolkit::texture::Data_Object_Access;
  // Sets the kind's fields to their defaults, in order, and writes nothing else: the host parts
  // keep what OV_Texture_Data's constructor put there.
  OV_Complex_Image_Texture_Data()
      : base_image_ref(), coordinate_source(parameter_u), reserved_word(0), channel_mappings{} {}
  OV_Complex_Image_Texture_Data(const OV_Complex_Image_Texture_Data&) = default;
};

inline OV_Complex_Image_Texture_Data* OV_Complex_Image_Texture::data() const {
  assert((!get() || get()->type().code() == toolkit::texture::complex_image_type) &&
         "the handle holds another kind's object");
  return static_cast<OV_Complex_Image_Texture_Data*>(get());
}
