#include "png_reader.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "safe_output.h"

namespace texture_demo {
namespace {

struct File_Closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, File_Closer>;

// libpng's own limit on the text and sPLT chunks (and unknown ones, which the demo does not keep)
// that it keeps of a file, against files made to exhaust memory. libpng counts it down with each
// chunk and refuses the chunk that brings it to 1, so a file may have two fewer.
constexpr int chunk_cache_max = PNG_USER_CHUNK_CACHE_MAX;
constexpr int most_kept_chunks = chunk_cache_max - 2;

// The bytes read before libpng sees the file: the signature, and the header chunk whole.
constexpr std::size_t start_size = 8 + 8 + 13 + 4;

// The file as libpng reads it, parsed a second time chunk by chunk: libpng reads the zlib stream
// only as far as the last row needs, and then at most one more IDAT chunk, so a stream whose end
// and checksum lie in later chunks would go unchecked, and data after the end in a later chunk
// unseen. The IDAT data is inflated here too, to its end, and checked against the header. The
// messages are kept in fixed buffers: png_error jumps out of this code, past any destructor.
struct Source {
  std::FILE* file = nullptr;
  png_byte start[start_size] = {};  // what read_png read first
  std::size_t start_got = 0;
  std::uint64_t at = 8;  // past the signature, which read_png has checked
  char error[160] = {};  // libpng's message, or ours
  bool out_of_memory = false;

  // Where the chunk parse is: in a chunk's length and type, its data or its CRC.
  enum class Part { header, data, crc } part = Part::header;
  png_byte header[8] = {};
  std::uint32_t header_got = 0;
  std::uint32_t left = 0;  // of the data or the CRC
  bool in_idat = false;

  // The zlib stream across the IDAT chunks.
  z_stream zlib{};
  bool zlib_started = false;
  bool stream_ended = false;
  bool idat_seen = false, idat_done = false;
  std::uint64_t expected = 0;  // the inflated bytes that the header calls for
  char between[5] = {};        // the chunk that ended the IDAT chunks, if its type is letters
  bool too_many_chunks = false;
};

void on_error(png_structp png, png_const_charp message) {
  auto* source = static_cast<Source*>(png_get_error_ptr(png));
  if (source && message != source->error) {
    std::snprintf(source->error, sizeof source->error, "%s", message);
    // Past libpng's limit on the chunks it keeps (see chunk_cache_max): the file may be valid,
    // and is refused for that alone.
    if (std::strstr(message, "space in chunk cache")) source->too_many_chunks = true;
  }
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

[[noreturn]] void fail(png_structp png, Source& source, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void fail(png_structp png, Source& source, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(source.error, sizeof source.error, format, arguments);
  va_end(arguments);
  png_error(png, source.error);
}

// libpng's memory, and zlib's through it: a failure is remembered, so that it is told apart from
// damage whatever message follows it.
png_voidp allocate(png_structp png, png_alloc_size_t size) {
  void* p = std::malloc(size);
  if (!p) static_cast<Source*>(png_get_mem_ptr(png))->out_of_memory = true;
  return p;
}

void release(png_structp, png_voidp p) { std::free(p); }

voidpf zlib_allocate(voidpf opaque, uInt items, uInt size) {
  void* p = std::calloc(items, size);
  if (!p) static_cast<Source*>(opaque)->out_of_memory = true;
  return p;
}

void zlib_release(voidpf, voidpf p) { std::free(p); }

std::uint32_t big_endian(const png_byte* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
         std::uint32_t(p[3]);
}

// The image data's own checks, once the chunks after it begin.
void end_of_image_data(png_structp png, Source& source) {
  source.idat_done = true;
  if (!source.stream_ended) fail(png, source, "IDAT: the zlib stream is cut short");
  if (source.zlib.total_out < source.expected) fail(png, source, "Not enough image data");
}

// The file breaks the rule that the IDAT chunks follow one another.
[[noreturn]] void not_consecutive(png_structp png, Source& source) {
  fail(png, source, "the IDAT chunks are not consecutive: %s comes between two of them",
       source.between[0] ? source.between : "another chunk");
}

// Whether an IDAT chunk comes later in the file, past the `skip` bytes of data and CRC of the chunk
// whose header was just read; `rest` holds what libpng has been given of the file past that
// header. Reads the file on to find out, as it comes: called only when the file is refused either
// way, to say why.
bool idat_follows(Source& source, std::uint64_t skip, const png_byte* rest, std::size_t rest_size) {
  const auto take = [&](png_byte* out, std::size_t size) {
    const std::size_t given = std::min(size, rest_size);
    std::memcpy(out, rest, given);
    rest += given;
    rest_size -= given;
    return given + (given < size ? std::fread(out + given, 1, size - given, source.file) : 0);
  };
  for (;;) {
    png_byte discard[4096];
    while (skip > 0) {
      const std::size_t want = std::size_t(std::min<std::uint64_t>(skip, sizeof discard));
      const std::size_t got = take(discard, want);
      if (got < want) return false;
      skip -= got;
    }
    png_byte header[8];
    if (take(header, 8) < 8) return false;
    if (std::memcmp(header + 4, "IDAT", 4) == 0) return true;
    if (std::memcmp(header + 4, "IEND", 4) == 0) return false;
    skip = std::uint64_t(big_endian(header)) + 4;
  }
}

// Inflates `size` bytes of IDAT data, to check the stream; the output is counted, not kept.
void inflate_idat(png_structp png, Source& source, png_bytep data, std::size_t size) {
  if (size == 0) return;
  // Later chunks are checked as their headers come: this is the rest of the chunk it ended in.
  if (source.stream_ended) fail(png, source, "IDAT: Extra compressed data");
  z_stream& z = source.zlib;
  if (!source.zlib_started) {
    z.zalloc = zlib_allocate;
    z.zfree = zlib_release;
    z.opaque = &source;
    const int started = inflateInit(&z);
    if (started == Z_MEM_ERROR) source.out_of_memory = true;
    if (started != Z_OK) fail(png, source, "IDAT: %s", z.msg ? z.msg : "zlib cannot start");
    source.zlib_started = true;
  }
  png_byte discard[4096];
  z.next_in = data;
  z.avail_in = uInt(size);
  while (z.avail_in > 0) {
    z.next_out = discard;
    z.avail_out = sizeof discard;
    const int result = inflate(&z, Z_NO_FLUSH);
    if (z.total_out > source.expected) fail(png, source, "Too much image data");
    if (result == Z_STREAM_END) {
      source.stream_ended = true;
      if (z.avail_in > 0) fail(png, source, "IDAT: Extra compressed data");
      break;
    }
    if (result == Z_MEM_ERROR) {
      source.out_of_memory = true;
      png_error(png, "insufficient memory");
    }
    if (result != Z_OK) {
      fail(png, source, "IDAT: %s", z.msg ? z.msg : "damaged zlib stream");
    }
  }
}

// Follows the chunks through `size` bytes that libpng has just been given.
void parse(png_structp png, Source& source, png_bytep data, std::size_t size) {
  while (size > 0) {
    switch (source.part) {
      case Source::Part::header: {
        const std::size_t take = std::min<std::size_t>(size, 8 - source.header_got);
        std::memcpy(source.header + source.header_got, data, take);
        source.header_got += std::uint32_t(take);
        data += take;
        size -= take;
        if (source.header_got < 8) break;
        source.header_got = 0;
        const std::uint32_t length = big_endian(source.header);
        source.in_idat = std::memcmp(source.header + 4, "IDAT", 4) == 0;
        if (source.in_idat) {
          source.idat_seen = true;
          if (source.idat_done) not_consecutive(png, source);
          if (length > 0 && source.stream_ended) {
            fail(png, source, "IDAT: data after the end of the image data");
          }
        } else if (source.idat_seen && !source.idat_done) {
          const png_byte* type = source.header + 4;
          if (std::all_of(type, type + 4,
                          [](png_byte c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; })) {
            std::memcpy(source.between, type, 4);
          }
          // A stream that stops at another chunk is cut short, or goes on in an IDAT chunk after
          // it.
          if (!source.stream_ended && idat_follows(source, std::uint64_t(length) + 4, data, size)) {
            not_consecutive(png, source);
          }
          end_of_image_data(png, source);
        }
        source.left = length;
        source.part = length > 0 ? Source::Part::data : Source::Part::crc;
        if (length == 0) source.left = 4;
        break;
      }
      case Source::Part::data: {
        const std::size_t take = std::min<std::size_t>(size, source.left);
        if (source.in_idat) inflate_idat(png, source, data, take);
        source.left -= std::uint32_t(take);
        data += take;
        size -= take;
        if (source.left == 0) {
          source.part = Source::Part::crc;
          source.left = 4;
        }
        break;
      }
      case Source::Part::crc: {
        const std::size_t take = std::min<std::size_t>(size, source.left);
        source.left -= std::uint32_t(take);
        data += take;
        size -= take;
        if (source.left == 0) source.part = Source::Part::header;
        break;
      }
    }
  }
}

// Where in the chunks a file that ends early ends.
const char* where(const Source& source) {
  switch (source.part) {
    case Source::Part::header:
      return source.header_got == 0 ? "where a chunk should begin" : "in a chunk's length or type";
    case Source::Part::data:
      return source.in_idat ? "in the data of an IDAT chunk" : "in the data of a chunk";
    case Source::Part::crc:
      break;
  }
  return "in a chunk's CRC";
}

void read_bytes(png_structp png, png_bytep data, std::size_t size) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  std::size_t got = 0;
  if (source->at < source->start_got) {
    got = std::min<std::size_t>(size, source->start_got - std::size_t(source->at));
    std::memcpy(data, source->start + source->at, got);
  }
  if (got < size) got += std::fread(data + got, 1, size - got, source->file);
  if (got < size) {
    if (std::ferror(source->file)) {
      fail(png, *source, "cannot read it: %s", std::strerror(errno));
    }
    // What came is still parsed, so that the message says where the file ends.
    parse(png, *source, data, got);
    fail(png, *source, "the file ends early: after %llu bytes, %s",
         static_cast<unsigned long long>(source->at + got), where(*source));
  }
  parse(png, *source, data, size);
  source->at += size;
}

// What the header says, as read before libpng sees it.
struct Header {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour_type = 0, interlace = 0;
};

// The bytes of the filtered rows, with the filter type byte of each, that the header calls for:
// for each pass of Adam7, or the whole image.
std::uint64_t inflated_size(const Header& header) {
  const int channels = header.colour_type == PNG_COLOR_TYPE_RGB          ? 3
                       : header.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : header.colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                         : 1;
  const std::uint64_t bits = std::uint64_t(channels) * std::uint64_t(header.depth);
  const auto rows = [&](std::uint64_t width, std::uint64_t height) -> std::uint64_t {
    if (width == 0 || height == 0) return 0;
    return height * (1 + (width * bits + 7) / 8);
  };
  if (header.interlace == 0) return rows(header.width, header.height);
  // Each pass: its first column and row, and its steps.
  constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t total = 0;
  for (const auto& p : passes) {
    const std::uint64_t w =
        header.width > std::uint32_t(p[0])
            ? (header.width - std::uint32_t(p[0]) + std::uint32_t(p[2]) - 1) / std::uint32_t(p[2])
            : 0;
    const std::uint64_t h =
        header.height > std::uint32_t(p[1])
            ? (header.height - std::uint32_t(p[1]) + std::uint32_t(p[3]) - 1) / std::uint32_t(p[3])
            : 0;
    total += rows(w, h);
  }
  return total;
}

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
  png_set_chunk_cache_max(png, chunk_cache_max);
  // A damaged file is refused, never mended: a CRC error in any chunk, a zlib stream whose
  // checksum fails, data after it in its chunk, and more image data than the header calls for
  // are errors, which libpng otherwise passes over with a warning; read_bytes checks the stream
  // across chunks.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(png, 0);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colour_type = png_get_color_type(png, info);
  if (width != expected.width || height != expected.height ||
      png_get_bit_depth(png, info) != expected.depth || colour_type != expected.colour_type ||
      png_get_interlace_type(png, info) != expected.interlace) {
    png_error(png, "IHDR differs from its start");
  }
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
  png_read_end(png, info);  // checks the chunks after the image data too
  if (!source.idat_done) png_error(png, "no chunk after the image data");
  return true;
}

// A size in a message: in MiB, or in bytes where the two sizes compared would read the same.
std::string size_text(std::uint64_t bytes, std::uint64_t other) {
  if ((bytes >> 20) != (other >> 20)) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string read_png(const std::string& path, Bgra_Image& image) {
  // "-" and pipes are read as they come: nothing here seeks.
  const bool from_input = path == standard_input;
  const std::string name = from_input ? std::string("standard input") : quoted(path);
  File opened;
  std::FILE* file = stdin;
  if (from_input) {
    if (isatty(STDIN_FILENO)) {
      return "cannot read standard input: it is a terminal (send a PNG file through a pipe)";
    }
  } else {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
      return "cannot read " + name + ": " + std::strerror(errno);
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) {
      return "cannot read " + name + ": not a regular file or a pipe";
    }
    opened.reset(std::fopen(path.c_str(), "rb"));
    if (!opened) return "cannot read " + name + ": " + std::strerror(errno);
    file = opened.get();
  }
  Source source;
  source.file = file;
  // The signature, then the IHDR chunk.
  source.start_got = std::fread(source.start, 1, start_size, file);
  if (std::ferror(file)) return "cannot read " + name + ": " + std::strerror(errno);
  const png_byte* const start = source.start;
  if (source.start_got < 8 || png_sig_cmp(start, 0, 8) != 0) return name + " is not a PNG file";
  // Too large is told apart from damaged before libpng sees the header: libpng refuses a width
  // it cannot lay out in memory as invalid data.
  Header header;
  if (source.start_got >= 29 && std::memcmp(start + 12, "IHDR", 4) == 0) {
    header = {big_endian(start + 16), big_endian(start + 20), start[24], start[25], start[28]};
    const png_uint_32 width = header.width, height = header.height;
    if (width >= 1 && height >= 1 && width <= PNG_UINT_31_MAX && height <= PNG_UINT_31_MAX) {
      const std::uint64_t texels = std::uint64_t(width) * height;
      if (texels > max_texels) {
        return name + " is too large to hold (" + std::to_string(width) + " x " +
               std::to_string(height) + " texels; at most " + std::to_string(max_texels) + ")";
      }
      // The memory for reading is bounded by the memory for what is kept, or by that of the
      // largest image kept, whichever is more: only a very long, thin image needs more.
      const std::uint64_t working = 2 * libpng_row_bytes(header);
      const std::uint64_t most = std::max(texels * 4, max_texels * 4);
      if (working > most) {
        return name + " has rows too long to read (" + std::to_string(width) + " texels of " +
               std::to_string(header.depth) + "-bit samples need " + size_text(working, most) +
               " for two rows; at most " + size_text(most, working) + ")";
      }
    }
    source.expected = inflated_size(header);
  }

  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning,
                                             &source, allocate, release);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return "out of memory reading " + name;
  }
  std::vector<png_bytep> rows;
  bool read = false;
  bool memory_ran_out = false;
  try {
    read = decode(png, info, source, header, image, rows);
  } catch (const std::bad_alloc&) {
    memory_ran_out = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (source.zlib_started) inflateEnd(&source.zlib);
  if (read) return {};
  image = Bgra_Image{};
  if (memory_ran_out || source.out_of_memory) return "out of memory reading " + name;
  if (source.too_many_chunks) {
    return name + " has too many ancillary chunks: libpng reads at most " +
           std::to_string(most_kept_chunks) + " text and sPLT chunks in a file (" + source.error +
           ")";
  }
  return name + " is truncated or damaged (" + source.error + ")";
}

}  // namespace texture_demo
