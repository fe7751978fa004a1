// The words of the texture options, --kind, --source, --tiling and --mappings, and of a sample's
// input S,T[,R]: their parsers, the texture they describe, and that texture in words. The probe
// and the render of one texture of the user's own share them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "texture_description.h"
#include "toolkit/texture/complex_image_texture.h"

namespace texture_demo {

// A texture in the options' words (texture_description.h): by default the host's own tiling,
// repeat.
using Texture_Description = texture_description::Texture_Description<OV_Tiling_Mode::repeat>;
// The texture, sampling `image`; an empty handle when the host has no storage for it.
inline OV_Texture make_texture(const Texture_Description& description,
                               const OV_Shared_Image& image) {
  return texture_description::make_texture(description, image);
}

// A panel's label, the same three lines for every texture: kind and source ("COMPLEX, FROM
// POINT"; the simple kind's coordinates are the whole parameter's, "SIMPLE, FROM UVW"), tiling
// ("TILING MIRROR", or the three modes of s, t and r when they differ) and what the four output
// channels are ("RGBA = B,G,R,1"; the simple kind's are the texel's, "RGBA = R,G,B,A").
std::vector<std::string> texture_label(const Texture_Description& description);

// The same in words, for the legend: "complex kind, coordinates from the point (x, y, z), tiling
// repeat, mappings (red, green, blue, one)".
std::string texture_legend(const Texture_Description& description);

// How reading a decimal went: a number too large for a float becomes an infinity, one too small
// becomes zero.
enum class Reading : std::uint8_t { as_written, overflowed, underflowed };

// One sample's input: S, T and R (R is +0.0 unless given), and how each was read.
struct Sample {
  std::array<float, 3> input{};
  std::array<Reading, 3> reading{};
};

// Parsers for the options. Each returns false for text it does not take whole.
bool parse_coordinates(const std::string& text, Sample& sample);  // S,T[,R]
// A sample as --probe takes it, on the command line or a line of standard input: S,T[,R] with
// spaces and tabs around each number, as pasted lines have them.
bool parse_sample(const std::string& text, Sample& sample);
bool parse_source(const std::string& text, std::uint32_t& source);  // u, uv, uvw, point, vector, N
bool parse_tiling(const std::string& text, std::array<OV_Tiling_Mode, 3>& tiling);  // 1 or 3
bool parse_mappings(const std::string& text, std::array<OV_Channel_Mapping, 4>& mappings);

// Text from the command line or the input as a message shows it: in single quotes, bytes other
// than printable ASCII as '?', and cut to 60 characters ("...").
std::string shown_text(const std::string& text);

// A coordinate source and what its coordinates are made of, for the words around the numbers.
struct Source_Name {
  std::string name;           // as --source takes it, or "code N" for a code without a name
  std::uint32_t code;         // the Coordinate_Source code
  const char* reads;          // "the parameter", "the point", "the vector"; "nothing"
  int fed;                    // the axes it feeds, from s on; 0 for a code without a name
  const char* components[3];  // the input's components that feed them
  std::string in_words;       // for the legend
};

// The source of `texture`; the simple kind takes the whole parameter, as the complex kind's uvw.
// A code without a name feeds no axis: its coordinates are all +0.
Source_Name source_of(const Texture_Description& texture);

// A mode or a mapping by name ("mirror", "inverse_red"), or "code N" for a code without one.
std::string tiling_name(OV_Tiling_Mode mode);
std::string mapping_name(OV_Channel_Mapping mapping);

}  // namespace texture_demo
