// Making and adopting data objects: the allocation and undo steps that both texture kinds share.
#pragma once

#include <cstddef>
#include <type_traits>

#include "orvik5/texture.h"

namespace toolkit::texture {

// Builds an object with `construct(storage)` in storage from OV_Object's allocation operator and
// returns it unowned (count 0), or null when the allocator gives none. If construction throws,
// the language has destroyed the parts already built; the storage goes back to the allocator and
// the exception passes on.
template <class Construct>
std::invoke_result_t<Construct, void*> make_data_object(std::size_t size, Construct construct) {
  void* const storage = OV_Object::operator new(size);
  if (!storage) return nullptr;
  try {
    return construct(storage);
  } catch (...) {
    OV_Object::operator delete(storage);
    throw;
  }
}

// Attaches a new, unowned data object (or null) to a handle. If attaching throws, no handle holds
// the object and nobody else knows it, so it is deleted before the exception passes on.
template <class Data>
void attach_new(OV_Texture& handle, Data* object) {
  try {
    handle.attach(object);
  } catch (...) {
    delete object;
    throw;
  }
}

}  // namespace toolkit::texture
