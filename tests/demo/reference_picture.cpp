/*
 * Computes the expected picture one pixel at a time from the panels and the layout.
 * reference_picture finds the panel a pixel belongs to and paints it grey outside that panel's
 * inner rectangle; otherwise shade gets the colour from the texture and composite writes it into
 * the RGBA buffer. Labels come last, because draw_labels darkens pixels already in place before
 * draw_text sets white ones over them.
 */
#include "reference_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "bitmap_font.h"
#include "composite.h"

namespace demo_test {
namespace {

using texture_demo::Layout;
using texture_demo::Panel;

constexpr std::uint8_t gap_grey = 16, label_ground = 24;

// The colour of pixel (x, y) of a panel of size w × h; spheres sit in its top `free_height` rows,
// above the label strip.
OV_RGBA shade(const Panel& panel, int x, int y, int w, int h, int free_height) {
  const OV_Texture_Data& data = *panel.texture.get();
  if (panel.shape == Panel::Shape::plane) {
    const float span = panel.high - panel.low;
    // Samples at the pixel's centre: from low 0 to high 1 with w = 4, x = 0 gives u = 0.125. A
    // plane uses the full h, label strip included.
    const float u = panel.low + span * (float(x) + 0.5f) / float(w);
    const float v = panel.low + span * (float(y) + 0.5f) / float(h);
    const OV_Parameter parameter{u, v, 0.0f};
    const OV_Point point{u, v, 0.0f};
    const OV_Vector vector{u, v, 0.0f};
    return data.value(&parameter, &point, &vector, nullptr);
  }
  const float side = float(std::min(w, free_height));
  // One scale for both axes keeps the sphere round, and 1.1 leaves a margin: with `side` at 220
  // pixels, the unit disc has a radius of 100.
  const float px = (2.0f * (float(x) + 0.5f) - float(w)) / side * 1.1f;
  const float py = (2.0f * (float(y) + 0.5f) - float(free_height)) / side * 1.1f;
  const float rr = px * px + py * py;
  if (rr > 1.0f) return OV_RGBA{};
  const float pz = std::sqrt(1.0f - rr);
  if (panel.shape == Panel::Shape::solid_sphere) {
    // Moves x and y from -1..1 to 0..3; z stays within 0..1.5, as only the front half is seen.
    const OV_Point point{1.5f * px + 1.5f, 1.5f * py + 1.5f, 1.5f * pz};
    OV_RGBA c = data.value(nullptr, &point, nullptr, nullptr);
    // A quarter of the light is ambient and the rest comes from the upper left front, with y
    // growing downwards. The centre gets 0.25 + 0.75 * 0.77 = 0.8275. Alpha stays as it is.
    const float light = 0.25f + 0.75f * std::max(0.0f, -0.4f * px - 0.5f * py + 0.77f * pz);
    c.red *= light;
    c.green *= light;
    c.blue *= light;
    return c;
  }
  // The view direction (0, 0, 1) mirrored about the sphere's normal: the centre gives (0, 0, 1),
  // the rim (0, 0, -1).
  const OV_Vector reflected{2.0f * pz * px, 2.0f * pz * py, 2.0f * pz * pz - 1.0f};
  return data.value(nullptr, nullptr, &reflected, nullptr);
}

// Multiplying first, in 64 bits against overflow, spreads the remainder and ends the last part at
// `size`: 10 in 3 parts gives 0, 3, 6, 10.
int edge(int size, int parts, int i) { return int(std::int64_t(size) * i / parts); }

// Half open: x1 and y1 lie just outside.
struct Rect {
  int x0, y0, x1, y1;
};

// The part of panel (column, row) that shows the texture.
Rect inner(int width, int height, const Layout& layout, int column, int row) {
  return {edge(width, layout.columns, column) + layout.inset,
          edge(height, layout.rows, row) + layout.inset,
          edge(width, layout.columns, column + 1) - layout.inset,
          edge(height, layout.rows, row + 1) - layout.inset};
}

// `text` into the RGBA picture, its top left corner at (x, y), each font pixel a scale × scale
// square; what falls outside the picture is left out.
void draw_text(std::vector<std::uint8_t>& pixels, int width, int height, int x, int y, int scale,
               const std::string& text) {
  using texture_demo::glyph_height;
  using texture_demo::glyph_width;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int left = x + int(i) * (glyph_width + 1) * scale;
    for (int gy = 0; gy < glyph_height; ++gy) {
      for (int gx = 0; gx < glyph_width; ++gx) {
        if (!texture_demo::glyph_pixel(text[i], gx, gy)) continue;
        for (int py = y + gy * scale; py < y + (gy + 1) * scale; ++py) {
          for (int px = left + gx * scale; px < left + (gx + 1) * scale; ++px) {
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            std::uint8_t* out = &pixels[(std::size_t(py) * std::size_t(width) + px) * 4];
            out[0] = out[1] = out[2] = out[3] = 255;
          }
        }
      }
    }
  }
}

// Each panel's label, white on a darkened strip along its bottom edge.
void draw_labels(std::vector<std::uint8_t>& picture, const std::vector<Panel>& panels,
                 const Layout& layout, int width, int height) {
  if (layout.scale == 0) return;
  for (int row = 0; row < layout.rows; ++row) {
    for (int column = 0; column < layout.columns; ++column) {
      const Rect r = inner(width, height, layout, column, row);
      const int top = r.y1 - layout.strip;
      const Panel& panel = panels[std::size_t(row * layout.columns + column)];
      int widest = 0;
      for (const std::string& line : panel.label) {
        widest = std::max(widest, texture_demo::text_width(line, layout.scale));
      }
      // The solid ground covers the widest line and its padding on both sides: from x0 = 10 with
      // padding 4 and width 50 it ends at 68, or at the panel's edge if that comes first.
      const int opaque_end = std::min(r.x1, r.x0 + 2 * layout.padding + widest);
      for (int y = std::max(top, 0); y < std::min(r.y1, height); ++y) {
        for (int x = r.x0; x < r.x1; ++x) {
          std::uint8_t* const p = &picture[(std::size_t(y) * std::size_t(width) + x) * 4];
          for (int i = 0; i < 3; ++i) {
            // Past the solid part the picture shows through at 30 percent, rounded: 200 becomes
            // 605 / 10 = 60.
            p[i] = x < opaque_end ? label_ground : std::uint8_t((p[i] * 3 + 5) / 10);
          }
        }
      }
      for (std::size_t i = 0; i < panel.label.size(); ++i) {
        draw_text(picture, width, height, r.x0 + layout.padding,
                  top + layout.padding + int(i) * layout.line_height, layout.scale, panel.label[i]);
      }
    }
  }
}

}  // namespace

std::vector<std::uint8_t> reference_picture(const std::vector<Panel>& panels, const Layout& layout,
                                            int width, int height) {
  constexpr std::uint8_t gap[3] = {gap_grey, gap_grey, gap_grey};
  std::vector<std::uint8_t> picture(std::size_t(width) * std::size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    const int row = y * layout.rows / height;
    for (int x = 0; x < width; ++x) {
      // This can give a cell's first pixel to the cell before: at width 10 with 3 columns, x = 3
      // gives 9 / 10 = 0, though edge starts column 1 at 3. With an inset of at least 1 that pixel
      // is gap either way.
      const int column = x * layout.columns / width;
      const Rect r = inner(width, height, layout, column, row);
      std::uint8_t* const out = &picture[(std::size_t(y) * std::size_t(width) + x) * 4];
      if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) {
        std::memcpy(out, gap, 3);
        out[3] = 255;
        continue;
      }
      const Panel& panel = panels[std::size_t(row * layout.columns + column)];
      const int w = r.x1 - r.x0, h = r.y1 - r.y0;
      // shade takes coordinates within the panel, composite those of the whole picture.
      texture_demo::composite(shade(panel, x - r.x0, y - r.y0, w, h, h - layout.strip), x, y, out);
    }
  }
  draw_labels(picture, panels, layout, width, height);
  return picture;
}

}  // namespace demo_test
