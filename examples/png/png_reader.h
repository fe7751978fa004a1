// Reading any PNG as BGRA texels, with errors as one-line messages. Writing is png_writer.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texture_demo {

// Largest image the demo will hold: 2^26 texels (256 MiB of BGRA), in any shape whose rows libpng
// can read in as much memory again: rows of up to 2^25 texels, or 2^24 with 16-bit samples.
inline constexpr std::uint64_t max_texels = std::uint64_t(1) << 26;

struct Bgra_Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> texels;  // rows top to bottom, 4 bytes a texel: blue, green, red, alpha
};

// The input path that stands for standard input.
inline constexpr const char* standard_input = "-";

// Reads a grey (1 to 16 bits), grey-alpha, RGB, RGBA or palette PNG into `image`, converting to
// BGRA: 16-bit channels become the nearest 8-bit value, a missing alpha is 255, a tRNS colour key
// or palette transparency becomes alpha. The samples are kept as stored: gAMA, sRGB, cHRM and
// iCCP are not applied. A palette index past the palette's end gives black, opaque unless tRNS
// covers it (libpng's choice). A damaged file is refused, however little of it is damaged: a CRC
// error in any chunk, critical or not, a zlib stream whose checksum fails or that has data after
// its end, in its chunk or in a later one, IDAT chunks with another chunk between them, and image
// data beyond or short of what the header calls for. So is a file with more text and sPLT chunks
// than libpng keeps (998), valid or not. `path` may be a pipe, or "-" for standard input (not a
// terminal). Returns an empty string, or what went wrong in one line naming `path` as quoted()
// shows it: libpng's reason or ours for a damaged file, where a file ends early, that it has too
// many ancillary chunks, or that memory ran out.
std::string read_png(const std::string& path, Bgra_Image& image);

}  // namespace texture_demo
