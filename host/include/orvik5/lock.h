// The host's recursive lock: a critical section on Windows, a recursive mutex elsewhere.
#pragma once

#include <new>

#include "orvik5/export.h"

#if !defined(_WIN32)
#include <mutex>
#endif

// A thread that holds the lock may enter it again; it leaves it once per entry.
class ORVIK5_API OV_Lock {
 public:
  OV_Lock();
  ~OV_Lock();
  OV_Lock(const OV_Lock&) = delete;
  OV_Lock& operator=(const OV_Lock&) = delete;

  // Enters the lock. May throw, before the lock is taken, so a caller uses it only where it has
  // changed nothing yet: adding a reference, issuing a number. The platform's own lock does not
  // fail; the stand-in's testing build injects failures here.
  void enter();
  // Enters the lock and cannot fail: if the platform's lock could not be taken the program ends.
  // For releases, which run in destructors and have nothing to undo a failure with.
  void enter(std::nothrow_t) noexcept;
  // The calling thread must hold the lock.
  void leave() noexcept;

 private:
#if defined(_WIN32)
  alignas(void*) unsigned char section_[40];  // CRITICAL_SECTION, kept opaque to the header
#else
  std::recursive_mutex mutex_;
#endif
};

namespace orvik5 {

// Holds a lock for one scope: enters on construction, leaves on destruction.
class Lock_Hold {
 public:
  // May throw, as OV_Lock::enter().
  explicit Lock_Hold(OV_Lock& lock) : lock_(lock) { lock_.enter(); }
  // Cannot fail, as OV_Lock::enter(std::nothrow).
  Lock_Hold(OV_Lock& lock, std::nothrow_t) noexcept : lock_(lock) { lock_.enter(std::nothrow); }
  ~Lock_Hold() { lock_.leave(); }
  Lock_Hold(const Lock_Hold&) = delete;
  Lock_Hold& operator=(const Lock_Hold&) = delete;

 private:
  OV_Lock& lock_;
};

}  // namespace orvik5
