#include "png_io.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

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

// The file as libpng reads it, and where in it the image data ended.
struct Source {
  std::FILE* file;
  std::uint64_t at = 8;  // past the signature, which read_png has checked
  std::uint64_t image_end = UINT64_MAX;
};

// libpng's reads, watched for one thing libpng lets by: an IDAT chunk that is not empty right
// after the one in which the zlib stream ended, that is, data after the stream's end.
void read_bytes(png_structp png, png_bytep data, std::size_t size) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (std::fread(data, 1, size, source->file) != size) png_error(png, "Read Error");
  if (source->at == source->image_end && size >= 8 && std::memcmp(data + 4, "IDAT", 4) == 0 &&
      (data[0] | data[1] | data[2] | data[3]) != 0) {
    png_error(png, "IDAT: data after the end of the image data");
  }
  source->at += size;
}

// What the header says, as read before libpng sees it.
struct Header {
  png_uint_32 width = 0, height = 0;
  int depth = 0;
};

// The bytes of one row as libpng holds it while reading with decode's transformations: the
// widest step is 8 bytes a texel for 16-bit samples (before they are scaled to 8 bits) and 4
// otherwise. libpng holds two such rows, the row and the one above it.
std::uint64_t libpng_row_bytes(const Header& header) {
  return std::uint64_t(header.width) * (header.depth == 16 ? 8 : 4);
}

// Reads the image into `image` through `rows`, which point into it. The function that calls
// setjmp keeps no object of its own that changes after setjmp (those are indeterminate after the
// jump back) and none with a destructor (which the jump would skip): what changes is the
// caller's. libpng frees its own memory in png_destroy_read_struct, which the caller calls.
bool decode(png_structp png, png_infop info, Source& source, const Header& expected,
            Bgra_Image& image, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &source, read_bytes);
  png_set_sig_bytes(png, 8);
  // No limit per side beyond the format's own; the limits on the total were tested above.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // A damaged file is refused, never mended: a CRC error in any chunk, a zlib stream whose
  // checksum fails, data after it in its chunk, and more image data than the header calls for
  // are errors, which libpng otherwise passes over with a warning; read_bytes catches data after
  // it in a chunk of its own.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(png, 0);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (width != expected.width || height != expected.height ||
      png_get_bit_depth(png, info) != expected.depth) {
    png_error(png, "IHDR differs from its start");
  }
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
  // libpng has read the chunk in which the stream ended, and checked that none of it is left.
  source.image_end = source.at;
  png_read_end(png, info);  // checks the chunks after the image data too
  return true;
}

}  // namespace

std::string read_png(const std::string& path, Bgra_Image& image) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0)
    return "cannot read " + quoted(path) + ": " + std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "cannot read " + quoted(path) + ": not a regular file";
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return "cannot read " + quoted(path) + ": " + std::strerror(errno);
  // The signature, then the IHDR chunk's length, type, width, height and bit depth.
  png_byte start[25];
  const std::size_t got = std::fread(start, 1, sizeof start, file.get());
  if (got < 8 || png_sig_cmp(start, 0, 8) != 0) return quoted(path) + " is not a PNG file";
  // Too large is told apart from damaged before libpng sees the header: libpng refuses a width
  // it cannot lay out in memory as invalid data.
  const auto big_endian = [&](int at) {
    return png_uint_32(start[at]) << 24 | png_uint_32(start[at + 1]) << 16 |
           png_uint_32(start[at + 2]) << 8 | png_uint_32(start[at + 3]);
  };
  Header header;
  if (got == sizeof start && std::memcmp(start + 12, "IHDR", 4) == 0) {
    header = {big_endian(16), big_endian(20), start[24]};
    const png_uint_32 width = header.width, height = header.height;
    if (width >= 1 && height >= 1 && width <= PNG_UINT_31_MAX && height <= PNG_UINT_31_MAX) {
      const std::uint64_t texels = std::uint64_t(width) * height;
      if (texels > max_texels) {
        return quoted(path) + " is too large to hold (" + std::to_string(width) + " x " +
               std::to_string(height) + " texels; at most " + std::to_string(max_texels) + ")";
      }
      // The memory for reading is bounded by the memory for what is kept, or by that of the
      // largest image kept, whichever is more: only a very long, thin image needs more.
      const std::uint64_t working = 2 * libpng_row_bytes(header);
      if (working > std::max(texels * 4, max_texels * 4)) {
        return quoted(path) + " has rows too long to read (" + std::to_string(width) +
               " texels of " + std::to_string(header.depth) + "-bit samples need " +
               std::to_string(working >> 20) + " MiB for two rows; at most " +
               std::to_string((max_texels * 4) >> 20) + " MiB)";
      }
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
  std::vector<png_bytep> rows;
  Source source{file.get()};
  bool read = false;
  try {
    read = decode(png, info, source, header, image, rows);
  } catch (const std::bad_alloc&) {
    png_destroy_read_struct(&png, &info, nullptr);
    image = Bgra_Image{};
    return "out of memory reading " + quoted(path);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (read) return {};
  image = Bgra_Image{};
  return quoted(path) + " is truncated or damaged (" + libpng_error + ")";
}

}  // namespace texture_demo
