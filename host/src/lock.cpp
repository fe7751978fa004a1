#include "orvik5/lock.h"

#include "hooks.h"

#if defined(_WIN32)
#include <windows.h>

namespace {
CRITICAL_SECTION* section(unsigned char* storage) {
  return reinterpret_cast<CRITICAL_SECTION*>(storage);
}
}  // namespace

OV_Lock::OV_Lock() {
  static_assert(sizeof(CRITICAL_SECTION) <= sizeof(section_), "CRITICAL_SECTION does not fit");
  InitializeCriticalSection(section(section_));
}

OV_Lock::~OV_Lock() {
  orvik5::hooks::lock_destroyed(*this);
  DeleteCriticalSection(section(section_));
}

void OV_Lock::enter() {
  orvik5::hooks::entering(*this);
  EnterCriticalSection(section(section_));  // cannot fail since Windows Vista
  orvik5::hooks::entered(*this);
}

void OV_Lock::enter(std::nothrow_t) noexcept {
  EnterCriticalSection(section(section_));
  orvik5::hooks::entered(*this);
}

void OV_Lock::leave() noexcept {
  orvik5::hooks::leaving(*this);
  LeaveCriticalSection(section(section_));
}

#else

OV_Lock::OV_Lock() = default;

OV_Lock::~OV_Lock() { orvik5::hooks::lock_destroyed(*this); }

// std::recursive_mutex::lock throws only when the system cannot give it what it needs, or at its
// recursion limit, and then before taking the lock: enter() passes that on, the nothrow entry
// ends the program.
void OV_Lock::enter() {
  orvik5::hooks::entering(*this);
  mutex_.lock();
  orvik5::hooks::entered(*this);
}

void OV_Lock::enter(std::nothrow_t) noexcept {
  mutex_.lock();
  orvik5::hooks::entered(*this);
}

void OV_Lock::leave() noexcept {
  orvik5::hooks::leaving(*this);
  mutex_.unlock();
}

#endif
