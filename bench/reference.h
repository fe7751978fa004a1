// The references that `value` is measured against, written here rather than taken from the
// module, so that they show what the hardware and the call structure allow.
//
// (a) `sample_inline`: the exact work of a sample (range test, single-rounded product,
//     ties-to-even index, byte decode) inlined into the caller, with no call at all.
// (b) `Reference_Texture::value`: the same sampler behind one virtual call into another
//     translation unit, plus one out-of-line call per host operation that the kind must make.
//     It comes in two forms: calling the stand-in host's own operations on a texture data
//     object (what `value` itself must call, so value / (b) is the module's own overhead), and
//     calling empty stubs (so (b, stubs) shows what the stand-in's operations cost on top).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "orvik5/texture.h"

namespace bench {

struct Image_View {
  const std::uint8_t* const* rows;
  std::int32_t width, height;
};

inline bool outside(float x) {
  const std::uint32_t bits = __builtin_bit_cast(std::uint32_t, x);
  return bits > 0x80000000u || std::int32_t(bits) > 0x3F800000;
}

inline std::int32_t index(std::int32_t size, float x) {
  return std::int32_t(std::lrint(float(double(size - 1) * x)));
}

inline bool accepted(float s, float t, float r) { return !(outside(s) || outside(t) || outside(r)); }

inline OV_RGBA texel_at(const Image_View& image, float s, float t) {
  const std::uint8_t* texel = image.rows[index(image.height, t)] + 4 * index(image.width, s);
  constexpr float scale = 0x1.010102p-8f;
  return OV_RGBA{texel[2] * scale, texel[1] * scale, texel[0] * scale, texel[3] * scale};
}

// Reference (a).
inline OV_RGBA sample_inline(const Image_View& image, float s, float t, float r) {
  return accepted(s, t, r) ? texel_at(image, s, t) : OV_RGBA{};
}

// Empty host operations: pass-through tiling, single-channel mapping.
float tile_value(float x, std::uint32_t mode);
OV_Parameter tile_parameter(const OV_Parameter& parameter);
float map_value(const OV_RGBA& colour, std::uint32_t channel);

class Reference_Texture {
 public:
  virtual ~Reference_Texture() = default;
  virtual OV_RGBA value(const OV_Parameter* parameter, const OV_Point* point,
                        const OV_Vector* vector) const = 0;
};

// Reference (b) for the simple kind (source -1) or the complex kind with a coordinate source.
// With `host` the host operations are its own (its tiling modes and channel mappings decide);
// with null they are the stubs above.
std::unique_ptr<Reference_Texture> call_reference(const Image_View& image, int source,
                                                  const OV_Texture_Data* host);

}  // namespace bench
