/*
 * Makes, copies and samples the simple texture kind. Construction and cloning both go through
 * Data_Object_Access, while sampling forms the coordinates first and then passes them with the
 * base image to the lookup.
 */
#include "toolkit/texture/simple_image_texture.h"

#include "coordinate_sources.h"
#include "data_object.h"
#include "texel_lookup.h"

OV_Simple_Image_Texture::OV_Simple_Image_Texture() {
  // A new object, or null when there is no storage: either way what the host's OV_Texture
  // constructor left in the handle is released.
  attach_new(toolkit::texture::Data_Object_Access::make<OV_Simple_Image_Texture_Data>());
}

// Under the Itanium C++ ABI this out-of-line destructor is the class's key function, so the vtable
// and type information are emitted here.
OV_Simple_Image_Texture_Data::~OV_Simple_Image_Texture_Data() = default;

OV_Simple_Image_Texture_Data* OV_Simple_Image_Texture_Data::clone() const {
  return toolkit::texture::Data_Object_Access::copy(*this);
}

OV_Texture_Type OV_Simple_Image_Texture_Data::type() const {
  return OV_Texture_Type(toolkit::texture::simple_image_type);
}

OV_RGBA OV_Simple_Image_Texture_Data::value(const OV_Parameter* parameter, const OV_Point*,
                                            const OV_Vector*, const OV_Rendition*) const {
  using toolkit::texture::from_bits;
  // The source is fixed at parameter_uvw, which needs neither point nor vector, hence the nulls.
  const toolkit::texture::Coordinate_Bits c = toolkit::texture::source_coordinates(
      *this, toolkit::texture::parameter_uvw, parameter, nullptr, nullptr);
  // With width 4 and s = 0.5, 3 × 0.5 = 1.5 rounds to column 2 under ties to even.
  return toolkit::texture::to_rgba(
      toolkit::texture::sample(base_image_ref, from_bits(c.s), from_bits(c.t), from_bits(c.r)));
}

// Returned by value, so assigning base_image_ref later leaves the caller's handle as it was.
OV_Shared_Image OV_Simple_Image_Texture_Data::base_image() const { return base_image_ref; }

std::uint8_t OV_Simple_Image_Texture_Data::is_simple_image() const { return 1; }
