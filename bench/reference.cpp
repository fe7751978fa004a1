// Reference (b): the design's work per sample, nothing else (reference.h says what that is).
//
// Written for the compiler as a floor should be: coordinates and the colour stay in registers
// (GCC would store a returned OV_Parameter and reload it, and merge the return paths of a
// function returning OV_RGBA through the stack), the texel is decoded four channels at once,
// and the product is formed in single precision, exact for the dimensions the design allows.
#include <emmintrin.h>

#include <cstring>

#include "reference.h"

namespace bench {

Reference_Texture::~Reference_Texture() = default;

namespace {

// Red to alpha in one register; transparent black for another pixel format.
[[gnu::always_inline]] inline __m128 texel(const OV_Shared_Image& image, float s, float t) {
  const OV_Shared_Image_Data* const data = image.get();
  if (__builtin_expect(data->pixel_format != orvik5::pixel_format::bgra8, 0)) {
    return _mm_setzero_ps();
  }
  const std::uint8_t* const texel =
      data->rows[to_index(float(data->height - 1) * t)] + 4 * to_index(float(data->width - 1) * s);
  std::int32_t word;
  std::memcpy(&word, texel, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  const __m128i bgra = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  const __m128i rgba = _mm_shuffle_epi32(bgra, _MM_SHUFFLE(3, 0, 1, 2));
  return _mm_mul_ps(_mm_cvtepi32_ps(rgba), _mm_set1_ps(0x1.010102p-8f));
}

// Into the two registers that return an OV_RGBA on x86-64; on 32-bit x86 into the caller's
// OV_RGBA in one store.
[[gnu::always_inline]] inline OV_RGBA split(__m128 colour) {
  OV_RGBA rgba;
#if defined(__x86_64__)
  const auto low = std::uint64_t(_mm_cvtsi128_si64(_mm_castps_si128(colour)));
  const auto high =
      std::uint64_t(_mm_cvtsi128_si64(_mm_castps_si128(_mm_movehl_ps(colour, colour))));
  std::memcpy(&rgba.red, &low, sizeof low);
  std::memcpy(&rgba.blue, &high, sizeof high);
#else
  std::memcpy(&rgba, &colour, sizeof rgba);
#endif
  return rgba;
}

// u and v through memcpy, which GCC takes straight from the return register.
[[gnu::always_inline]] inline void unpack(const OV_Parameter& tiled, float& u, float& v, float& w) {
  std::memcpy(&u, &tiled.u, sizeof u);
  std::memcpy(&v, &tiled.v, sizeof v);
  w = tiled.w;
}

class Simple final : public Reference_Texture {
 public:
  explicit Simple(const OV_Shared_Image& image) : image_(image) {}

  OV_RGBA value(const OV_Parameter* parameter, const OV_Point*, const OV_Vector*,
                const OV_Rendition*) const override {
    float s, t, r;
    unpack(tile_parameter(this, *parameter), s, t, r);
    const bool accepted = !(outside(s) || outside(t) || outside(r));
    return split(accepted ? texel(image_, s, t) : _mm_setzero_ps());
  }

 private:
  OV_Shared_Image image_;
};

class Complex final : public Reference_Texture {
 public:
  Complex(const OV_Shared_Image& image, int source)
      : image_(image), source_(std::uint32_t(source)) {}

  OV_RGBA value(const OV_Parameter* parameter, const OV_Point* point, const OV_Vector* vector,
                const OV_Rendition*) const override {
    std::uint32_t s = 0, t = 0, r = 0;  // bit patterns, kept in general registers across calls
    switch (source_) {
      case 0:
        s = bits_of(tile_value(this, parameter->u, modes_[0]));
        break;
      case 1:
        s = bits_of(tile_value(this, parameter->u, modes_[0]));
        t = bits_of(tile_value(this, parameter->v, modes_[1]));
        break;
      case 2: {
        float u, v, w;
        unpack(tile_parameter(this, *parameter), u, v, w);
        s = bits_of(u);
        t = bits_of(v);
        r = bits_of(w);
        break;
      }
      case 4:
        s = bits_of(tile_value(this, point->x, modes_[0]));
        t = bits_of(tile_value(this, point->y, modes_[1]));
        r = bits_of(tile_value(this, point->z, modes_[2]));
        break;
      case 8:
        s = bits_of(tile_value(this, vector->x, modes_[0]));
        t = bits_of(tile_value(this, vector->y, modes_[1]));
        r = bits_of(tile_value(this, vector->z, modes_[2]));
        break;
      default:
        break;
    }
    if (outside(s) || outside(t) || outside(r)) return OV_RGBA{};
    OV_RGBA colour;
    const __m128 source = texel(image_, from_bits(s), from_bits(t));
    std::memcpy(&colour, &source, sizeof colour);
    return OV_RGBA{map_value(this, colour, channels_[0]), map_value(this, colour, channels_[1]),
                   map_value(this, colour, channels_[2]), map_value(this, colour, channels_[3])};
  }

 private:
  OV_Shared_Image image_;
  std::uint32_t source_;
  std::uint32_t modes_[3] = {0, 0, 0};
  std::uint32_t channels_[4] = {0, 1, 2, 3};
};

}  // namespace

std::unique_ptr<Reference_Texture> make_reference(const OV_Shared_Image& image, int source) {
  if (source < 0) return std::make_unique<Simple>(image);
  return std::make_unique<Complex>(image, source);
}

}  // namespace bench
