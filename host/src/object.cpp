/*
 * Puts one malloc-backed allocator behind both OV_Object's operator new and delete and the host's
 * raw buffers, so that their blocks pass the same hooks, and defines the global that holds the
 * shared locks and counter.
 */
#include "orvik5/object.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "hooks.h"

namespace orvik5 {

void* allocate(std::size_t size) {
  if (!hooks::allocation_allowed()) return nullptr;
  // malloc(0) may return null, which callers would take for no storage, so a zero size asks for
  // one byte.
  void* const storage = std::malloc(size ? size : 1);
  if (!storage) return nullptr;
  std::memset(storage, 0xCD, size);
  hooks::allocated(storage);
  return storage;
}

void deallocate(void* storage) noexcept {
  if (!storage) return;
  // Reported before the free, while the address cannot yet be handed out again.
  hooks::deallocating(storage);
  std::free(storage);
}

}  // namespace orvik5

void* OV_Object::operator new(std::size_t size) { return orvik5::allocate(size); }

void OV_Object::operator delete(void* storage) noexcept { orvik5::deallocate(storage); }

OV_Object::OV_Object() noexcept : host_word(0), reference_count(0) {}

OV_Object::~OV_Object() { orvik5::hooks::object_destroyed(this); }

// On 32-bit Windows, the host's platform, modules find the locks and the counter at these offsets.
#if defined(_WIN32)
static_assert(
    sizeof(void*) != 4 ||
        (offsetof(Orvik_Global, reference_lock) == 0 && offsetof(Orvik_Global, number_lock) == 24 &&
         offsetof(Orvik_Global, object_counter) == 48),
    "ORVIK's layout on 32-bit Windows: critical sections at +0 and +24, the counter at +48");
#endif

Orvik_Global ORVIK;
