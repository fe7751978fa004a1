#include "orvik5/texture.h"

#include <cmath>

#include "seam_hooks.h"

namespace {

using orvik5::seam::Event;
namespace hooks = orvik5::seam::detail;

// Inlined into each tiling call: the pass-through path costs a compare and nothing else.
inline __attribute__((always_inline)) float tile(float x, OV_Tiling_Mode mode) {
  if (mode.code() == OV_Tiling_Mode::none) return x;
  switch (mode.code()) {
    case OV_Tiling_Mode::repeat:
      return x - std::floor(x);
    case OV_Tiling_Mode::clamp:
      return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;  // NaN fails both tests and stays NaN
    case OV_Tiling_Mode::mirror: {
      const float folded = x - 2.0f * std::floor(0.5f * x);  // [0, 2)
      return folded > 1.0f ? 2.0f - folded : folded;
    }
    default:
      return x;
  }
}

inline __attribute__((always_inline)) float map(const OV_RGBA& colour, OV_Channel_Mapping mapping) {
  switch (mapping.code()) {
    case OV_Channel_Mapping::one:
      return 1.0f;
    case OV_Channel_Mapping::red:
      return colour.red;
    case OV_Channel_Mapping::green:
      return colour.green;
    case OV_Channel_Mapping::blue:
      return colour.blue;
    case OV_Channel_Mapping::alpha:
      return colour.alpha;
    case OV_Channel_Mapping::luminance:
      return 0.2126f * colour.red + 0.7152f * colour.green + 0.0722f * colour.blue;
    case OV_Channel_Mapping::inverse_red:
      return 1.0f - colour.red;
    case OV_Channel_Mapping::inverse_green:
      return 1.0f - colour.green;
    case OV_Channel_Mapping::inverse_blue:
      return 1.0f - colour.blue;
    case OV_Channel_Mapping::inverse_alpha:
      return 1.0f - colour.alpha;
    default:
      return 0.0f;
  }
}

}  // namespace

OV_Numbered_Object::OV_Numbered_Object() : object_number(orvik5::issue_object_number()) {}

OV_Numbered_Object::~OV_Numbered_Object() {
  if (hooks::listening) hooks::note(Event::Kind::numbered_object_destroyed, this);
}

OV_Texture_Data::OV_Texture_Data()
    : tiling_modes{OV_Tiling_Mode::repeat, OV_Tiling_Mode::repeat, OV_Tiling_Mode::repeat},
      base_flags{0, 0} {
  if (hooks::listening) {
    hooks::hit(orvik5::seam::Site::texture_data_constructor);
    hooks::note(Event::Kind::texture_data_constructor, this);
  }
}

OV_Texture_Data::~OV_Texture_Data() {
  if (hooks::listening) hooks::note(Event::Kind::texture_data_destroyed, this);
}

OV_Texture_Type OV_Texture_Data::type() const { return OV_Texture_Type(0); }

OV_Shared_Image OV_Texture_Data::image(int, int) const { return {}; }

std::uint8_t OV_Texture_Data::is_simple_image() const { return 0; }

float OV_Texture_Data::tile_value(float x, OV_Tiling_Mode mode) const {
  if (hooks::listening) return hooks::tile_value(this, x, mode, tile(x, mode));
  return tile(x, mode);
}

OV_Parameter OV_Texture_Data::tile_parameter(const OV_Parameter& parameter) const {
  const float u = tile(parameter.u, tiling_modes[0]), v = tile(parameter.v, tiling_modes[1]),
              w = tile(parameter.w, tiling_modes[2]);
  if (hooks::listening) return hooks::tile_parameter(this, parameter, {u, v, w});
  return {u, v, w};  // built in registers: no store and wider reload for the return
}

float OV_Texture_Data::map_value(const OV_RGBA& colour, OV_Channel_Mapping mapping) const {
  if (hooks::listening) return hooks::map_value(this, colour, mapping, map(colour, mapping));
  return map(colour, mapping);
}

OV_Texture::OV_Texture() {
  if (!hooks::listening) return;
  hooks::hit(orvik5::seam::Site::texture_constructor);
  hooks::note(Event::Kind::texture_constructor, this);
  if (OV_Texture_Data* object = hooks::object_for_new_handles()) attach(object);
}
