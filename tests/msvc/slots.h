// The data objects' vftables as a host built with MSVC calls them, for the slot cases: seven
// slots, each called by its index with the calling convention of a member function (__thiscall:
// the object in ECX, the arguments on the stack, popped by the callee; a class result built in
// storage whose address the caller passes first and gets back in EAX).
//
//   0  the deleting destructor    void* (unsigned flags): bit 0 frees the storage
//   1  clone                      OV_Texture_Data* ()
//   2  type                       OV_Texture_Type () const
//   3  value                      OV_RGBA (parameter, point, vector, rendition) const
//   4  base_image                 OV_Shared_Image () const
//   5  image                      OV_Shared_Image (int, int) const
//   6  is_simple_image            unsigned char () const
#pragma once

#include <string.h>

#include <cstdint>

#include "orvik5/texture.h"
#include "textures.h"

namespace abi_test {

using Deleting_Destructor = void*(__thiscall*)(OV_Texture_Data* self, unsigned flags);
using Clone = OV_Texture_Data*(__thiscall*)(const OV_Texture_Data* self);
using Type = OV_Texture_Type*(__thiscall*)(const OV_Texture_Data* self, OV_Texture_Type* result);
using Value = OV_RGBA*(__thiscall*)(const OV_Texture_Data* self, OV_RGBA* result,
                                    const OV_Parameter* parameter, const OV_Point* point,
                                    const OV_Vector* vector, const OV_Rendition* rendition);
using Base_Image = OV_Shared_Image*(__thiscall*)(const OV_Texture_Data* self,
                                                 OV_Shared_Image* result);
using Image = OV_Shared_Image*(__thiscall*)(const OV_Texture_Data* self, OV_Shared_Image* result,
                                            int level, int index);
using Is_Simple_Image = unsigned char(__thiscall*)(const OV_Texture_Data* self);

// The vftable that an object's first word points to.
inline const void* const* vftable_of(const OV_Texture_Data* object) {
  const void* const* table;
  memcpy(&table, static_cast<const void*>(object), sizeof table);
  return table;
}

template <class Slot>
Slot slot(const OV_Texture_Data* object, int index) {
  Slot function;
  memcpy(&function, &vftable_of(object)[index], sizeof function);
  return function;
}

// A kind of texture, and what its slots answer.
struct Slot_Kind {
  const char* name;
  texture_test::Texture_Description description;  // tiling that passes coordinates through
  std::uint32_t type_code;
  unsigned char is_simple_image;  // the simple kind's own answer; the host's for the complex kind
  const char* type_export;
  const char* value_export;
  const char* base_image_export;
};

extern const Slot_Kind simple_kind;
extern const Slot_Kind complex_kind;

}  // namespace abi_test
