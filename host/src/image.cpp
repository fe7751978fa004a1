#include "orvik5/image.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "hooks.h"

namespace {

struct Deallocate {
  void operator()(void* storage) const noexcept { orvik5::deallocate(storage); }
};
template <class T>
using Host_Buffer = std::unique_ptr<T, Deallocate>;

template <class T>
Host_Buffer<T> allocate_array(std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
  return Host_Buffer<T>(static_cast<T*>(orvik5::allocate(count * sizeof(T))));
}

}  // namespace

std::size_t OV_Shared_Image_Data::texel_size(std::uint32_t pixel_format) noexcept {
  switch (pixel_format) {
    case orvik5::pixel_format::grey8:
      return 1;
    case orvik5::pixel_format::bgra8:
      return 4;
    default:
      return 0;
  }
}

OV_Shared_Image_Data::OV_Shared_Image_Data() noexcept
    : rows(nullptr), width(0), height(0), pixel_format(0) {}

OV_Shared_Image_Data::~OV_Shared_Image_Data() {
  orvik5::hooks::image_destroyed(this);
  orvik5::deallocate(row_storage_);
  orvik5::deallocate(texel_storage_);
}

OV_Shared_Image OV_Shared_Image_Data::create(std::int32_t width, std::int32_t height,
                                             std::uint32_t pixel_format, const void* pixels) {
  // A new, unowned image, or null.
  const auto make = [&]() -> OV_Shared_Image_Data* {
    const std::size_t texel_bytes = texel_size(pixel_format);
    if (width < 1 || height < 1 || texel_bytes == 0 || !pixels) return nullptr;
    // A row of 2^31 - 1 texels of 4 bytes passes a 32-bit size_t.
    if (std::size_t(width) > std::numeric_limits<std::size_t>::max() / texel_bytes) return nullptr;
    const std::size_t row_bytes = std::size_t(width) * texel_bytes;
    if (std::size_t(height) > std::numeric_limits<std::size_t>::max() / row_bytes) return nullptr;

    Host_Buffer<std::uint8_t> texels =
        allocate_array<std::uint8_t>(row_bytes * std::size_t(height));
    if (!texels) return nullptr;
    Host_Buffer<std::uint8_t*> row_table = allocate_array<std::uint8_t*>(std::size_t(height));
    if (!row_table) return nullptr;
    void* storage = OV_Object::operator new(sizeof(OV_Shared_Image_Data));
    if (!storage) return nullptr;

    std::memcpy(texels.get(), pixels, row_bytes * std::size_t(height));
    for (std::int32_t y = 0; y < height; ++y)
      row_table.get()[y] = texels.get() + std::size_t(y) * row_bytes;

    auto* image = ::new (storage) OV_Shared_Image_Data();
    image->rows = row_table.get();
    image->width = width;
    image->height = height;
    image->pixel_format = pixel_format;
    image->row_storage_ = row_table.release();
    image->texel_storage_ = texels.release();
    return image;
  };

  // Returned by name: GCC and clang elide the copy (NRVO) and build the handle in the caller's
  // storage, so the reference lock is entered once. C++17 does not require that, and OV_Handle
  // has no move constructor: a compiler that copies adds a reference, which may raise, and the
  // local handle then releases its own, which deletes the image if the copy raised.
  OV_Shared_Image handle;
  handle.attach_new(make());
  return handle;
}
