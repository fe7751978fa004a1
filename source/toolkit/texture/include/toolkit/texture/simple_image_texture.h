// The simple image texture: the nearest texel of one image at the host-tiled surface parameter.
//
//   OV_Simple_Image_Texture texture;       // empty if the host allocator had no storage
//   texture.data()->base_image_ref = OV_Shared_Image_Data::create(w, h, 2, bgra);
//   OV_RGBA c = texture.data()->value(&parameter, nullptr, nullptr, nullptr);
//
// Sampling rules (both kinds):
// - The host tiles the coordinates; a tiled s, t or r outside [0, 1] (NaN included) gives
//   transparent black (0, 0, 0, 0). -0.0 and the positive subnormals are inside; the negative
//   subnormals are outside.
// - Column x = round((width - 1) × s) and row y = round((height - 1) × t): the product rounded
//   once to single precision, then to an integer, both under the current rounding mode (ties to
//   even by default). s = 0 is column 0, s = 1 the last column; the outer columns cover half as
//   much of [0, 1] as the inner ones. Indices never leave the image.
// - Texels are four bytes, blue, green, red, alpha (pixel format 2); a channel is its byte times
//   the single nearest 1/255, so 255 gives exactly 1.0. An image without texels to read (no base
//   image, no row table, a dimension below 1, another pixel format) gives transparent black.
//
// Threads: any number of threads may call `value` on one texture at once while nobody changes it
// or its image; `value` takes no lock and allocates nothing. Handles follow orvik5/counted.h.
#pragma once

#include <cassert>
#include <cstdint>

#include "orvik5/texture.h"
#include "toolkit/texture/export.h"
#include "toolkit/texture/texture_codes.h"

class OV_Simple_Image_Texture_Data;

namespace toolkit::texture {
struct Data_Object_Access;
}

// Handle to a new simple image texture. Adds no field to OV_Texture.
class OV_Simple_Image_Texture : public OV_Texture {
 public:
  // The handle holds a new data object with reference_count 1 and no base image, or is empty when
  // the host allocator gave no storage. An exception from the host passes on after what was built
  // is undone.
  ORVIK5_TEXTURE_API OV_Simple_Image_Texture();

  // The data object, or null for an empty handle. Asserts (where asserts are live) that the
  // object is of this kind: assigning through the OV_Texture base can give the handle another
  // kind's object, and the cast would then be wrong.
  OV_Simple_Image_Texture_Data* data() const;
};

class ORVIK5_TEXTURE_CLASS OV_Simple_Image_Texture_Data : public OV_Texture_Data {
 public:
  ORVIK5_TEXTURE_LOCAL ~OV_Simple_Image_Texture_Data() override;

  // An unowned copy (count 0, a new object number) that shares the base image, or null when the
  // host allocator has no storage; the caller attaches it to a handle.
  ORVIK5_TEXTURE_LOCAL OV_Simple_Image_Texture_Data* clone() const override;
  // Code 1 (simple_image_type).
  ORVIK5_TEXTURE_API OV_Texture_Type type() const override;
  // The texel at tile_parameter(*parameter). Reads only `parameter`, which must not be null; the
  // other arguments may be null.
  ORVIK5_TEXTURE_API OV_RGBA value(const OV_Parameter* parameter, const OV_Point* point,
                                   const OV_Vector* vector,
                                   const OV_Rendition* rendition) const override;
  // A share of base_image_ref: a handle of the caller's own, empty when there is no image.
  ORVIK5_TEXTURE_API OV_Shared_Image base_image() const override;
  // 1 (true).
  ORVIK5_TEXTURE_LOCAL std::uint8_t is_simple_image() const override;

  OV_Shared_Image base_image_ref;  // empty after construction; set it to give the texture an image

 private:
  friend struct toolkit::texture::Data_Object_Access;
  // Sets the kind's one field and writes nothing else: the host parts keep what OV_Texture_Data's
  // constructor put there.
  OV_Simple_Image_Texture_Data() : base_image_ref() {}
  OV_Simple_Image_Texture_Data(const OV_Simple_Image_Texture_Data&) = default;
};

inline OV_Simple_Image_Texture_Data* OV_Simple_Image_Texture::data() const {
  assert((!get() || get()->type().code() == toolkit::texture::simple_image_type) &&
         "the handle holds another kind's object");
  return static_cast<OV_Simple_Image_Texture_Data*>(get());
}
