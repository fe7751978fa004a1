// texture_demo: renders one picture that shows what the two image-texture kinds do, using the
// module through its public interface only.
//
// The picture is a 4 × 2 grid of panels over a checkerboard, so that transparency shows:
//   top row, the simple kind, (u, v) running over [-0.5, 1.5] under repeat, clamp, mirror and
//   none (coordinates outside [0, 1] give transparent black);
//   bottom row, the complex kind: a swizzle of the parameter (blue, green, red, one), a solid
//   texture on a sphere (coordinates from the point), a mirror sphere that looks the image up by
//   its reflection direction (coordinates from the vector), and a broadcast of green.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "module_version.h"
#include "png_io.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using texture_demo::Bgra_Image;

constexpr int max_output_side = 16384;

struct Options {
  std::string image;
  std::string out = "texture_demo.png";
  int width = 1024;
  int height = 512;
  int threads = 0;  // 0: one per core
};

void print_help() {
  std::printf(
      "usage: texture_demo [options]\n"
      "Renders the simple and complex image textures side by side into a PNG.\n\n"
      "  --image FILE.png  texture image (8/16-bit grey, grey-alpha, RGB, RGBA or palette);\n"
      "                    default: a built-in coloured grid with an alpha ramp\n"
      "  --out FILE.png    output picture (default texture_demo.png)\n"
      "  --size WxH        output size in pixels, each side from 4 to %d (default 1024x512)\n"
      "  --threads N       render on N threads (default: one per core); the picture is the same\n"
      "  --version         print the texture module's version record\n"
      "  --help            print this help\n",
      max_output_side);
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "texture_demo: %s\n", message.c_str());
  std::exit(1);
}

bool parse_size(const std::string& text, int& width, int& height) {
  char* end = nullptr;
  const long w = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || (*end != 'x' && *end != 'X')) return false;
  const char* rest = end + 1;
  const long h = std::strtol(rest, &end, 10);
  if (end == rest || *end != '\0') return false;
  if (w < 4 || h < 4 || w > max_output_side || h > max_output_side) return false;
  width = int(w);
  height = int(h);
  return true;
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("option " + arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      print_help();
      std::exit(0);
    } else if (arg == "--version") {
      const texture_demo::Module_Version version = texture_demo::read_module_version();
      if (!version.error.empty()) fail("no version record: " + version.error);
      std::printf("texture module %s\n", version.path.c_str());
      for (const auto& [key, text] : version.entries) {
        std::printf("  %-16s %s\n", key.c_str(), text.c_str());
      }
      std::exit(0);
    } else if (arg == "--image") {
      options.image = value();
    } else if (arg == "--out") {
      options.out = value();
      if (options.out.empty()) fail("--out needs a file name");
    } else if (arg == "--size") {
      const std::string size = value();
      if (!parse_size(size, options.width, options.height)) {
        fail("--size wants WxH with each side from 4 to " + std::to_string(max_output_side) +
             ", got '" + size + "'");
      }
    } else if (arg == "--threads") {
      const std::string count = value();
      char* end = nullptr;
      const long n = std::strtol(count.c_str(), &end, 10);
      if (end == count.c_str() || *end != '\0' || n < 1 || n > 256) {
        fail("--threads wants a number from 1 to 256, got '" + count + "'");
      }
      options.threads = int(n);
    } else {
      fail("unknown option '" + arg + "' (see --help)");
    }
  }
  return options;
}

// The built-in image: 8 × 8 coloured cells with dark lines between them, a white "F" in the first
// cell to show orientation, and the bottom quarter fading from opaque on the left to clear on the
// right.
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

struct Panel {
  const char* legend;
  OV_Texture texture;
  enum class Shape { plane, solid_sphere, mirror_sphere } shape = Shape::plane;
};

OV_Simple_Image_Texture simple(const OV_Shared_Image& image, OV_Tiling_Mode mode) {
  OV_Simple_Image_Texture texture;
  if (!texture) fail("the host has no storage for a texture");
  texture.data()->base_image_ref = image;
  texture.data()->tiling_modes = {mode, mode, mode};
  return texture;
}

OV_Complex_Image_Texture complex(const OV_Shared_Image& image, std::uint32_t source,
                                 OV_Tiling_Mode mode, std::array<OV_Channel_Mapping, 4> mappings) {
  OV_Complex_Image_Texture texture;
  if (!texture) fail("the host has no storage for a texture");
  texture.data()->base_image_ref = image;
  texture.data()->coordinate_source = source;
  texture.data()->tiling_modes = {mode, mode, mode};
  texture.data()->channel_mappings = mappings;
  return texture;
}

// Over a checkerboard of two greys, 16 pixels a square.
void composite(const OV_RGBA& c, int x, int y, std::uint8_t* out) {
  const float background = ((x / 16 + y / 16) % 2) ? 0.6f : 0.4f;
  const float a = std::clamp(c.alpha, 0.0f, 1.0f);
  const float channels[3] = {c.red, c.green, c.blue};
  for (int i = 0; i < 3; ++i) {
    const float v = std::clamp(channels[i], 0.0f, 1.0f) * a + background * (1.0f - a);
    out[i] = std::uint8_t(std::lround(v * 255.0f));
  }
  out[3] = 255;
}

// The colour of pixel (x, y) of a panel of size w × h.
OV_RGBA shade(const Panel& panel, int x, int y, int w, int h) {
  const OV_Texture_Data& data = *panel.texture.get();
  const float u = -0.5f + 2.0f * (float(x) + 0.5f) / float(w);
  const float v = -0.5f + 2.0f * (float(y) + 0.5f) / float(h);
  if (panel.shape == Panel::Shape::plane) {
    const OV_Parameter parameter{u, v, 0.0f};
    return data.value(&parameter, nullptr, nullptr, nullptr);
  }
  // A unit sphere seen from the front, filling the panel's shorter side.
  const float side = float(std::min(w, h));
  const float px = (2.0f * (float(x) + 0.5f) - float(w)) / side * 1.1f;
  const float py = (2.0f * (float(y) + 0.5f) - float(h)) / side * 1.1f;
  const float rr = px * px + py * py;
  if (rr > 1.0f) return OV_RGBA{};
  const float pz = std::sqrt(1.0f - rr);  // towards the viewer
  if (panel.shape == Panel::Shape::solid_sphere) {
    // The surface point, scaled so that the image repeats over the sphere.
    const OV_Point point{1.5f * px + 1.5f, 1.5f * py + 1.5f, 1.5f * pz};
    OV_RGBA c = data.value(nullptr, &point, nullptr, nullptr);
    const float light = 0.25f + 0.75f * std::max(0.0f, -0.4f * px - 0.5f * py + 0.77f * pz);
    c.red *= light;
    c.green *= light;
    c.blue *= light;
    return c;
  }
  // The view direction (0, 0, -1) reflected about the normal (px, py, pz); mirror tiling folds
  // each component of the direction into [0, 1].
  const OV_Vector reflected{2.0f * pz * px, 2.0f * pz * py, 2.0f * pz * pz - 1.0f};
  return data.value(nullptr, nullptr, &reflected, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);

  Bgra_Image source;
  if (options.image.empty()) {
    source = default_image();
  } else if (const std::string error = texture_demo::read_png(options.image, source);
             !error.empty()) {
    fail(error);
  }
  const OV_Shared_Image image = OV_Shared_Image_Data::create(
      source.width, source.height, orvik5::pixel_format::bgra8, source.texels.data());
  if (!image) fail("the host has no storage for the image");

  using M = OV_Channel_Mapping;
  using Data = OV_Complex_Image_Texture_Data;
  std::vector<Panel> panels;
  panels.push_back({"simple, repeat", simple(image, OV_Tiling_Mode::repeat)});
  panels.push_back({"simple, clamp", simple(image, OV_Tiling_Mode::clamp)});
  panels.push_back({"simple, mirror", simple(image, OV_Tiling_Mode::mirror)});
  panels.push_back(
      {"simple, none (outside [0, 1] is transparent)", simple(image, OV_Tiling_Mode::none)});
  panels.push_back({"complex, parameter uv, swizzle (blue, green, red, one)",
                    complex(image, Data::parameter_uv, OV_Tiling_Mode::repeat,
                            {M::blue, M::green, M::red, M::one})});
  panels.push_back(
      {"complex, point xyz: a solid texture on a sphere",
       complex(image, Data::point_xyz, OV_Tiling_Mode::repeat, {M::red, M::green, M::blue, M::one}),
       Panel::Shape::solid_sphere});
  panels.push_back({"complex, vector xyz: a mirror sphere looked up by direction",
                    complex(image, Data::vector_xyz, OV_Tiling_Mode::mirror,
                            {M::red, M::green, M::blue, M::one}),
                    Panel::Shape::mirror_sphere});
  panels.push_back({"complex, parameter uvw, broadcast (green, green, green, alpha)",
                    complex(image, Data::parameter_uvw, OV_Tiling_Mode::mirror,
                            {M::green, M::green, M::green, M::alpha})});

  // Panel (column, row) covers x in [column × W / 4, (column + 1) × W / 4), likewise for y.
  const int width = options.width, height = options.height;
  const auto edge = [](int size, int parts, int i) { return int(std::int64_t(size) * i / parts); };
  std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
  const auto render_rows = [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const int row = y * 2 / height, y0 = edge(height, 2, row), y1 = edge(height, 2, row + 1);
      for (int x = 0; x < width; ++x) {
        const int column = x * 4 / width, x0 = edge(width, 4, column),
                  x1 = edge(width, 4, column + 1);
        const Panel& panel = panels[std::size_t(row * 4 + column)];
        composite(shade(panel, x - x0, y - y0, x1 - x0, y1 - y0), x, y,
                  &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]);
      }
    }
  };
  // Every pixel depends only on its own coordinates, so any split over threads gives one result.
  const int threads = options.threads > 0
                          ? options.threads
                          : int(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back(render_rows, edge(height, threads, i), edge(height, threads, i + 1));
  }
  for (std::thread& worker : workers) worker.join();

  if (const std::string error = texture_demo::write_png(options.out, width, height, pixels);
      !error.empty()) {
    fail(error);
  }
  std::printf("texture_demo: wrote %s (%d x %d) from %s (%d x %d)\n", options.out.c_str(), width,
              height, options.image.empty() ? "the built-in grid" : options.image.c_str(),
              source.width, source.height);
  const char* const places[] = {"top left",    "top, second",    "top, third",    "top right",
                                "bottom left", "bottom, second", "bottom, third", "bottom right"};
  for (std::size_t i = 0; i < panels.size(); ++i) {
    std::printf("  %-15s %s\n", places[i], panels[i].legend);
  }
  return 0;
}
