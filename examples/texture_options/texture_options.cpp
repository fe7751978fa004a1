/*
 * Translates between the text of the texture options and the settings they stand for. Going in,
 * the parsers split text at commas, resolve each part by name or by number, and write to the
 * caller's object only once the whole text is accepted, so a failed parse leaves it untouched.
 * Going out, the label and legend look codes up in the same name tables, so a name that parses is
 * also the name shown. Codes without a name are accepted as numbers and come back out as "code N"
 * or the bare number.
 */
#include "texture_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "toolkit/texture/simple_image_texture.h"

namespace texture_demo {
namespace {

using Data = OV_Complex_Image_Texture_Data;

// The place in the array is the code: parse_code returns the index and code_name indexes by code,
// so reordering entries changes what the options mean.
const char* const tiling_names[] = {"none", "repeat", "clamp", "mirror"};
// short_names in texture_label must keep this same order and length.
const char* const mapping_names[] = {"zero",          "one",          "red",          "green",
                                     "blue",          "alpha",        "luminance",    "inverse_red",
                                     "inverse_green", "inverse_blue", "inverse_alpha"};

// The named sources, built at compile time: nothing is allocated before main.
struct Source_Entry {
  const char* name;
  std::uint32_t code;
  const char* reads;
  int fed;
  // Places past `fed` are null pointers, as for "u", which names one component.
  const char* components[3];
  const char* in_words;
};

// Searched by value, since the place of an entry here is not its code.
constexpr Source_Entry source_names[] = {
    {"u", Data::parameter_u, "the parameter", 1, {"u"}, "the parameter's u"},
    {"uv", Data::parameter_uv, "the parameter", 2, {"u", "v"}, "the parameter's u and v"},
    {"uvw",
     Data::parameter_uvw,
     "the parameter",
     3,
     {"u", "v", "w"},
     "tile_parameter of (u, v, w)"},
    {"point", Data::point_xyz, "the point", 3, {"x", "y", "z"}, "the point (x, y, z)"},
    {"vector", Data::vector_xyz, "the vector", 3, {"x", "y", "z"}, "the vector (x, y, z)"}};

}  // namespace

Source_Name source_of(const Texture_Description& texture) {
  const std::uint32_t code = texture.complex ? texture.source : Data::parameter_uvw;
  for (const Source_Entry& s : source_names) {
    if (s.code == code) {
      return {
          s.name,    s.code, s.reads, s.fed, {s.components[0], s.components[1], s.components[2]},
          s.in_words};
    }
  }
  // Code 3, for example, gives the name "code 3", no axes and three null components.
  const std::string name = "code " + std::to_string(code);
  return {name, code, "nothing", 0, {}, name + ", which feeds no axis"};
}

namespace {

// Keeps empty parts, so n commas always give n + 1 parts: "a,,b" gives three and empty text gives
// one. Callers can therefore check the count alone and leave empty parts to the parsers of single
// values.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // Without a further comma the length is huge and substr cuts it at the end of the text; after
    // a trailing comma, start equals the size, which substr accepts and answers with an empty
    // part.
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

// A host code as its number: decimal digits, up to 2^32 - 1.
bool parse_number_code(const std::string& text, std::uint32_t& code) {
  // Ten digits reach at most 9999999999, so the 64-bit sum cannot wrap before the range test
  // below. Leading zeros count towards the ten.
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

// A host code by name, or as its number.
template <std::size_t N>
bool parse_code(const std::string& text, const char* const (&names)[N], std::uint32_t& code) {
  // Names match exactly, case included.
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) {
      code = std::uint32_t(i);
      return true;
    }
  }
  // The number need not have a name: "7" is accepted as a tiling and tiling_name then shows "code
  // 7".
  return parse_number_code(text, code);
}

template <std::size_t N>
std::string code_name(std::uint32_t code, const char* const (&names)[N]) {
  return code < N ? names[code] : "code " + std::to_string(code);
}

}  // namespace

std::string tiling_name(OV_Tiling_Mode mode) { return code_name(mode.code(), tiling_names); }
std::string mapping_name(OV_Channel_Mapping mapping) {
  return code_name(mapping.code(), mapping_names);
}

namespace {

std::string upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A number as the options take it: strtof's decimal or hexadecimal float, inf or nan, with how
// reading it went.
bool parse_number(const std::string& text, float& value, Reading& reading) {
  // Both tests are needed before strtof: it skips leading white space by itself, and for empty
  // text its end pointer would equal the end of the text and pass as a full read.
  if (text.empty() || has_space(text)) return false;
  char* end = nullptr;
  // strtof sets errno on a range error but does not clear it on success, so an older ERANGE would
  // be misread as this number's.
  errno = 0;
  value = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  // "1e50" gives infinity with ERANGE and counts as overflowed, while a written "inf" sets no
  // ERANGE and stays as_written. "1e-60" gives 0 and counts as underflowed.
  reading = errno != ERANGE     ? Reading::as_written
            : std::isinf(value) ? Reading::overflowed
            : value == 0.0f     ? Reading::underflowed
                            : Reading::as_written;  // a subnormal: inexact, yet no underflow to 0
  return true;
}

}  // namespace

bool parse_coordinates(const std::string& text, Sample& sample) {
  const std::vector<std::string> parts = split(text);
  if (parts.size() < 2 || parts.size() > 3) return false;
  // Filled apart from the caller's sample, because parse_number may store a value before it
  // refuses the text.
  Sample read;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parse_number(parts[i], read.input[i], read.reading[i])) return false;
  }
  sample = read;
  return true;
}

bool parse_sample(const std::string& text, Sample& sample) {
  std::string bare;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? comma : comma - start);
    const std::size_t first = part.find_first_not_of(" \t");
    const std::size_t last = part.find_last_not_of(" \t");
    // Only the ends are trimmed: " 0.5 ,\t2 " becomes "0.5,2", but "1 2,3" keeps its inner space
    // and parse_number refuses it. A blank part adds nothing between its commas and is refused as
    // empty.
    if (first != std::string::npos) bare += part.substr(first, last - first + 1);
    if (comma == std::string::npos) break;
    bare += ',';
    start = comma + 1;
  }
  return parse_coordinates(bare, sample);
}

std::string shown_text(const std::string& text) {
  constexpr std::size_t most = 60;
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < most; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Works on bytes, so a character of two bytes in UTF-8 shows as two question marks.
    out += c < 0x20 || c >= 0x7F ? '?' : char(c);
  }
  // Text of exactly 60 bytes is shown whole; from 61 on the dots follow the first 60.
  return "'" + out + (text.size() > most ? "...'" : "'");
}

bool parse_source(const std::string& text, std::uint32_t& source) {
  for (const Source_Entry& name : source_names) {
    if (text == name.name) {
      source = name.code;
      return true;
    }
  }
  return parse_number_code(text, source);
}

bool parse_tiling(const std::string& text, std::array<OV_Tiling_Mode, 3>& tiling) {
  const std::vector<std::string> parts = split(text);
  if (parts.size() != 1 && parts.size() != 3) return false;
  std::array<OV_Tiling_Mode, 3> modes;
  for (std::size_t i = 0; i < 3; ++i) {
    std::uint32_t code;
    // A single part serves all three axes: "clamp" reads the same as "clamp,clamp,clamp".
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

std::vector<std::string> texture_label(const Texture_Description& d) {
  const std::array<OV_Tiling_Mode, 3>& t = d.tiling;
  std::string tiling = "TILING " + upper(tiling_name(t[0]));
  if (t[1] != t[0] || t[2] != t[0]) {
    tiling += "," + upper(tiling_name(t[1])) + "," + upper(tiling_name(t[2]));
  }
  // A mapping in a character or two; a code without a name as its number.
  const char* const short_names[] = {"0", "1", "R", "G", "B", "A", "L", "1-R", "1-G", "1-B", "1-A"};
  std::string channels = "RGBA = ";
  for (std::size_t i = 0; i < 4; ++i) {
    // The simple kind has its mappings ignored: codes 2 to 5 stand in for them and give R,G,B,A.
    const std::uint32_t code = d.complex ? d.mappings[i].code() : std::uint32_t(2 + i);
    channels +=
        (i ? "," : "") + (code < 11 ? std::string(short_names[code]) : std::to_string(code));
  }
  return {std::string(d.complex ? "COMPLEX" : "SIMPLE") + ", FROM " + upper(source_of(d).name),
          tiling, channels};
}

std::string texture_legend(const Texture_Description& d) {
  std::string text = std::string(d.complex ? "complex" : "simple") + " kind, coordinates from " +
                     source_of(d).in_words + ", tiling " + tiling_name(d.tiling[0]);
  if (d.tiling[1] != d.tiling[0] || d.tiling[2] != d.tiling[0]) {
    text += ", " + tiling_name(d.tiling[1]) + ", " + tiling_name(d.tiling[2]) + " (s, t, r)";
  }
  if (d.complex) {
    text += ", mappings (";
    for (std::size_t i = 0; i < 4; ++i) text += (i ? ", " : "") + mapping_name(d.mappings[i]);
    text += ")";
  }
  return text;
}

}  // namespace texture_demo
