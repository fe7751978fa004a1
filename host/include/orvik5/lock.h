// The host's recursive lock: a critical section on Windows, a recursive mutex elsewhere.
#pragma once

#include <cstdint>

#include "orvik5/export.h"

#if !defined(_WIN32)
#include <mutex>
#endif

namespace orvik5::seam {
enum class Site : std::uint32_t;
}

// A thread that holds the lock may enter it again; it leaves it once per entry.
//
// `entries()` and `depth()` are kept under the lock itself: read them from the thread that holds
// it, or while no other thread uses the lock.
class ORVIK5_API OV_Lock {
 public:
  // `site` names this lock to the test seam, which can make `enter` throw.
  explicit OV_Lock(orvik5::seam::Site site);
  ~OV_Lock();
  OV_Lock(const OV_Lock&) = delete;
  OV_Lock& operator=(const OV_Lock&) = delete;

  // Throws only when the test seam injects a failure, and then before taking the lock.
  void enter();
  void leave() noexcept;

  // Number of entries since the lock was made.
  std::uint64_t entries() const noexcept { return entries_; }
  // How many times the holding thread has entered the lock without leaving it; 0 when free.
  int depth() const noexcept { return depth_; }

 private:
#if defined(_WIN32)
  alignas(void*) unsigned char section_[40];  // CRITICAL_SECTION, kept opaque to the header
#else
  std::recursive_mutex mutex_;
#endif
  orvik5::seam::Site site_;
  std::uint64_t entries_ = 0;
  int depth_ = 0;
};

namespace orvik5 {

// Holds a lock for one scope: enters on construction, leaves on destruction.
class Lock_Hold {
 public:
  explicit Lock_Hold(OV_Lock& lock) : lock_(lock) { lock_.enter(); }
  ~Lock_Hold() { lock_.leave(); }
  Lock_Hold(const Lock_Hold&) = delete;
  Lock_Hold& operator=(const Lock_Hold&) = delete;

 private:
  OV_Lock& lock_;
};

}  // namespace orvik5
