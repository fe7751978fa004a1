// What the demo reads: PNGs of every kind and shape it takes, the options, and bad input, which
// gets one clear line and no file.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "demo_support.h"

namespace {

using namespace demo_test;

// Every kind of PNG it reads decodes to the same BGRA texels of the same picture.
struct Format {
  const char* name;
  int colour_type, depth;
  friend void PrintTo(const Format& c, std::ostream* out) { *out << c.name; }
};

class DemoFormats : public Demo, public testing::WithParamInterface<Format> {};

TEST_P(DemoFormats, ReadsTheImage) {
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

INSTANTIATE_TEST_SUITE_P(Pngs, DemoFormats,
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
                           return texture_test::parameter_name(info.param.name);
                         });

// A PNG whose header claims `width` × `height` texels of `depth` bits (RGBA unless told), with an
// empty IDAT chunk.
void write_header_only_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                           int depth = 8, int colour_type = PNG_COLOR_TYPE_RGB_ALPHA) {
  write_png_of(
      path,
      {{"IHDR", header_chunk(width, height, depth, colour_type)}, {"IDAT", {}}, {"IEND", {}}});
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
     "--image DIR/cut.png", "'DIR/cut.png' is truncated or damaged (the file ends early: after "},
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
    // libpng reads two rows of 8 bytes a texel for 16-bit samples, of 4 for fewer bits: rows
    // that would take more than the largest image kept are refused before anything is read.
    {"one_row_of_2_to_26_texels_at_16_bits",
     [](const fs::path& d) { write_header_only_png((d / "long.png").string(), 1u << 26, 1, 16); },
     "--image DIR/long.png",
     "'DIR/long.png' has rows too long to read (67108864 texels of "
     "16-bit samples need 1024 MiB for two rows; at most 256 MiB)"},
    {"one_row_of_2_to_24_texels_and_one_at_16_bits",
     [](const fs::path& d) {
       write_header_only_png((d / "long.png").string(), (1u << 24) + 1, 1, 16, PNG_COLOR_TYPE_GRAY);
     },
     "--image DIR/long.png",
     // In MiB both sizes would read 256: the bytes tell them apart.
     "'DIR/long.png' has rows too long to read (16777217 texels of 16-bit samples need "
     "268435472 bytes for two rows; at most 268435456 bytes)"},
    {"one_row_of_2_to_25_texels_and_one_at_8_bits",
     [](const fs::path& d) {
       write_header_only_png((d / "long.png").string(), (1u << 25) + 1, 1, 1, PNG_COLOR_TYPE_GRAY);
     },
     "--image DIR/long.png", "'DIR/long.png' has rows too long to read"},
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
    {"probe_space_for_a_comma", nullptr, "--probe '0.5 0.5'", "--probe wants S,T or S,T,R"},
    {"probe_empty_coordinate", nullptr, "--probe 0.5,,0.5", "--probe wants S,T or S,T,R"},
    {"probe_not_a_number", nullptr, "--probe 0.5,half", "--probe wants S,T or S,T,R"},
    {"probe_with_size", nullptr, "--probe 0.5,0.5 --size 8x8", "--size has no use with --probe"},
    {"probe_with_out", nullptr, "--probe 0.5,0.5 --out DIR/out.png",
     "--out has no use with --probe"},
    {"json_without_probe", nullptr, "--json", "--json goes with --probe"},
    {"json_with_a_texture_of_ones_own", nullptr, "--tiling clamp --json",
     "--json goes with --probe"},
    {"probe_twice", nullptr, "--probe 0.5,0.5 --probe 0.25,0.25", "--probe is given twice"},
    {"probe_twice_from_input", nullptr, "--probe - --probe -", "--probe is given twice"},
    {"probe_sample_and_input", nullptr, "--probe - --probe 0.5,0.5", "--probe is given twice"},
    {"probe_with_range", nullptr, "--probe 0.5,0.5 --range 0,1", "--range has no use with --probe"},
    {"unknown_kind", nullptr, "--probe 0.5,0.5 --kind fancy", "--kind wants simple or complex"},
    {"unknown_source", nullptr, "--probe 0.5,0.5 --kind complex --source xy",
     "--source wants u, uv, uvw, point, vector or a code"},
    {"source_code_not_a_number", nullptr, "--probe 0.5,0.5 --kind complex --source 4x",
     "--source wants u, uv, uvw, point, vector or a code, got '4x'"},
    {"source_code_too_large", nullptr, "--probe 0.5,0.5 --kind complex --source 4294967296",
     "--source wants u, uv, uvw, point, vector or a code"},
    {"source_code_signed", nullptr, "--probe 0.5,0.5 --kind complex --source -1",
     "--source wants u, uv, uvw, point, vector or a code"},
    {"image_and_probe_both_from_input", nullptr, "--image - --probe -",
     "--image - and --probe - cannot both read standard input"},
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
    // A texture of one's own, rendered.
    {"source_for_the_simple_kind_rendered", nullptr, "--source point",
     "--source goes with --kind complex"},
    {"mappings_for_the_simple_kind_rendered", nullptr, "--tiling clamp --mappings one,one,one,one",
     "--mappings goes with --kind complex"},
    {"unknown_kind_rendered", nullptr, "--kind fancy", "--kind wants simple or complex"},
    {"unknown_tiling_rendered", nullptr, "--kind complex --tiling wrap",
     "--tiling wants one or three"},
    {"range_reversed", nullptr, "--range 1,0", "--range wants LOW,HIGH, two finite numbers"},
    {"range_empty", nullptr, "--range 0.5,0.5", "--range wants LOW,HIGH"},
    {"range_one_number", nullptr, "--range 1", "--range wants LOW,HIGH"},
    {"range_three_numbers", nullptr, "--range 0,1,2", "--range wants LOW,HIGH"},
    {"range_infinite", nullptr, "--range -inf,1", "--range wants LOW,HIGH"},
    {"range_overflowing", nullptr, "--range 0,1e39", "--range wants LOW,HIGH"},
    {"range_nan", nullptr, "--range nan,1", "--range wants LOW,HIGH"},
    {"range_wider_than_a_float", nullptr, "--range -3e38,3e38", "--range wants LOW,HIGH"},
    {"range_space", nullptr, "--range '0, 1'", "--range wants LOW,HIGH"},
    // cp does not write through a link to nothing either.
    {"dangling_link_as_output",
     [](const fs::path& d) { fs::create_symlink("nowhere.png", d / "out.png"); },
     "--out DIR/out.png", "cannot write 'DIR/out.png': a symbolic link to nothing"},
};

class DemoBadInput : public Demo, public testing::WithParamInterface<Bad_Input> {};

std::string with_dir(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

TEST_P(DemoBadInput, SaysWhatIsWrongOnOneLineAndWritesNothing) {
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

INSTANTIATE_TEST_SUITE_P(Inputs, DemoBadInput, testing::ValuesIn(bad_inputs),
                         [](const testing::TestParamInfo<Bad_Input>& info) {
                           return texture_test::parameter_name(info.param.name);
                         });

TEST_F(Demo, PrintsTheVersionRecordAndHelp) {
  const Outcome version = run("--version --verbose");
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("FileVersion      5.0.15.1"), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("ModuleType       00000000"), std::string::npos) << version.out;
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* option :
       {"--image", "--out", "--size", "--threads", "--version", "--kind", "--source", "--tiling",
        "--mappings", "--range", "--probe -", "--json"}) {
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

class DemoShapes : public Demo, public testing::WithParamInterface<Shape> {};

// A 1-bit grey image, so that the file stays small, whose last column and last row are white.
TEST_P(DemoShapes, LoadsTheImage) {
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

INSTANTIATE_TEST_SUITE_P(Images, DemoShapes,
                         testing::Values(Shape{"one_row_of_65536", 65536, 1},
                                         Shape{"one_column_of_65536", 1, 65536},
                                         Shape{"all_2_to_26_texels", 65536, 1024}),
                         [](const testing::TestParamInfo<Shape>& info) {
                           return texture_test::parameter_name(info.param.name);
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
// Damaged files: refused whole, however little is damaged, in one line with libpng's reason.

// A 4 × 4 RGB image, stored without compression so that one bit flipped changes one sample and
// the stream's checksum only, with a tRNS chunk that makes the colour of texel (0, 0) clear.
constexpr int side = 4;

std::vector<std::uint8_t> rows_of_the_image() {
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < side; ++y) {
    rows.push_back(0);  // filter None
    for (int x = 0; x < side; ++x)
      rows.insert(rows.end(), {std::uint8_t(x * 60), std::uint8_t(y * 60), 100});
  }
  return rows;
}

std::vector<std::uint8_t> stored(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out(compressBound(uLong(data.size())));
  uLongf length = uLongf(out.size());
  EXPECT_EQ(compress2(out.data(), &length, data.data(), uLong(data.size()), 0), Z_OK);
  out.resize(length);
  return out;
}

struct Damage {
  const char* name;
  std::vector<Chunk> (*make)();
  const char* reason;  // libpng's
  friend void PrintTo(const Damage& c, std::ostream* out) { *out << c.name; }
};

std::vector<Chunk> image_with(std::vector<std::uint8_t> stream, bool trns_crc_bad = false,
                              bool checksum_apart = false) {
  std::vector<Chunk> chunks = {{"IHDR", header_chunk(side, side, 8, PNG_COLOR_TYPE_RGB)},
                               {"tRNS", {0, 0, 0, 0, 0, 100}, trns_crc_bad}};
  if (checksum_apart) {
    // The Adler-32 in an IDAT chunk of its own, which libpng reads after the last row.
    const std::vector<std::uint8_t> tail(stream.end() - 4, stream.end());
    stream.resize(stream.size() - 4);
    chunks.push_back({"IDAT", stream});
    chunks.push_back({"IDAT", tail});
  } else {
    chunks.push_back({"IDAT", stream});
  }
  chunks.push_back({"IEND", {}});
  return chunks;
}

std::vector<std::uint8_t> flipped() {
  std::vector<std::uint8_t> stream = stored(rows_of_the_image());
  stream[stream.size() - 10] ^= 0x10;  // a sample of the last row
  return stream;
}

const Damage damages[] = {
    {"checksum_read_after_the_last_row", [] { return image_with(flipped(), false, true); },
     "incorrect data check"},
    {"checksum_read_with_the_last_row", [] { return image_with(flipped()); },
     "incorrect data check"},
    {"ancillary_chunk_crc", [] { return image_with(stored(rows_of_the_image()), true); },
     "tRNS: CRC error"},
    {"data_after_the_stream",
     [] {
       std::vector<std::uint8_t> stream = stored(rows_of_the_image());
       stream.insert(stream.end(), {0, 0, 0, 0});
       return image_with(stream);
     },
     "Extra compressed data"},
    {"data_after_the_stream_in_a_chunk_of_its_own",
     [] {
       std::vector<Chunk> chunks = image_with(stored(rows_of_the_image()));
       chunks.insert(chunks.end() - 1, Chunk{"IDAT", {0, 0, 0, 0}});
       return chunks;
     },
     "data after the end of the image data"},
    {"twice_the_image_data",
     [] {
       std::vector<std::uint8_t> rows = rows_of_the_image();
       const std::vector<std::uint8_t> again = rows;
       rows.insert(rows.end(), again.begin(), again.end());
       return image_with(stored(rows));
     },
     "Too much image data"},
};

class DemoDamaged : public Demo, public testing::WithParamInterface<Damage> {};

TEST_P(DemoDamaged, IsRefusedWithLibpngsReason) {
  // Undamaged, the same chunks read as the image: texel (0, 0) clear, the last row as stored.
  write_png_of(path("good.png"), image_with(stored(rows_of_the_image()), false, true));
  texture_demo::Bgra_Image image;
  ASSERT_EQ(texture_demo::read_png(path("good.png"), image), "");
  EXPECT_EQ(pixel(image, 0, 0), (std::array<int, 4>{0, 0, 100, 0}));
  EXPECT_EQ(pixel(image, 1, 3), (std::array<int, 4>{60, 180, 100, 255}));

  write_png_of(path("bad.png"), GetParam().make());
  const std::string message = texture_demo::read_png(path("bad.png"), image);
  EXPECT_EQ(message.rfind("'" + path("bad.png") + "' is truncated or damaged (", 0), 0u) << message;
  EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
  EXPECT_EQ(image.texels.size(), 0u);
  const Outcome r = run("--image '" + path("bad.png") + "' --probe 0,0");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "texture_demo: " + message + "\n");
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Pngs, DemoDamaged, testing::ValuesIn(damages),
                         [](const testing::TestParamInfo<Damage>& info) {
                           return texture_test::parameter_name(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// One zlib stream cut into IDAT chunks every way: valid wherever the cuts fall, with empty chunks
// anywhere among them, and refused when its checksum is wrong or data follows its end, however
// that is cut too. The texels must be the samples written, whatever the reader makes of them.

constexpr int split_width = 7, split_height = 5;

std::vector<std::uint8_t> split_samples() {
  std::vector<std::uint8_t> rgba(split_width * split_height * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = std::uint8_t(i * 37 + 11);
  return rgba;
}

// The rows of split_samples(), each after filter type None, `copies` times over.
std::vector<std::uint8_t> split_stream(int copies = 1, int level = 9) {
  const std::vector<std::uint8_t> rgba = split_samples();
  std::vector<std::uint8_t> rows;
  for (int copy = 0; copy < copies; ++copy) {
    for (int y = 0; y < split_height; ++y) {
      rows.push_back(0);
      rows.insert(rows.end(), rgba.begin() + y * split_width * 4,
                  rgba.begin() + (y + 1) * split_width * 4);
    }
  }
  std::vector<std::uint8_t> out(compressBound(uLong(rows.size())));
  uLongf length = uLongf(out.size());
  EXPECT_EQ(compress2(out.data(), &length, rows.data(), uLong(rows.size()), level), Z_OK);
  out.resize(length);
  return out;
}

struct Split {
  std::string name;
  std::vector<std::uint8_t> stream;
  // Where the IDAT chunks begin, in order; a cut given twice is an empty chunk, and a cut at the
  // stream's size an empty chunk after it.
  std::vector<std::size_t> cuts;
  std::vector<std::uint8_t> after;  // one more IDAT chunk after the last, if not empty
  const char* reason;               // nullptr for a valid file
  friend void PrintTo(const Split& c, std::ostream* out) { *out << c.name; }
};

std::vector<Chunk> split_chunks(const Split& c) {
  std::vector<Chunk> chunks = {
      {"IHDR", header_chunk(split_width, split_height, 8, PNG_COLOR_TYPE_RGB_ALPHA)}};
  std::size_t from = 0;
  for (const std::size_t cut : c.cuts) {
    chunks.push_back({"IDAT", {c.stream.begin() + long(from), c.stream.begin() + long(cut)}});
    from = cut;
  }
  chunks.push_back({"IDAT", {c.stream.begin() + long(from), c.stream.end()}});
  if (!c.after.empty()) chunks.push_back({"IDAT", c.after});
  chunks.push_back({"IEND", {}});
  return chunks;
}

std::vector<Split> splits() {
  std::vector<Split> rows;
  const std::vector<std::uint8_t> stream = split_stream();
  const std::size_t size = stream.size();
  std::vector<std::uint8_t> wrong_checksum = stream;
  wrong_checksum[size - 1] ^= 0x01;
  const char* const wrong = "incorrect data check";
  const char* const after = "data after the end of the image data";
  for (std::size_t n = 1; n <= 12; ++n) {
    rows.push_back({"CutBeforeTheLast" + std::to_string(n), stream, {size - n}, {}, nullptr});
    std::vector<std::size_t> every, last;
    for (std::size_t at = n; at < size; at += n) every.push_back(at);
    rows.push_back({"ChunksOf" + std::to_string(n) + "Bytes", stream, every, {}, nullptr});
    for (std::size_t at = size - n; at < size; ++at) last.push_back(at);
    rows.push_back({"Last" + std::to_string(n) + "BytesOneAChunk", stream, last, {}, nullptr});
  }
  rows.push_back({"EmptyChunkFirst", stream, {0}, {}, nullptr});
  rows.push_back({"EmptyChunkBeforeTheLast", stream, {size - 3, size - 3}, {}, nullptr});
  rows.push_back({"EmptyChunksAfterTheEnd", stream, {size, size}, {}, nullptr});
  rows.push_back(
      {"EmptyChunksEverywhere", stream, {0, 0, size / 2, size / 2, size, size}, {}, nullptr});
  // The four bytes of the checksum in every grouping: bit k of `way` cuts after its byte k.
  for (unsigned way = 0; way < 8; ++way) {
    for (const bool empty : {false, true}) {
      std::vector<std::size_t> cuts = {size - 4};
      if (empty) cuts.push_back(size - 4);
      for (std::size_t k = 0; k < 3; ++k) {
        if (!(way >> k & 1)) continue;
        cuts.push_back(size - 3 + k);
        if (empty) cuts.push_back(size - 3 + k);
      }
      const std::string name = "Checksum" + std::string(empty ? "AmongEmptyChunks" : "") +
                               "CutWay" + std::to_string(way);
      rows.push_back({name, stream, cuts, {}, nullptr});
      rows.push_back({"Wrong" + name, wrong_checksum, cuts, {}, wrong});
    }
  }
  // The issue's own: one byte, an empty chunk, three bytes.
  rows.push_back(
      {"WrongChecksumOneEmptyThree", wrong_checksum, {size - 4, size - 3, size - 3}, {}, wrong});
  rows.push_back(
      {"EightBytesAfterAnEmptyChunk", stream, {size}, std::vector<std::uint8_t>(8), after});
  // A length that is a multiple of 256: its last byte alone is 0.
  rows.push_back(
      {"DataAfterTheEndInAChunkOf256Bytes", stream, {}, std::vector<std::uint8_t>(256), after});
  rows.push_back({"DataAfterTheEndInAChunkOf65536Bytes",
                  stream,
                  {size - 2},
                  std::vector<std::uint8_t>(65536),
                  after});
  rows.push_back({"OneByteAfterTheEndInItsChunk",
                  [&] {
                    std::vector<std::uint8_t> more = stream;
                    more.push_back(0);
                    return more;
                  }(),
                  {size - 5},
                  {},
                  "Extra compressed data"});
  for (std::size_t n = 1; n <= 4; ++n) {
    rows.push_back({"ChecksumShortBy" + std::to_string(n),
                    std::vector<std::uint8_t>(stream.begin(), stream.end() - long(n)),
                    {size - 6},
                    {},
                    "the zlib stream is cut short"});
  }
  // The rows twice over, the second time in chunks after the first.
  const std::vector<std::uint8_t> twice = split_stream(2, 0);
  rows.push_back({"TwiceTheImageDataInLaterChunks",
                  twice,
                  {twice.size() / 2, twice.size() - 8},
                  {},
                  "Too much image data"});
  return rows;
}

class DemoSplitStream : public Demo, public testing::WithParamInterface<Split> {};

TEST_P(DemoSplitStream, IsReadWholeOrRefused) {
  const Split& c = GetParam();
  write_png_of(path("in.png"), split_chunks(c));
  texture_demo::Bgra_Image image;
  const std::string message = texture_demo::read_png(path("in.png"), image);
  if (!c.reason) {
    ASSERT_EQ(message, "");
    EXPECT_EQ(image.width, split_width);
    EXPECT_EQ(image.height, split_height);
    EXPECT_EQ(rgba_of(image), split_samples());
  } else {
    EXPECT_EQ(message.rfind("'" + path("in.png") + "' is truncated or damaged (", 0), 0u)
        << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(image.texels.size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, DemoSplitStream, testing::ValuesIn(splits()),
                         [](const testing::TestParamInfo<Split>& info) {
                           return texture_test::parameter_name(info.param.name);
                         });

// A file that ends early says where: after how many bytes, and in which part of which chunk.
TEST_F(Demo, SaysWhereATruncatedFileEnds) {
  const Split whole{"Whole", split_stream(), {}, {}, nullptr};
  write_png_of(path("whole.png"), split_chunks(whole));
  const std::string bytes = slurp(path("whole.png"));
  // The signature (8 bytes) and IHDR (25); the IDAT's length and type (8), its data, its CRC (4).
  const std::size_t idat = 33, data = idat + 8, crc = data + whole.stream.size(), end = crc + 4;
  const struct {
    std::size_t length;
    const char* where;
  } cuts[] = {{idat, "where a chunk should begin"},       {idat + 5, "in a chunk's length or type"},
              {data + 7, "in the data of an IDAT chunk"}, {crc + 2, "in a chunk's CRC"},
              {end, "where a chunk should begin"},        {end + 3, "in a chunk's length or type"}};
  for (const auto& cut : cuts) {
    std::ofstream(path("cut.png"), std::ios::binary) << bytes.substr(0, cut.length);
    texture_demo::Bgra_Image image;
    EXPECT_EQ(texture_demo::read_png(path("cut.png"), image),
              "'" + path("cut.png") + "' is truncated or damaged (the file ends early: after " +
                  std::to_string(cut.length) + " bytes, " + cut.where + ")");
  }
}

// ---------------------------------------------------------------------------------------------
// The habits of a command-line tool.

// Options as getopt_long reads them: a value after '=', -h, and "--" ending the options; the demo
// takes no other arguments.
TEST_F(Demo, ReadsOptionsAsGetoptLongDoes) {
  const Outcome joined = run("--size=8x12 --out='" + path("a.png") + "' --quiet");
  ASSERT_EQ(joined.status, 0) << joined.err;
  texture_demo::Bgra_Image picture;
  ASSERT_EQ(texture_demo::read_png(path("a.png"), picture), "");
  EXPECT_EQ(picture.width, 8);
  EXPECT_EQ(picture.height, 12);
  const Outcome h = run("-h"), help = run("--help");
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out, help.out);
  EXPECT_NE(help.out.find("-h, --help"), std::string::npos) << help.out;
  struct Case {
    const char* arguments;
    const char* message;  // the whole of standard error
  };
  const Case refused[] = {
      {"--size 8x8 -- --quiet", "texture_demo: unexpected argument '--quiet' (see --help)\n"},
      {"--size 8x8 picture.png", "texture_demo: unexpected argument 'picture.png' (see --help)\n"},
      {"--quiet=yes", "texture_demo: option --quiet takes no value\n"},
      {"--size=", "texture_demo: --size wants WxH with each side from 4 to 65535, got ''\n"},
      {"--image=", "texture_demo: --image needs a file name\n"},
      {"--threads", "texture_demo: option --threads needs a value\n"},
      {"-x", "texture_demo: unknown option '-x' (see --help)\n"},
      {"--colour=red", "texture_demo: unknown option '--colour' (see --help)\n"},
      {"--verbose", "texture_demo: --verbose goes with --version\n"},
      // A start of two options or more is ambiguous, as getopt_long has it.
      {"--ver",
       "texture_demo: option '--ver' is ambiguous: it may be --version, --verbose "
       "(see --help)\n"},
      {"--s=8x8",
       "texture_demo: option '--s' is ambiguous: it may be --size, --source "
       "(see --help)\n"},
      {"--t 2",
       "texture_demo: option '--t' is ambiguous: it may be --threads, --tiling "
       "(see --help)\n"},
      {"--\x1b[2J", "texture_demo: unknown option '--?[2J' (see --help)\n"},
  };
  for (const Case& c : refused) {
    const Outcome r = run(c.arguments);
    EXPECT_EQ(r.status, 1) << c.arguments;
    EXPECT_EQ(r.err, c.message) << c.arguments;
  }
  EXPECT_EQ(files_except({"a.png"}), std::vector<std::string>{});
}

// Every option given twice is refused in the same words, before anything is read or written.
TEST_F(Demo, RefusesEveryOptionGivenTwice) {
  const std::pair<const char*, const char*> options[] = {
      {"--help", ""},        {"--version", ""},    {"--verbose", ""},
      {"--image", "in.png"}, {"--out", "out.png"}, {"--size", "8x8"},
      {"--threads", "2"},    {"--quiet", ""},      {"--probe", "0,0"},
      {"--range", "0,1"},    {"--kind", "simple"}, {"--source", "uv"},
      {"--tiling", "clamp"}, {"--json", ""},       {"--mappings", "red,red,red,red"},
  };
  for (const auto& [option, value] : options) {
    const std::string once = std::string(option) + (*value ? " " + std::string(value) : "");
    const Outcome r = run(once + " " + once);
    EXPECT_EQ(r.status, 1) << once;
    EXPECT_EQ(r.err, "texture_demo: " + std::string(option) + " is given twice\n");
  }
  EXPECT_EQ(files_except({}), std::vector<std::string>{});
}

// "--out -" writes the picture to standard output, and the words for the person go to standard
// error; a terminal, which would show the bytes, is refused before anything is rendered.
TEST_F(Demo, WritesThePictureToStandardOutputButNotToATerminal) {
  const Outcome r = run("--out - --size 8x8");
  ASSERT_EQ(r.status, 0) << r.err;
  std::ofstream(path("piped.png"), std::ios::binary) << r.out;
  texture_demo::Bgra_Image picture;
  ASSERT_EQ(texture_demo::read_png(path("piped.png"), picture), "");
  EXPECT_EQ(picture.width, 8);
  EXPECT_EQ(r.err.rfind("texture_demo: wrote standard output (8 x 8)", 0), 0u) << r.err;
  EXPECT_EQ(files_except({"piped.png"}), std::vector<std::string>{}) << "no file named '-'";

  const Terminal terminal;
  ASSERT_FALSE(terminal.slave.empty()) << "no pseudo-terminal";
  Pipe err;
  const pid_t pid =
      start_demo({"--out", "-", "--size", "8x8"}, on_terminal, err.writer, terminal.slave, [&] {
        if (chdir(dir.c_str()) != 0) _exit(124);
      });
  err.close_writer();
  const std::string message = read_all(err.reader);
  EXPECT_EQ(wait_for(pid), exit_status(1));
  EXPECT_EQ(message,
            "texture_demo: cannot write standard output: it is a terminal (send it to a file or a "
            "pipe)\n");
  EXPECT_EQ(files_except({"piped.png"}), std::vector<std::string>{});
}

// Standard output carries data only: a render prints its legend on standard error, and --quiet
// leaves that out too.
TEST_F(Demo, PrintsTheLegendOnStandardErrorUnlessQuiet) {
  const Outcome spoken = run("--out '" + path("a.png") + "' --size 8x8");
  ASSERT_EQ(spoken.status, 0) << spoken.err;
  EXPECT_EQ(spoken.out, "");
  EXPECT_NE(spoken.err.find("mirror sphere"), std::string::npos) << spoken.err;
  const Outcome quiet = run("--out '" + path("b.png") + "' --size 8x8 --quiet");
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

// --version prints one line: the program and the module's file and product versions, then the
// module's path; --verbose adds the whole record under a heading.
TEST_F(Demo, PrintsTheVersionsOnOneLine) {
  const Outcome brief = run("--version");
  ASSERT_EQ(brief.status, 0);
  const std::string first = "texture_demo: texture module file version 5.0.15.1, product version ";
  EXPECT_EQ(brief.out.rfind(first, 0), 0u) << brief.out;
  EXPECT_EQ(std::count(brief.out.begin(), brief.out.end(), '\n'), 1) << brief.out;
  const Outcome verbose = run("--version --verbose");
  ASSERT_EQ(verbose.status, 0);
  EXPECT_EQ(verbose.out.rfind(brief.out + "\nthe module's version record:\n", 0), 0u)
      << verbose.out;
  EXPECT_NE(verbose.out.find("  ProductVersion   "), std::string::npos) << verbose.out;
}

// Help and version that cannot be written, to a full disc or a closed standard output, are a
// failure that is told, as the probe's are.
TEST_F(Demo, SaysWhenTheHelpOrVersionCannotBeWritten) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full: " << std::strerror(errno);
  const struct {
    std::vector<std::string> arguments;
    bool closed;  // standard output closed, else /dev/full
    const char* message;
  } cases[] = {
      {{"--help"}, false, "texture_demo: cannot write the help: No space left on device\n"},
      {{"--version"}, false, "texture_demo: cannot write the version: No space left on device\n"},
      {{"--version", "--verbose"},
       false,
       "texture_demo: cannot write the version: No space left on device\n"},
      {{"--help"}, true, "texture_demo: cannot write the help: Bad file descriptor\n"},
      {{"--version"}, true, "texture_demo: cannot write the version: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + (c.closed ? " >&-" : " >/dev/full"));
    Pipe err;
    const pid_t pid = start_demo(c.arguments, full, err.writer, "", [&] {
      if (c.closed) close(STDOUT_FILENO);
    });
    err.close_writer();
    EXPECT_EQ(read_all(err.reader), c.message);
    EXPECT_EQ(wait_for(pid), exit_status(1));
  }
  close(full);
}

// What a person reads fits a terminal of 80 columns: the help, and the legend of the picture and
// of a panel of one's own. The help ends with the exit statuses.
TEST_F(Demo, KeepsTheHelpAndTheLegendWithin80Columns) {
  const Outcome help = run("--help");
  ASSERT_EQ(help.status, 0);
  const Outcome picture = run("--out '" + path("out.png") + "' --size 64x64");
  ASSERT_EQ(picture.status, 0) << picture.err;
  const Outcome own = run("--out '" + path("own.png") +
                          "' --size 64x64 --kind complex --source 3 "
                          "--tiling clamp,mirror,none --mappings inverse_red,0,luminance,12");
  ASSERT_EQ(own.status, 0) << own.err;
  for (const std::string* text : {&help.out, &picture.err, &own.err}) {
    std::istringstream lines(*text);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      if (line.rfind("texture_demo: wrote ", 0) == 0) continue;  // names the files
      EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_GT(count, 4u) << *text;
  }
  const std::string statuses = help.out.substr(help.out.find("\nExit status:\n"));
  for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  128+N "}) {
    EXPECT_NE(statuses.find(status), std::string::npos) << status << " in\n" << statuses;
  }
}

// Runs the demo with `feed` writing its standard input through a pipe (or, with `fifo`, a FIFO
// the demo opens itself): its status and standard output.
Ending run_fed(const std::vector<std::string>& arguments, const std::string& bytes,
               const std::string& fifo, std::string& out) {
  Pipe in, output;
  const pid_t pid = start_demo(arguments, output.writer, -1, "", [&] {
    if (fifo.empty() && dup2(in.reader, STDIN_FILENO) < 0) _exit(125);
  });
  output.close_writer();
  close(in.reader);
  in.reader = -1;
  int writer = in.writer;
  if (!fifo.empty()) {
    in.close_writer();
    writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (writer >= 0) {
    // A demo that stops reading early ends only this write.
    const auto before = std::signal(SIGPIPE, SIG_IGN);
    (void)!write(writer, bytes.data(), bytes.size());
    std::signal(SIGPIPE, before);
    close(writer);
  }
  in.writer = -1;
  out = read_all(output.reader);
  return wait_for(pid);
}

// An image through a pipe is read as one in a file: from standard input as "-", through
// /dev/stdin, or from a FIFO; an empty pipe is not a PNG.
TEST_F(Demo, ReadsTheImageFromAPipe) {
  write_quad(path("quad.png"));
  const std::vector<std::string> probe = {"--probe", "0.9,0.9", "--json"};
  const Outcome file = run("--image '" + path("quad.png") + "' --probe 0.9,0.9 --json");
  ASSERT_EQ(file.status, 0) << file.err;
  Json expected;
  ASSERT_EQ(parse_json(file.out, expected), "") << file.out;
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  const std::string quad = slurp(path("quad.png"));
  for (const std::string& image : {std::string("-"), std::string("/dev/stdin"), path("fifo")}) {
    SCOPED_TRACE(image);
    std::vector<std::string> arguments = {"--image", image};
    arguments.insert(arguments.end(), probe.begin(), probe.end());
    const std::string fifo = image == path("fifo") ? image : "";
    std::string out;
    ASSERT_EQ(run_fed(arguments, quad, fifo, out), exit_status(0));
    Json got;
    ASSERT_EQ(parse_json(out, got), "") << out;
    EXPECT_EQ(got.at("colour"), expected.at("colour"));
    EXPECT_EQ(got.at("texel"), expected.at("texel"));
    if (image == "-") {
      EXPECT_EQ(got.at("image").at("name"), "standard input");
    }
    EXPECT_EQ(run_fed(arguments, "", fifo, out), exit_status(1)) << "nothing is not a PNG";
  }
}

// --source takes a code as --tiling and --mappings do: a named one gives what its name gives,
// and another feeds no axis.
TEST_F(Demo, TakesASourceByItsCode) {
  for (const auto& [name, code] : std::vector<std::pair<std::string, int>>{
           {"u", 0}, {"uv", 1}, {"uvw", 2}, {"point", 4}, {"vector", 8}}) {
    const std::string probe = "--probe 0.3,0.6,0.2 --json --kind complex --source ";
    const Outcome by_name = run(probe + name), by_code = run(probe + std::to_string(code));
    ASSERT_EQ(by_name.status, 0) << by_name.err;
    EXPECT_EQ(by_code.status, 0) << by_code.err;
    EXPECT_EQ(by_code.out, by_name.out) << code;
  }
  const Outcome other = run("--probe 0.3,0.6 --json --kind complex --source 3");
  ASSERT_EQ(other.status, 0) << other.err;
  Json probe;
  ASSERT_EQ(parse_json(other.out, probe), "") << other.out;
  EXPECT_EQ(probe.at("source").at("code"), 3);
  EXPECT_EQ(probe.at("source").at("name"), "code 3");
  for (const Json& axis : probe.at("axes")) {
    EXPECT_EQ(axis.at("from"), nullptr);
    EXPECT_EQ(axis.at("tiled").at("bits"), "0x00000000");
  }
}

}  // namespace
