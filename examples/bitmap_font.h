// A 5 × 7 bitmap font for the labels drawn into the demo's picture: capitals (small letters are
// drawn as capitals), digits and the punctuation the labels use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace texture_demo {

inline constexpr int glyph_width = 5, glyph_height = 7;

// Whether pixel (x, y) of the glyph of `c` is set, (0, 0) at the top left. A character without a
// glyph is blank.
bool glyph_pixel(char c, int x, int y);

// Width in picture pixels of `text` drawn at `scale`: glyph_width + 1 font pixels a character,
// without the space after the last.
int text_width(const std::string& text, int scale);

// Draws `text` into the RGBA `pixels` of a width × height picture, its top left corner at (x, y),
// each font pixel a square of scale × scale picture pixels in `colour`. What falls outside the
// picture is left out.
void draw_text(std::vector<std::uint8_t>& pixels, int width, int height, int x, int y, int scale,
               const std::string& text, const std::array<std::uint8_t, 3>& colour);

}  // namespace texture_demo
