// A colour over the demo's checkerboard background, as the picture's 8-bit BGRA pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "orvik5/types.h"

namespace texture_demo {

// Over a checkerboard of two greys, 16 pixels a square; channels and alpha are clamped to [0, 1]
// first, since a mapping may leave them outside.
inline void composite(const OV_RGBA& c, int x, int y, std::uint8_t* out) {
  const float background = ((x / 16 + y / 16) % 2) ? 0.6f : 0.4f;
  const float a = std::clamp(c.alpha, 0.0f, 1.0f);
  const float channels[3] = {c.red, c.green, c.blue};
  for (int i = 0; i < 3; ++i) {
    const float v = std::clamp(channels[i], 0.0f, 1.0f) * a + background * (1.0f - a);
    // Rounded half away from zero, as std::lround does, without its call: v * 255 is at most a
    // little over 255, and in double the half is added exactly. NaN gives 0, as
    // lround's LONG_MIN did.
    const float scaled = v * 255.0f;
    out[i] = std::uint8_t(scaled >= 0.0f ? int(double(scaled) + 0.5) : 0);
  }
  out[3] = 255;
}

}  // namespace texture_demo
