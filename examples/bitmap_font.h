// A 5 × 7 bitmap font for the labels drawn into the demo's picture: capitals (small letters are
// drawn as capitals), digits and the punctuation the labels use.
#pragma once

#include <string>

namespace texture_demo {

inline constexpr int glyph_width = 5, glyph_height = 7;

// Whether pixel (x, y) of the glyph of `c` is set, (0, 0) at the top left. A character without a
// glyph is blank.
bool glyph_pixel(char c, int x, int y);

// Width in picture pixels of `text` drawn at `scale`: glyph_width + 1 font pixels a character,
// without the space after the last.
int text_width(const std::string& text, int scale);

}  // namespace texture_demo
