// What `value` is measured against, written here rather than taken from the module.
//
// (b) `make_reference`: per sample exactly the work the design asks of `value` and nothing else,
//     behind one virtual call into a shared library of its own (libbench_reference). It reads
//     what `value` reads: the image object through its handle (rows, width, height and
//     pixel_format as stored, and the format test), and for the complex kind its coordinate
//     source, tiling modes and mappings from its own fields, once per sample. It makes the host
//     calls the kind must make (one tiling of the parameter; or one to three tilings of single
//     coordinates and four mappings) to trivial functions in a third shared library
//     (libbench_reference_host), through the GOT as the module calls the host. It leaves out
//     what the module adds beyond the design: no test for an empty handle, a missing row table or
//     a dimension below 1, no limit of the index, no slow path for dimensions above 2^24.
// (a) `sample_inline`: the same sampler inlined into the caller, with no call at all; only the
//     scaling benchmarks use it, to show how far the machine itself scales.
#pragma once

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "orvik5/image.h"
#include "orvik5/types.h"

namespace bench {

// Bit patterns of coordinates, for both references.
[[gnu::always_inline]] inline std::uint32_t bits_of(float x) {
  return __builtin_bit_cast(std::uint32_t, x);
}
[[gnu::always_inline]] inline float from_bits(std::uint32_t bits) {
  return __builtin_bit_cast(float, bits);
}

// The design's range test on a bit pattern: true unless 0 <= x <= 1 (-0.0 passes, NaN fails).
[[gnu::always_inline]] inline bool outside(std::uint32_t bits) {
  return bits > 0x80000000u || std::int32_t(bits) > 0x3F800000;
}
[[gnu::always_inline]] inline bool outside(float x) { return outside(bits_of(x)); }

// The trivial host of reference (b): pass-through tiling, and a mapping that returns the colour's
// channel 0 to 3 (red to alpha). `object` stands for the data object a host call is made on.
float tile_value(const void* object, float x, std::uint32_t mode);
OV_Parameter tile_parameter(const void* object, const OV_Parameter& parameter);
float map_value(const void* object, const OV_RGBA& colour, std::uint32_t channel);

class Reference_Texture {
 public:
  virtual ~Reference_Texture();
  virtual OV_RGBA value(const OV_Parameter* parameter, const OV_Point* point,
                        const OV_Vector* vector, const OV_Rendition* rendition) const = 0;
};

// Reference (b) for the simple kind (source -1) or the complex kind with a coordinate source
// (0, 1, 2, 4 or 8), mapping red, green, blue and alpha to themselves. It holds a share of
// `image`, which must satisfy the design's limits (dimensions 1 to 2^24, a row table).
std::unique_ptr<Reference_Texture> make_reference(const OV_Shared_Image& image, int source);

// Reference (a), on an image within the same limits.
struct Image_View {
  const std::uint8_t* const* rows;
  std::int32_t width, height;
};

// One cvtss2si in the current rounding mode, into a register of a pointer's width (clang calls
// the library for llrint under -frounding-math).
[[gnu::always_inline]] inline std::ptrdiff_t to_index(float product) {
#if defined(__x86_64__)
  return _mm_cvtss_si64(_mm_set_ss(product));
#else
  return _mm_cvtss_si32(_mm_set_ss(product));
#endif
}
inline std::ptrdiff_t index(std::int32_t size, float x) { return to_index(float(size - 1) * x); }

inline OV_RGBA sample_inline(const Image_View& image, float s, float t, float r) {
  if (outside(s) || outside(t) || outside(r)) return OV_RGBA{};
  const std::uint8_t* texel = image.rows[index(image.height, t)] + 4 * index(image.width, s);
  constexpr float scale = 0x1.010102p-8f;
  return OV_RGBA{texel[2] * scale, texel[1] * scale, texel[0] * scale, texel[3] * scale};
}

}  // namespace bench
