// Reading any PNG as BGRA texels and writing RGBA pictures, with errors as one-line messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texture_demo {

// Largest image the demo will hold: 2^26 texels (256 MiB of BGRA), at most 65535 on a side.
inline constexpr std::uint64_t max_texels = std::uint64_t(1) << 26;
inline constexpr std::uint32_t max_side = 65535;

struct Bgra_Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> texels;  // rows top to bottom, 4 bytes a texel: blue, green, red, alpha
};

// Reads an 8- or 16-bit grey, grey-alpha, RGB, RGBA or palette PNG into `image`, converting to
// BGRA (16-bit channels keep their high byte rounded; a missing alpha is 255). Returns an empty
// string, or what went wrong.
std::string read_png(const std::string& path, Bgra_Image& image);

// Writes 8-bit RGBA `pixels` as a PNG. The file appears at `path` only when it is complete: it
// is written beside it under a temporary name, then renamed. Returns an empty string, or what
// went wrong; nothing is left behind then.
std::string write_png(const std::string& path, std::int32_t width, std::int32_t height,
                      const std::vector<std::uint8_t>& pixels);

}  // namespace texture_demo
