// The host's recursive lock: a critical section on Windows, a recursive mutex elsewhere.
//
// Entering and leaving are inline: a module takes the host's locks itself, with the platform's own
// calls (EnterCriticalSection and LeaveCriticalSection on Windows), and imports nothing of the host
// for them. The host makes and destroys the locks.
#pragma once

#include <new>

#include "orvik5/export.h"
#include "orvik5/inline_hooks.h"

#if defined(_WIN32)
// The two functions as <windows.h> declares them, without the header.
struct _RTL_CRITICAL_SECTION;
extern "C" {
__declspec(dllimport) void __stdcall EnterCriticalSection(_RTL_CRITICAL_SECTION* section);
__declspec(dllimport) void __stdcall LeaveCriticalSection(_RTL_CRITICAL_SECTION* section);
}
#else
#include <mutex>
#endif

// A thread that holds the lock may enter it again; it leaves it once per entry.
class ORVIK5_CLASS OV_Lock {
 public:
  ORVIK5_API OV_Lock();
  ORVIK5_API ~OV_Lock();
  OV_Lock(const OV_Lock&) = delete;
  OV_Lock& operator=(const OV_Lock&) = delete;

  // Enters the lock. May throw, before the lock is taken, so a caller uses it only where it has
  // changed nothing yet: adding a reference, issuing a number. A critical section cannot fail
  // (since Windows Vista); a recursive mutex fails only as take() below says; the stand-in's
  // testing build injects failures here.
  void enter() {
    orvik5::inline_hooks::entering(*this);
    take();
    orvik5::inline_hooks::entered(*this);
  }
  // Enters the lock and cannot fail: if the platform's lock could not be taken the program ends.
  // For releases, which run in destructors and have nothing to undo a failure with.
  void enter(std::nothrow_t) noexcept {
    take();
    orvik5::inline_hooks::entered(*this);
  }
  // The calling thread must hold the lock.
  void leave() noexcept {
    orvik5::inline_hooks::leaving(*this);
#if defined(_WIN32)
    LeaveCriticalSection(section());
#else
    mutex_.unlock();
#endif
  }

 private:
#if defined(_WIN32)
  void take() noexcept { EnterCriticalSection(section()); }
  _RTL_CRITICAL_SECTION* section() noexcept {
    return reinterpret_cast<_RTL_CRITICAL_SECTION*>(section_);
  }

  // A CRITICAL_SECTION, kept opaque to the header: 24 bytes on 32-bit Windows, 40 on 64-bit (the
  // host checks both against <windows.h>).
  alignas(void*) unsigned char section_[sizeof(void*) == 4 ? 24 : 40];
#else
  // std::recursive_mutex::lock throws only when the system cannot give it what it needs, or at its
  // recursion limit, and then before taking the lock: enter() passes that on, the nothrow entry
  // ends the program.
  void take() { mutex_.lock(); }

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
