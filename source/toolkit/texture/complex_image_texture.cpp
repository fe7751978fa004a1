#include "toolkit/texture/complex_image_texture.h"

#include "data_object.h"
#include "texel_lookup.h"

OV_Complex_Image_Texture::OV_Complex_Image_Texture() {
  // A new object, or null when there is no storage: either way what the host's OV_Texture
  // constructor left in the handle is released.
  attach_new(toolkit::texture::Data_Object_Access::make<OV_Complex_Image_Texture_Data>());
}

OV_Complex_Image_Texture_Data::~OV_Complex_Image_Texture_Data() = default;

OV_Complex_Image_Texture_Data* OV_Complex_Image_Texture_Data::clone() const {
  return toolkit::texture::Data_Object_Access::copy(*this);
}

OV_Texture_Type OV_Complex_Image_Texture_Data::type() const { return OV_Texture_Type(2); }

OV_RGBA OV_Complex_Image_Texture_Data::value(const OV_Parameter* parameter, const OV_Point* point,
                                             const OV_Vector* vector, const OV_Rendition*) const {
  using toolkit::texture::bits_of;
  // Axes the source does not feed stay +0.0, which passes the range test and selects row 0. The
  // coordinates travel as bit patterns, which is how the range test reads them: in general
  // registers they outlive the next host call without a trip through the stack.
  std::uint32_t s = 0, t = 0, r = 0;
  switch (coordinate_source) {
    case parameter_u:
      s = bits_of(tile_value(parameter->u, tiling_modes[0]));
      break;
    case parameter_uv:
      s = bits_of(tile_value(parameter->u, tiling_modes[0]));
      t = bits_of(tile_value(parameter->v, tiling_modes[1]));
      break;
    case parameter_uvw: {
      const toolkit::texture::Coordinates tiled =
          toolkit::texture::coordinates(tile_parameter(*parameter));
      s = bits_of(tiled.s);
      t = bits_of(tiled.t);
      r = bits_of(tiled.r);
      break;
    }
    case point_xyz:
      s = bits_of(tile_value(point->x, tiling_modes[0]));
      t = bits_of(tile_value(point->y, tiling_modes[1]));
      r = bits_of(tile_value(point->z, tiling_modes[2]));
      break;
    case vector_xyz:
      s = bits_of(tile_value(vector->x, tiling_modes[0]));
      t = bits_of(tile_value(vector->y, tiling_modes[1]));
      r = bits_of(tile_value(vector->z, tiling_modes[2]));
      break;
    default:
      break;
  }

  if (!toolkit::texture::in_unit_range(s, t, r)) return OV_RGBA{};
  OV_RGBA texel;
  toolkit::texture::store(
      toolkit::texture::texel_colour(base_image_ref, toolkit::texture::from_bits(s),
                                     toolkit::texture::from_bits(t)),
      texel);
  // Every mapping sees the same texel; braced initialisation evaluates the calls in order.
  return OV_RGBA{map_value(texel, channel_mappings[0]), map_value(texel, channel_mappings[1]),
                 map_value(texel, channel_mappings[2]), map_value(texel, channel_mappings[3])};
}

OV_Shared_Image OV_Complex_Image_Texture_Data::base_image() const { return base_image_ref; }
