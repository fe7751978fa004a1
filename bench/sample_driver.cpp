// Samples one texture a fixed number of times, for instruction counts under
// `valgrind --tool=callgrind`: usage `sample_driver [b] KIND COUNT`, KIND one of simple,
// complex_u, complex_uv, complex_uvw, complex_point, complex_vector, or one of these with
// `_repeat` (the host's default tiling) instead of pass-through. With `b`, reference (b) samples
// instead of `value`. The image is 64 × 64, the mappings single channels, as in the benchmark.
//
// The loop is as small as a loop can be, the same for `value` and the reference: one load of a
// precomputed set of coordinates, one virtual call, the result kept in its registers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reference.h"
#include "textures.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

struct Coordinates {
  OV_Parameter parameter;
  OV_Point point;
  OV_Vector vector;
};

// The result stays where the call returned it; nothing is computed from it.
inline void keep(const OV_RGBA& colour) {
  asm volatile("" : : "x"(colour.red), "x"(colour.green), "x"(colour.blue), "x"(colour.alpha));
}

}  // namespace

int main(int argc, char** argv) {
  const bool reference = argc == 4 && std::strcmp(argv[1], "b") == 0;
  if (reference) {
    ++argv;
    --argc;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: sample_driver [b] KIND COUNT\n");
    return 2;
  }
  std::string kind = argv[1];
  const std::string repeat_suffix = "_repeat";
  const bool repeat =
      kind.size() > repeat_suffix.size() &&
      kind.compare(kind.size() - repeat_suffix.size(), std::string::npos, repeat_suffix) == 0;
  if (repeat) kind.resize(kind.size() - repeat_suffix.size());
  const char* const kinds[] = {"complex_u", "complex_uv", "complex_uvw",   "", "complex_point", "",
                               "",          "",           "complex_vector"};
  int source = -2;
  if (kind == "simple") source = -1;
  for (int i = 0; i < 9; ++i) {
    if (kinds[i][0] && kind == kinds[i]) source = i;
  }
  const long count = std::atol(argv[2]);
  if (source == -2 || count < 1 || (reference && repeat)) {
    std::fprintf(stderr, "sample_driver: unknown kind '%s' or bad count\n", argv[1]);
    return 2;
  }

  std::vector<std::uint8_t> texels(64 * 64 * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::uint8_t(i * 31);
  const OV_Shared_Image image =
      OV_Shared_Image_Data::create(64, 64, orvik5::pixel_format::bgra8, texels.data());
  texture_test::Texture_Description description;
  description.complex = source >= 0;
  if (description.complex) description.source = std::uint32_t(source);
  const OV_Tiling_Mode mode = repeat ? OV_Tiling_Mode::repeat : OV_Tiling_Mode::none;
  description.tiling = {mode, mode, mode};
  const OV_Texture texture = texture_test::make_texture(description, image);
  const std::unique_ptr<bench::Reference_Texture> call_reference =
      bench::make_reference(image, source);

  // Every texel in row order, all coordinates in range, so that every sample does the whole work.
  std::vector<Coordinates> coordinates(64 * 64);
  for (std::size_t i = 0; i < coordinates.size(); ++i) {
    const float s = float(i & 63) / 63.0f, t = float(i >> 6) / 63.0f;
    coordinates[i] = {{s, t, 0.5f}, {s, t, 0.5f}, {s, t, 0.5f}};
  }
  const Coordinates* const ring = coordinates.data();
  if (reference) {
    const bench::Reference_Texture& sampled = *call_reference;
    for (long i = 0; i < count; ++i) {
      const Coordinates& c = ring[i & 4095];
      keep(sampled.value(&c.parameter, &c.point, &c.vector, nullptr));
    }
  } else {
    const OV_Texture_Data& sampled = *texture.get();
    for (long i = 0; i < count; ++i) {
      const Coordinates& c = ring[i & 4095];
      keep(sampled.value(&c.parameter, &c.point, &c.vector, nullptr));
    }
  }
  std::printf("%s: %ld samples\n", argv[1], count);
  return 0;
}
