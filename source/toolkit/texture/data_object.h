// Making and copying data objects: the allocation and undo steps that both texture kinds share.
// A handle constructor gives the new object to OV_Handle::attach_new (orvik5/counted.h), which
// deletes it if attaching raises.
#pragma once

#include <cstddef>
#include <new>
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

// The data classes' constructors are private to this, so that data objects exist only on the
// host's heap, made by a handle or by clone.
struct Data_Object_Access {
  // A new object with the kind's defaults: the host parts from OV_Texture_Data's constructor, then
  // the kind's fields in order. Default-initialised (`Data`, not `Data()`): what the host's
  // constructor leaves unwritten stays as it was. The kinds' constructors are user-provided, so
  // `Data()` would do the same today, but would zero the storage first were one ever defaulted.
  template <class Data>
  static Data* make() {
    return make_data_object(sizeof(Data), [](void* storage) { return ::new (storage) Data; });
  }

  // clone: the memberwise copy takes the steps in order, each part complete before the next: the
  // host parts through the copy constructors that the host's headers define inline, so that they
  // run here (reference_count 0, a newly issued number, the modes and flags, a share of
  // shared_ref), then a share of base_image_ref, then the kind's other fields. If a step raises,
  // the parts already built are destroyed: before the OV_Texture_Data part is complete, by the
  // inline intermediate base's destructor where that part is complete, and by OV_Object's (the
  // host's); after it, by OV_Texture_Data's (the host's).
  template <class Data>
  static Data* copy(const Data& source) {
    return make_data_object(sizeof(Data),
                            [&source](void* storage) { return ::new (storage) Data(source); });
  }
};

}  // namespace toolkit::texture
