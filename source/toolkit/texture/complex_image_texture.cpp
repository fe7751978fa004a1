#include "toolkit/texture/complex_image_texture.h"

#include <cstring>

#include "compiler.h"
#include "coordinate_sources.h"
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

OV_Texture_Type OV_Complex_Image_Texture_Data::type() const {
  return OV_Texture_Type(toolkit::texture::complex_image_type);
}

OV_RGBA OV_Complex_Image_Texture_Data::value(const OV_Parameter* parameter, const OV_Point* point,
                                             const OV_Vector* vector, const OV_Rendition*) const {
  // Axes the source does not feed stay +0.0, which passes the range test and selects row 0.
  const toolkit::texture::Coordinate_Bits c =
      toolkit::texture::source_coordinates(*this, coordinate_source, parameter, point, vector);
  // Tiled coordinates are inside as a rule.
  if (ORVIK5_TEXTURE_UNLIKELY(!toolkit::texture::in_unit_range(c.s, c.t, c.r))) return OV_RGBA{};
  OV_RGBA texel;
  toolkit::texture::store(
      toolkit::texture::texel_colour(base_image_ref, toolkit::texture::from_bits(c.s),
                                     toolkit::texture::from_bits(c.t)),
      texel);
  // Every mapping sees the same texel; braced initialisation evaluates the calls in order. The
  // outputs are gathered in a colour of their own and the result is written once, after the fourth
  // call: where the result lives in the caller's storage (32-bit x86), a call that raises leaves
  // that storage as it was. (`return mapped` with an OV_RGBA would let the compiler build it
  // there.)
  const float mapped[4] = {
      map_value(texel, channel_mappings[0]), map_value(texel, channel_mappings[1]),
      map_value(texel, channel_mappings[2]), map_value(texel, channel_mappings[3])};
  OV_RGBA result;
  static_assert(sizeof result == sizeof mapped, "an OV_RGBA is four floats, red to alpha");
  std::memcpy(&result, mapped, sizeof result);
  return result;
}

OV_Shared_Image OV_Complex_Image_Texture_Data::base_image() const { return base_image_ref; }
