// The host's shared images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvik5/counted.h"
#include "orvik5/export.h"
#include "orvik5/object.h"

class OV_Shared_Image_Data;

// Counted handle to an image object.
class OV_Shared_Image : public OV_Handle<OV_Shared_Image_Data> {};

// Pixel formats, by code.
namespace orvik5::pixel_format {
inline constexpr std::uint32_t grey8 = 1;  // one byte of intensity per texel
// Four bytes per texel: blue, green, red, alpha. Read as a little-endian 32-bit word, alpha is the
// top byte, then red, green and blue.
inline constexpr std::uint32_t bgra8 = 2;
}  // namespace orvik5::pixel_format

// An image: a row table and texels, all in storage from the host allocator, owned by the image.
//
// The first four fields are the ones that textures read directly. They are public so that a test
// can describe a broken image with them; the storage is freed through the image's own record of
// it, whatever they hold then.
//
// Not final: a release deletes an image through its virtual destructor, which is the host's to
// run, and so never names the destructor itself.
class ORVIK5_CLASS OV_Shared_Image_Data : public OV_Object {
 public:
  // Makes an image of `width` × `height` texels in `pixel_format` (a code above), copied from
  // `pixels`: the rows top to bottom, each width × bytes-per-texel bytes with no padding. Gives an
  // empty handle when the dimensions are below 1, `pixels` is null, the byte count does not fit in
  // size_t, the format is unknown, or the host allocator has no storage. If the allocator or the
  // reference lock raises, what was built is returned to the allocator and the exception passes on.
  ORVIK5_API static OV_Shared_Image create(std::int32_t width, std::int32_t height,
                                           std::uint32_t pixel_format, const void* pixels);

  // Bytes per texel of `pixel_format`, or 0 for an unknown code.
  ORVIK5_API static std::size_t texel_size(std::uint32_t pixel_format) noexcept;

  ~OV_Shared_Image_Data() override;

  std::uint8_t** rows;         // one pointer per row, to its first byte
  std::int32_t width;          // texels per row
  std::int32_t height;         // rows
  std::uint32_t pixel_format;  // layout of one texel

 private:
  OV_Shared_Image_Data() noexcept;

  std::uint8_t** row_storage_ = nullptr;
  std::uint8_t* texel_storage_ = nullptr;
};
