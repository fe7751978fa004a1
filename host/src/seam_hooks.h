// What the stand-in host's own sources call into the seam. Each hook is behind `listening`, so
// that the host does nothing more than test one flag while no session exists.
#pragma once

#include "orvik5/seam.h"
#include "orvik5/types.h"

namespace orvik5::seam::detail {

extern bool listening;  // a Session exists

// Counts an operation at `site` against the countdown; throws Injected_Fault when it fires.
void hit(Site site);
// For the allocator: as `hit`, but returns false when the countdown asks for no storage.
bool allocation_allowed();

void note(Event::Kind kind, const void* object, std::array<float, 4> arguments = {},
          std::uint32_t code = 0);

// Host calls: note the call, count it, and give the scripted answer or `computed`.
float tile_value(const OV_Texture_Data* object, float x, OV_Tiling_Mode mode, float computed);
OV_Parameter tile_parameter(const OV_Texture_Data* object, const OV_Parameter& parameter,
                            const OV_Parameter& computed);
float map_value(const OV_Texture_Data* object, const OV_RGBA& colour, OV_Channel_Mapping mapping,
                float computed);

OV_Texture_Data* object_for_new_handles();

}  // namespace orvik5::seam::detail
