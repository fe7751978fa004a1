// The demo's picture as a plain per-pixel render makes it: for each pixel on its own, its panel by
// two divisions, the panel's inner rectangle, the pixel's coordinates by division, its shade and
// its compositing over the checkerboard; then each label drawn over the finished rows. The demo's
// renderer (picture.h) works out once what does not depend on the pixel; this is the oracle it is
// compared with, written as the renderer was before it did.
#pragma once

#include <cstdint>
#include <vector>

#include "picture.h"

namespace demo_test {

// The width × height picture of `panels` laid out by `layout`, RGBA, rows top to bottom.
std::vector<std::uint8_t> reference_picture(const std::vector<texture_demo::Panel>& panels,
                                            const texture_demo::Layout& layout, int width,
                                            int height);

}  // namespace demo_test
