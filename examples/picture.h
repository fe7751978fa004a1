// The demo's picture: a grid of panels, each showing one texture over a checkerboard, with a thin
// gap around each and its label in a strip along its bottom edge when the panels are large enough
// to hold them.
//
// Every pixel depends on its own coordinates alone, so the picture is the same however it is cut
// into bands and whichever thread renders them. What does not depend on the pixel is worked out
// once: where each column and row of panels starts, each panel's coordinates along its columns,
// the pixels of its label's text; what depends on the row, once a row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvik5/texture.h"
#include "png_reader.h"
#include "texture_options.h"

namespace texture_demo {

struct Panel {
  const char* place;
  std::vector<std::string> label;  // drawn into the picture
  std::string legend;              // printed
  OV_Texture texture;
  enum class Shape { plane, solid_sphere, mirror_sphere } shape = Shape::plane;
  float low = -0.5f, high = 1.5f;  // a plane's S and T run from low to high
};

// Where panels and labels go. Panel (column, row) covers x in [column × W / columns,
// (column + 1) × W / columns), likewise for y; with labels, `inset` pixels of gap line each of its
// sides, and the label strip covers the bottom `strip` rows of what is left.
struct Layout {
  int columns = 4, rows = 2;  // panels across and down
  int scale = 0;  // of the label font; 0: the panels are too small for labels, and have no gaps
  int inset = 0;
  int padding = 0;
  int line_height = 0;
  int strip = 0;
};

// The layout of `panels` (one, or a 4 × 2 grid) in a width × height picture: labels as large as
// the panels let the longest line and the strip be, so that they stay readable however large the
// picture.
Layout layout_for(int width, int height, const std::vector<Panel>& panels);

// The demo's built-in image: 8 × 8 coloured cells with dark lines between them, a white "F" in
// the first cell to show orientation, and the bottom quarter fading from opaque on the left to
// clear on the right.
Bgra_Image default_image();

// The grey of the gaps between panels, and of the strip under a label's text.
inline constexpr std::uint8_t gap_grey = 16;
inline constexpr std::uint8_t label_ground = 24;

// A panel of `description`, its label in the one pattern that all labels follow (texture_label);
// its texture is an empty handle when the host had no storage for it.
Panel make_panel(const char* place, const Texture_Description& description,
                 const OV_Shared_Image& image, std::string legend,
                 Panel::Shape shape = Panel::Shape::plane);

// The demo's eight panels of `image`, top row then bottom row, left to right, each with its
// place and its legend.
std::vector<Panel> make_panels(const OV_Shared_Image& image);

class Picture {
 public:
  // A width × height picture (each side at least 1) of `panels`, layout.columns × layout.rows of
  // them row by row, which must outlive it, as must their textures.
  Picture(const std::vector<Panel>& panels, const Layout& layout, int width, int height);

  // Rows [first, first + count) of the picture into `rgba`, count × width pixels of 4 bytes (red,
  // green, blue, alpha; alpha is 255). Calls may run on several threads at once: each sample is
  // one call of the panel's texture's `value`, as a host makes it.
  void rows(int first, int count, std::uint8_t* rgba) const;

 private:
  struct Run {
    int begin, end;  // pixels [begin, end) of a row
  };
  // Pixels [begin, end) along one axis belong to a column (or row) of panels; [inner_begin,
  // inner_end) is the part of its panel that shows the texture, which the pixels cover from
  // shown_begin to shown_end.
  struct Part {
    int begin, end, inner_begin, inner_end, shown_begin, shown_end;
  };
  struct Panel_Part {
    const Panel* panel;
    // Along the columns shown: u for a plane, the sphere's x for a sphere, and its square.
    std::vector<float> across, across_squared;
    float side;      // a sphere's diameter over 1.1, in pixels
    int opaque_end;  // the label's ground is opaque from the panel's left to here
    int text_top;    // the first row of the first line of text
    // The text's pixels in each row of the font: runs of picture columns for line l, font row r
    // at [l * glyph_height + r].
    std::vector<std::vector<Run>> text;
  };

  void shade(const Panel_Part& part, const Part& column, const Part& row, int y, int begin, int end,
             std::uint8_t* out) const;
  void label_row(const Panel_Part& part, const Part& column, int y, std::uint8_t* out) const;

  Layout layout_;
  int width_, height_;
  std::vector<Part> columns_, rows_;
  std::vector<Panel_Part> panels_;
};

}  // namespace texture_demo
