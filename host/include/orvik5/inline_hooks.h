// The points where the stand-in host's testing build observes the host's inline code, which every
// module and program that includes these headers compiles into itself: lock entries and leaves,
// and the destruction of the base between OV_Object and OV_Texture_Data.
//
// Only that build defines ORVIK5_TESTING, for its own targets, which are never installed; it
// exports these functions. Everywhere else they are empty and compile to nothing, so that a module
// built against the host calls the platform's lock directly.
#pragma once

#include "orvik5/export.h"

class OV_Lock;

namespace orvik5::inline_hooks {

#if defined(ORVIK5_TESTING)

// Before OV_Lock::enter() takes the lock; throws for an injected failure.
ORVIK5_API void entering(const OV_Lock& lock);
// After any entry, and before a leave: both under the lock itself.
ORVIK5_API void entered(const OV_Lock& lock) noexcept;
ORVIK5_API void leaving(const OV_Lock& lock) noexcept;
ORVIK5_API void numbered_object_destroyed(const void* object) noexcept;

#else

inline void entering(const OV_Lock&) {}
inline void entered(const OV_Lock&) noexcept {}
inline void leaving(const OV_Lock&) noexcept {}
inline void numbered_object_destroyed(const void*) noexcept {}

#endif

}  // namespace orvik5::inline_hooks
