// libFuzzer target: builds a texture of either kind from the input (image dimensions within the
// limits and at their edges, pixel format, broken images, coordinate source, tiling modes,
// mappings, rounding mode) and samples it at arbitrary coordinate bit patterns. Each result is
// checked against the rules, computed here independently of the module: a coordinate outside
// [0, 1] gives (0, 0, 0, 0); otherwise the texel at the nearest index, decoded exactly, or
// transparent black for an unreadable image, passed through the mappings for the complex kind.
#include <fuzzer/FuzzedDataProvider.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

std::uint32_t bits(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}

float from_bits(std::uint32_t b) {
  float x;
  std::memcpy(&x, &b, 4);
  return x;
}

bool in_unit_range(float x) { return x >= 0.0f && x <= 1.0f; }

// The nearest index by another road than the module's: nearbyint of the product rounded once.
std::int32_t expected_index(std::int32_t size, float x) {
  const float product = static_cast<float>(double(size - 1) * double(x));
  const auto i = static_cast<std::int64_t>(std::nearbyint(product));
  return static_cast<std::int32_t>(i < size - 1 ? i : size - 1);
}

float channel(std::uint8_t byte) { return static_cast<float>(double(byte) * 0x1.010102p-8); }

[[noreturn]] void mismatch(const char* what, const OV_RGBA& got, const OV_RGBA& want) {
  std::fprintf(stderr, "texel_fuzz: %s: got %08x %08x %08x %08x, want %08x %08x %08x %08x\n", what,
               bits(got.red), bits(got.green), bits(got.blue), bits(got.alpha), bits(want.red),
               bits(want.green), bits(want.blue), bits(want.alpha));
  std::abort();
}

std::int32_t dimension(FuzzedDataProvider& in) {
  static const std::int32_t edges[] = {1, 2, 3, 255, 256, 257, 1023, 1024, 4096};
  return in.ConsumeBool() ? edges[in.ConsumeIntegralInRange<std::size_t>(0, 8)]
                          : in.ConsumeIntegralInRange<std::int32_t>(1, 600);
}

float coordinate(FuzzedDataProvider& in) {
  // Half the time a value near the unit range, so that many samples pass the range test.
  if (in.ConsumeBool()) return from_bits(in.ConsumeIntegral<std::uint32_t>());
  return in.ConsumeFloatingPointInRange<float>(-0.25f, 1.25f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::int32_t width = dimension(in), height = dimension(in);
  while (std::int64_t(width) * height > (1 << 20)) height = (height + 1) / 2;
  const std::uint32_t format = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 1 : 2;
  std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) *
                                   OV_Shared_Image_Data::texel_size(format));
  std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>();
  for (std::uint8_t& byte : pixels) byte = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  OV_Shared_Image image = OV_Shared_Image_Data::create(width, height, format, pixels.data());
  if (!image) std::abort();

  const bool complex_kind = in.ConsumeBool();
  OV_Simple_Image_Texture simple;
  OV_Complex_Image_Texture complex;
  OV_Texture_Data& texture = complex_kind ? static_cast<OV_Texture_Data&>(*complex.data())
                                          : static_cast<OV_Texture_Data&>(*simple.data());
  OV_Shared_Image& base = complex_kind ? complex.data()->base_image_ref
                                       : simple.data()->base_image_ref;
  base = image;
  for (OV_Tiling_Mode& mode : texture.tiling_modes) {
    mode = OV_Tiling_Mode(in.ConsumeIntegralInRange<std::uint32_t>(0, 5));
  }
  static const std::uint32_t sources[] = {0, 1, 2, 4, 8, 3, 5, 16};
  std::uint32_t source = sources[in.ConsumeIntegralInRange<std::size_t>(0, 7)];
  if (complex_kind) {
    complex.data()->coordinate_source = source;
    for (OV_Channel_Mapping& mapping : complex.data()->channel_mappings) {
      mapping = OV_Channel_Mapping(in.ConsumeIntegralInRange<std::uint32_t>(0, 12));
    }
  }
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {  // now and then, an image with nothing to read
    case 0:
      image->rows = nullptr;
      break;
    case 1:
      image->width = 0;
      break;
    case 2:
      image->height = -3;
      break;
    case 3:
      base.reset();
      break;
    default:
      break;
  }
  const bool readable = base && image->rows && image->width >= 1 && image->height >= 1 &&
                        image->pixel_format == 2;
  static const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  const int saved_mode = std::fegetround();
  std::fesetround(modes[in.ConsumeIntegralInRange<std::size_t>(0, 3)]);

  while (in.remaining_bytes() > 0) {
    const OV_Parameter p{coordinate(in), coordinate(in), coordinate(in)};
    const OV_Point q{coordinate(in), coordinate(in), coordinate(in)};
    const OV_Vector v{coordinate(in), coordinate(in), coordinate(in)};
    const OV_RGBA got = texture.value(&p, &q, &v, nullptr);

    // The coordinates, from the host's tiling, as the kind takes them.
    float s = 0, t = 0, r = 0;
    const auto& m = texture.tiling_modes;
    if (!complex_kind || source == 2) {
      const OV_Parameter tiled = texture.tile_parameter(p);
      s = tiled.u, t = tiled.v, r = tiled.w;
    } else if (source == 0) {
      s = texture.tile_value(p.u, m[0]);
    } else if (source == 1) {
      s = texture.tile_value(p.u, m[0]), t = texture.tile_value(p.v, m[1]);
    } else if (source == 4 || source == 8) {
      const float* xyz = source == 4 ? &q.x : &v.x;
      s = texture.tile_value(xyz[0], m[0]), t = texture.tile_value(xyz[1], m[1]);
      r = texture.tile_value(xyz[2], m[2]);
    }

    OV_RGBA want{};
    if (in_unit_range(s) && in_unit_range(t) && in_unit_range(r)) {
      OV_RGBA texel{};
      if (readable) {
        const std::uint8_t* b = image->rows[expected_index(image->height, t)] +
                                4 * std::size_t(expected_index(image->width, s));
        texel = {channel(b[2]), channel(b[1]), channel(b[0]), channel(b[3])};
      }
      want = texel;
      if (complex_kind) {
        const auto& c = complex.data()->channel_mappings;
        want = {texture.map_value(texel, c[0]), texture.map_value(texel, c[1]),
                texture.map_value(texel, c[2]), texture.map_value(texel, c[3])};
      }
    }
    if (bits(got.red) != bits(want.red) || bits(got.green) != bits(want.green) ||
        bits(got.blue) != bits(want.blue) || bits(got.alpha) != bits(want.alpha)) {
      mismatch(complex_kind ? "complex" : "simple", got, want);
    }
  }
  std::fesetround(saved_mode);
  return 0;
}
