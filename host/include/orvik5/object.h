// The root of the host's object heap and its one global object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvik5/export.h"
#include "orvik5/lock.h"

// Every counted object derives from OV_Object and lives in storage from OV_Object's own allocation
// operator. Objects are made by a direct call of `operator new` followed by construction in the
// storage, so that a null result can be handled; they are deleted by the counted-reference
// protocol (orvik5/counted.h) and never with the general heap.
class ORVIK5_CLASS OV_Object {
 public:
  // Storage of `size` bytes from the host allocator, or null when it has none. Fresh storage is
  // filled with 0xCD, as the host's debug heap does, so that a field nobody wrote is visible.
  // Not noexcept: the host may raise instead (the stand-in's testing build does, on request).
  // Code that calls it is built with -fcheck-new under GCC (the host's CMake target passes it
  // on), which otherwise assumes that a throwing operator new never returns null.
  ORVIK5_API static void* operator new(std::size_t size);
  // Takes back storage from `operator new`; null is ignored.
  ORVIK5_API static void operator delete(void* storage) noexcept;

  ORVIK5_API virtual ~OV_Object();

  std::uint32_t host_word;        // the host's own; a copy does not take it over
  std::uint32_t reference_count;  // counted handles to this object; guarded by the reference lock

 protected:
  ORVIK5_API OV_Object() noexcept;
  // Starts unowned (count 0) and leaves host_word as the storage holds it.
  OV_Object(const OV_Object&) noexcept : reference_count(0) {}
  OV_Object& operator=(const OV_Object&) = delete;
};

// The host's global object. Its first three members are, in order, the reference lock, which
// guards every reference_count in the process, the number lock, and the object counter it guards:
// on 32-bit Windows two critical sections of 24 bytes each and the counter, at +0, +24 and +48.
class Orvik_Global {
 public:
  OV_Lock reference_lock;
  OV_Lock number_lock;
  std::uint32_t object_counter = 0;  // the last object number issued
};

extern ORVIK5_API Orvik_Global ORVIK;

namespace orvik5 {

// The host allocator behind OV_Object::operator new, also used for the host's own buffers (an
// image's rows and texels). Same contract as OV_Object::operator new and delete.
ORVIK5_API void* allocate(std::size_t size);
ORVIK5_API void deallocate(void* storage) noexcept;

}  // namespace orvik5
