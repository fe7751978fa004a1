// The demo end to end: it renders from the built-in image and from PNGs of every kind it reads,
// its picture follows from the module's rules, and bad input gets one clear line and no file.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "png_io.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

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
// `before_header` may add chunks before the header is written.
void write_test_png(const std::string& path, int width, int height, int colour_type, int depth,
                    const std::vector<std::uint8_t>& samples,
                    const std::vector<png_color>& palette = {},
                    const std::vector<png_byte>& palette_alpha = {},
                    const std::function<void(png_structp, png_infop)>& before_header = {}) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_check_for_invalid_index(png, 1);  // a test may want indices past the palette's end
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  if (before_header) before_header(png, info);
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
    // Over 2^26 texels is too large whatever the shape; no side on its own is limited.
    {"wider_than_the_limit",
     [](const fs::path& d) { write_header_only_png((d / "wide.png").string(), (1u << 26) + 1, 1); },
     "--image DIR/wide.png", "'DIR/wide.png' is too large to hold"},
    {"taller_than_the_limit",
     [](const fs::path& d) { write_header_only_png((d / "tall.png").string(), 1, (1u << 26) + 1); },
     "--image DIR/tall.png", "'DIR/tall.png' is too large to hold"},
    {"one_row_more_than_the_limit",
     [](const fs::path& d) { write_header_only_png((d / "big.png").string(), 65536, 1025); },
     "--image DIR/big.png", "'DIR/big.png' is too large to hold"},
    {"empty_image_name", nullptr, "--image ''", "--image needs a file name"},
    {"empty_output_name", nullptr, "--out ''", "--out needs a file name"},
    // --help and --version do not hide an error, wherever they stand.
    {"help_before_unknown_option", nullptr, "--help --colour red", "unknown option '--colour'"},
    {"help_after_unknown_option", nullptr, "--colour red --help", "unknown option '--colour'"},
    {"version_before_unknown_option", nullptr, "--version --colour", "unknown option '--colour'"},
    {"help_before_bad_size", nullptr, "--help --size 2x2", "--size wants WxH"},
    // Numbers are digits only: no spaces anywhere, no sign.
    {"size_leading_space", nullptr, "--size ' 200x100'", "--size wants WxH"},
    {"size_space_after_x", nullptr, "--size '200x 100'", "--size wants WxH"},
    {"size_space_before_x", nullptr, "--size '200 x100'", "--size wants WxH"},
    {"size_trailing_space", nullptr, "--size '200x100 '", "--size wants WxH"},
    {"size_sign", nullptr, "--size +200x100", "--size wants WxH"},
    {"threads_leading_space", nullptr, "--threads ' 4'", "--threads wants a number from 1 to 256"},
    {"threads_trailing_space", nullptr, "--threads '4 '", "--threads wants a number from 1 to 256"},
    {"too_many_threads", nullptr, "--threads 257", "--threads wants a number from 1 to 256"},
    // The probe's options.
    {"probe_one_coordinate", nullptr, "--probe 0.5", "--probe wants S,T or S,T,R"},
    {"probe_four_coordinates", nullptr, "--probe 0.5,0.5,0.5,0.5", "--probe wants S,T or S,T,R"},
    {"probe_space", nullptr, "--probe '0.5, 0.5'", "--probe wants S,T or S,T,R"},
    {"probe_empty_coordinate", nullptr, "--probe 0.5,,0.5", "--probe wants S,T or S,T,R"},
    {"probe_not_a_number", nullptr, "--probe 0.5,half", "--probe wants S,T or S,T,R"},
    {"probe_with_size", nullptr, "--probe 0.5,0.5 --size 8x8", "--size has no use with --probe"},
    {"probe_with_out", nullptr, "--probe 0.5,0.5 --out DIR/out.png",
     "--out has no use with --probe"},
    {"json_without_probe", nullptr, "--json", "--json goes with --probe"},
    {"tiling_without_probe", nullptr, "--tiling clamp", "--tiling goes with --probe"},
    {"unknown_kind", nullptr, "--probe 0.5,0.5 --kind fancy", "--kind wants simple or complex"},
    {"unknown_source", nullptr, "--probe 0.5,0.5 --kind complex --source xy",
     "--source wants u, uv, uvw, point or vector"},
    {"source_for_the_simple_kind", nullptr, "--probe 0.5,0.5 --source uv",
     "--source goes with --kind complex"},
    {"mappings_for_the_simple_kind", nullptr, "--probe 0.5,0.5 --mappings red,red,red,one",
     "--mappings goes with --kind complex"},
    {"two_tiling_modes", nullptr, "--probe 0.5,0.5 --tiling repeat,clamp",
     "--tiling wants one or three"},
    {"unknown_tiling_mode", nullptr, "--probe 0.5,0.5 --tiling wrap",
     "--tiling wants one or three"},
    {"three_mappings", nullptr, "--probe 0.5,0.5 --kind complex --mappings red,green,blue",
     "--mappings wants four mappings"},
    {"unknown_mapping", nullptr, "--probe 0.5,0.5 --kind complex --mappings red,green,blue,opaque",
     "--mappings wants four mappings"},
    // cp does not write through a link to nothing either.
    {"dangling_link_as_output",
     [](const fs::path& d) { fs::create_symlink("nowhere.png", d / "out.png"); },
     "--out DIR/out.png", "cannot write 'DIR/out.png': a symbolic link to nothing"},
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
  const std::string arguments = c.arguments;
  const bool probe = arguments.find("--probe") != std::string::npos;
  const std::string out_arg =
      arguments.find("--out") == std::string::npos && !probe ? " --out DIR/out.png" : "";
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

TEST_F(Demo, HelpAndVersionActTheSameWhereverTheyStand) {
  const Outcome help = run("--help"), version = run("--version");
  ASSERT_EQ(help.status, 0);
  ASSERT_EQ(version.status, 0);
  EXPECT_NE(help.out.find("--threads N"), std::string::npos);
  EXPECT_NE(help.out.find("from 1 to 256"), std::string::npos) << "the range of --threads";
  for (const char* arguments :
       {"--size 200x100 --help", "--help --size 200x100", "--out x.png --help --threads 2",
        "--version --help", "--help --version"}) {
    const Outcome r = run(arguments);
    EXPECT_EQ(r.status, 0) << arguments;
    EXPECT_EQ(r.out, help.out) << arguments;
  }
  for (const char* arguments : {"--size 200x100 --version", "--version --out x.png"}) {
    const Outcome r = run(arguments);
    EXPECT_EQ(r.status, 0) << arguments;
    EXPECT_EQ(r.out, version.out) << arguments;
  }
  EXPECT_EQ(files_except({}), std::vector<std::string>{}) << "neither renders a picture";
}

// ---------------------------------------------------------------------------------------------
// Images of every shape up to 2^26 texels.

struct Shape {
  const char* name;
  std::uint32_t width, height;
  friend void PrintTo(const Shape& c, std::ostream* out) { *out << c.name; }
};

class Demo_Shapes : public Demo, public testing::WithParamInterface<Shape> {};

// A 1-bit grey image, so that the file stays small, whose last column and last row are white.
TEST_P(Demo_Shapes, LoadsTheImage) {
  const Shape& c = GetParam();
  const std::size_t row_bytes = (c.width + 7) / 8;
  std::vector<std::uint8_t> samples(row_bytes * c.height);
  for (std::uint32_t y = 0; y < c.height; ++y) {
    std::uint8_t* row = &samples[y * row_bytes];
    if (y + 1 == c.height) {
      std::fill(row, row + row_bytes, 0xFF);
    } else {
      row[(c.width - 1) / 8] = std::uint8_t(0x80 >> ((c.width - 1) % 8));
    }
  }
  write_test_png(path("in.png"), int(c.width), int(c.height), PNG_COLOR_TYPE_GRAY, 1, samples);
  {
    texture_demo::Bgra_Image image;
    ASSERT_EQ(texture_demo::read_png(path("in.png"), image), "");
    ASSERT_EQ(image.width, std::int32_t(c.width));
    ASSERT_EQ(image.height, std::int32_t(c.height));
    const std::array<int, 4> black{0, 0, 0, 255}, white{255, 255, 255, 255};
    EXPECT_EQ(pixel(image, int(c.width) - 1, 0), white);
    EXPECT_EQ(pixel(image, 0, int(c.height) - 1), white);
    if (c.width > 1 && c.height > 1) {
      EXPECT_EQ(pixel(image, 0, 0), black);
      EXPECT_EQ(pixel(image, int(c.width) - 2, int(c.height) - 2), black);
    }
  }
  if (std::uint64_t(c.width) * c.height <= 65536) {
    const Outcome r =
        run("--image '" + path("in.png") + "' --out '" + path("out.png") + "' --size 8x8");
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, Demo_Shapes,
                         testing::Values(Shape{"one_row_of_65536", 65536, 1},
                                         Shape{"one_column_of_65536", 1, 65536},
                                         Shape{"all_2_to_26_texels", 65536, 1024}),
                         [](const testing::TestParamInfo<Shape>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Child processes with their standard streams where a test wants them: a pipe, a terminal, or
// nothing.

constexpr int on_terminal = -2;

struct Ending {
  bool exited;
  int code;  // the exit status, or the signal that ended the process
  friend bool operator==(const Ending& a, const Ending& b) {
    return a.exited == b.exited && a.code == b.code;
  }
  friend std::ostream& operator<<(std::ostream& out, const Ending& e) {
    return out << (e.exited ? "exit status " : "killed by signal ") << e.code;
  }
};

Ending exit_status(int code) { return {true, code}; }

Ending ending_of(int status) {
  return WIFEXITED(status) ? Ending{true, WEXITSTATUS(status)} : Ending{false, WTERMSIG(status)};
}

Ending wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {false, -1};
  }
  return ending_of(status);
}

struct Pipe {
  int reader = -1, writer = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) reader = fds[0], writer = fds[1];
  }
  ~Pipe() {
    close_writer();
    if (reader >= 0) close(reader);
  }
  void close_writer() {
    if (writer >= 0) close(writer);
    writer = -1;
  }
};

// The far side of a pseudo-terminal, which a child opens as its controlling terminal.
struct Terminal {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::string slave = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0
                          ? std::string(ptsname(master))
                          : std::string();
  ~Terminal() {
    if (master >= 0) close(master);
  }
};

// Everything up to end of file; a terminal whose child side is closed reads as an error, EIO.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, std::size_t(n));
  }
}

// Starts the demo with `arguments`, standard input from /dev/null and standard output and error
// on `out` and `err` (descriptors, -1 for /dev/null, or on_terminal). `in_child` runs in the child
// just before the demo replaces it.
pid_t start_demo(const std::vector<std::string>& arguments, int out, int err,
                 const std::string& terminal = "", const std::function<void()>& in_child = {}) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  // The signals as a shell gives them to a command it starts; one ignored here would stay
  // ignored across exec.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
  const int null = open("/dev/null", O_RDWR);
  const int tty = terminal.empty() ? -1 : open(terminal.c_str(), O_RDWR);
  const auto pick = [&](int fd) { return fd == on_terminal ? tty : fd < 0 ? null : fd; };
  if (null < 0 || (!terminal.empty() && tty < 0) || dup2(null, 0) < 0 || dup2(pick(out), 1) < 0 ||
      dup2(pick(err), 2) < 0) {
    _exit(125);
  }
  if (in_child) in_child();
  std::vector<char*> argv{const_cast<char*>(TEXTURE_DEMO_PATH)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(TEXTURE_DEMO_PATH, argv.data());
  _exit(127);
}

// Drops root to the user nobody, so that file permissions apply to the demo as to any user.
void become_nobody() {
  if (getuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
}

// Reports names made in a folder.
class Watched_Folder {
 public:
  explicit Watched_Folder(const fs::path& folder) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Watched_Folder() {
    if (fd_ >= 0) close(fd_);
  }
  Watched_Folder(const Watched_Folder&) = delete;
  Watched_Folder& operator=(const Watched_Folder&) = delete;
  bool ready() const { return fd_ >= 0; }

  // Waits until a name appears in the folder and returns true, or until `pid` ends: false, with
  // its ending in `early`.
  bool wait_for_new_name(pid_t pid, Ending& early) const {
    for (;;) {
      pollfd event{fd_, POLLIN, 0};
      if (poll(&event, 1, 20) > 0) return true;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        early = ending_of(status);
        return false;
      }
    }
  }

 private:
  int fd_;
};

// ---------------------------------------------------------------------------------------------
// Where the picture goes: only ever a regular file the user may write, written under a name
// nobody can guess, and nothing left behind when the demo is interrupted.

struct Not_A_File {
  const char* name;
  bool (*make)(const fs::path& at);  // false when this system does not let the test make one
  fs::file_type type;
  friend void PrintTo(const Not_A_File& c, std::ostream* out) { *out << c.name; }
};

bool make_socket(const fs::path& at) {
  // A socket's path is short (108 bytes): bind the bare name from inside its folder.
  const int here = open(".", O_RDONLY | O_CLOEXEC);
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = at.filename().string();
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  bool made = here >= 0 && s >= 0 && chdir(at.parent_path().c_str()) == 0 &&
              bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (here >= 0 && fchdir(here) != 0) made = false;
  if (s >= 0) close(s);
  if (here >= 0) close(here);
  return made;
}

const Not_A_File not_files[] = {
    {"fifo", [](const fs::path& at) { return mkfifo(at.c_str(), 0644) == 0; }, fs::file_type::fifo},
    {"character_device",
     [](const fs::path& at) { return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
     fs::file_type::character},
    {"socket", make_socket, fs::file_type::socket},
    {"folder", [](const fs::path& at) { return mkdir(at.c_str(), 0755) == 0; },
     fs::file_type::directory},
};

class Demo_Not_A_File : public Demo, public testing::WithParamInterface<Not_A_File> {};

// Named directly or through a symbolic link, it is refused and stays as it was.
TEST_P(Demo_Not_A_File, IsRefusedAsOutputAndLeftAsItWas) {
  const Not_A_File& c = GetParam();
  for (const bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "through a symbolic link" : "named directly");
    const fs::path thing = dir / (through_link ? "thing" : "out.png");
    if (!c.make(thing)) GTEST_SKIP() << "cannot make a " << c.name << ": " << std::strerror(errno);
    if (through_link) fs::create_symlink("thing", dir / "out.png");
    const Outcome r = run("--out '" + path("out.png") + "' --size 8x8");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("texture_demo: cannot write '" + path("out.png") + "': not a regular file"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(fs::symlink_status(thing).type(), c.type);
    EXPECT_EQ(fs::is_symlink(dir / "out.png"), through_link);
    EXPECT_EQ(files_except({"out.png", "thing"}), std::vector<std::string>{});
    fs::remove(dir / "out.png");
    fs::remove(thing);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, Demo_Not_A_File, testing::ValuesIn(not_files),
                         [](const testing::TestParamInfo<Not_A_File>& info) {
                           return info.param.name;
                         });

// As cp does: the link stays, and the file it names, in another folder here, is replaced.
TEST_F(Demo, ReplacesTheFileThatASymbolicLinkNames) {
  fs::create_directory(dir / "pictures");
  std::ofstream(dir / "pictures" / "real.png") << "old";
  fs::create_symlink("pictures/real.png", dir / "out.png");
  const Outcome r = run("--out '" + path("out.png") + "' --size 8x8");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::is_symlink(dir / "out.png"));
  EXPECT_EQ(fs::read_symlink(dir / "out.png"), fs::path("pictures/real.png"));
  texture_demo::Bgra_Image picture;
  EXPECT_EQ(texture_demo::read_png((dir / "pictures" / "real.png").string(), picture), "");
  EXPECT_EQ(picture.width, 8);
  EXPECT_EQ(files_except({"out.png", "pictures"}), std::vector<std::string>{});
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir / "pictures")) {
    beside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"real.png"}) << "no temporary file left there";
}

// Whether an existing file may be replaced is the user's permission to write it, as for cp.
// Root may write anything, so the demo runs as nobody then.
TEST_F(Demo, ReplacesOnlyAFileTheUserMayWrite) {
  for (const fs::perms mode : {fs::perms(0644), fs::perms(0444)}) {
    const bool writable = (mode & fs::perms::owner_write) != fs::perms::none;
    SCOPED_TRACE(writable ? "writable" : "read-only");
    const fs::path out = dir / "out.png";
    std::ofstream(out) << "old";
    fs::permissions(out, mode);
    if (getuid() == 0) {
      ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    }
    Pipe err;
    const pid_t pid =
        start_demo({"--out", out.string(), "--size", "8x8"}, -1, err.writer, "", become_nobody);
    err.close_writer();
    const std::string message = read_all(err.reader);
    if (writable) {
      EXPECT_EQ(wait_for(pid), exit_status(0)) << message;
      texture_demo::Bgra_Image picture;
      EXPECT_EQ(texture_demo::read_png(out.string(), picture), "");
    } else {
      EXPECT_EQ(wait_for(pid), exit_status(1));
      EXPECT_EQ(message, "texture_demo: cannot write '" + out.string() +
                             "': " + std::strerror(EACCES) + "\n");
      EXPECT_EQ(slurp(out.string()), "old");
    }
    EXPECT_EQ(files_except({"out.png"}), std::vector<std::string>{});
    fs::remove(out);
  }
}

// A link planted under the name that the output's temporary file once had (the output's name,
// ".tmp." and the process number, which exec keeps) is neither followed nor replaced.
TEST_F(Demo, WritesNothingThroughALinkPlantedBesideTheOutput) {
  std::ofstream(dir / "victim") << "victim";
  const fs::path out = dir / "out.png", victim = dir / "victim";
  const pid_t pid = start_demo({"--out", out.string(), "--size", "8x8"}, -1, -1, "", [&] {
    const std::string name = out.string() + ".tmp." + std::to_string(getpid());
    if (symlink(victim.c_str(), name.c_str()) != 0) _exit(124);
  });
  ASSERT_EQ(wait_for(pid), exit_status(0));
  EXPECT_EQ(slurp(victim.string()), "victim");
  EXPECT_FALSE(fs::is_symlink(out));
  texture_demo::Bgra_Image picture;
  EXPECT_EQ(texture_demo::read_png(out.string(), picture), "");
  const std::vector<std::string> others = files_except({"out.png", "victim"});
  ASSERT_EQ(others.size(), 1u) << "the planted link";
  EXPECT_TRUE(fs::is_symlink(dir / others[0]));
}

class Demo_Interrupted : public Demo, public testing::WithParamInterface<int> {};

// Interrupted while it writes, the demo removes its temporary file, leaves the old picture and
// ends with 128 + the signal's number; the output named by its full path or by its bare name.
TEST_P(Demo_Interrupted, RemovesItsTemporaryFile) {
  const int signal = GetParam();
  const fs::path out = dir / "out.png";
  for (const bool bare_name : {false, true}) {
    SCOPED_TRACE(bare_name ? "--out out.png from its folder" : "--out with the full path");
    std::ofstream(out) << "old";
    const Watched_Folder folder(dir);
    ASSERT_TRUE(folder.ready());
    Pipe err;
    const pid_t pid =
        start_demo({"--out", bare_name ? "out.png" : out.string(), "--size", "4096x4096"}, -1,
                   err.writer, "", [&] {
                     if (bare_name && chdir(dir.c_str()) != 0) _exit(124);
                   });
    err.close_writer();
    Ending early{};
    ASSERT_TRUE(folder.wait_for_new_name(pid, early)) << "it ended before writing: " << early;
    kill(pid, signal);
    EXPECT_EQ(wait_for(pid), exit_status(128 + signal)) << read_all(err.reader);
    EXPECT_EQ(files_except({}), std::vector<std::string>{"out.png"});
    EXPECT_EQ(slurp(out.string()), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, Demo_Interrupted, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT    ? "INT"
                                  : info.param == SIGTERM ? "TERM"
                                                          : "HUP";
                         });

// ---------------------------------------------------------------------------------------------
// What the reader keeps of a PNG beyond its samples.

// Colour-space chunks are not applied: the samples come through as stored.
TEST_F(Demo, KeepsTheSamplesWhateverColourSpaceThePngNames) {
  const std::vector<std::uint8_t> samples = {0x10, 0x80, 0xF0, 0x40, 0x00, 0xFF};
  write_test_png(path("in.png"), 2, 1, PNG_COLOR_TYPE_RGB, 8, samples, {}, {},
                 [](png_structp png, png_infop info) {
                   png_set_gAMA(png, info, 1.0);  // linear: a decoder applying it would darken
                   png_set_cHRM(png, info, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
                 });
  write_test_png(path("srgb.png"), 2, 1, PNG_COLOR_TYPE_RGB, 8, samples, {}, {},
                 [](png_structp png, png_infop info) {
                   png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
                 });
  for (const char* name : {"in.png", "srgb.png"}) {
    texture_demo::Bgra_Image image;
    ASSERT_EQ(texture_demo::read_png(path(name), image), "") << name;
    EXPECT_EQ(pixel(image, 0, 0), (std::array<int, 4>{0x10, 0x80, 0xF0, 255})) << name;
    EXPECT_EQ(pixel(image, 1, 0), (std::array<int, 4>{0x40, 0x00, 0xFF, 255})) << name;
  }
}

// An index past the palette's end is black, opaque unless the transparency chunk covers it.
TEST_F(Demo, GivesOpaqueBlackForAPaletteIndexPastTheEnd) {
  const std::vector<png_color> palette = {{200, 100, 50}, {10, 20, 30}};
  const std::vector<std::uint8_t> indices = {0x1B};  // 2 bits each: 0, 1, 2, 3
  for (const bool transparency : {false, true}) {
    SCOPED_TRACE(transparency ? "with tRNS for the palette" : "without tRNS");
    write_test_png(path("in.png"), 4, 1, PNG_COLOR_TYPE_PALETTE, 2, indices, palette,
                   transparency ? std::vector<png_byte>{128, 64} : std::vector<png_byte>{});
    texture_demo::Bgra_Image image;
    ASSERT_EQ(texture_demo::read_png(path("in.png"), image), "");
    EXPECT_EQ(pixel(image, 0, 0), (std::array<int, 4>{200, 100, 50, transparency ? 128 : 255}));
    EXPECT_EQ(pixel(image, 1, 0), (std::array<int, 4>{10, 20, 30, transparency ? 64 : 255}));
    EXPECT_EQ(pixel(image, 2, 0), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(image, 3, 0), (std::array<int, 4>{0, 0, 0, 255}));
  }
}

// ---------------------------------------------------------------------------------------------
// The labelled picture.

// At the default size each panel is 256 × 256: a 2-pixel gap on each side, and a label strip of
// 62 rows along its bottom, white capitals on the texture darkened to 30 %.
TEST_F(Demo, LabelsEachPanelAndKeepsItsMapping) {
  write_quad(path("quad.png"));
  const Outcome r = run("--image '" + path("quad.png") + "' --out '" + path("out.png") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  texture_demo::Bgra_Image picture;
  ASSERT_EQ(texture_demo::read_png(path("out.png"), picture), "");
  ASSERT_EQ(picture.width, 1024);
  ASSERT_EQ(picture.height, 512);
  const std::array<int, 4> gap{16, 16, 16, 255}, white{255, 255, 255, 255};
  for (const int x : {0, 1, 254, 255, 256, 257, 510, 511, 512, 513, 766, 767, 768, 769, 1022}) {
    EXPECT_EQ(pixel(picture, x, 128), gap) << "column " << x;
  }
  for (const int y : {0, 1, 254, 255, 256, 257, 510, 511}) {
    EXPECT_EQ(pixel(picture, 100, y), gap) << "row " << y;
  }
  // Inside the gaps the mapping runs over 252 pixels: pixel i samples u = -0.5 + 2 (i + 0.5) /
  // 252. Pixel 64 is u = 0.01587, column 0; pixel 190 is u = 1.0159, which repeats to column 0
  // and clamps to column 1; rows likewise.
  EXPECT_EQ(pixel(picture, 2 + 64, 2 + 64), opaque(c00));
  EXPECT_EQ(pixel(picture, 2 + 190, 2 + 64), opaque(c00)) << "repeat";
  EXPECT_EQ(pixel(picture, 258 + 190, 2 + 64), opaque(c10)) << "clamp";
  EXPECT_EQ(pixel(picture, 258 + 64, 2 + 150), opaque(c01)) << "clamp";
  // Each strip holds text, and no two labels are alike.
  std::vector<std::vector<bool>> labels;
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 4; ++column) {
      std::vector<bool> text;
      int lit = 0;
      for (int y = row * 256 + 254 - 62; y < row * 256 + 254; ++y) {
        for (int x = column * 256 + 2; x < column * 256 + 254; ++x) {
          text.push_back(pixel(picture, x, y) == white);
          lit += text.back();
        }
      }
      EXPECT_GT(lit, 500) << "panel " << column << ", " << row;
      for (const std::vector<bool>& other : labels) EXPECT_NE(text, other);
      labels.push_back(text);
    }
  }
  // Above the strip nothing is white: the quad has no white texel.
  for (int x = 2; x < 254; ++x) EXPECT_NE(pixel(picture, x, 254 - 63), white) << x;
  EXPECT_NE(r.out.find("label"), std::string::npos) << "the legend says where the labels are";
}

// ---------------------------------------------------------------------------------------------
// The progress bar: on a terminal only, and never in the picture.

// Everything a terminal shows until `seen` appears or the child closes it.
std::string read_terminal_until(int master, const std::string& seen) {
  std::string text;
  char buffer[4096];
  while (text.find(seen) == std::string::npos) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, std::size_t(n));
  }
  return text;
}

// One thread on a large picture takes several seconds, well over the bar's delay of one: the
// bar shows on the terminal, then the render is stopped. The same render with standard error
// on a pipe, or with --quiet, shows nothing; they are stopped when they start to write, with
// the render done.
TEST_F(Demo, ShowsProgressOnATerminalOnly) {
  const std::vector<std::string> slow = {"--size", "8192x6144", "--threads", "1"};
  const auto with = [&](const fs::path& out, std::vector<std::string> more) {
    std::vector<std::string> arguments = slow;
    arguments.push_back("--out");
    arguments.push_back(out.string());
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  {
    const Terminal terminal;
    ASSERT_FALSE(terminal.slave.empty()) << "no pseudo-terminal";
    const pid_t pid =
        start_demo(with(dir / "shown.png", {}), on_terminal, on_terminal, terminal.slave);
    const std::string shown = read_terminal_until(terminal.master, " left");
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_for(pid), exit_status(128 + SIGTERM));
    EXPECT_NE(shown.find("\rrendering ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("/6144 rows, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" rows/s, "), std::string::npos) << shown;
  }
  fs::create_directory(dir / "piped");
  fs::create_directory(dir / "quiet");
  const Watched_Folder piped_folder(dir / "piped"), quiet_folder(dir / "quiet");
  ASSERT_TRUE(piped_folder.ready() && quiet_folder.ready());
  const Terminal terminal;
  Pipe err;
  const pid_t piped =
      start_demo(with(dir / "piped" / "out.png", {}), on_terminal, err.writer, terminal.slave);
  const pid_t quiet = start_demo(with(dir / "quiet" / "out.png", {"--quiet"}), on_terminal,
                                 on_terminal, terminal.slave);
  err.close_writer();
  Ending early{};
  EXPECT_TRUE(piped_folder.wait_for_new_name(piped, early)) << early;
  kill(piped, SIGTERM);
  EXPECT_TRUE(quiet_folder.wait_for_new_name(quiet, early)) << early;
  kill(quiet, SIGTERM);
  EXPECT_EQ(wait_for(piped), exit_status(128 + SIGTERM));
  EXPECT_EQ(wait_for(quiet), exit_status(128 + SIGTERM));
  EXPECT_EQ(read_all(err.reader), "") << "into a pipe";
  // Both children are gone, so the terminal reads to its end.
  const std::string on_screen = read_all(terminal.master);
  EXPECT_EQ(on_screen.find("rendering"), std::string::npos) << on_screen;
}

// ---------------------------------------------------------------------------------------------
// The probe.

// Just enough JSON to check the probe's: one value, parsed strictly.
struct Json {
  enum class Type { null, boolean, number, string, array, object } type = Type::null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  const Json& operator[](const std::string& key) const {
    static const Json none;
    const auto found = members.find(key);
    return found == members.end() ? none : found->second;
  }
  const Json& operator[](std::size_t i) const {
    static const Json none;
    return i < items.size() ? items[i] : none;
  }
  bool is_null() const { return type == Type::null; }
};

class Json_Parser {
 public:
  explicit Json_Parser(const std::string& text) : text_(text) {}

  // The whole text as one value, or an error naming where it went wrong.
  std::string parse(Json& out) {
    space();
    if (!value(out)) return "bad JSON at byte " + std::to_string(at_);
    space();
    return at_ == text_.size() ? "" : "text after the value at byte " + std::to_string(at_);
  }

 private:
  void space() {
    while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_])) ++at_;
  }
  bool literal(const char* word) {
    const std::size_t n = std::strlen(word);
    if (text_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }
  bool value(Json& out) {
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return object(out);
    if (c == '[') return array(out);
    if (c == '"') {
      out.type = Json::Type::string;
      return string(out.text);
    }
    if (literal("true") || literal("false")) {
      out.type = Json::Type::boolean;
      out.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
      return true;
    }
    if (literal("null")) return true;
    return number(out);
  }
  bool number(Json& out) {
    const std::size_t start = at_;
    const auto digits = [&] {
      const std::size_t first = at_;
      while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
      return at_ > first;
    };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (at_ < text_.size() && text_[at_] == '.' && (++at_, !digits())) return false;
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    out.type = Json::Type::number;
    out.number = std::strtod(text_.substr(start, at_ - start).c_str(), nullptr);
    return true;
  }
  bool string(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        out += char(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      const char* const plain = std::strchr("\"\\/bfnrt", e);
      if (!plain) {
        if (e != 'u' || at_ + 4 > text_.size()) return false;
        const std::string digits = text_.substr(at_, 4);
        if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        const unsigned code = unsigned(std::stoul(digits, nullptr, 16));
        at_ += 4;
        // Code points below U+0800 and U+FFFD, which are all the probe writes, as UTF-8.
        if (code < 0x80) {
          out += char(code);
        } else if (code < 0x800) {
          out += char(0xC0 | code >> 6);
          out += char(0x80 | (code & 0x3F));
        } else {
          out += char(0xE0 | code >> 12);
          out += char(0x80 | ((code >> 6) & 0x3F));
          out += char(0x80 | (code & 0x3F));
        }
        continue;
      }
      out += "\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"];
    }
    return false;
  }
  template <class Each>
  bool sequence(char close, Each each) {
    ++at_;
    space();
    if (at_ < text_.size() && text_[at_] == close) return ++at_, true;
    for (;;) {
      space();
      if (!each()) return false;
      space();
      if (at_ >= text_.size()) return false;
      if (text_[at_] == close) return ++at_, true;
      if (text_[at_++] != ',') return false;
    }
  }
  bool array(Json& out) {
    out.type = Json::Type::array;
    return sequence(']', [&] {
      out.items.emplace_back();
      return value(out.items.back());
    });
  }
  bool object(Json& out) {
    out.type = Json::Type::object;
    return sequence('}', [&] {
      std::string key;
      if (at_ >= text_.size() || text_[at_] != '"' || !string(key)) return false;
      space();
      if (at_ >= text_.size() || text_[at_++] != ':') return false;
      space();
      return !out.members.count(key) && value(out.members[key]);
    });
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

std::uint32_t bits_of(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

std::uint32_t json_bits(const Json& number) {
  return std::uint32_t(std::stoul(number["bits"].text, nullptr, 16));
}

// The probe's image: 6 × 5 texels, each different, so that a colour tells which texel gave it.
// Texel (x, y) is red 10x + 1, green 40y + 2, blue 200 - 7(x + y), alpha 255 - 9xy.
std::array<std::uint8_t, 4> probe_texel(int x, int y) {
  return {std::uint8_t(10 * x + 1), std::uint8_t(40 * y + 2), std::uint8_t(200 - 7 * (x + y)),
          std::uint8_t(255 - 9 * x * y)};
}

void write_probe_image(const std::string& path) {
  std::vector<std::uint8_t> samples;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      const std::array<std::uint8_t, 4> t = probe_texel(x, y);
      samples.insert(samples.end(), t.begin(), t.end());
    }
  }
  write_test_png(path, 6, 5, PNG_COLOR_TYPE_RGB_ALPHA, 8, samples);
}

struct Probe_Case {
  const char* name;
  const char* arguments;  // besides --probe and --image
  const char* input;      // S,T[,R] as typed
  int column, row;        // what the rules select; -1: the range test rejects
  const char* rejected_at = nullptr;
  friend void PrintTo(const Probe_Case& c, std::ostream* out) { *out << c.name; }
};

// Columns are round(5 s), rows round(4 t), the product rounded to single precision first.
const Probe_Case probe_cases[] = {
    {"half_column_to_even", "--tiling none", "0.5,0.5", 2, 2},
    {"product_rounds_down_to_a_half", "--tiling none", "0.1,0.875", 0, 4},  // 0.5000000075: 0
    {"product_rounds_up_to_a_half", "--tiling none", "0.7,0.625", 4, 2},    // 3.4999999: 4
    {"last_texel", "--tiling none", "1,1", 5, 4},
    {"negative_zero", "--tiling none", "-0,-0,-0", 0, 0},
    {"smallest_subnormal", "--tiling none", "0x1p-149,0x1p-149", 0, 0},
    {"negative_subnormal", "--tiling none", "-0x1p-149,0.5", -1, -1, "s"},
    {"just_past_one", "--tiling none", "0.5,0x1.000002p+0", -1, -1, "t"},
    {"nan", "--tiling none", "nan,0.5", -1, -1, "s"},
    {"negative_nan", "--tiling none", "-nan,0.5", -1, -1, "s"},
    {"infinity", "--tiling none", "0.5,-inf", -1, -1, "t"},
    {"r_above_one", "--tiling none", "0.5,0.5,1.5", -1, -1, "r"},
    {"r_below_zero", "--tiling none", "0.5,0.5,-0.25", -1, -1, "r"},
    {"repeat", "", "1.25,-0.25", 1, 3},
    {"mirror", "--tiling mirror", "1.25,-0.25", 4, 1},
    {"clamp", "--tiling clamp", "2,-3", 5, 0},
    {"mixed_modes", "--tiling clamp,mirror,none", "-1,1.5,0.25", 0, 2},
    {"complex_u_feeds_s_only", "--kind complex --source u", "0.5,0.9,7", 2, 0},
    {"complex_uv", "--kind complex --source uv --tiling none", "0.5,0.625,7", 2, 2},
    {"complex_uvw_r_outside", "--kind complex --source uvw --tiling none", "0.5,0.5,1.5", -1, -1,
     "r"},
    {"complex_uvw_mirror", "--kind complex --source uvw --tiling mirror", "1.5,0.5,1.5", 2, 2},
    {"complex_point", "--kind complex --source point --tiling none", "0.2,0.4,0.9", 1, 2},
    {"complex_point_z_outside", "--kind complex --source point --tiling none", "0.2,0.4,1.5", -1,
     -1, "r"},
    {"complex_vector", "--kind complex --source vector --tiling clamp", "-1,2,0.5", 0, 4},
    {"complex_vector_nan", "--kind complex --source vector --tiling none", "0.5,nan,0.5", -1, -1,
     "t"},
    {"complex_mappings",
     "--kind complex --source uv --tiling none --mappings luminance,inverse_red,one,alpha",
     "0.7,0.75", 4, 3},
    {"complex_mapping_codes", "--kind complex --source uv --mappings 10,0,6,99", "0.3,0.3", 2, 1},
    {"complex_rejected_is_not_mapped",
     "--kind complex --source uv --tiling none --mappings one,one,one,one", "1.5,0.5", -1, -1, "s"},
};

class Demo_Probe : public Demo, public testing::WithParamInterface<Probe_Case> {
 protected:
  // The same sample through the module in this process.
  OV_RGBA expected_value(const Probe_Case& c, const texture_demo::Bgra_Image& source) const {
    const OV_Shared_Image image = OV_Shared_Image_Data::create(
        source.width, source.height, orvik5::pixel_format::bgra8, source.texels.data());
    std::istringstream words(c.arguments);
    std::map<std::string, std::string> option;
    for (std::string key, value; words >> key >> value;) option[key] = value;
    std::array<float, 3> in{};
    std::istringstream numbers(std::string(c.input) + ",");
    std::size_t i = 0;
    for (std::string n; std::getline(numbers, n, ',') && i < 3; ++i) {
      in[i] = std::strtof(n.c_str(), nullptr);
    }
    const auto code = [](const std::string& name, std::vector<std::string> names) {
      const auto found = std::find(names.begin(), names.end(), name);
      return found != names.end() ? std::uint32_t(found - names.begin())
                                  : std::uint32_t(std::stoul(name));
    };
    std::array<OV_Tiling_Mode, 3> tiling{OV_Tiling_Mode::repeat, OV_Tiling_Mode::repeat,
                                         OV_Tiling_Mode::repeat};
    if (option.count("--tiling")) {
      std::istringstream modes(option["--tiling"] + ",");
      std::vector<std::string> names;
      for (std::string m; std::getline(modes, m, ',');) names.push_back(m);
      for (std::size_t k = 0; k < 3; ++k) {
        tiling[k] = OV_Tiling_Mode(
            code(names[names.size() == 1 ? 0 : k], {"none", "repeat", "clamp", "mirror"}));
      }
    }
    const OV_Parameter parameter{in[0], in[1], in[2]};
    const OV_Point point{in[0], in[1], in[2]};
    const OV_Vector vector{in[0], in[1], in[2]};
    if (option["--kind"] != "complex") {
      OV_Simple_Image_Texture texture;
      texture.data()->base_image_ref = image;
      texture.data()->tiling_modes = tiling;
      return texture.data()->value(&parameter, nullptr, nullptr, nullptr);
    }
    OV_Complex_Image_Texture texture;
    OV_Complex_Image_Texture_Data& data = *texture.data();
    data.base_image_ref = image;
    data.tiling_modes = tiling;
    const std::map<std::string, std::uint32_t> sources = {
        {"u", 0}, {"uv", 1}, {"uvw", 2}, {"point", 4}, {"vector", 8}};
    data.coordinate_source = sources.at(option["--source"]);
    data.channel_mappings = {OV_Channel_Mapping::red, OV_Channel_Mapping::green,
                             OV_Channel_Mapping::blue, OV_Channel_Mapping::alpha};
    if (option.count("--mappings")) {
      std::istringstream mappings(option["--mappings"] + ",");
      std::size_t k = 0;
      for (std::string m; std::getline(mappings, m, ',') && k < 4; ++k) {
        data.channel_mappings[k] = OV_Channel_Mapping(
            code(m, {"zero", "one", "red", "green", "blue", "alpha", "luminance", "inverse_red",
                     "inverse_green", "inverse_blue", "inverse_alpha"}));
      }
    }
    return data.value(&parameter, &point, &vector, nullptr);
  }
};

// The probe's colour, as text and as JSON, is the one `value` gives for the same input, bit for
// bit; the texel it names is the one the rules select, and the colour came from it.
TEST_P(Demo_Probe, ExplainsTheColourThatValueReturns) {
  const Probe_Case& c = GetParam();
  write_probe_image(path("image.png"));
  texture_demo::Bgra_Image source;
  ASSERT_EQ(texture_demo::read_png(path("image.png"), source), "");
  const OV_RGBA value = expected_value(c, source);
  const std::array<std::uint32_t, 4> expected{bits_of(value.red), bits_of(value.green),
                                              bits_of(value.blue), bits_of(value.alpha)};
  const std::string common =
      std::string("--image '") + path("image.png") + "' --probe '" + c.input + "' " + c.arguments;

  const Outcome text = run(common);
  ASSERT_EQ(text.status, 0) << text.err << text.out;
  EXPECT_EQ(text.err, "");
  const std::size_t at = text.out.rfind("\ncolour: ");
  ASSERT_NE(at, std::string::npos) << text.out;
  std::array<std::uint32_t, 4> shown{};
  ASSERT_EQ(std::sscanf(text.out.c_str() + at,
                        "\ncolour: red %*s (0x%8x), green %*s (0x%8x), blue %*s (0x%8x), alpha "
                        "%*s (0x%8x)",
                        &shown[0], &shown[1], &shown[2], &shown[3]),
            4)
      << text.out;
  EXPECT_EQ(shown, expected) << text.out;
  if (c.column >= 0) {
    EXPECT_NE(text.out.find("Texel (column " + std::to_string(c.column) + ", row " +
                            std::to_string(c.row) + ")"),
              std::string::npos)
        << text.out;
  } else {
    EXPECT_NE(text.out.find("   " + std::string(c.rejected_at) + "  outside: "), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("transparent black"), std::string::npos) << text.out;
  }

  const Outcome json = run(common + " --json");
  ASSERT_EQ(json.status, 0) << json.err << json.out;
  Json probe;
  ASSERT_EQ(Json_Parser(json.out).parse(probe), "") << json.out;
  ASSERT_EQ(probe.type, Json::Type::object) << json.out;
  const Json& colour = probe["colour"];
  EXPECT_EQ((std::array<std::uint32_t, 4>{json_bits(colour["red"]), json_bits(colour["green"]),
                                          json_bits(colour["blue"]), json_bits(colour["alpha"])}),
            expected)
      << json.out;
  EXPECT_TRUE(probe["steps_agree_with_value"].boolean) << json.out;
  EXPECT_EQ(probe["accepted"].boolean, c.column >= 0) << json.out;
  if (c.column < 0) {
    EXPECT_EQ(probe["rejected_at"].text, c.rejected_at) << json.out;
    EXPECT_TRUE(probe["texel"].is_null());
    return;
  }
  EXPECT_EQ(probe["column"]["index"].number, c.column) << json.out;
  EXPECT_EQ(probe["row"]["index"].number, c.row) << json.out;
  const std::array<std::uint8_t, 4> texel =
      probe_texel(c.column, c.row);  // red, green, blue, alpha
  const Json& bytes = probe["texel"];
  EXPECT_EQ(bytes["red"].number, texel[0]);
  EXPECT_EQ(bytes["green"].number, texel[1]);
  EXPECT_EQ(bytes["blue"].number, texel[2]);
  EXPECT_EQ(bytes["alpha"].number, texel[3]);
  if (probe["kind"].text == "simple") {
    // Unmapped, the colour is the texel: each channel its byte over 255, within a rounding.
    for (std::size_t i = 0; i < 4; ++i) {
      const char* const names[] = {"red", "green", "blue", "alpha"};
      EXPECT_NEAR(colour[names[i]]["value"].number, texel[i] / 255.0, 1e-7) << names[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, Demo_Probe, testing::ValuesIn(probe_cases),
                         [](const testing::TestParamInfo<Probe_Case>& info) {
                           return info.param.name;
                         });

// The explanation names what the kind and its source read, and what tiling made of each axis.
TEST_F(Demo, ProbeShowsEachStep) {
  write_probe_image(path("image.png"));
  const Outcome r = run("--image '" + path("image.png") +
                        "' --probe 0.1,1.625,0.5 --kind complex --source point --tiling "
                        "none,repeat,clamp --mappings blue,luminance,one,zero");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* step :
       {"tile_value of the point",
        "   s  x = 0.1            0x3dcccccd  ->  0.1            "
        "0x3dcccccd",
        "   t  y = 1.625          0x3fd00000  ->  0.625          0x3f200000",
        "(6 - 1) x s = 0.500000007450580596923828125 exactly\n"
        "           in single: 0.5 (0x3f000000) -> 0 (a half: to the even neighbour)",
        "(5 - 1) x t = 2.5 exactly\n           in single: 2.5 (0x40200000) -> 2 (a half",
        "Texel (column 0, row 2), bytes in memory order: blue 0xba, green 0x52, red 0x01, alpha "
        "0xff",
        "   alpha  <- zero          0 (0x00000000)", "   blue   <- one           1 (0x3f800000)",
        "   red    <- blue"}) {
    EXPECT_NE(r.out.find(step), std::string::npos) << step << "\nin:\n" << r.out;
  }
}

// Any file name comes out as a valid JSON string: quotes, backslashes, control characters and
// bytes that are not UTF-8 included.
TEST_F(Demo, ProbeJsonHoldsAnyImageName) {
  const std::string name = std::string("we\"ird\\na\tme\xff\xc3\xa9.png");
  write_probe_image(path(name.c_str()));
  Pipe out;
  const pid_t pid =
      start_demo({"--image", path(name.c_str()), "--probe", "0,0", "--json"}, out.writer, -1);
  out.close_writer();
  const std::string text = read_all(out.reader);
  ASSERT_EQ(wait_for(pid), exit_status(0));
  Json probe;
  ASSERT_EQ(Json_Parser(text).parse(probe), "") << text;
  EXPECT_EQ(probe["image"]["name"].text,
            path("we\"ird\\na\tme\xef\xbf\xbd\xc3\xa9.png"))  // 0xFF became U+FFFD
      << text;
  EXPECT_EQ(probe["image"]["width"].number, 6);
}

}  // namespace
