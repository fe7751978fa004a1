/*
 * Builds and tears down the platform lock that the header's inline enter and leave work on.
 */
#include "orvik5/lock.h"

#include "hooks.h"

#if defined(_WIN32)
#include <windows.h>

static_assert(sizeof(CRITICAL_SECTION) == (sizeof(void*) == 4 ? 24 : 40),
              "OV_Lock's storage is not the size of a CRITICAL_SECTION");
static_assert(alignof(CRITICAL_SECTION) <= alignof(void*),
              "a CRITICAL_SECTION needs more alignment");

OV_Lock::OV_Lock() { InitializeCriticalSection(section()); }

OV_Lock::~OV_Lock() {
  // The hook runs first, while the critical section still exists.
  orvik5::hooks::lock_destroyed(*this);
  DeleteCriticalSection(section());
}

#else

OV_Lock::OV_Lock() = default;

OV_Lock::~OV_Lock() { orvik5::hooks::lock_destroyed(*this); }

#endif
