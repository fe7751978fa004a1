// The probe: how a texture decides one sample, step by step, as text or as one JSON object.
//
// It builds the texture the user describes, retraces `value` with the module's own lookup
// helpers (texel_lookup.h) and the host's tiling and mapping calls on the same data object, and
// prints the colour that `value` itself returns. Should the retraced steps ever give another
// colour, it says so and fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "toolkit/texture/complex_image_texture.h"

namespace texture_demo {

struct Probe_Request {
  bool complex = false;
  std::uint32_t source = OV_Complex_Image_Texture_Data::parameter_uv;  // complex kind only
  std::array<OV_Tiling_Mode, 3> tiling{OV_Tiling_Mode::repeat, OV_Tiling_Mode::repeat,
                                       OV_Tiling_Mode::repeat};
  std::array<OV_Channel_Mapping, 4> mappings{OV_Channel_Mapping::red, OV_Channel_Mapping::green,
                                             OV_Channel_Mapping::blue, OV_Channel_Mapping::alpha};
  std::array<float, 3> input{};  // S, T and R; R is +0.0 unless given
  bool json = false;
};

// Parsers for the probe's options. Each returns false for text it does not take whole.
bool parse_coordinates(const std::string& text, std::array<float, 3>& input);  // S,T[,R]
bool parse_source(const std::string& text, std::uint32_t& source);  // u, uv, uvw, point, vector
bool parse_tiling(const std::string& text, std::array<OV_Tiling_Mode, 3>& tiling);  // 1 or 3
bool parse_mappings(const std::string& text, std::array<OV_Channel_Mapping, 4>& mappings);

// Prints the explanation on standard output for `image`, which `image_name` describes. Returns
// the exit status: 0, or 2 if the retraced steps disagree with `value`.
int run_probe(const Probe_Request& request, const OV_Shared_Image& image,
              const std::string& image_name);

}  // namespace texture_demo
