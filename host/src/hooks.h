// What the host's own sources tell the test seam, at each point a test observes or makes fail.
// (What the host's inline code tells it is in orvik5/inline_hooks.h.)
//
// The testing build of the host (ORVIK5_TESTING) implements these in testing/seam.cpp. The release
// build sees them as empty inline functions that pass the host's own answer through, so that it
// carries no seam code, no seam symbol and no per-call test.
#pragma once

#include <cstddef>

#include "orvik5/types.h"

class OV_Lock;
class OV_Texture;
class OV_Texture_Data;

namespace orvik5::hooks {

#if defined(ORVIK5_TESTING)

// False when the allocator is to give no storage; throws for an injected exception.
bool allocation_allowed();
void allocated(void* storage) noexcept;
void deallocating(void* storage) noexcept;

// Lock entries and the intermediate base's destruction are inline code: orvik5/inline_hooks.h.
void lock_destroyed(const OV_Lock& lock) noexcept;

void object_destroyed(const void* object) noexcept;
void texture_data_destroyed(const void* object) noexcept;
void image_destroyed(const void* object) noexcept;

// At the end of the host's constructors; may throw, and may leave an object in a new handle.
void texture_data_constructed(const OV_Texture_Data* object);
void texture_constructed(OV_Texture& handle);

// The host's tiling and mapping calls: note the call, count it, and give a scripted answer or
// the host's own, `computed`.
float tile_value(const OV_Texture_Data* object, float x, OV_Tiling_Mode mode, float computed);
OV_Parameter tile_parameter(const OV_Texture_Data* object, const OV_Parameter& parameter,
                            const OV_Parameter& computed);
float map_value(const OV_Texture_Data* object, const OV_RGBA& colour, OV_Channel_Mapping mapping,
                float computed);

#else

constexpr bool allocation_allowed() { return true; }
inline void allocated(void*) noexcept {}
inline void deallocating(void*) noexcept {}

inline void lock_destroyed(const OV_Lock&) noexcept {}

inline void object_destroyed(const void*) noexcept {}
inline void texture_data_destroyed(const void*) noexcept {}
inline void image_destroyed(const void*) noexcept {}

inline void texture_data_constructed(const OV_Texture_Data*) {}
inline void texture_constructed(OV_Texture&) {}

inline float tile_value(const OV_Texture_Data*, float, OV_Tiling_Mode, float computed) {
  return computed;
}
inline OV_Parameter tile_parameter(const OV_Texture_Data*, const OV_Parameter&,
                                   const OV_Parameter& computed) {
  return computed;
}
inline float map_value(const OV_Texture_Data*, const OV_RGBA&, OV_Channel_Mapping, float computed) {
  return computed;
}

#endif

}  // namespace orvik5::hooks
