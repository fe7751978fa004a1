// The probe: its colour is the one `value` returns, bit for bit, and it explains each step.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

#include "demo_support.h"

namespace {

using namespace demo_test;

// Comparing bit patterns tells -0 from 0 and lets a NaN equal itself, which == on floats would
// not. memcpy reads the bits without breaking the aliasing rules; 1.0f gives 0x3f800000.
std::uint32_t bits_of(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// The probe writes a float's bits as hexadecimal text; base 16 takes it with or without a 0x
// prefix. Text with no hex digits makes stoul throw, which fails the test.
std::uint32_t json_bits(const Json& number) {
  return std::uint32_t(std::stoul(number["bits"].text, nullptr, 16));
}

// The probe's image: 6 × 5 texels, each different, so that a colour tells which texel gave it.
// Texel (x, y) is red 10x + 1, green 40y + 2, blue 200 - 7(x + y), alpha 255 - 9xy.
std::array<std::uint8_t, 4> probe_texel(int x, int y) {
  // Over x 0 to 5 and y 0 to 4 no channel wraps in its cast: red stays in 1 to 51, green in 2 to
  // 162, blue in 137 to 200 and alpha in 75 to 255.
  return {std::uint8_t(10 * x + 1), std::uint8_t(40 * y + 2), std::uint8_t(200 - 7 * (x + y)),
          std::uint8_t(255 - 9 * x * y)};
}

void write_probe_image(const std::string& path) {
  std::vector<std::uint8_t> samples;
  // Rows go top to bottom and the channels red, green, blue, alpha, the order in which an RGBA PNG
  // stores them.
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      const std::array<std::uint8_t, 4> t = probe_texel(x, y);
      samples.insert(samples.end(), t.begin(), t.end());
    }
  }
  write_test_png(path, 6, 5, PNG_COLOR_TYPE_RGB_ALPHA, 8, samples);
}

// One row of the table, run through the demo and through the module. `name` becomes part of the
// test's name, so it must be unique and hold only letters, digits and underscores.
struct Probe_Case {
  const char* name;
  // Must be pairs of an option and its value, with no shell quoting: expected_value splits the
  // same text at white space.
  const char* arguments;  // besides --probe and --image
  const char* input;      // S,T[,R] as typed
  // For example 1.25,-0.25 under mirror folds to 0.75,0.25; the products 3.75 and 1 select column
  // 4, row 1.
  int column, row;        // what the rules select; -1: the range test rejects
  // Must be set wherever column is -1, since the test then builds a string from it.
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

// Works out the expected colour by calling the module directly, with a second, separate reading of
// the case's options, so that a slip in the demo's own parsing shows as a difference.
class Demo_Probe : public Demo, public testing::WithParamInterface<Probe_Case> {
 protected:
  // The same sample through the module in this process.
  OV_RGBA expected_value(const Probe_Case& c, const texture_demo::Bgra_Image& source) const {
    const OV_Shared_Image image = OV_Shared_Image_Data::create(
        source.width, source.height, orvik5::pixel_format::bgra8, source.texels.data());
    std::istringstream words(c.arguments);
    std::map<std::string, std::string> option;
    // Takes the words two at a time; empty arguments leave the map empty, and the defaults below
    // then hold.
    for (std::string key, value; words >> key >> value;) option[key] = value;
    // A coordinate that was not typed stays 0, so "0.5,0.5" samples with r = 0, which passes the
    // range test.
    std::array<float, 3> in{};
    std::istringstream numbers(std::string(c.input) + ",");
    std::size_t i = 0;
    for (std::string n; std::getline(numbers, n, ',') && i < 3; ++i) {
      // strtof rounds the text straight to single precision, with no double in between, and also
      // reads the hexadecimal, nan and inf spellings that the table uses.
      in[i] = std::strtof(n.c_str(), nullptr);
    }
    // A listed name stands for its position, so the order of each list must follow the enum's
    // values. Anything else must be a number: "99" gives 99, and "10" gives the same code as
    // "inverse_alpha".
    const auto code = [](const std::string& name, std::vector<std::string> names) {
      const auto found = std::find(names.begin(), names.end(), name);
      return found != names.end() ? std::uint32_t(found - names.begin())
                                  : std::uint32_t(std::stoul(name));
    };
    // Without --tiling all three axes repeat; the case named "repeat" passes no option and so
    // checks that the demo's default is the same.
    std::array<OV_Tiling_Mode, 3> tiling{OV_Tiling_Mode::repeat, OV_Tiling_Mode::repeat,
                                         OV_Tiling_Mode::repeat};
    if (option.count("--tiling")) {
      std::istringstream modes(option["--tiling"] + ",");
      std::vector<std::string> names;
      for (std::string m; std::getline(modes, m, ',');) names.push_back(m);
      for (std::size_t k = 0; k < 3; ++k) {
        // One name serves all three axes; otherwise they are taken in the order s, t, r, so a case
        // must give one name or three.
        tiling[k] = OV_Tiling_Mode(
            code(names[names.size() == 1 ? 0 : k], {"none", "repeat", "clamp", "mirror"}));
      }
    }
    // The same three numbers fill each kind of input, so whichever one the coordinate source
    // selects, it holds what was typed after --probe.
    const OV_Parameter parameter{in[0], in[1], in[2]};
    const OV_Point point{in[0], in[1], in[2]};
    const OV_Vector vector{in[0], in[1], in[2]};
    // A case without --kind lands here too, as the demo's default is the simple kind.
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
    // The codes are not consecutive, so a position in a list, as `code` uses, would not do here.
    const std::map<std::string, std::uint32_t> sources = {
        {"u", 0}, {"uv", 1}, {"uvw", 2}, {"point", 4}, {"vector", 8}};
    // at() throws when the source is absent or unknown, so a complex case has to name one.
    data.coordinate_source = sources.at(option["--source"]);
    // Each channel from itself, which is what applies when a case gives no --mappings.
    data.channel_mappings = {OV_Channel_Mapping::red, OV_Channel_Mapping::green,
                             OV_Channel_Mapping::blue, OV_Channel_Mapping::alpha};
    if (option.count("--mappings")) {
      std::istringstream mappings(option["--mappings"] + ",");
      std::size_t k = 0;
      for (std::string m; std::getline(mappings, m, ',') && k < 4; ++k) {
        // Entries go to red, green, blue and alpha in that order:
        // "luminance,inverse_red,one,alpha" puts the luminance in red and 1 in blue.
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
  // The command goes through a shell: the path and the coordinates are quoted, while the arguments
  // stay bare so that the shell splits them into words.
  const std::string common =
      std::string("--image '") + path("image.png") + "' --probe '" + c.input + "' " + c.arguments;

  const Outcome text = run(common);
  ASSERT_EQ(text.status, 0) << text.err << text.out;
  EXPECT_EQ(text.err, "");
  // Takes the last line that starts with "colour: ", in case an earlier step prints one as well.
  const std::size_t at = text.out.rfind("\ncolour: ");
  ASSERT_NE(at, std::string::npos) << text.out;
  std::array<std::uint32_t, 4> shown{};
  // %*s skips the decimal text and is not counted, so four conversions mean that all four bit
  // patterns were read.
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
  ASSERT_EQ(parse_json(json.out, probe), "") << json.out;
  ASSERT_EQ(probe.type, Json::Type::object) << json.out;
  const Json& colour = probe["colour"];
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((std::array<std::uint32_t, 4>{json_bits(colour["red"]), json_bits(colour["green"]),
                                          json_bits(colour["blue"]), json_bits(colour["alpha"])}),
            expected)
      << json.out;
  EXPECT_TRUE(probe["steps_agree_with_value"].boolean) << json.out;
  EXPECT_EQ(probe["accepted"].boolean, c.column >= 0) << json.out;
  if (c.column < 0) {
    EXPECT_EQ(probe["rejected_at"].text, c.rejected_at) << json.out;
    EXPECT_TRUE(probe["texel"].is_null());
    // A rejected sample has no column, row or texel, so the checks below do not apply.
    return;
  }
  EXPECT_EQ(probe["column"]["index"].number, c.column) << json.out;
  EXPECT_EQ(probe["row"]["index"].number, c.row) << json.out;
  // Computed from the formula and not from the demo's output, so swapped channels or axes would
  // show. Texel (2, 2) is red 21, green 82, blue 172, alpha 219.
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
      // Singles just below 1 lie about 6e-8 apart, so the tolerance lets a last-place rounding
      // through, while neighbouring byte values differ by about 0.0039.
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
  // Each axis has its own tiling: s stays 0.1, t repeats from 1.625 to 0.625. The products 0.5 and
  // 2.5 both go to the even neighbour, giving column 0, row 2, whose bytes are red 1, green 82,
  // blue 186, alpha 255.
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
    // Each step is looked for on its own, spacing included; their order in the output is not
    // checked.
    EXPECT_NE(r.out.find(step), std::string::npos) << step << "\nin:\n" << r.out;
  }
}

// Any file name comes out as a valid JSON string: quotes, backslashes, control characters and
// bytes that are not UTF-8 included.
TEST_F(Demo, ProbeJsonHoldsAnyImageName) {
  // The byte 0xFF can never occur in UTF-8, while 0xC3 0xA9 is a valid two-byte character, so one
  // must be replaced and the other kept.
  const std::string name = std::string("we\"ird\\na\tme\xff\xc3\xa9.png");
  write_probe_image(path(name.c_str()));
  Pipe out;
  const pid_t pid =
      start_demo({"--image", path(name.c_str()), "--probe", "0,0", "--json"}, out.writer, -1);
  // The parent's copy of the writing end must go first, or read_all would never reach end of file.
  // Reading comes before waiting, so that the demo cannot block on a full pipe.
  out.close_writer();
  const std::string text = read_all(out.reader);
  ASSERT_EQ(wait_for(pid), exit_status(0));
  Json probe;
  ASSERT_EQ(parse_json(text, probe), "") << text;
  EXPECT_EQ(probe["image"]["name"].text,
            path("we\"ird\\na\tme\xef\xbf\xbd\xc3\xa9.png"))  // 0xFF became U+FFFD
      << text;
  // The width shows that the file under the odd name was really opened, not just its name echoed.
  EXPECT_EQ(probe["image"]["width"].number, 6);
}
}  // namespace
