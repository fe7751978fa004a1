#include "probe.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "texel_lookup.h"
#include "toolkit/texture/simple_image_texture.h"

namespace texture_demo {
namespace {

using Data = OV_Complex_Image_Texture_Data;

const char* const tiling_names[] = {"none", "repeat", "clamp", "mirror"};
const char* const mapping_names[] = {"zero",          "one",          "red",          "green",
                                     "blue",          "alpha",        "luminance",    "inverse_red",
                                     "inverse_green", "inverse_blue", "inverse_alpha"};
const char* const channel_names[] = {"red", "green", "blue", "alpha"};
const char* const axis_names[] = {"s", "t", "r"};

struct Source_Name {
  const char* name;
  std::uint32_t code;
};
const Source_Name source_names[] = {{"u", Data::parameter_u},
                                    {"uv", Data::parameter_uv},
                                    {"uvw", Data::parameter_uvw},
                                    {"point", Data::point_xyz},
                                    {"vector", Data::vector_xyz}};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

bool has_space(const std::string& text) {
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// A host code by name, or as its number.
template <std::size_t N>
bool parse_code(const std::string& text, const char* const (&names)[N], std::uint32_t& code) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) {
      code = std::uint32_t(i);
      return true;
    }
  }
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + std::uint64_t(c - '0');
  }
  if (value > 0xFFFFFFFFu) return false;
  code = std::uint32_t(value);
  return true;
}

template <std::size_t N>
std::string code_name(std::uint32_t code, const char* const (&names)[N]) {
  return code < N ? names[code] : "code " + std::to_string(code);
}

std::string tiling_name(OV_Tiling_Mode mode) { return code_name(mode.code(), tiling_names); }
std::string mapping_name(OV_Channel_Mapping mapping) {
  return code_name(mapping.code(), mapping_names);
}
const char* source_name(std::uint32_t code) {
  for (const Source_Name& source : source_names) {
    if (source.code == code) return source.name;
  }
  return "?";
}

std::uint32_t bits_of(float x) { return __builtin_bit_cast(std::uint32_t, x); }

std::string hex(std::uint32_t bits, int digits = 8) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, unsigned(bits));
  return text;
}

// The shortest decimal that reads back as the same number: "0.3", "-0", "1e-45", "nan".
template <class Number>
std::string shortest(Number x) {
  char text[64];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, x);
  return std::string(text, end.ptr);
}

// A double's exact decimal expansion when it is short enough to read, else its shortest form.
std::string exact_or_shortest(double x) {
  char text[1100];
  std::snprintf(text, sizeof text, "%.1074f", x);
  std::string exact = text;
  while (!exact.empty() && exact.back() == '0') exact.pop_back();
  if (!exact.empty() && exact.back() == '.') exact.pop_back();
  return exact.size() <= 40 ? exact : shortest(x);
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      out += hex(c, 4).replace(0, 2, "\\u");
      ++i;
    } else if (c < 0x80) {
      out += char(c);
      ++i;
    } else {
      // A path's bytes need not be UTF-8: a sequence that is not valid becomes U+FFFD.
      const int length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      bool valid = length > 0 && c < 0xF5 && i + std::size_t(length) <= text.size();
      for (int k = 1; valid && k < length; ++k) {
        valid = (static_cast<unsigned char>(text[i + std::size_t(k)]) & 0xC0) == 0x80;
      }
      if (valid && length >= 3) {
        const unsigned char next = static_cast<unsigned char>(text[i + 1]);
        // No overlong forms, no surrogates, nothing above U+10FFFF.
        valid = !(c == 0xE0 && next < 0xA0) && !(c == 0xED && next >= 0xA0) &&
                !(c == 0xF0 && next < 0x90) && !(c == 0xF4 && next >= 0x90);
      }
      if (valid) {
        out.append(text, i, std::size_t(length));
        i += std::size_t(length);
      } else {
        out += "\\ufffd";
        ++i;
      }
    }
  }
  return out + "\"";
}

// A float for JSON: its value as a number (a string for NaN and the infinities, which JSON has
// no numbers for) and its bit pattern.
std::string json_float(float x) {
  const std::string value = std::isfinite(x) ? shortest(x) : "\"" + shortest(x) + "\"";
  return "{\"value\": " + value + ", \"bits\": \"" + hex(bits_of(x)) + "\"}";
}

std::string text_float(float x) { return shortest(x) + " (" + hex(bits_of(x)) + ")"; }

bool same_bits(const OV_RGBA& a, const OV_RGBA& b) {
  return bits_of(a.red) == bits_of(b.red) && bits_of(a.green) == bits_of(b.green) &&
         bits_of(a.blue) == bits_of(b.blue) && bits_of(a.alpha) == bits_of(b.alpha);
}

float channel(const OV_RGBA& c, int i) {
  return i == 0 ? c.red : i == 1 ? c.green : i == 2 ? c.blue : c.alpha;
}

// One axis of the lookup: where its coordinate comes from, and what tiling made of it.
struct Axis {
  const char* from = nullptr;  // the input component, or null when the source feeds no axis here
  float input = 0.0f;
  float tiled = 0.0f;  // +0.0 for an axis that is not fed
  bool outside = false;
};

// The column or the row.
struct Index_Step {
  std::int32_t size;
  double exact;        // (size - 1) × coordinate, exact in double
  float product;       // rounded once to single precision
  std::int32_t index;  // what the lookup selects
};

Index_Step index_step(std::int32_t size, float coordinate) {
  // Shown for the explanation; the index itself is the lookup's.
  const double exact = static_cast<double>(size - 1) * static_cast<double>(coordinate);
  return {size, exact, static_cast<float>(exact),
          toolkit::texture::nearest_index(size, coordinate)};
}

bool is_half(float product) { return product - std::floor(product) == 0.5f; }

std::string why_outside(float x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "negative infinity" : "infinity";
  return x < 0 ? "below 0" : "above 1";
}

struct Explanation {
  std::array<Axis, 3> axes;
  const char* tiled_by;  // tile_parameter or tile_value
  int rejected_at = -1;  // the first axis outside [0, 1]
  std::optional<Index_Step> column, row;
  std::array<std::uint8_t, 4> texel{};  // blue, green, red, alpha
  OV_RGBA decoded{};
  std::array<float, 4> mapped{};
  OV_RGBA explained{};  // what the steps give
  OV_RGBA value{};      // what value returns
};

}  // namespace

bool parse_coordinates(const std::string& text, std::array<float, 3>& input) {
  const std::vector<std::string> parts = split(text);
  if (parts.size() < 2 || parts.size() > 3) return false;
  std::array<float, 3> values{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty() || has_space(parts[i])) return false;
    char* end = nullptr;
    values[i] = std::strtof(parts[i].c_str(), &end);  // an overflow is infinity, as written
    if (end != parts[i].c_str() + parts[i].size()) return false;
  }
  input = values;
  return true;
}

bool parse_source(const std::string& text, std::uint32_t& source) {
  for (const Source_Name& name : source_names) {
    if (text == name.name) {
      source = name.code;
      return true;
    }
  }
  return false;
}

bool parse_tiling(const std::string& text, std::array<OV_Tiling_Mode, 3>& tiling) {
  const std::vector<std::string> parts = split(text);
  if (parts.size() != 1 && parts.size() != 3) return false;
  std::array<OV_Tiling_Mode, 3> modes;
  for (std::size_t i = 0; i < 3; ++i) {
    std::uint32_t code;
    if (!parse_code(parts[parts.size() == 1 ? 0 : i], tiling_names, code)) return false;
    modes[i] = OV_Tiling_Mode(code);
  }
  tiling = modes;
  return true;
}

bool parse_mappings(const std::string& text, std::array<OV_Channel_Mapping, 4>& mappings) {
  const std::vector<std::string> parts = split(text);
  if (parts.size() != 4) return false;
  std::array<OV_Channel_Mapping, 4> result;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint32_t code;
    if (!parse_code(parts[i], mapping_names, code)) return false;
    result[i] = OV_Channel_Mapping(code);
  }
  mappings = result;
  return true;
}

int run_probe(const Probe_Request& request, const OV_Shared_Image& image,
              const std::string& image_name) {
  // The texture, as the request describes it.
  OV_Texture texture;
  if (request.complex) {
    OV_Complex_Image_Texture complex;
    if (complex) {
      complex.data()->base_image_ref = image;
      complex.data()->coordinate_source = request.source;
      complex.data()->tiling_modes = request.tiling;
      complex.data()->channel_mappings = request.mappings;
    }
    texture = complex;
  } else {
    OV_Simple_Image_Texture simple;
    if (simple) {
      simple.data()->base_image_ref = image;
      simple.data()->tiling_modes = request.tiling;
    }
    texture = simple;
  }
  const OV_Texture_Data* const data = texture.get();
  if (!data) {
    std::fprintf(stderr, "texture_demo: the host has no storage for a texture\n");
    return 1;
  }

  // Retrace value: the coordinates as the kind and its source form them.
  Explanation e;
  const OV_Parameter parameter{request.input[0], request.input[1], request.input[2]};
  const OV_Point point{request.input[0], request.input[1], request.input[2]};
  const OV_Vector vector{request.input[0], request.input[1], request.input[2]};
  const std::uint32_t source = request.complex ? request.source : Data::parameter_uvw;
  if (source == Data::parameter_uvw) {
    e.tiled_by = "tile_parameter";
    const OV_Parameter tiled = data->tile_parameter(parameter);
    e.axes = {Axis{"u", parameter.u, tiled.u}, Axis{"v", parameter.v, tiled.v},
              Axis{"w", parameter.w, tiled.w}};
  } else {
    e.tiled_by = "tile_value";
    const int fed = source == Data::parameter_u ? 1 : source == Data::parameter_uv ? 2 : 3;
    const char* const parameter_names[] = {"u", "v", "w"};
    const char* const xyz_names[] = {"x", "y", "z"};
    for (int i = 0; i < fed; ++i) {
      Axis& axis = e.axes[std::size_t(i)];
      axis.from = source == Data::point_xyz || source == Data::vector_xyz ? xyz_names[i]
                                                                          : parameter_names[i];
      axis.input = request.input[std::size_t(i)];
      axis.tiled = data->tile_value(axis.input, request.tiling[std::size_t(i)]);
    }
  }
  for (int i = 0; i < 3; ++i) {
    Axis& axis = e.axes[std::size_t(i)];
    axis.outside = toolkit::texture::outside_unit_range(axis.tiled);
    if (axis.outside && e.rejected_at < 0) e.rejected_at = i;
  }

  // The texel and what becomes of it.
  const OV_Shared_Image_Data* const pixels = image.get();
  if (e.rejected_at < 0) {
    e.column = index_step(pixels->width, e.axes[0].tiled);
    e.row = index_step(pixels->height, e.axes[1].tiled);
    const std::uint8_t* const texel = pixels->rows[e.row->index] + 4 * std::size_t(e.column->index);
    std::memcpy(e.texel.data(), texel, 4);
    using toolkit::texture::byte_scale;
    e.decoded = OV_RGBA{texel[2] * byte_scale, texel[1] * byte_scale, texel[0] * byte_scale,
                        texel[3] * byte_scale};
    if (request.complex) {
      for (std::size_t i = 0; i < 4; ++i) {
        e.mapped[i] = data->map_value(e.decoded, request.mappings[i]);
      }
      e.explained = OV_RGBA{e.mapped[0], e.mapped[1], e.mapped[2], e.mapped[3]};
    } else {
      e.explained = e.decoded;
    }
  }
  e.value = data->value(&parameter, &point, &vector, nullptr);
  const bool agrees = same_bits(e.explained, e.value);

  std::string out;
  if (request.json) {
    out += "{\"kind\": \"" + std::string(request.complex ? "complex" : "simple") + "\"";
    out += ", \"source\": ";
    out += request.complex ? "{\"name\": \"" + std::string(source_name(request.source)) +
                                 "\", \"code\": " + std::to_string(request.source) + "}"
                           : std::string("null");
    out += ", \"image\": {\"name\": " + json_string(image_name) +
           ", \"width\": " + std::to_string(pixels->width) +
           ", \"height\": " + std::to_string(pixels->height) + "}";
    out += ", \"tiling\": [";
    for (std::size_t i = 0; i < 3; ++i) {
      out += std::string(i ? ", " : "") + "{\"name\": \"" + tiling_name(request.tiling[i]) +
             "\", \"code\": " + std::to_string(request.tiling[i].code()) + "}";
    }
    out += "], \"mappings\": ";
    if (request.complex) {
      out += "[";
      for (std::size_t i = 0; i < 4; ++i) {
        out += std::string(i ? ", " : "") + "{\"channel\": \"" + channel_names[i] +
               "\", \"name\": \"" + mapping_name(request.mappings[i]) +
               "\", \"code\": " + std::to_string(request.mappings[i].code()) + "}";
      }
      out += "]";
    } else {
      out += "null";
    }
    out += ", \"input\": [";
    for (std::size_t i = 0; i < 3; ++i) out += (i ? ", " : "") + json_float(request.input[i]);
    out += "], \"tiled_by\": \"" + std::string(e.tiled_by) + "\", \"axes\": [";
    for (std::size_t i = 0; i < 3; ++i) {
      const Axis& axis = e.axes[i];
      out += std::string(i ? ", " : "") + "{\"axis\": \"" + axis_names[i] + "\", \"from\": ";
      out += axis.from ? "\"" + std::string(axis.from) + "\", \"input\": " + json_float(axis.input)
                       : std::string("null, \"input\": null");
      out += ", \"tiled\": " + json_float(axis.tiled) +
             ", \"inside\": " + (axis.outside ? "false" : "true") + "}";
    }
    out += "], \"accepted\": " + std::string(e.rejected_at < 0 ? "true" : "false");
    out += ", \"rejected_at\": " + (e.rejected_at < 0
                                        ? std::string("null")
                                        : "\"" + std::string(axis_names[e.rejected_at]) + "\"");
    const auto json_index = [](const std::optional<Index_Step>& step) -> std::string {
      if (!step) return "null";
      return "{\"size\": " + std::to_string(step->size) +
             ", \"exact_product\": " + shortest(step->exact) +
             ", \"product\": " + json_float(step->product) +
             ", \"half\": " + (is_half(step->product) ? "true" : "false") +
             ", \"index\": " + std::to_string(step->index) + "}";
    };
    out += ", \"column\": " + json_index(e.column) + ", \"row\": " + json_index(e.row);
    out += ", \"texel\": ";
    out += e.rejected_at >= 0 ? std::string("null")
                              : "{\"blue\": " + std::to_string(e.texel[0]) +
                                    ", \"green\": " + std::to_string(e.texel[1]) +
                                    ", \"red\": " + std::to_string(e.texel[2]) +
                                    ", \"alpha\": " + std::to_string(e.texel[3]) + "}";
    const auto json_colour = [](const OV_RGBA& c) {
      std::string text = "{";
      for (int i = 0; i < 4; ++i) {
        text += std::string(i ? ", " : "") + "\"" + channel_names[i] +
                "\": " + json_float(channel(c, i));
      }
      return text + "}";
    };
    out += ", \"decoded\": " + (e.rejected_at >= 0 ? std::string("null") : json_colour(e.decoded));
    out += ", \"mapped\": ";
    if (request.complex && e.rejected_at < 0) {
      out += "[";
      for (std::size_t i = 0; i < 4; ++i) {
        out += std::string(i ? ", " : "") + "{\"channel\": \"" + channel_names[i] +
               "\", \"mapping\": \"" + mapping_name(request.mappings[i]) +
               "\", \"value\": " + json_float(e.mapped[i]) + "}";
      }
      out += "]";
    } else {
      out += "null";
    }
    out += ", \"colour\": " + json_colour(e.value);
    out += ", \"steps_agree_with_value\": " + std::string(agrees ? "true" : "false") + "}\n";
  } else {
    out += std::string("Probe of the ") + (request.complex ? "complex" : "simple") + " kind at (" +
           shortest(request.input[0]) + ", " + shortest(request.input[1]) + ", " +
           shortest(request.input[2]) + ")\n";
    out += "  image     " + image_name + ", " + std::to_string(pixels->width) + " x " +
           std::to_string(pixels->height) + " texels\n";
    out += "  tiling    " + tiling_name(request.tiling[0]) + ", " + tiling_name(request.tiling[1]) +
           ", " + tiling_name(request.tiling[2]) + " (s, t, r)\n";
    if (request.complex) {
      out += std::string("  source    ") + source_name(request.source) + "\n  mappings  ";
      for (std::size_t i = 0; i < 4; ++i) {
        out += std::string(i ? ", " : "") + mapping_name(request.mappings[i]);
      }
      out += " (red, green, blue, alpha)\n";
    }

    out += "\n1. Coordinates: ";
    if (source == Data::parameter_uvw) {
      out += "tile_parameter of the parameter (u, v, w)\n";
    } else {
      const char* const from = source == Data::point_xyz    ? "the point"
                               : source == Data::vector_xyz ? "the vector"
                                                            : "the parameter";
      out += std::string("tile_value of ") + from + ", each axis under its own mode\n";
    }
    for (std::size_t i = 0; i < 3; ++i) {
      const Axis& axis = e.axes[i];
      char line[160];
      char input[64] = "not fed by this source";
      if (axis.from) {
        std::snprintf(input, sizeof input, "%s = %-14s %s", axis.from, shortest(axis.input).c_str(),
                      hex(bits_of(axis.input)).c_str());
      }
      std::snprintf(line, sizeof line, "   %s  %-29s  ->  %-14s %s\n", axis_names[i], input,
                    shortest(axis.tiled).c_str(), hex(bits_of(axis.tiled)).c_str());
      out += line;
    }

    out += "2. Range test: 0 <= x <= 1, on the bit pattern (-0 passes; NaN fails)\n";
    for (int i = 0; i < 3; ++i) {
      const Axis& axis = e.axes[std::size_t(i)];
      out += std::string("   ") + axis_names[i] + "  ";
      out += axis.outside ? "outside: " + why_outside(axis.tiled) : std::string("inside");
      if (i == e.rejected_at) out += "  <- the lookup stops here";
      if (e.rejected_at >= 0 && i > e.rejected_at) out += "  (not reached)";
      out += "\n";
    }

    if (e.rejected_at >= 0) {
      out += "   The result is transparent black: no texel is read";
      out += request.complex ? " and no mapping is applied.\n" : ".\n";
    } else {
      out +=
          "3. Nearest texel: round((size - 1) x coordinate), the product rounded once to "
          "single\n   precision, then to an integer with ties to even\n";
      const auto text_index = [](const char* what, const char* axis, const Index_Step& step) {
        return std::string("   ") + what + "(" + std::to_string(step.size) + " - 1) x " + axis +
               " = " + exact_or_shortest(step.exact) +
               " exactly\n           in single: " + shortest(step.product) + " (" +
               hex(bits_of(step.product)) + ") -> " + std::to_string(step.index) +
               (is_half(step.product) ? " (a half: to the even neighbour)" : "") + "\n";
      };
      out += text_index("column  ", "s", *e.column);
      out += text_index("row     ", "t", *e.row);
      char line[160];
      std::snprintf(line, sizeof line,
                    "4. Texel (column %d, row %d), bytes in memory order: blue 0x%02x, green "
                    "0x%02x, red 0x%02x, alpha 0x%02x\n",
                    int(e.column->index), int(e.row->index), e.texel[0], e.texel[1], e.texel[2],
                    e.texel[3]);
      out += line;
      out += "5. Decoded: byte x 0x1.010102p-8 (the single nearest 1/255), rounded once\n";
      const int byte_of_channel[] = {2, 1, 0, 3};
      for (int i = 0; i < 4; ++i) {
        std::snprintf(line, sizeof line, "   %-5s  0x%02x -> %s\n", channel_names[i],
                      e.texel[std::size_t(byte_of_channel[i])],
                      text_float(channel(e.decoded, i)).c_str());
        out += line;
      }
      if (request.complex) {
        out += "6. Mappings: map_value of the decoded texel, once per output channel\n";
        for (std::size_t i = 0; i < 4; ++i) {
          std::snprintf(line, sizeof line, "   %-5s  <- %-13s %s\n", channel_names[i],
                        mapping_name(request.mappings[i]).c_str(), text_float(e.mapped[i]).c_str());
          out += line;
        }
      }
    }
    out += "colour: red " + text_float(e.value.red) + ", green " + text_float(e.value.green) +
           ", blue " + text_float(e.value.blue) + ", alpha " + text_float(e.value.alpha) + "\n";
  }
  std::fputs(out.c_str(), stdout);
  if (!agrees) {
    std::fprintf(stderr,
                 "texture_demo: the steps above give red %s, green %s, blue %s, alpha %s, but "
                 "value returned the colour shown\n",
                 text_float(e.explained.red).c_str(), text_float(e.explained.green).c_str(),
                 text_float(e.explained.blue).c_str(), text_float(e.explained.alpha).c_str());
    return 2;
  }
  return 0;
}

}  // namespace texture_demo
