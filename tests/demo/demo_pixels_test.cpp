// The demo's pixels against a plain per-pixel render of the same panels (reference_picture.h):
// the renderer's rows however the picture is cut into bands, the writer's file on any number of
// threads, and the demo's own picture, at sizes whose panels split evenly and sizes whose do not.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "demo_support.h"
#include "picture.h"
#include "png_writer.h"
#include "reference_picture.h"
#include "texture_options.h"

namespace {

using namespace demo_test;
using texture_demo::Panel;

// The demo's built-in image and panels: its eight (make_panels, as the demo draws them), or one
// panel of a texture of one's own, as the demo makes it for "--kind complex --source point
// --tiling mirror --range -3.25,7.5".
class Scene {
 public:
  Scene() {
    const texture_demo::Bgra_Image source = texture_demo::default_image();
    image_ = OV_Shared_Image_Data::create(source.width, source.height, orvik5::pixel_format::bgra8,
                                          source.texels.data());
    grid_ = texture_demo::make_panels(image_);
    for (const Panel& panel : grid_) EXPECT_TRUE(panel.texture);
    texture_demo::Texture_Description own;
    own.complex = true;
    own.source = OV_Complex_Image_Texture_Data::point_xyz;
    own.tiling = {OV_Tiling_Mode::mirror, OV_Tiling_Mode::mirror, OV_Tiling_Mode::mirror};
    own_.push_back(texture_demo::make_panel("", own, image_, ""));
    EXPECT_TRUE(own_[0].texture);
    own_[0].low = -3.25f;
    own_[0].high = 7.5f;
  }

  const std::vector<Panel>& grid() const { return grid_; }
  const std::vector<Panel>& own() const { return own_; }

 private:
  OV_Shared_Image image_;
  std::vector<Panel> grid_, own_;
};

const Scene& scene() {
  static const Scene made;
  return made;
}

// The first pixel where `actual` differs from `expected` (both RGBA), or "".
std::string first_difference(const std::vector<std::uint8_t>& expected,
                             const std::vector<std::uint8_t>& actual, int width) {
  if (expected.size() != actual.size()) {
    return std::to_string(actual.size()) + " bytes, not " + std::to_string(expected.size());
  }
  for (std::size_t i = 0; i < expected.size(); i += 4) {
    if (std::equal(&expected[i], &expected[i] + 4, &actual[i])) continue;
    const auto colour = [](const std::uint8_t* p) {
      return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
             std::to_string(p[3]);
    };
    const std::size_t pixel = i / 4;
    return "pixel (" + std::to_string(pixel % std::size_t(width)) + ", " +
           std::to_string(pixel / std::size_t(width)) + "): " + colour(&actual[i]) + ", not " +
           colour(&expected[i]);
  }
  return "";
}

struct Size {
  int width, height;
};

std::string name(const Size& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Sizes that the panels split evenly and sizes that they do not, with labels (from 512 across
// the grid, 128 across one panel) and without, a sphere too small to have a pixel inside it, and
// rows a few pixels long.
const Size sizes[] = {{1, 1},       {7, 3},      {4, 4},    {1000, 333}, {1024, 512},
                      {1023, 1025}, {2050, 515}, {129, 61}, {5, 700},    {4099, 5}};

// Rows cut into bands of 1, 2, 3 ... rows in turn, each rendered into a buffer of its own.
std::vector<std::uint8_t> render_in_uneven_bands(const texture_demo::Picture& picture, int width,
                                                 int height) {
  std::vector<std::uint8_t> whole(std::size_t(width) * std::size_t(height) * 4);
  int band = 1;
  for (int first = 0; first < height; first += band, ++band) {
    const int count = std::min(band, height - first);
    std::vector<std::uint8_t> rows(std::size_t(width) * std::size_t(count) * 4);
    picture.rows(first, count, rows.data());
    std::copy(rows.begin(), rows.end(), whole.begin() + std::ptrdiff_t(first) * width * 4);
  }
  return whole;
}

TEST(DemoPixels, RowsAreThePlainRendersAtEverySizeHoweverCut) {
  std::vector<int> scales;  // of the eight panels' labels
  for (const bool grid : {true, false}) {
    const std::vector<Panel>& panels = grid ? scene().grid() : scene().own();
    for (const Size& size : sizes) {
      SCOPED_TRACE((grid ? "the eight panels at " : "one panel at ") + name(size));
      const texture_demo::Layout layout = texture_demo::layout_for(size.width, size.height, panels);
      if (grid) scales.push_back(layout.scale);
      const std::vector<std::uint8_t> expected =
          reference_picture(panels, layout, size.width, size.height);
      const texture_demo::Picture picture(panels, layout, size.width, size.height);
      std::vector<std::uint8_t> whole(expected.size());
      picture.rows(0, size.height, whole.data());
      EXPECT_EQ(first_difference(expected, whole, size.width), "");
      EXPECT_EQ(first_difference(expected, render_in_uneven_bands(picture, size.width, size.height),
                                 size.width),
                "");
    }
  }
  // The sizes reach panels without labels, and labels at scale 1 and above.
  for (const int scale : {0, 1, 2}) {
    EXPECT_NE(std::find(scales.begin(), scales.end(), scale), scales.end()) << scale;
  }
}

// Through the writer, on 1, 3, 8 and 15 threads: the file decodes to the plain render.
TEST_F(Demo, WritesThePlainRendersPixelsOnAnyNumberOfThreads) {
  for (const Size& size : {Size{1, 1}, Size{7, 3}, Size{1000, 333}, Size{1024, 512}}) {
    const std::vector<Panel>& panels = scene().grid();
    const texture_demo::Layout layout = texture_demo::layout_for(size.width, size.height, panels);
    const std::vector<std::uint8_t> expected =
        reference_picture(panels, layout, size.width, size.height);
    const texture_demo::Picture picture(panels, layout, size.width, size.height);
    for (const int threads : {1, 3, 8, 15}) {
      SCOPED_TRACE(name(size) + " on " + std::to_string(threads) + " threads");
      const std::string out = path("out.png");
      ASSERT_EQ(texture_demo::write_png(
                    out, size.width, size.height, threads,
                    [&](int first, int count, std::vector<std::uint8_t>& rgba) {
                      picture.rows(first, count, rgba.data());
                    },
                    {}, texture_demo::Colour::rgb),
                "");
      texture_demo::Bgra_Image written;
      ASSERT_EQ(texture_demo::read_png(out, written), "");
      EXPECT_EQ(first_difference(expected, rgba_of(written), size.width), "");
    }
  }
}

// The demo itself, its eight panels at 1024 × 512 (labels of scale 1) and at a size that the
// panels do not split evenly, and one panel of one's own: the plain render's pixels on 1, 3, 8
// and 15 threads.
TEST_F(Demo, DrawsThePlainRendersPixelsOnAnyNumberOfThreads) {
  const struct {
    Size size;
    const char* options;
    bool grid;
  } cases[] = {
      {{1024, 512}, "", true},
      {{1003, 337}, "", true},
      {{777, 555}, "--kind complex --source point --tiling mirror --range -3.25,7.5", false}};
  for (const auto& c : cases) {
    const std::vector<Panel>& panels = c.grid ? scene().grid() : scene().own();
    const std::vector<std::uint8_t> expected =
        reference_picture(panels, texture_demo::layout_for(c.size.width, c.size.height, panels),
                          c.size.width, c.size.height);
    for (const char* threads : {"1", "3", "8", "15"}) {
      SCOPED_TRACE(name(c.size) + " " + c.options + " on " + threads + " threads");
      const Outcome r = run("--quiet --out '" + path("out.png") + "' --size " + name(c.size) +
                            " --threads " + threads + " " + c.options);
      ASSERT_EQ(r.status, 0) << r.err;
      texture_demo::Bgra_Image written;
      ASSERT_EQ(texture_demo::read_png(path("out.png"), written), "");
      EXPECT_EQ(first_difference(expected, rgba_of(written), c.size.width), "");
    }
  }
}

}  // namespace
