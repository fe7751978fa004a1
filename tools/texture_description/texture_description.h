// A texture in a few words, and the texture those words describe: for the demo's options and for
// the tests, the fuzzer and the benchmarks, which differ only in their defaults. The demo's
// tiling is the host's default, repeat; the tests' passes coordinates through unchanged (none),
// so that they reach the lookup bit for bit, and names its default source by the tests' own
// table of codes. Header-only: it needs no more of a program than the module and the host.
#pragma once

#include <array>
#include <cstdint>

#include "orvik5/texture.h"
#include "orvik5/types.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace texture_description {

// The complex kind's channel_mappings default to the identity.
template <OV_Tiling_Mode::Code default_tiling,
          std::uint32_t default_source = OV_Complex_Image_Texture_Data::parameter_uv>
struct Texture_Description {
  bool complex = false;
  std::uint32_t source = default_source;  // the complex kind's coordinate_source
  std::array<OV_Tiling_Mode, 3> tiling{default_tiling, default_tiling, default_tiling};
  std::array<OV_Channel_Mapping, 4> mappings{OV_Channel_Mapping::red, OV_Channel_Mapping::green,
                                             OV_Channel_Mapping::blue, OV_Channel_Mapping::alpha};
};

// The texture described, sampling `image`; an empty handle when the host had no storage.
template <OV_Tiling_Mode::Code default_tiling, std::uint32_t default_source>
OV_Texture make_texture(const Texture_Description<default_tiling, default_source>& description,
                        const OV_Shared_Image& image) {
  if (!description.complex) {
    OV_Simple_Image_Texture texture;
    if (!texture) return OV_Texture(texture);
    texture.data()->base_image_ref = image;
    texture.data()->tiling_modes = description.tiling;
    return OV_Texture(texture);
  }
  OV_Complex_Image_Texture texture;
  if (!texture) return OV_Texture(texture);
  OV_Complex_Image_Texture_Data& data = *texture.data();
  data.base_image_ref = image;
  data.tiling_modes = description.tiling;
  data.coordinate_source = description.source;
  data.channel_mappings = description.mappings;
  return OV_Texture(texture);
}

}  // namespace texture_description
