#include "toolkit/texture/complex_image_texture.h"

#include "data_object.h"
#include "texel_lookup.h"

OV_Complex_Image_Texture::OV_Complex_Image_Texture() {
  toolkit::texture::attach_new<OV_Complex_Image_Texture_Data>(*this);
}

OV_Complex_Image_Texture_Data::~OV_Complex_Image_Texture_Data() = default;

OV_Complex_Image_Texture_Data* OV_Complex_Image_Texture_Data::clone() const {
  return toolkit::texture::Data_Object_Access::copy(*this);
}

OV_Texture_Type OV_Complex_Image_Texture_Data::type() const { return OV_Texture_Type(2); }

OV_RGBA OV_Complex_Image_Texture_Data::value(const OV_Parameter* parameter, const OV_Point* point,
                                             const OV_Vector* vector, const OV_Rendition*) const {
  // Axes the source does not feed stay +0.0, which passes the range test and selects row 0.
  float s = 0.0f, t = 0.0f, r = 0.0f;
  switch (coordinate_source) {
    case parameter_u:
      s = tile_value(parameter->u, tiling_modes[0]);
      break;
    case parameter_uv:
      s = tile_value(parameter->u, tiling_modes[0]);
      t = tile_value(parameter->v, tiling_modes[1]);
      break;
    case parameter_uvw: {
      const OV_Parameter tiled = tile_parameter(*parameter);
      s = tiled.u;
      t = tiled.v;
      r = tiled.w;
      break;
    }
    case point_xyz:
      s = tile_value(point->x, tiling_modes[0]);
      t = tile_value(point->y, tiling_modes[1]);
      r = tile_value(point->z, tiling_modes[2]);
      break;
    case vector_xyz:
      s = tile_value(vector->x, tiling_modes[0]);
      t = tile_value(vector->y, tiling_modes[1]);
      r = tile_value(vector->z, tiling_modes[2]);
      break;
    default:
      break;
  }

  OV_RGBA texel;
  if (!toolkit::texture::look_up_texel(base_image_ref, s, t, r, texel)) return OV_RGBA{};
  // Every mapping sees the same texel; braced initialisation evaluates the calls in order.
  return OV_RGBA{map_value(texel, channel_mappings[0]), map_value(texel, channel_mappings[1]),
                 map_value(texel, channel_mappings[2]), map_value(texel, channel_mappings[3])};
}

OV_Shared_Image OV_Complex_Image_Texture_Data::base_image() const { return base_image_ref; }
