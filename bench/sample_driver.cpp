// Samples one texture a fixed number of times, for instruction counts under
// `valgrind --tool=callgrind`: usage `sample_driver [a|b|stubs] KIND COUNT`, KIND one of simple,
// complex_u, complex_uv, complex_uvw, complex_point, complex_vector. With `a`, `b` or `stubs`
// the benchmark's reference (a), (b) or (b) with stub host calls samples instead of `value`. The
// image is 64 × 64, the tiling pass-through and the mappings single channels, as in the benchmark.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "reference.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

int main(int argc, char** argv) {
  char reference = 0;
  if (argc == 4 && (std::strcmp(argv[1], "a") == 0 || std::strcmp(argv[1], "b") == 0 ||
                    std::strcmp(argv[1], "stubs") == 0)) {
    reference = argv[1][0];
    ++argv;
    --argc;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: sample_driver [a|b|stubs] KIND COUNT\n");
    return 2;
  }
  const char* const kinds[] = {"complex_u", "complex_uv", "complex_uvw",   "", "complex_point", "",
                               "",          "",           "complex_vector"};
  int source = -2;
  if (std::strcmp(argv[1], "simple") == 0) source = -1;
  for (int i = 0; i < 9; ++i) {
    if (kinds[i][0] && std::strcmp(argv[1], kinds[i]) == 0) source = i;
  }
  const long count = std::atol(argv[2]);
  if (source == -2 || count < 1) {
    std::fprintf(stderr, "sample_driver: unknown kind '%s' or bad count\n", argv[1]);
    return 2;
  }

  std::vector<std::uint8_t> texels(64 * 64 * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::uint8_t(i * 31);
  const OV_Shared_Image image =
      OV_Shared_Image_Data::create(64, 64, orvik5::pixel_format::bgra8, texels.data());
  OV_Texture texture;
  if (source < 0) {
    OV_Simple_Image_Texture simple;
    simple.data()->base_image_ref = image;
    texture = simple;
  } else {
    OV_Complex_Image_Texture complex;
    complex.data()->base_image_ref = image;
    complex.data()->coordinate_source = std::uint32_t(source);
    complex.data()->channel_mappings = {OV_Channel_Mapping::red, OV_Channel_Mapping::green,
                                        OV_Channel_Mapping::blue, OV_Channel_Mapping::alpha};
    texture = complex;
  }
  texture->tiling_modes = {OV_Tiling_Mode::none, OV_Tiling_Mode::none, OV_Tiling_Mode::none};
  const bench::Image_View view{image->rows, image->width, image->height};
  const std::unique_ptr<bench::Reference_Texture> call_reference =
      bench::call_reference(view, source, reference == 's' ? nullptr : texture.get());

  // Coordinates walk the image in order; all in range, so every sample does the whole work.
  float sum = 0;
  for (long i = 0; i < count; ++i) {
    const float s = float(i & 63) / 63.0f, t = float((i >> 6) & 63) / 63.0f;
    const OV_Parameter p{s, t, 0.5f};
    const OV_Point q{s, t, 0.5f};
    const OV_Vector v{s, t, 0.5f};
    const OV_RGBA c = reference == 'a' ? bench::sample_inline(view, s, t, 0.5f)
                      : reference != 0 ? call_reference->value(&p, &q, &v)
                                       : texture->value(&p, &q, &v, nullptr);
    sum += c.red + c.alpha;
  }
  std::printf("%s: %ld samples, checksum %.6f\n", argv[1], count, double(sum));
  return 0;
}
