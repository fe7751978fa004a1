// Textures built from a description of a few words, test images, and their colours as bit
// patterns: for the tests, the fuzzer and the benchmarks, which link a build of the module but,
// apart from the tests, neither GoogleTest nor the seam.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "documented_codes.h"
#include "orvik5/texture.h"
#include "orvik5/types.h"
#include "texture_description.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"
#include "vocabulary.h"

namespace texture_test {

inline Colour_Bits bits_of(const OV_RGBA& c) {
  return {bits_of(c.red), bits_of(c.green), bits_of(c.blue), bits_of(c.alpha)};
}

inline OV_RGBA colour_of(const Colour_Bits& c) {
  return {from_bits(c.red), from_bits(c.green), from_bits(c.blue), from_bits(c.alpha)};
}

// A BGRA image whose texel at (x, y) is `texel(x, y)` read as a little-endian word: alpha in the
// top byte, then red, green, blue. Empty when the host had no storage.
template <class Texel>
OV_Shared_Image make_image(int width, int height, const Texel& texel) {
  std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t word = texel(x, y);
      std::uint8_t* out = &bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
      for (int i = 0; i < 4; ++i) out[i] = std::uint8_t(word >> (8 * i));
    }
  }
  return OV_Shared_Image_Data::create(width, height, documented::bgra8_pixel_format, bytes.data());
}

// The word of the texel at (x, y) of a position image: blue = x, green = y (both below 256), red
// 0x80, alpha 0xFF, so that the colour a sample returns names the texel it came from.
inline std::uint32_t position_texel(int x, int y) {
  return 0xFF800000u | (std::uint32_t(y & 0xFF) << 8) | std::uint32_t(x & 0xFF);
}
inline OV_Shared_Image make_position_image(int width, int height) {
  return make_image(width, height, position_texel);
}

// A texture in a few words (texture_description.h). By default the host's tiling passes
// coordinates through unchanged, so that they reach the lookup bit for bit, and the complex kind's
// mappings are the identity.
using Texture_Description =
    texture_description::Texture_Description<OV_Tiling_Mode::none, documented::parameter_uv>;
inline OV_Texture make_texture(const Texture_Description& description,
                               const OV_Shared_Image& image) {
  return texture_description::make_texture(description, image);
}

// The simple kind and the complex kind under each of its coordinate sources, by the names that
// the tests and the benchmarks report them under.
struct Named_Texture {
  const char* name;
  Texture_Description description;
};
inline const Named_Texture every_kind_and_source[] = {
    {"simple", {false}},
    {"complex_u", {true, documented::parameter_u}},
    {"complex_uv", {true, documented::parameter_uv}},
    {"complex_uvw", {true, documented::parameter_uvw}},
    {"complex_point", {true, documented::point_xyz}},
    {"complex_vector", {true, documented::vector_xyz}},
};

}  // namespace texture_test
