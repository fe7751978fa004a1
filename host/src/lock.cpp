#include "orvik5/lock.h"

#include "seam_hooks.h"

#if defined(_WIN32)
#include <windows.h>

namespace {
CRITICAL_SECTION* section(unsigned char* storage) {
  return reinterpret_cast<CRITICAL_SECTION*>(storage);
}
}  // namespace

OV_Lock::OV_Lock(orvik5::seam::Site site) : site_(site) {
  static_assert(sizeof(CRITICAL_SECTION) <= sizeof(section_), "CRITICAL_SECTION does not fit");
  InitializeCriticalSection(section(section_));
}

OV_Lock::~OV_Lock() { DeleteCriticalSection(section(section_)); }

void OV_Lock::enter() {
  if (orvik5::seam::detail::listening) orvik5::seam::detail::hit(site_);
  EnterCriticalSection(section(section_));
  ++entries_;
  ++depth_;
}

void OV_Lock::leave() noexcept {
  --depth_;
  LeaveCriticalSection(section(section_));
}

#else

OV_Lock::OV_Lock(orvik5::seam::Site site) : site_(site) {}

OV_Lock::~OV_Lock() = default;

void OV_Lock::enter() {
  if (orvik5::seam::detail::listening) orvik5::seam::detail::hit(site_);
  mutex_.lock();
  ++entries_;
  ++depth_;
}

void OV_Lock::leave() noexcept {
  --depth_;
  mutex_.unlock();
}

#endif
