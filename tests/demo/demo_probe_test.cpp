// The probe: its colour is the one `value` returns, bit for bit, and it explains each step.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "demo_support.h"
#include "textures.h"

namespace {

using namespace demo_test;

using texture_test::bits_of;

std::uint32_t json_bits(const Json& number) {
  return std::uint32_t(std::stoul(number.at("bits").get<std::string>(), nullptr, 16));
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

// A texture in the module's own codes: tiling none 0, repeat 1, clamp 2, mirror 3; mappings
// zero 0, one 1, red 2, green 3, blue 4, alpha 5, luminance 6, inverse_red 7 to inverse_alpha 10;
// sources u 0, uv 1, uvw 2, point 4, vector 8.
struct Texture {
  bool complex;
  std::uint32_t source;
  std::array<std::uint32_t, 3> tiling;
  std::array<std::uint32_t, 4> mappings;
};
constexpr std::array<std::uint32_t, 4> identity{2, 3, 4, 5};
constexpr Texture simple(std::uint32_t s, std::uint32_t t, std::uint32_t r) {
  return {false, 0, {s, t, r}, identity};
}
constexpr Texture simple(std::uint32_t mode) { return simple(mode, mode, mode); }
constexpr Texture complex(std::uint32_t source, std::uint32_t mode,
                          std::array<std::uint32_t, 4> mappings = identity) {
  return {true, source, {mode, mode, mode}, mappings};
}
constexpr std::uint32_t none = 0, repeat = 1, clamp = 2, mirror = 3;

// ---------------------------------------------------------------------------------------------
// Expected colours, all from this one function: the module's `value` on a texture built here.

OV_RGBA expected_colour(const Texture& texture, const std::array<float, 3>& in,
                        const texture_demo::Bgra_Image& source) {
  texture_test::Texture_Description description;
  description.complex = texture.complex;
  description.source = texture.source;
  for (std::size_t i = 0; i < 3; ++i) description.tiling[i] = OV_Tiling_Mode(texture.tiling[i]);
  for (std::size_t i = 0; i < 4; ++i) {
    description.mappings[i] = OV_Channel_Mapping(texture.mappings[i]);
  }
  const OV_Texture built = texture_test::make_texture(
      description, OV_Shared_Image_Data::create(source.width, source.height,
                                                orvik5::pixel_format::bgra8, source.texels.data()));
  const OV_Parameter parameter{in[0], in[1], in[2]};
  const OV_Point point{in[0], in[1], in[2]};
  const OV_Vector vector{in[0], in[1], in[2]};
  return built->value(&parameter, &point, &vector, nullptr);
}

std::array<std::uint32_t, 4> colour_bits(const OV_RGBA& c) {
  return {bits_of(c.red), bits_of(c.green), bits_of(c.blue), bits_of(c.alpha)};
}

// ---------------------------------------------------------------------------------------------

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct Probe_Case {
  const char* name;
  const char* arguments;         // besides --probe and --image
  const char* input;             // S,T[,R] as typed
  std::array<float, 3> numbers;  // the same as numbers
  Texture texture;               // what the arguments describe
  int column, row;               // what the rules select; -1: the range test rejects
  const char* rejected_at = nullptr;
  friend void PrintTo(const Probe_Case& c, std::ostream* out) { *out << c.name; }
};

// Columns are round(5 s), rows round(4 t), the product rounded to single precision first.
const Probe_Case probe_cases[] = {
    {"half_column_to_even", "--tiling none", "0.5,0.5", {0.5f, 0.5f, 0}, simple(none), 2, 2},
    {"product_rounds_down_to_a_half",
     "--tiling none",
     "0.1,0.875",
     {0.1f, 0.875f, 0},
     simple(none),
     0,
     4},  // 0.5000000075: 0
    {"product_rounds_up_to_a_half",
     "--tiling none",
     "0.7,0.625",
     {0.7f, 0.625f, 0},
     simple(none),
     4,
     2},  // 3.4999999: 4
    {"last_texel", "--tiling none", "1,1", {1, 1, 0}, simple(none), 5, 4},
    {"negative_zero", "--tiling none", "-0,-0,-0", {-0.0f, -0.0f, -0.0f}, simple(none), 0, 0},
    {"smallest_subnormal",
     "--tiling none",
     "0x1p-149,0x1p-149",
     {0x1p-149f, 0x1p-149f, 0},
     simple(none),
     0,
     0},
    {"negative_subnormal",
     "--tiling none",
     "-0x1p-149,0.5",
     {-0x1p-149f, 0.5f, 0},
     simple(none),
     -1,
     -1,
     "s"},
    {"just_past_one",
     "--tiling none",
     "0.5,0x1.000002p+0",
     {0.5f, 0x1.000002p+0f, 0},
     simple(none),
     -1,
     -1,
     "t"},
    {"nan", "--tiling none", "nan,0.5", {nan, 0.5f, 0}, simple(none), -1, -1, "s"},
    {"negative_nan", "--tiling none", "-nan,0.5", {-nan, 0.5f, 0}, simple(none), -1, -1, "s"},
    {"infinity", "--tiling none", "0.5,-inf", {0.5f, -inf, 0}, simple(none), -1, -1, "t"},
    {"r_above_one", "--tiling none", "0.5,0.5,1.5", {0.5f, 0.5f, 1.5f}, simple(none), -1, -1, "r"},
    // Several axes outside: the first stops the lookup, and the others are not reached.
    {"s_and_t_outside", "--tiling none", "1.5,-1", {1.5f, -1, 0}, simple(none), -1, -1, "s"},
    {"t_and_r_outside", "--tiling none", "0.5,2,3", {0.5f, 2, 3}, simple(none), -1, -1, "t"},
    {"s_and_r_outside", "--tiling none", "-1,0.5,2", {-1, 0.5f, 2}, simple(none), -1, -1, "s"},
    {"all_outside", "--tiling none", "nan,inf,-inf", {nan, inf, -inf}, simple(none), -1, -1, "s"},
    {"r_below_zero",
     "--tiling none",
     "0.5,0.5,-0.25",
     {0.5f, 0.5f, -0.25f},
     simple(none),
     -1,
     -1,
     "r"},
    {"repeat", "", "1.25,-0.25", {1.25f, -0.25f, 0}, simple(repeat), 1, 3},
    {"mirror", "--tiling mirror", "1.25,-0.25", {1.25f, -0.25f, 0}, simple(mirror), 4, 1},
    {"clamp", "--tiling clamp", "2,-3", {2, -3, 0}, simple(clamp), 5, 0},
    {"mixed_modes",
     "--tiling clamp,mirror,none",
     "-1,1.5,0.25",
     {-1, 1.5f, 0.25f},
     simple(clamp, mirror, none),
     0,
     2},
    {"complex_u_feeds_s_only",
     "--kind complex --source u",
     "0.5,0.9,7",
     {0.5f, 0.9f, 7},
     complex(0, repeat),
     2,
     0},
    {"complex_uv",
     "--kind complex --source uv --tiling none",
     "0.5,0.625,7",
     {0.5f, 0.625f, 7},
     complex(1, none),
     2,
     2},
    {"complex_uvw_r_outside",
     "--kind complex --source uvw --tiling none",
     "0.5,0.5,1.5",
     {0.5f, 0.5f, 1.5f},
     complex(2, none),
     -1,
     -1,
     "r"},
    {"complex_uvw_mirror",
     "--kind complex --source uvw --tiling mirror",
     "1.5,0.5,1.5",
     {1.5f, 0.5f, 1.5f},
     complex(2, mirror),
     2,
     2},
    {"complex_point",
     "--kind complex --source point --tiling none",
     "0.2,0.4,0.9",
     {0.2f, 0.4f, 0.9f},
     complex(4, none),
     1,
     2},
    {"complex_point_z_outside",
     "--kind complex --source point --tiling none",
     "0.2,0.4,1.5",
     {0.2f, 0.4f, 1.5f},
     complex(4, none),
     -1,
     -1,
     "r"},
    {"complex_vector",
     "--kind complex --source vector --tiling clamp",
     "-1,2,0.5",
     {-1, 2, 0.5f},
     complex(8, clamp),
     0,
     4},
    {"complex_vector_nan",
     "--kind complex --source vector --tiling none",
     "0.5,nan,0.5",
     {0.5f, nan, 0.5f},
     complex(8, none),
     -1,
     -1,
     "t"},
    {"complex_mappings",
     "--kind complex --source uv --tiling none --mappings luminance,inverse_red,one,alpha",
     "0.7,0.75",
     {0.7f, 0.75f, 0},
     complex(1, none, {6, 7, 1, 5}),
     4,
     3},
    {"complex_mapping_codes",
     "--kind complex --source uv --mappings 10,0,6,99",
     "0.3,0.3",
     {0.3f, 0.3f, 0},
     complex(1, repeat, {10, 0, 6, 99}),
     2,
     1},
    {"complex_rejected_is_not_mapped",
     "--kind complex --source uv --tiling none --mappings one,one,one,one",
     "1.5,0.5",
     {1.5f, 0.5f, 0},
     complex(1, none, {1, 1, 1, 1}),
     -1,
     -1,
     "s"},
};

class DemoProbe : public Demo, public testing::WithParamInterface<Probe_Case> {};

// The probe's colour, as text and as JSON, is the one `value` gives for the same input, bit for
// bit; the texel it names is the one the rules select, and the colour came from it.
TEST_P(DemoProbe, ExplainsTheColourThatValueReturns) {
  const Probe_Case& c = GetParam();
  write_probe_image(path("image.png"));
  texture_demo::Bgra_Image source;
  ASSERT_EQ(texture_demo::read_png(path("image.png"), source), "");
  const std::array<std::uint32_t, 4> expected =
      colour_bits(expected_colour(c.texture, c.numbers, source));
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
    // The range test's lines: the rejecting axis marked, those after it not reached.
    const int rejected = int(std::string("str").find(c.rejected_at));
    for (int i = 0; i < 3; ++i) {
      const std::string start = std::string("   ") + "str"[i] + "  ";
      const std::size_t from = text.out.find("2. Range test");
      const std::size_t line = text.out.find("\n" + start, from);
      ASSERT_NE(line, std::string::npos) << text.out;
      const std::string shown = text.out.substr(line + 1, text.out.find('\n', line + 1) - line - 1);
      EXPECT_EQ(shown.find("<- the lookup stops here") != std::string::npos, i == rejected)
          << shown;
      EXPECT_EQ(shown.find("(not reached)") != std::string::npos, i > rejected) << shown;
      if (i == rejected) {
        EXPECT_EQ(shown.rfind(start + "outside: ", 0), 0u) << shown;
      } else if (i < rejected) {
        EXPECT_EQ(shown, start + "inside") << shown;
      }
    }
    EXPECT_NE(text.out.find("transparent black"), std::string::npos) << text.out;
  }

  const Outcome json = run(common + " --json");
  ASSERT_EQ(json.status, 0) << json.err << json.out;
  Json probe;
  ASSERT_EQ(parse_json(json.out, probe), "") << json.out;
  ASSERT_TRUE(probe.is_object()) << json.out;
  const Json& colour = probe.at("colour");
  EXPECT_EQ(
      (std::array<std::uint32_t, 4>{json_bits(colour.at("red")), json_bits(colour.at("green")),
                                    json_bits(colour.at("blue")), json_bits(colour.at("alpha"))}),
      expected)
      << json.out;
  EXPECT_TRUE(probe["steps_agree_with_value"].get<bool>()) << json.out;
  EXPECT_TRUE(probe["line"].is_null()) << json.out;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(json_bits(probe["input"][i]), bits_of(c.numbers[i])) << "input " << i;
    EXPECT_EQ(probe["reading"][i].get<std::string>(), "as_written") << "input " << i;
  }
  EXPECT_EQ(probe["accepted"].get<bool>(), c.column >= 0) << json.out;
  if (c.column < 0) {
    EXPECT_EQ(probe["rejected_at"].get<std::string>(), c.rejected_at) << json.out;
    EXPECT_TRUE(probe["texel"].is_null());
    return;
  }
  EXPECT_EQ(probe["column"]["index"].get<double>(), c.column) << json.out;
  EXPECT_EQ(probe["row"]["index"].get<double>(), c.row) << json.out;
  const std::array<std::uint8_t, 4> texel =
      probe_texel(c.column, c.row);  // red, green, blue, alpha
  const Json& bytes = probe.at("texel");
  EXPECT_EQ(bytes.at("red").get<double>(), texel[0]);
  EXPECT_EQ(bytes.at("green").get<double>(), texel[1]);
  EXPECT_EQ(bytes.at("blue").get<double>(), texel[2]);
  EXPECT_EQ(bytes.at("alpha").get<double>(), texel[3]);
  if (probe["kind"].get<std::string>() == "simple") {
    // Unmapped, the colour is the texel: each channel its byte over 255, within a rounding.
    for (std::size_t i = 0; i < 4; ++i) {
      const char* const names[] = {"red", "green", "blue", "alpha"};
      EXPECT_NEAR(colour.at(names[i]).at("value").get<double>(), texel[i] / 255.0, 1e-7)
          << names[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, DemoProbe, testing::ValuesIn(probe_cases),
                         [](const testing::TestParamInfo<Probe_Case>& info) {
                           return texture_test::parameter_name(info.param.name);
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
        "   red    <- blue",
        // Each channel decoded from its own byte.
        "   red    0x01 -> 0.003921569 (0x3b808081)", "   green  0x52 -> 0.32156864 (0x3ea4a4a5)",
        "   blue   0xba -> 0.7294118 (0x3f3ababb)", "   alpha  0xff -> 1 (0x3f800000)"}) {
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
  ASSERT_EQ(parse_json(text, probe), "") << text;
  EXPECT_EQ(probe["image"]["name"].get<std::string>(),
            path("we\"ird\\na\tme\xef\xbf\xbd\xc3\xa9.png"))  // 0xFF became U+FFFD
      << text;
  EXPECT_EQ(probe["image"]["width"].get<double>(), 6);
}

// ---------------------------------------------------------------------------------------------
// Many samples: --probe - reads one a line from standard input.

// The texture of the batch runs and lines of samples, good and bad; a good line's colour is what
// `value` gives, a bad one gets an error naming its line number, and the lines after it go on.
constexpr const char* batch_texture =
    "--kind complex --source uv --tiling mirror --mappings blue,green,red,one";
constexpr Texture batch_complex = complex(1, mirror, {4, 3, 2, 1});

struct Batch_Line {
  const char* text;
  std::array<float, 3> numbers;
  bool good;
  bool skipped = false;  // a blank line or a comment: no answer and no error
};
const Batch_Line batch_lines[] = {
    {"0.3,0.7", {0.3f, 0.7f, 0}, true},
    {"2,x", {}, false},
    {"-0.25,1.25,0.5", {-0.25f, 1.25f, 0.5f}, true},
    {"", {}, false, true},
    {"0.5", {}, false},
    {"0.5,0.5,0.5,0.5", {}, false},
    {"0.5 0.5", {}, false},  // spaces around the commas are taken, not in place of one
    {"nan,0.5", {nan, 0.5f, 0}, true},
    {" \t ", {}, false, true},
    {"# 0.5,0.5, a comment", {}, false, true},
    {"\t# indented", {}, false, true},
    {"1,0", {1, 0, 0}, true},  // the last line has no newline
};

void write_batch(const std::string& path) {
  std::ofstream file(path, std::ios::binary);
  for (std::size_t i = 0; i < std::size(batch_lines); ++i) {
    file << batch_lines[i].text << (i + 1 < std::size(batch_lines) ? "\n" : "");
  }
}

TEST_F(Demo, ProbeReadsJsonLinesOfSamplesAndGoesOnPastABadLine) {
  write_probe_image(path("image.png"));
  write_batch(path("samples"));
  texture_demo::Bgra_Image source;
  ASSERT_EQ(texture_demo::read_png(path("image.png"), source), "");
  const Outcome r = run("--image '" + path("image.png") + "' --probe - --json " + batch_texture +
                        " < '" + path("samples") + "'");
  EXPECT_EQ(r.status, 1) << "a bad line makes the run fail";
  std::istringstream lines(r.out);
  std::string line;
  std::string errors = r.err;
  for (std::size_t i = 0; i < std::size(batch_lines); ++i) {
    const Batch_Line& b = batch_lines[i];
    const std::string number = std::to_string(i + 1);
    const std::string error = "texture_demo: line " + number + ": wants S,T or S,T,R";
    if (b.skipped) {
      EXPECT_EQ(r.err.find("line " + number + ":"), std::string::npos) << r.err;
      continue;
    }
    if (!b.good) {
      EXPECT_NE(r.err.find(error), std::string::npos) << "line " << number << ":\n" << r.err;
      continue;
    }
    EXPECT_EQ(r.err.find(error), std::string::npos) << "line " << number << ":\n" << r.err;
    ASSERT_TRUE(std::getline(lines, line)) << "no object for line " << number << ":\n" << r.out;
    Json probe;
    ASSERT_EQ(parse_json(line, probe), "") << line;
    EXPECT_EQ(probe["line"].get<double>(), double(i + 1)) << line;
    EXPECT_EQ(probe["kind"].get<std::string>(), "complex") << line;
    const Json& colour = probe.at("colour");
    EXPECT_EQ(
        (std::array<std::uint32_t, 4>{json_bits(colour.at("red")), json_bits(colour.at("green")),
                                      json_bits(colour.at("blue")), json_bits(colour.at("alpha"))}),
        colour_bits(expected_colour(batch_complex, b.numbers, source)))
        << line;
  }
  EXPECT_FALSE(std::getline(lines, line)) << "one object a good line: " << line;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;
  EXPECT_NE(r.err.find("line 2: wants S,T or S,T,R, each a number, got '2,x'"), std::string::npos)
      << r.err;
}

TEST_F(Demo, ProbeReadsBlocksOfTextFromStandardInput) {
  write_probe_image(path("image.png"));
  write_batch(path("samples"));
  const Outcome r = run("--image '" + path("image.png") + "' --probe - " + batch_texture + " < '" +
                        path("samples") + "'");
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> headers;
  for (std::size_t at = 0; (at = r.out.find("Probe of the ", at)) != std::string::npos; ++at) {
    headers.push_back(r.out.substr(at, r.out.find('\n', at) - at));
  }
  EXPECT_EQ(headers,
            (std::vector<std::string>{"Probe of the complex kind at (0.3, 0.7, 0), line 1",
                                      "Probe of the complex kind at (-0.25, 1.25, 0.5), line 3",
                                      "Probe of the complex kind at (nan, 0.5, 0), line 8",
                                      "Probe of the complex kind at (1, 0, 0), line 12"}))
      << r.out;
  EXPECT_NE(r.out.find("\n\nProbe of the complex kind at (-0.25"), std::string::npos)
      << "a blank line between blocks";

  // Without a bad line the run succeeds; an empty input explains nothing.
  std::ofstream(path("good")) << "0.5,0.5\n1,1\n";
  const Outcome good =
      run("--image '" + path("image.png") + "' --probe - --json < '" + path("good") + "'");
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.err, "");
  EXPECT_EQ(std::count(good.out.begin(), good.out.end(), '\n'), 2) << good.out;
  const Outcome empty = run("--probe - --json < /dev/null");
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
}

// A decimal beyond the float range reads as an infinity or a zero, and the output says so.
struct Reading_Case {
  const char* input;
  std::array<const char*, 3> reading;
  std::array<float, 3> numbers;
};
const Reading_Case reading_cases[] = {
    {"1e99,1e-99,-1e99", {"overflow", "underflow", "overflow"}, {inf, 0, -inf}},
    {"-1e-99,0x1p-150,0x1p128", {"underflow", "underflow", "overflow"}, {-0.0f, 0, inf}},
    // Written as they are read: the infinity, zero and a subnormal that is not zero.
    {"inf,0,1e-45", {"as_written", "as_written", "as_written"}, {inf, 0, 0x1p-149f}},
    {"3.4028235e38,0x1.fffffep127",
     {"as_written", "as_written", "as_written"},
     {0x1.fffffep127f, 0x1.fffffep127f, 0}},
};

TEST_F(Demo, ProbeMarksADecimalThatOverflowedOrUnderflowed) {
  std::string lines;
  for (const Reading_Case& c : reading_cases) lines += std::string(c.input) + "\n";
  std::ofstream(path("samples")) << lines;
  const Outcome json = run("--probe - --json < '" + path("samples") + "'");
  ASSERT_EQ(json.status, 0) << json.err;
  std::istringstream objects(json.out);
  for (const Reading_Case& c : reading_cases) {
    std::string line;
    ASSERT_TRUE(std::getline(objects, line)) << c.input;
    Json probe;
    ASSERT_EQ(parse_json(line, probe), "") << line;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(probe["reading"][i].get<std::string>(), c.reading[i]) << c.input << ", input " << i;
      EXPECT_EQ(json_bits(probe["input"][i]), bits_of(c.numbers[i])) << c.input << ", input " << i;
    }
  }
  const Outcome text = run("--probe 1e99,1e-99");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("  reading   S overflowed to infinity"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  reading   T underflowed to zero"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("  reading   R"), std::string::npos) << text.out;
  const Outcome plain = run("--probe inf,1e-45");
  EXPECT_EQ(plain.out.find("  reading"), std::string::npos) << plain.out;
}

// Above 2^24 texels a side the lookup leaves the single-precision product for the cold path;
// the probe names the index that `value` takes there too. The images are one row of grey
// texels, black but for the white last one.
void write_wide_row(const std::string& path, int width) {
  std::vector<std::uint8_t> row(std::size_t(width + 7) / 8);
  row.back() = std::uint8_t(0x80 >> ((width - 1) % 8));  // the last texel
  write_test_png(path, width, 1, PNG_COLOR_TYPE_GRAY, 1, row);
}

// The columns from the exact product (width - 1) × s rounded once to single precision, then to
// an integer, ties to even. Where the last index is odd it is not a single-precision number: a
// product formed from it rounded first would differ, and can pass the last texel, which the
// lookup then takes, as the text says.
struct Wide_Case {
  const char* s;
  double column;
  bool last;    // the white last texel, whose red is 1
  bool beyond;  // the rounded product passes the last index
};

struct Wide_Row {
  int width;
  std::vector<Wide_Case> cases;
};

const Wide_Row wide_rows[] = {
    // Last index 2^24: 2^24 × (1 - 2^-24) = 2^24 - 1 exactly; 2^24 × 2^-24 = 1.
    {(1 << 24) + 1,
     {{"1", 16777216, true, false},
      {"0x1.fffffep-1", 16777215, false, false},
      {"0.5", 8388608, false, false},
      {"0x1p-24", 1, false, false}}},
    // Last index 2^24 + 1. 2^24 + 1 is a tie between 2^24 and 2^24 + 2: even, 2^24, short of the
    // last texel. 2^24 - 2^-24 rounds to 2^24. 2^23 + 1/2 is a tie: 2^23. 2^23 + 1.5 + 2^-24
    // rounds to 2^23 + 2.
    {(1 << 24) + 2,
     {{"1", 16777216, false, false},
      {"0x1.fffffep-1", 16777216, false, false},
      {"0.5", 8388608, false, false},
      {"0x1.000002p-1", 8388610, false, false}}},
    // Last index 2^24 + 3. 2^24 + 3 is a tie between 2^24 + 2 and 2^24 + 4: even, 2^24 + 4, past
    // the last texel, which is taken. 2^24 + 2 - 3 × 2^-24 rounds to 2^24 + 2.
    {(1 << 24) + 4,
     {{"1", 16777219, true, true},
      {"0x1.fffffep-1", 16777218, false, false},
      {"0.5", 8388610, false, false}}},
};

TEST_F(Demo, ProbeExplainsTheColumnOfAnImageWiderThan2To24) {
  for (const Wide_Row& row : wide_rows) {
    SCOPED_TRACE(std::to_string(row.width) + " texels");
    write_wide_row(path("wide.png"), row.width);
    std::string samples;
    for (const Wide_Case& c : row.cases) samples += std::string(c.s) + ",0\n";
    std::ofstream(path("samples")) << samples;
    const std::string common = "--image '" + path("wide.png") + "' --tiling none --probe - ";
    const Outcome json = run(common + "--json < '" + path("samples") + "'");
    const Outcome text = run(common + "< '" + path("samples") + "'");
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(text.status, 0) << text.err;
    std::istringstream objects(json.out);
    std::size_t block = 0;
    for (const Wide_Case& c : row.cases) {
      SCOPED_TRACE(std::string("s = ") + c.s);
      std::string line;
      ASSERT_TRUE(std::getline(objects, line)) << json.out.substr(0, 2000);
      Json probe;
      ASSERT_EQ(parse_json(line, probe), "") << line.substr(0, 2000);
      EXPECT_EQ(probe["column"]["size"].get<double>(), row.width);
      EXPECT_EQ(probe["column"]["index"].get<double>(), c.column) << line;
      EXPECT_EQ(json_bits(probe["colour"]["red"]), c.last ? 0x3f800000u : 0u) << line;
      EXPECT_TRUE(probe["steps_agree_with_value"].get<bool>()) << line;
      // The text's column line, and its note when the product passes the last texel.
      block = text.out.find("   column  (", block);
      ASSERT_NE(block, std::string::npos) << text.out;
      const std::size_t end = text.out.find("\n   row", block);
      const std::string column = text.out.substr(block, end - block);
      block = end;
      EXPECT_NE(column.find("-> " + std::to_string(std::int64_t(c.column))), std::string::npos)
          << column;
      EXPECT_EQ(column.find("(beyond the last texel: the last)") != std::string::npos, c.beyond)
          << column;
    }
  }
}

// Lines as people paste them, with spaces around the numbers and CRLF line ends, give what the
// bare lines give.
TEST_F(Demo, ProbeTakesPastedLines) {
  std::ofstream(path("pasted.txt"), std::ios::binary)
      << "0.5, 0.25\r\n\t0.1 ,\t-2 , 1 \r\n0.5\t,0.25\t\n";
  std::ofstream(path("bare.txt"), std::ios::binary) << "0.5,0.25\n0.1,-2,1\n0.5,0.25\n";
  const Outcome pasted = run("--probe - --json < '" + path("pasted.txt") + "'");
  const Outcome bare = run("--probe - --json < '" + path("bare.txt") + "'");
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(pasted.status, 0) << pasted.err;
  EXPECT_EQ(pasted.err, "");
  EXPECT_EQ(std::count(bare.out.begin(), bare.out.end(), '\n'), 3) << bare.out;
  EXPECT_EQ(pasted.out, bare.out);
}

// `text` as one word for the shell.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A sample given as the argument of --probe is read as the same line of standard input would
// be: accepted alike, with the same colour, or refused alike, the text shown the same way, with
// no control byte reaching the terminal.
TEST_F(Demo, ProbeReadsAnArgumentAsItReadsALine) {
  const char* const texts[] = {
      " -0.3 , -0.2 ", "0.5\t,0.25", "0.5,\t0.25\t",      "\t0.1 ,\t-2 , 1 ",  "0.5 0.5",
      "1,,2",          "x,1",        "0.5\r,0.5\x1b[31m", "\x1b]0;title\x07,1"};
  for (const char* const& text : texts) {
    SCOPED_TRACE(shell_quoted(text));
    std::ofstream(path("line"), std::ios::binary) << text << "\n";
    const Outcome argument = run("--probe " + shell_quoted(text) + " --json");
    const Outcome line = run("--probe - --json < '" + path("line") + "'");
    EXPECT_EQ(argument.status, line.status);
    // The first four are samples with spaces and tabs around the numbers.
    EXPECT_EQ(line.status == 0, &text < &texts[4]) << line.err;
    if (line.status == 0) {
      Json a, b;
      ASSERT_EQ(parse_json(argument.out, a), "") << argument.out;
      ASSERT_EQ(parse_json(line.out, b), "") << line.out;
      EXPECT_EQ(a.at("input"), b.at("input"));
      EXPECT_EQ(a.at("colour"), b.at("colour"));
      continue;
    }
    const auto shown = [](const std::string& err) { return err.substr(err.find(" got ")); };
    ASSERT_NE(argument.err.find(" got "), std::string::npos) << argument.err;
    ASSERT_NE(line.err.find(" got "), std::string::npos) << line.err;
    EXPECT_EQ(shown(argument.err), shown(line.err));
    for (const std::string* err : {&argument.err, &line.err}) {
      for (std::size_t i = 0; i + 1 < err->size(); ++i) {
        const unsigned char c = static_cast<unsigned char>((*err)[i]);
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << " at " << i << " of " << *err;
      }
    }
  }
}

// Run as a coprocess, the probe answers each line as it comes, before its input ends.
TEST_F(Demo, ProbeAnswersEachLineBeforeTheInputEnds) {
  Pipe in, out;
  const pid_t pid = start_demo({"--probe", "-", "--json"}, out.writer, -1, "", [&] {
    if (dup2(in.reader, STDIN_FILENO) < 0) _exit(125);
  });
  close(in.reader);
  in.reader = -1;
  out.close_writer();
  for (const char* sample : {"0.5,0.5\n", "# a comment, no answer\n0.25,0.75\n"}) {
    SCOPED_TRACE(sample);
    ASSERT_EQ(write(in.writer, sample, std::strlen(sample)), ssize_t(std::strlen(sample)));
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
      pollfd ready{out.reader, POLLIN, 0};
      ASSERT_EQ(poll(&ready, 1, 10000), 1) << "no answer while the input stays open";
      char buffer[4096];
      const ssize_t n = read(out.reader, buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      answer.append(buffer, std::size_t(n));
    }
    Json probe;
    ASSERT_EQ(parse_json(answer, probe), "") << answer;
  }
  in.close_writer();
  EXPECT_EQ(read_all(out.reader), "");
  EXPECT_EQ(wait_for(pid), exit_status(0));
}

}  // namespace
