#include "picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "bitmap_font.h"
#include "composite.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ORVIK5_TEXTURE_DEMO_SSE2 1
#endif

namespace texture_demo {

Layout layout_for(int width, int height, const std::vector<Panel>& panels) {
  Layout grid;
  if (panels.size() == 1) grid.columns = grid.rows = 1;
  std::size_t lines = 0;
  std::string longest;
  for (const Panel& panel : panels) {
    lines = std::max(lines, panel.label.size());
    for (const std::string& line : panel.label) {
      if (line.size() > longest.size()) longest = line;
    }
  }
  const int panel_width = width / grid.columns, panel_height = height / grid.rows;
  for (int scale = panel_width / 128; scale >= 1; --scale) {
    Layout l = grid;
    l.scale = scale;
    l.inset = scale;
    l.padding = 2 * scale;
    l.line_height = (glyph_height + 3) * scale;
    l.strip = 2 * l.padding + int(lines) * l.line_height - 3 * scale;
    const int inner_width = panel_width - 2 * l.inset, inner_height = panel_height - 2 * l.inset;
    if (text_width(longest, scale) + 2 * l.padding <= inner_width && 4 * l.strip <= inner_height) {
      return l;
    }
  }
  return grid;
}

Bgra_Image default_image() {
  constexpr int size = 256, cell = size / 8;
  Bgra_Image image{size, size, std::vector<std::uint8_t>(size * size * 4)};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint8_t* texel = &image.texels[(y * size + x) * 4];
      const int cx = x / cell, cy = y / cell, lx = x % cell, ly = y % cell;
      int red = 40 + cx * 30, green = 40 + cy * 30, blue = 230 - (cx + cy) * 13;
      if ((lx == 0 && cx > 0) || (ly == 0 && cy > 0)) red = green = blue = 24;
      const bool glyph = cx == 0 && cy == 0 && lx >= 8 && lx < 24 && ly >= 6 && ly < 26 &&
                         (lx < 12 || ly < 10 || (ly >= 14 && ly < 18 && lx < 20));
      if (glyph) red = green = blue = 255;
      texel[0] = std::uint8_t(blue);
      texel[1] = std::uint8_t(green);
      texel[2] = std::uint8_t(red);
      texel[3] = y < size * 3 / 4 ? 255 : std::uint8_t(255 - x);
    }
  }
  return image;
}

namespace {

// Where part i of `parts` equal parts of `size` starts: i × size / parts, rounded down.
int edge(int size, int parts, int i) { return int(std::int64_t(size) * i / parts); }

// The first pixel p whose part, p × parts / size rounded down, is i: i × size / parts, rounded up.
int first_pixel(int size, int parts, int i) {
  return int((std::int64_t(size) * i + parts - 1) / parts);
}

void fill(std::uint8_t* out, int begin, int end, std::uint8_t grey) {
  const std::uint8_t pixel[4] = {grey, grey, grey, 255};
  for (int x = begin; x < end; ++x) std::memcpy(out + std::size_t(x) * 4, pixel, 4);
}

constexpr int chunk = 64;  // samples taken before they are composited together, a multiple of 4

static_assert(sizeof(OV_RGBA) == 4 * sizeof(float), "OV_RGBA is red, green, blue, alpha");

// colours[0, n) composited over the checkerboard as pixels (x, y) to (x + n - 1, y) into out[0,
// 4n): composite() of composite.h, four pixels at once. `colours` has room for n rounded up to a
// multiple of 4, which it may overwrite.
void composite_span(OV_RGBA* colours, int n, int x, int y, std::uint8_t* out) {
#ifdef ORVIK5_TEXTURE_DEMO_SSE2
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
  const __m128 full = _mm_set1_ps(255.0f), dark = _mm_set1_ps(0.4f), light = _mm_set1_ps(0.6f);
  const __m128i odd = _mm_set1_epi32(1), opaque = _mm_set1_epi32(255);
  const __m128i lanes = _mm_set_epi32(3, 2, 1, 0), square_row = _mm_set1_epi32(y / 16);
  // max(0, c) and min(1, c) in this order of operands give std::clamp's result, a NaN included.
  const auto clamp = [&](__m128 c) { return _mm_min_ps(one, _mm_max_ps(zero, c)); };
  // Pixels i to i + 3, red, green, blue and alpha bytes in turn.
  const auto four = [&](int i) {
    __m128 red = _mm_loadu_ps(&colours[i].red), green = _mm_loadu_ps(&colours[i + 1].red);
    __m128 blue = _mm_loadu_ps(&colours[i + 2].red), alpha = _mm_loadu_ps(&colours[i + 3].red);
    _MM_TRANSPOSE4_PS(red, green, blue, alpha);
    const __m128 a = clamp(alpha);
    // The square's grey under each pixel: 0.6 where x / 16 + y / 16 is odd.
    const __m128i squares =
        _mm_add_epi32(_mm_srli_epi32(_mm_add_epi32(_mm_set1_epi32(x + i), lanes), 4), square_row);
    const __m128 is_light = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(squares, odd), odd));
    const __m128 behind = _mm_mul_ps(
        _mm_or_ps(_mm_and_ps(is_light, light), _mm_andnot_ps(is_light, dark)), _mm_sub_ps(one, a));
    // Rounded half away from zero: a half added to the whole part when the exact fraction is at
    // least a half, as adding a half in double does; a NaN gives 0.
    const auto channel = [&](__m128 c) {
      const __m128 scaled = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(clamp(c), a), behind), full);
      const __m128i whole = _mm_cvttps_epi32(scaled);
      const __m128 fraction = _mm_sub_ps(scaled, _mm_cvtepi32_ps(whole));
      const __m128i rounded = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, half)));
      return _mm_and_si128(rounded, _mm_castps_si128(_mm_cmpge_ps(scaled, zero)));
    };
    // r0..r3 b0..b3 g0..g3 and four 255s, then interleaved: r0 g0 r1 g1 .. b0 255 b1 255 ..,
    // then r0 g0 b0 255 r1 ...
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(channel(red), channel(blue)),
                                           _mm_packs_epi32(channel(green), opaque));
    const __m128i pairs = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));
    return _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 8));
  };
  std::fill(colours + n, colours + (n + 3) / 4 * 4, OV_RGBA{});
  for (int i = 0; i < n; i += 4) {
    const __m128i pixels = four(i);
    if (i + 4 <= n) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(i) * 4), pixels);
    } else {
      alignas(16) std::uint8_t last[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(last), pixels);
      std::memcpy(out + std::size_t(i) * 4, last, std::size_t(n - i) * 4);
    }
  }
#else
  for (int i = 0; i < n; ++i) composite(colours[i], x + i, y, out + std::size_t(i) * 4);
#endif
}

// Pixels [begin, end) of row y: each colour from `sample(x)`, in chunks composited together.
template <typename Sample>
void shade_span(int begin, int end, int y, std::uint8_t* row, Sample sample) {
  OV_RGBA colours[chunk];
  for (int x = begin; x < end; x += chunk) {
    const int n = std::min(chunk, end - x);
    for (int i = 0; i < n; ++i) colours[i] = sample(x + i);
    composite_span(colours, n, x, y, row + std::size_t(x) * 4);
  }
}

}  // namespace

Picture::Picture(const std::vector<Panel>& panels, const Layout& layout, int width, int height)
    : layout_(layout), width_(width), height_(height) {
  const auto parts = [&](int size, int count) {
    std::vector<Part> made;
    for (int i = 0; i < count; ++i) {
      Part p;
      p.begin = first_pixel(size, count, i);
      p.end = first_pixel(size, count, i + 1);
      p.inner_begin = edge(size, count, i) + layout.inset;
      p.inner_end = edge(size, count, i + 1) - layout.inset;
      p.shown_begin = std::clamp(p.inner_begin, p.begin, p.end);
      p.shown_end = std::clamp(p.inner_end, p.shown_begin, p.end);
      made.push_back(p);
    }
    return made;
  };
  columns_ = parts(width, layout.columns);
  rows_ = parts(height, layout.rows);
  for (int r = 0; r < layout.rows; ++r) {
    for (int c = 0; c < layout.columns; ++c) {
      const Part &column = columns_[std::size_t(c)], &row = rows_[std::size_t(r)];
      Panel_Part part{};
      part.panel = &panels[std::size_t(r * layout.columns + c)];
      const Panel& panel = *part.panel;
      const int w = column.inner_end - column.inner_begin;
      const int h = row.inner_end - row.inner_begin, free_height = h - layout.strip;
      part.side = float(std::min(w, free_height));
      for (int x = column.shown_begin; x < column.shown_end; ++x) {
        const int lx = x - column.inner_begin;
        if (panel.shape == Panel::Shape::plane) {
          const float span = panel.high - panel.low;
          part.across.push_back(panel.low + span * (float(lx) + 0.5f) / float(w));
        } else {
          const float px = (2.0f * (float(lx) + 0.5f) - float(w)) / part.side * 1.1f;
          part.across.push_back(px);
          part.across_squared.push_back(px * px);
        }
      }
      if (layout.scale > 0) {
        int widest = 0;
        for (const std::string& line : panel.label) {
          widest = std::max(widest, text_width(line, layout.scale));
        }
        part.opaque_end =
            std::min(column.inner_end, column.inner_begin + 2 * layout.padding + widest);
        part.text_top = row.inner_end - layout.strip + layout.padding;
        const int left = column.inner_begin + layout.padding;
        for (const std::string& line : panel.label) {
          for (int gy = 0; gy < glyph_height; ++gy) {
            std::vector<Run> runs;
            for (std::size_t i = 0; i < line.size(); ++i) {
              for (int gx = 0; gx < glyph_width; ++gx) {
                if (!glyph_pixel(line[i], gx, gy)) continue;
                const int begin = left + (int(i) * (glyph_width + 1) + gx) * layout.scale;
                const int b = std::clamp(begin, 0, width);
                const int e = std::clamp(begin + layout.scale, 0, width);
                if (b == e) continue;
                if (!runs.empty() && runs.back().end == b) {
                  runs.back().end = e;
                } else {
                  runs.push_back({b, e});
                }
              }
            }
            part.text.push_back(std::move(runs));
          }
        }
      }
      panels_.push_back(std::move(part));
    }
  }
}

void Picture::shade(const Panel_Part& part, const Part& column, const Part& row, int y, int begin,
                    int end, std::uint8_t* out) const {
  const Panel& panel = *part.panel;
  const OV_Texture_Data& data = *panel.texture.get();
  const int ly = y - row.inner_begin, h = row.inner_end - row.inner_begin;
  const float* const across = part.across.data();
  const float* const across_squared = part.across_squared.data();
  const int first = column.shown_begin;
  if (panel.shape == Panel::Shape::plane) {
    // (S, T, 0) is the parameter, the point or the vector, whichever the texture reads.
    const float span = panel.high - panel.low;
    const float v = panel.low + span * (float(ly) + 0.5f) / float(h);
    shade_span(begin, end, y, out, [&](int x) {
      const float u = across[x - first];
      const OV_Parameter parameter{u, v, 0.0f};
      const OV_Point point{u, v, 0.0f};
      const OV_Vector vector{u, v, 0.0f};
      return data.value(&parameter, &point, &vector, nullptr);
    });
    return;
  }
  // A unit sphere seen from the front, filling the shorter side of the part above the label.
  const float py = (2.0f * (float(ly) + 0.5f) - float(h - layout_.strip)) / part.side * 1.1f;
  const float py_squared = py * py;
  if (panel.shape == Panel::Shape::solid_sphere) {
    shade_span(begin, end, y, out, [&](int x) {
      const float px = across[x - first], rr = across_squared[x - first] + py_squared;
      if (rr > 1.0f) return OV_RGBA{};
      const float pz = std::sqrt(1.0f - rr);  // towards the viewer
      // The surface point, scaled so that the image repeats over the sphere.
      const OV_Point point{1.5f * px + 1.5f, 1.5f * py + 1.5f, 1.5f * pz};
      OV_RGBA c = data.value(nullptr, &point, nullptr, nullptr);
      const float light = 0.25f + 0.75f * std::max(0.0f, -0.4f * px - 0.5f * py + 0.77f * pz);
      c.red *= light;
      c.green *= light;
      c.blue *= light;
      return c;
    });
    return;
  }
  // The view direction (0, 0, -1) reflected about the normal (px, py, pz); mirror tiling folds
  // each component of the direction into [0, 1].
  shade_span(begin, end, y, out, [&](int x) {
    const float px = across[x - first], rr = across_squared[x - first] + py_squared;
    if (rr > 1.0f) return OV_RGBA{};
    const float pz = std::sqrt(1.0f - rr);
    const OV_Vector reflected{2.0f * pz * px, 2.0f * pz * py, 2.0f * pz * pz - 1.0f};
    return data.value(nullptr, nullptr, &reflected, nullptr);
  });
}

// Row y of a panel's label strip: the ground opaque under the text and its padding on either side,
// so that no texture reads as part of a word; past that, 30 % of the texture shows; the text white.
void Picture::label_row(const Panel_Part& part, const Part& column, int y,
                        std::uint8_t* out) const {
  fill(out, column.inner_begin, part.opaque_end, label_ground);
  for (int x = part.opaque_end; x < column.inner_end; ++x) {
    std::uint8_t* const p = out + std::size_t(x) * 4;
    for (int i = 0; i < 3; ++i) p[i] = std::uint8_t((p[i] * 3 + 5) / 10);
  }
  const int from_top = y - part.text_top;
  if (from_top < 0) return;
  const int line = from_top / layout_.line_height, in_line = from_top % layout_.line_height;
  if (std::size_t(line) * glyph_height >= part.text.size() ||
      in_line >= glyph_height * layout_.scale) {
    return;
  }
  for (const Run& run : part.text[std::size_t(line * glyph_height + in_line / layout_.scale)]) {
    fill(out, run.begin, run.end, 255);
  }
}

void Picture::rows(int first, int count, std::uint8_t* rgba) const {
  for (int y = first; y < first + count; ++y) {
    std::uint8_t* const out = rgba + std::size_t(y - first) * std::size_t(width_) * 4;
    const int r = y * layout_.rows / height_;
    const Part& row = rows_[std::size_t(r)];
    if (y < row.shown_begin || y >= row.shown_end) {
      fill(out, 0, width_, gap_grey);
      continue;
    }
    const bool in_strip = layout_.scale > 0 && y >= row.inner_end - layout_.strip;
    for (int c = 0; c < layout_.columns; ++c) {
      const Part& column = columns_[std::size_t(c)];
      const Panel_Part& part = panels_[std::size_t(r * layout_.columns + c)];
      fill(out, column.begin, column.shown_begin, gap_grey);
      fill(out, column.shown_end, column.end, gap_grey);
      if (!in_strip) {
        shade(part, column, row, y, column.shown_begin, column.shown_end, out);
        continue;
      }
      // With labels the inset keeps each panel's inner part within its column and row, so the
      // strip's pixels are this column's, and under the opaque ground nothing shows.
      shade(part, column, row, y, part.opaque_end, column.inner_end, out);
      label_row(part, column, y, out);
    }
  }
}

Panel make_panel(const char* place, const Texture_Description& description,
                 const OV_Shared_Image& image, std::string legend, Panel::Shape shape) {
  return {place, texture_label(description), std::move(legend), make_texture(description, image),
          shape};
}

namespace {

Texture_Description simple(OV_Tiling_Mode mode) {
  Texture_Description d;
  d.tiling = {mode, mode, mode};
  return d;
}

Texture_Description complex(std::uint32_t source, OV_Tiling_Mode mode,
                            std::array<OV_Channel_Mapping, 4> mappings) {
  Texture_Description d;
  d.complex = true;
  d.source = source;
  d.tiling = {mode, mode, mode};
  d.mappings = mappings;
  return d;
}

}  // namespace

std::vector<Panel> make_panels(const OV_Shared_Image& image) {
  using M = OV_Channel_Mapping;
  using T = OV_Tiling_Mode;
  using Data = OV_Complex_Image_Texture_Data;
  using Shape = Panel::Shape;
  const std::string plane = "u and v from -0.5 to 1.5";
  std::vector<Panel> panels;
  panels.push_back(
      make_panel("top left", simple(T::repeat), image, "simple kind, repeat tiling; " + plane));
  panels.push_back(
      make_panel("top, second", simple(T::clamp), image,
                 "simple kind, clamp tiling: the edge texels stretch outwards; " + plane));
  panels.push_back(
      make_panel("top, third", simple(T::mirror), image,
                 "simple kind, mirror tiling: the image reflected at 0 and 1, so around "
                 "(0, 0) the \"F\" shows four times: as is, mirrored left to right (u < 0), "
                 "upside down (v < 0), and both; " +
                     plane));
  panels.push_back(
      make_panel("top right", simple(T::none), image,
                 "simple kind, none: coordinates outside [0, 1] give transparent black; " + plane));
  panels.push_back(
      make_panel("bottom left",
                 complex(Data::parameter_uv, T::repeat, {M::blue, M::green, M::red, M::one}), image,
                 "complex kind, coordinates from the parameter's u and v, repeat tiling, "
                 "mappings (blue, green, red, one): red and blue swapped; " +
                     plane));
  panels.push_back(
      make_panel("bottom, second",
                 complex(Data::point_xyz, T::repeat, {M::red, M::green, M::blue, M::one}), image,
                 "complex kind, coordinates from the point (x, y, z), repeat tiling, "
                 "mappings (red, green, blue, one): a solid texture on a lit sphere",
                 Shape::solid_sphere));
  panels.push_back(
      make_panel("bottom, third",
                 complex(Data::vector_xyz, T::mirror, {M::red, M::green, M::blue, M::one}), image,
                 "complex kind, coordinates from the vector, mirror tiling, mappings (red, "
                 "green, blue, one): a mirror sphere, looked up by the reflected view "
                 "direction",
                 Shape::mirror_sphere));
  panels.push_back(make_panel(
      "bottom right",
      complex(Data::parameter_uvw, T::mirror, {M::green, M::green, M::green, M::alpha}), image,
      "complex kind, coordinates from tile_parameter of (u, v, w), mirror tiling, "
      "mappings (green, green, green, alpha): green as grey, alpha kept; mirror tiling "
      "reflects the image at 0 and 1, so around (0, 0) the \"F\" shows four times: as is, "
      "mirrored left to right (u < 0), upside down (v < 0), and both; " +
          plane));
  return panels;
}

}  // namespace texture_demo
