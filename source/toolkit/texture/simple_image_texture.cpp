#include "toolkit/texture/simple_image_texture.h"

#include "data_object.h"
#include "texel_lookup.h"

using Data = OV_Simple_Image_Texture_Data;

OV_Simple_Image_Texture::OV_Simple_Image_Texture() { toolkit::texture::attach_new<Data>(*this); }

Data::~OV_Simple_Image_Texture_Data() = default;

Data* Data::clone() const { return toolkit::texture::Data_Object_Access::copy(*this); }

OV_Texture_Type Data::type() const { return OV_Texture_Type(1); }

OV_RGBA Data::value(const OV_Parameter* parameter, const OV_Point*, const OV_Vector*,
                    const OV_Rendition*) const {
  const OV_Parameter tiled = tile_parameter(*parameter);
  OV_RGBA colour;
  if (!toolkit::texture::look_up_texel(base_image_ref, tiled.u, tiled.v, tiled.w, colour)) {
    return OV_RGBA{};
  }
  return colour;
}

OV_Shared_Image Data::base_image() const { return base_image_ref; }

std::uint8_t Data::is_simple_image() const { return 1; }
