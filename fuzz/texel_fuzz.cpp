// libFuzzer target: builds a texture of either kind from the input (image dimensions small or up
// to 2^31 - 1 a side, at the edges of the paths and built near single-precision midpoints, pixel
// format, broken images, coordinate source, tiling modes, mappings, rounding mode) and samples it
// at arbitrary coordinate bit patterns. Each result is checked against the reference lookup
// (tests/support/reference_lookup.h, integer arithmetic only): a coordinate outside [0, 1] gives
// (0, 0, 0, 0); otherwise the texel at the reference's column and row, decoded by the reference,
// or transparent black for an unreadable image, passed through the mappings for the complex kind.
//
// Images up to 2^20 texels are real; larger ones are sparse (tests/support/huge_image.h): before
// each sample the texel that the reference picks is written, with other texels around it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "huge_image.h"
#include "reference_lookup.h"
#include "textures.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using texture_test::bits_of;
using texture_test::from_bits;

[[noreturn]] void mismatch(const char* what, const OV_RGBA& got, const OV_RGBA& want) {
  std::fprintf(stderr, "texel_fuzz: %s: got %08x %08x %08x %08x, want %08x %08x %08x %08x\n", what,
               bits_of(got.red), bits_of(got.green), bits_of(got.blue), bits_of(got.alpha),
               bits_of(want.red), bits_of(want.green), bits_of(want.blue), bits_of(want.alpha));
  std::abort();
}

std::int32_t small_dimension(FuzzedDataProvider& in) {
  static const std::int32_t edges[] = {1, 2, 3, 255, 256, 257, 1023, 1024, 4096};
  return in.ConsumeBool() ? edges[in.ConsumeIntegralInRange<std::size_t>(0, 8)]
                          : in.ConsumeIntegralInRange<std::int32_t>(1, 600);
}

// A side of a sparse image, and a coordinate that makes it hard when it was built for one.
struct Huge_Dimension {
  std::int32_t size;
  std::optional<std::uint32_t> hard_coordinate;
};

Huge_Dimension huge_dimension(FuzzedDataProvider& in) {
  static const std::int32_t edges[] = {1,
                                       2,
                                       (1 << 24) - 1,
                                       1 << 24,
                                       (1 << 24) + 1,
                                       (1 << 24) + 4,
                                       1 << 25,
                                       (1 << 29) - 1,
                                       1 << 29,
                                       (1 << 29) + 1,
                                       1 << 30,
                                       2146928458,
                                       0x7FFFFFFE,
                                       0x7FFFFFFF};
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 1:
      return {edges[in.ConsumeIntegralInRange<std::size_t>(0, std::size(edges) - 1)], {}};
    case 2:
      return {in.ConsumeIntegralInRange<std::int32_t>(1, 0x7FFFFFFF), {}};
    default: {
      // What an input that has run out of bytes gives is the hardest: a product two bits below
      // the single it keeps, one unit off a midpoint, in [0.5, 1).
      static const int offsets[] = {1, -1, 2, -2, 3, -3, 0};
      const std::uint32_t significand =
          (0x800001u | in.ConsumeIntegral<std::uint32_t>()) & 0xFFFFFFu;
      // From 2^-8 up, where a product wrong in its last bit changes the index.
      const std::uint32_t exponent = 126 - in.ConsumeIntegralInRange<std::uint32_t>(0, 7);
      const bool midpoint = !in.ConsumeBool();
      const int offset = offsets[in.ConsumeIntegralInRange<std::size_t>(0, 6)];
      const std::optional<huge::Hard_Case> c = huge::hard_case(
          significand, exponent, midpoint, offset, in.ConsumeIntegral<std::uint32_t>());
      if (!c) return {0x7FFFFFFF, {}};
      return {c->size, c->coordinate_bits};
    }
  }
}

float coordinate(FuzzedDataProvider& in, std::optional<std::uint32_t> hard) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      if (hard) return from_bits(*hard);
      [[fallthrough]];
    case 1:
      return from_bits(in.ConsumeIntegral<std::uint32_t>());
    default:  // near the unit range, so that many samples pass the range test
      return in.ConsumeFloatingPointInRange<float>(-0.25f, 1.25f);
  }
}

}  // namespace
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One sparse image for the whole run: 32 GiB of address space, a few pages of memory.
  static huge::Sparse_Image* const sparse = new huge::Sparse_Image;
  FuzzedDataProvider in(data, size);

  const bool huge_image = in.ConsumeIntegralInRange<int>(0, 2) == 0;
  std::int32_t width, height;
  std::optional<std::uint32_t> hard_s, hard_t;
  std::uint32_t format = 2;
  OV_Shared_Image image;
  if (huge_image) {
    const Huge_Dimension across = huge_dimension(in), down = huge_dimension(in);
    width = across.size, height = down.size, hard_s = across.hard_coordinate;
    hard_t = down.hard_coordinate;
    sparse->place(width, height, 0, 0, 1);
    image = sparse->image();
  } else {
    width = small_dimension(in), height = small_dimension(in);
    while (std::int64_t(width) * height > (1 << 20)) height = (height + 1) / 2;
    format = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 1 : 2;
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) *
                                     OV_Shared_Image_Data::texel_size(format));
    std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>();
    for (std::uint8_t& byte : pixels) {
      byte = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    }
    image = OV_Shared_Image_Data::create(width, height, format, pixels.data());
    if (!image) std::abort();
  }

  texture_test::Texture_Description description;
  description.complex = in.ConsumeBool();
  for (OV_Tiling_Mode& mode : description.tiling) {
    mode = OV_Tiling_Mode(in.ConsumeIntegralInRange<std::uint32_t>(0, 5));
  }
  // The five codes, codes between them, and codes whose low byte is one of them.
  static const std::uint32_t sources[] = {0, 1, 2, 4, 8, 3, 5, 16, 0x100, 0x104, 0x10002};
  const std::uint32_t source =
      sources[in.ConsumeIntegralInRange<std::size_t>(0, std::size(sources) - 1)];
  description.source = source;
  if (description.complex) {
    for (OV_Channel_Mapping& mapping : description.mappings) {
      mapping = OV_Channel_Mapping(in.ConsumeIntegralInRange<std::uint32_t>(0, 12));
    }
  }
  const bool complex_kind = description.complex;
  const OV_Texture handle = texture_test::make_texture(description, image);
  if (!handle) std::abort();
  OV_Texture_Data& texture = *handle.get();
  OV_Shared_Image& base = complex_kind
                              ? static_cast<OV_Complex_Image_Texture_Data&>(texture).base_image_ref
                              : static_cast<OV_Simple_Image_Texture_Data&>(texture).base_image_ref;
  // Now and then, an image with nothing to read; a sparse image is spoilt again after each
  // placement.
  const int spoilt = in.ConsumeIntegralInRange<int>(0, 15);
  const auto spoil = [&] {
    switch (spoilt) {
      case 0:
        image->rows = nullptr;
        break;
      case 1:
        image->width = 0;
        break;
      case 2:
        image->height = -3;
        break;
      default:
        break;
    }
  };
  spoil();
  if (spoilt == 3) base.reset();
  const bool readable =
      base && image->rows && image->width >= 1 && image->height >= 1 && image->pixel_format == 2;
  const texture_test::Rounding rounding =
      texture_test::all_roundings[in.ConsumeIntegralInRange<std::size_t>(
          0, std::size(texture_test::all_roundings) - 1)];
  const texture_test::Rounding_Mode rounding_mode(rounding);

  while (in.remaining_bytes() > 0) {
    const OV_Parameter p{coordinate(in, hard_s), coordinate(in, hard_t), coordinate(in, {})};
    const OV_Point q{coordinate(in, hard_s), coordinate(in, hard_t), coordinate(in, {})};
    const OV_Vector v{coordinate(in, hard_s), coordinate(in, hard_t), coordinate(in, {})};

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

    const reference::Pick pick =
        reference::pick(width, height, bits_of(s), bits_of(t), bits_of(r), rounding);
    OV_RGBA want{};
    if (pick.inside) {
      OV_RGBA texel{};
      if (readable) {
        std::uint32_t word;
        if (huge_image) {
          word = in.ConsumeIntegral<std::uint32_t>() | 1u;  // never 0, which unwritten texels hold
          sparse->place(width, height, pick.column, pick.row, word);
          spoil();
        } else {
          std::memcpy(&word, image->rows[pick.row] + 4 * pick.column, sizeof word);
        }
        texel = texture_test::colour_of(reference::decode_texel(word, rounding));
      }
      want = texel;
      if (complex_kind) {
        const auto& c = description.mappings;
        want = {texture.map_value(texel, c[0]), texture.map_value(texel, c[1]),
                texture.map_value(texel, c[2]), texture.map_value(texel, c[3])};
      }
    }
    const OV_RGBA got = texture.value(&p, &q, &v, nullptr);
    if (bits_of(got.red) != bits_of(want.red) || bits_of(got.green) != bits_of(want.green) ||
        bits_of(got.blue) != bits_of(want.blue) || bits_of(got.alpha) != bits_of(want.alpha)) {
      mismatch(complex_kind ? "complex" : "simple", got, want);
    }
  }
  return 0;
}
