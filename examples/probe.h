// The probe: how a texture decides one sample, step by step, as text or as one JSON object; and
// the vocabulary of --kind, --source, --tiling and --mappings that it shares with the render of
// one texture of the user's own.
//
// The probe builds the texture the user describes and retraces `value` with the module's own
// lookup steps (texel_lookup.h: the coordinates of a source, the texel index, address and decode)
// and the host's mapping calls on the same data object, so that it does no arithmetic of its own
// on the way to the colour; it then prints the colour that `value` itself returns. Should the
// retraced steps ever give another colour, it says so and fails.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/texture/complex_image_texture.h"

namespace texture_demo {

// A texture in the options' words.
struct Texture_Description {
  bool complex = false;
  std::uint32_t source = OV_Complex_Image_Texture_Data::parameter_uv;  // complex kind only
  std::array<OV_Tiling_Mode, 3> tiling{OV_Tiling_Mode::repeat, OV_Tiling_Mode::repeat,
                                       OV_Tiling_Mode::repeat};
  std::array<OV_Channel_Mapping, 4> mappings{OV_Channel_Mapping::red, OV_Channel_Mapping::green,
                                             OV_Channel_Mapping::blue, OV_Channel_Mapping::alpha};
};

// The texture, sampling `image`; an empty handle when the host has no storage for it.
OV_Texture make_texture(const Texture_Description& description, const OV_Shared_Image& image);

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
bool parse_coordinates(const std::string& text, Sample& sample);    // S,T[,R]
bool parse_source(const std::string& text, std::uint32_t& source);  // u, uv, uvw, point, vector
bool parse_tiling(const std::string& text, std::array<OV_Tiling_Mode, 3>& tiling);  // 1 or 3
bool parse_mappings(const std::string& text, std::array<OV_Channel_Mapping, 4>& mappings);

struct Probe_Request {
  Texture_Description texture;
  bool from_input = false;  // --probe -: one sample a line from standard input
  Sample sample;            // otherwise the one sample
  bool json = false;
};

// Explains the request's sample, or every sample that `in` holds, on `out` for `image`, which
// `image_name` describes. A line of `in` that is not S,T[,R] gets an error on standard error
// naming its line number, and the probe goes on with the next line. Returns the exit status: 2 if
// the retraced steps disagree with `value` for any sample, else 1 if a line was bad or `out`
// could not be written, else 0.
int run_probe(const Probe_Request& request, const OV_Shared_Image& image,
              const std::string& image_name, std::FILE* in = stdin, std::FILE* out = stdout);

}  // namespace texture_demo
