#include "orvik5/object.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "seam_hooks.h"

namespace orvik5 {
namespace {
std::atomic<std::size_t> live{0};
}  // namespace

void* allocate(std::size_t size) {
  if (seam::detail::listening && !seam::detail::allocation_allowed()) return nullptr;
  void* storage = std::malloc(size ? size : 1);
  if (!storage) return nullptr;
  std::memset(storage, 0xCD, size);
  live.fetch_add(1, std::memory_order_relaxed);
  if (seam::detail::listening) seam::detail::note(seam::Event::Kind::allocate, storage);
  return storage;
}

void deallocate(void* storage) noexcept {
  if (!storage) return;
  if (seam::detail::listening) seam::detail::note(seam::Event::Kind::deallocate, storage);
  live.fetch_sub(1, std::memory_order_relaxed);
  std::free(storage);
}

std::size_t live_allocations() noexcept { return live.load(std::memory_order_relaxed); }

}  // namespace orvik5

void* OV_Object::operator new(std::size_t size) { return orvik5::allocate(size); }

void OV_Object::operator delete(void* storage) noexcept { orvik5::deallocate(storage); }

OV_Object::OV_Object() noexcept : host_word(0), reference_count(0) {}

OV_Object::~OV_Object() {
  if (orvik5::seam::detail::listening) {
    orvik5::seam::detail::note(orvik5::seam::Event::Kind::object_destroyed, this);
  }
}

Orvik_Global::Orvik_Global()
    : reference_lock(orvik5::seam::Site::reference_lock),
      number_lock(orvik5::seam::Site::number_lock) {}

Orvik_Global ORVIK;
