#include "png_io.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "safe_output.h"

namespace texture_demo {
namespace {

struct File_Closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, File_Closer>;

// libpng reports errors through this callback; the message is kept for our own, and the jump
// back to setjmp is libpng's.
void on_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

}  // namespace

std::string read_png(const std::string& path, Bgra_Image& image) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0)
    return "cannot read " + quoted(path) + ": " + std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "cannot read " + quoted(path) + ": not a regular file";
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return "cannot read " + quoted(path) + ": " + std::strerror(errno);
  // The signature, then the IHDR chunk's length, type, width and height.
  png_byte start[24];
  const std::size_t got = std::fread(start, 1, sizeof start, file.get());
  if (got < 8 || png_sig_cmp(start, 0, 8) != 0) return quoted(path) + " is not a PNG file";
  // Too large is told apart from damaged before libpng sees the header: libpng refuses a width
  // it cannot lay out in memory as invalid data.
  const auto big_endian = [&](int at) {
    return png_uint_32(start[at]) << 24 | png_uint_32(start[at + 1]) << 16 |
           png_uint_32(start[at + 2]) << 8 | png_uint_32(start[at + 3]);
  };
  if (got == sizeof start && std::memcmp(start + 12, "IHDR", 4) == 0) {
    const png_uint_32 width = big_endian(16), height = big_endian(20);
    if (width >= 1 && height >= 1 && width <= PNG_UINT_31_MAX && height <= PNG_UINT_31_MAX &&
        std::uint64_t(width) * height > max_texels) {
      return quoted(path) + " is too large to hold (" + std::to_string(width) + " x " +
             std::to_string(height) + " texels; at most " + std::to_string(max_texels) + ")";
    }
  }
  if (std::fseek(file.get(), 8, SEEK_SET) != 0) {
    return "cannot read " + quoted(path) + ": " + std::strerror(errno);
  }

  std::string libpng_error;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &libpng_error, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return "out of memory reading " + quoted(path);
  }
  // Locals that live across setjmp and change after it must be volatile or outside; the texel
  // buffer lives in `image`, which is.
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    image = Bgra_Image{};
    return quoted(path) + " is truncated or damaged (" + libpng_error + ")";
  }
  png_init_io(png, file.get());
  png_set_sig_bytes(png, 8);
  // No limit per side beyond the format's own; the limit on the total was tested above.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (std::uint64_t(width) * height > max_texels) png_error(png, "IHDR differs from its start");
  const int colour_type = png_get_color_type(png, info);
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_scale_16(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // no-op where alpha exists
  png_set_bgr(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t(width) * 4) png_error(png, "unexpected layout");

  image.width = std::int32_t(width);
  image.height = std::int32_t(height);
  image.texels.resize(std::size_t(width) * height * 4);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = &image.texels[std::size_t(y) * width * 4];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return {};
}

}  // namespace texture_demo
