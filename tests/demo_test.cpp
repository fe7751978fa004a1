// The demo end to end: it renders from the built-in image and from PNGs of every kind it reads,
// its picture follows from the module's rules, and bad input gets one clear line and no file.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "png_io.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out, err;
};

class Demo : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(TEXTURE_TEST_SCRATCH) /
          testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }

  Outcome run(const std::string& arguments) const {
    const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
    const std::string command =
        std::string("'") + TEXTURE_DEMO_PATH + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    Outcome result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Files in the scratch folder other than `keep`.
  std::vector<std::string> files_except(const std::vector<std::string>& keep) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) found.push_back(name);
    }
    return found;
  }

  std::string path(const char* name) const { return (dir / name).string(); }

  fs::path dir;
};

// Writes a PNG of the given colour type and depth with libpng. `samples` holds the channel values
// row by row (palette indices for a palette image), each 8 or 16 bits big-endian as PNG stores it.
void write_test_png(const std::string& path, int width, int height, int colour_type, int depth,
                    const std::vector<std::uint8_t>& samples,
                    const std::vector<png_color>& palette = {},
                    const std::vector<png_byte>& palette_alpha = {}) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  if (!palette_alpha.empty()) {
    png_set_tRNS(png, info, palette_alpha.data(), int(palette_alpha.size()), nullptr);
  }
  png_write_info(png, info);
  const std::size_t row_bytes = samples.size() / std::size_t(height);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, &samples[std::size_t(y) * row_bytes]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// A 2 × 2 opaque RGB image with four distinct colours.
constexpr std::uint8_t c00[3] = {200, 10, 20}, c10[3] = {30, 220, 40}, c01[3] = {50, 60, 230},
                       c11[3] = {250, 250, 5};

void write_quad(const std::string& path) {
  std::vector<std::uint8_t> samples;
  for (const std::uint8_t* c : {c00, c10, c01, c11}) samples.insert(samples.end(), c, c + 3);
  write_test_png(path, 2, 2, PNG_COLOR_TYPE_RGB, 8, samples);
}

std::array<int, 4> pixel(const texture_demo::Bgra_Image& image, int x, int y) {
  const std::uint8_t* p = &image.texels[(std::size_t(y) * std::size_t(image.width) + x) * 4];
  return {p[2], p[1], p[0], p[3]};
}

std::array<int, 4> opaque(const std::uint8_t* c) { return {c[0], c[1], c[2], 255}; }

TEST_F(Demo, RendersTheBuiltInImageAtTheRequestedSize) {
  const Outcome r = run("--out '" + path("grid.png") + "' --size 200x100");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("solid texture"), std::string::npos) << "the legend: " << r.out;
  texture_demo::Bgra_Image picture;
  ASSERT_EQ(texture_demo::read_png(path("grid.png"), picture), "");
  EXPECT_EQ(picture.width, 200);
  EXPECT_EQ(picture.height, 100);
  EXPECT_EQ(files_except({"grid.png"}), std::vector<std::string>{});
}

// On a 64 × 32 picture each panel is 16 × 16 and its pixel (i, j) samples u = -0.5 + (i + 0.5) / 8,
// v likewise; with an opaque texture these pixels are texels exactly, or the background.
TEST_F(Demo, PixelsFollowFromTheTextureRules) {
  write_quad(path("quad.png"));
  const Outcome r =
      run("--image '" + path("quad.png") + "' --out '" + path("out.png") + "' --size 64x32");
  ASSERT_EQ(r.status, 0) << r.err;
  texture_demo::Bgra_Image picture;
  ASSERT_EQ(texture_demo::read_png(path("out.png"), picture), "");
  ASSERT_EQ(picture.width, 64);
  // repeat: u = -0.4375 wraps to 0.5625, which rounds to column 1 (and row 1).
  EXPECT_EQ(pixel(picture, 0, 0), opaque(c11));
  // clamp: below 0 is column 0, above 1 is column 1.
  EXPECT_EQ(pixel(picture, 16, 0), opaque(c00));
  EXPECT_EQ(pixel(picture, 31, 15), opaque(c11));
  EXPECT_EQ(pixel(picture, 31, 0), opaque(c10));
  // none: outside [0, 1] is transparent over the checkerboard (light square, 0.6 × 255 = 153);
  // inside, u = 0.0625 is column 0.
  EXPECT_EQ(pixel(picture, 48, 0), (std::array<int, 4>{153, 153, 153, 255}));
  EXPECT_EQ(pixel(picture, 52, 4), opaque(c00));
  // The swizzle (blue, green, red, one) of the texel at column 1, row 1.
  EXPECT_EQ(pixel(picture, 0, 16), (std::array<int, 4>{c11[2], c11[1], c11[0], 255}));
  // The broadcast of green under mirror tiling: u = -0.4375 folds to 0.4375, column 0.
  EXPECT_EQ(pixel(picture, 48, 16), (std::array<int, 4>{c00[1], c00[1], c00[1], 255}));
}

TEST_F(Demo, TheNumberOfThreadsDoesNotChangeThePicture) {
  ASSERT_EQ(run("--out '" + path("one.png") + "' --size 97x61 --threads 1").status, 0);
  ASSERT_EQ(run("--out '" + path("many.png") + "' --size 97x61 --threads 7").status, 0);
  texture_demo::Bgra_Image one, many;
  ASSERT_EQ(texture_demo::read_png(path("one.png"), one), "");
  ASSERT_EQ(texture_demo::read_png(path("many.png"), many), "");
  EXPECT_TRUE(one.texels == many.texels);
}

// Every kind of PNG it reads decodes to the same BGRA texels of the same picture.
struct Format {
  const char* name;
  int colour_type, depth;
  friend void PrintTo(const Format& c, std::ostream* out) { *out << c.name; }
};

class Demo_Formats : public Demo, public testing::WithParamInterface<Format> {};

TEST_P(Demo_Formats, ReadsTheImage) {
  const Format f = GetParam();
  // Texels: a grey ramp 0x00, 0x55, 0xAA, 0xFF, alpha 0xFF except 0x80 on the last.
  const std::uint8_t grey[4] = {0x00, 0x55, 0xAA, 0xFF}, alpha[4] = {0xFF, 0xFF, 0xFF, 0x80};
  const bool has_alpha = f.colour_type & PNG_COLOR_MASK_ALPHA;
  std::vector<std::uint8_t> samples;
  std::vector<png_color> palette;
  std::vector<png_byte> palette_alpha;
  for (int i = 0; i < 4; ++i) {
    const int channels = f.colour_type == PNG_COLOR_TYPE_PALETTE  ? 1
                         : (f.colour_type & PNG_COLOR_MASK_COLOR) ? 3
                                                                  : 1;
    if (f.colour_type == PNG_COLOR_TYPE_PALETTE) {
      samples.push_back(std::uint8_t(i));
      palette.push_back({grey[i], grey[i], grey[i]});
      palette_alpha.push_back(alpha[i]);
      continue;
    }
    for (int k = 0; k < channels + (has_alpha ? 1 : 0); ++k) {
      const std::uint8_t v = k == channels ? alpha[i] : grey[i];
      samples.push_back(v);
      if (f.depth == 16) samples.push_back(v);  // 0xVVVV scales back to 0xVV
    }
  }
  write_test_png(path("in.png"), 2, 2, f.colour_type, f.depth, samples, palette, palette_alpha);
  texture_demo::Bgra_Image image;
  ASSERT_EQ(texture_demo::read_png(path("in.png"), image), "");
  ASSERT_EQ(image.width, 2);
  for (int i = 0; i < 4; ++i) {
    const int a = has_alpha || f.colour_type == PNG_COLOR_TYPE_PALETTE ? alpha[i] : 255;
    EXPECT_EQ(pixel(image, i % 2, i / 2), (std::array<int, 4>{grey[i], grey[i], grey[i], a})) << i;
  }
  const Outcome r =
      run("--image '" + path("in.png") + "' --out '" + path("out.png") + "' --size 8x8");
  EXPECT_EQ(r.status, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Pngs, Demo_Formats,
                         testing::Values(Format{"grey8", PNG_COLOR_TYPE_GRAY, 8},
                                         Format{"grey16", PNG_COLOR_TYPE_GRAY, 16},
                                         Format{"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
                                         Format{"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
                                         Format{"rgb8", PNG_COLOR_TYPE_RGB, 8},
                                         Format{"rgb16", PNG_COLOR_TYPE_RGB, 16},
                                         Format{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
                                         Format{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
                                         Format{"palette", PNG_COLOR_TYPE_PALETTE, 8}),
                         [](const testing::TestParamInfo<Format>& info) {
                           return info.param.name;
                         });

// A PNG whose header claims `width` × `height` 8-bit RGBA texels, with an empty IDAT chunk.
void write_header_only_png(const std::string& path, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto put32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
  };
  const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    put32(bytes, std::uint32_t(data.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    put32(bytes, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
  };
  std::vector<std::uint8_t> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", header);
  chunk("IDAT", {});
  chunk("IEND", {});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Bad_Input {
  const char* name;
  void (*prepare)(const fs::path& dir);
  const char* arguments;  // "DIR" stands for the scratch folder
  const char* message;    // part of the one line on stderr
  friend void PrintTo(const Bad_Input& c, std::ostream* out) { *out << c.name; }
};

const Bad_Input bad_inputs[] = {
    {"missing_file", nullptr, "--image DIR/nothing.png", "cannot read 'DIR/nothing.png'"},
    {"folder_as_image", nullptr, "--image DIR", "cannot read 'DIR': not a regular file"},
    {"not_a_png", [](const fs::path& d) { std::ofstream(d / "text.png") << "hello, world\n"; },
     "--image DIR/text.png", "'DIR/text.png' is not a PNG file"},
    {"truncated",
     [](const fs::path& d) {
       std::vector<std::uint8_t> samples(64 * 64 * 3, 0x7F);
       for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint8_t(i * 7);
       write_test_png((d / "whole.png").string(), 64, 64, PNG_COLOR_TYPE_RGB, 8, samples);
       const std::uintmax_t size = fs::file_size(d / "whole.png");
       fs::copy_file(d / "whole.png", d / "cut.png");
       fs::resize_file(d / "cut.png", size / 2);
       fs::remove(d / "whole.png");
     },
     "--image DIR/cut.png", "'DIR/cut.png' is truncated or damaged"},
    {"too_large",
     [](const fs::path& d) { write_header_only_png((d / "huge.png").string(), 30000, 30000); },
     "--image DIR/huge.png", "'DIR/huge.png' is too large to hold"},
    {"unknown_option", nullptr, "--colour red", "unknown option '--colour'"},
    {"zero_size", nullptr, "--size 0x100", "--size wants WxH"},
    {"absurd_size", nullptr, "--size 100000x100000", "--size wants WxH with each side from 4"},
    {"malformed_size", nullptr, "--size big", "--size wants WxH"},
    {"missing_value", nullptr, "--out", "option --out needs a value"},
    {"bad_threads", nullptr, "--threads 0", "--threads wants a number"},
    {"unwritable_output", nullptr, "--out DIR/no/such/folder/out.png",
     "cannot write 'DIR/no/such/folder/out.png'"},
};

class Demo_Bad_Input : public Demo, public testing::WithParamInterface<Bad_Input> {};

std::string with_dir(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

TEST_P(Demo_Bad_Input, SaysWhatIsWrongOnOneLineAndWritesNothing) {
  const Bad_Input& c = GetParam();
  if (c.prepare) c.prepare(dir);
  const std::vector<std::string> before = files_except({});
  const std::string out_arg =
      std::string(c.arguments).find("--out") == std::string::npos ? " --out DIR/out.png" : "";
  const Outcome r = run(with_dir(std::string(c.arguments) + out_arg, dir.string()));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("texture_demo: " + with_dir(c.message, dir.string())), std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(files_except({}), before) << "no output and no temporary file";
}

INSTANTIATE_TEST_SUITE_P(Inputs, Demo_Bad_Input, testing::ValuesIn(bad_inputs),
                         [](const testing::TestParamInfo<Bad_Input>& info) {
                           return info.param.name;
                         });

TEST_F(Demo, PrintsTheVersionRecordAndHelp) {
  const Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("FileVersion      5.0.15.1"), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("ModuleType       00000000"), std::string::npos) << version.out;
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--image", "--out", "--size", "--threads", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
