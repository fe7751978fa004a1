// The seven slots of both kinds, each called through its own pointer type and compared with the
// named call and with the module's exports (the slots and their conventions: slots.h). What the
// testing host's seam sees of them, and a value call that raises, are in slots_seam_test.cpp.
#include <windows.h>

#include <new>

#include "check.h"
#include "documented_codes.h"
#include "fixtures.h"
#include "orvik5/texture.h"
#include "slots.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace abi_test {

const Slot_Kind simple_kind{
    "simple",
    {false},
    1,
    1,
    "?type@OV_Simple_Image_Texture_Data@@UBE?AVOV_Texture_Type@@XZ",
    "?value@OV_Simple_Image_Texture_Data@@UBE?AUOV_RGBA@@PBUOV_Parameter@@PBUOV_Point@@"
    "PBUOV_Vector@@PBUOV_Rendition@@@Z",
    "?base_image@OV_Simple_Image_Texture_Data@@UBE?AVOV_Shared_Image@@XZ",
};

const Slot_Kind complex_kind{
    "complex",
    {true, texture_test::documented::parameter_uvw},
    2,
    0,
    "?type@OV_Complex_Image_Texture_Data@@UBE?AVOV_Texture_Type@@XZ",
    "?value@OV_Complex_Image_Texture_Data@@UBE?AUOV_RGBA@@PBUOV_Parameter@@PBUOV_Point@@"
    "PBUOV_Vector@@PBUOV_Rendition@@@Z",
    "?base_image@OV_Complex_Image_Texture_Data@@UBE?AVOV_Shared_Image@@XZ",
};

}  // namespace abi_test

namespace {

using abi_test::Base_Image;
using abi_test::Clone;
using abi_test::complex_kind;
using abi_test::Deleting_Destructor;
using abi_test::Image;
using abi_test::Is_Simple_Image;
using abi_test::simple_kind;
using abi_test::slot;
using abi_test::Slot_Kind;
using abi_test::Type;
using abi_test::Value;
using abi_test::vftable_of;

// Storage for a handle that a slot returns; the handle is destroyed with it.
class Returned_Handle {
 public:
  Returned_Handle() = default;
  ~Returned_Handle() {
    if (handle_) handle_->~OV_Shared_Image();
  }
  Returned_Handle(const Returned_Handle&) = delete;
  Returned_Handle& operator=(const Returned_Handle&) = delete;

  OV_Shared_Image* storage() { return reinterpret_cast<OV_Shared_Image*>(storage_); }
  // What the slot returned: the storage, where it has built the handle.
  void take(OV_Shared_Image* handle) { handle_ = handle; }
  OV_Shared_Image* handle() const { return handle_; }

 private:
  alignas(OV_Shared_Image) unsigned char storage_[sizeof(OV_Shared_Image)];
  OV_Shared_Image* handle_ = nullptr;
};

const void* exported(const char* name) {
  return reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleW(L"texture.dll"), name));
}

void check_slots(const Slot_Kind& kind) {
  const OV_Shared_Image image = texture_test::make_position_image(3, 2);
  if (!CHECK(image)) return;
  const OV_Texture texture = texture_test::make_texture(kind.description, image);
  const OV_Texture_Data* const data = texture.get();
  if (!CHECK(data != nullptr)) return;
  abi_test::note("%s kind: vftable at %p", kind.name, static_cast<const void*>(vftable_of(data)));

  // Slot 1, clone: an unowned copy with the next object number, sharing the image.
  const std::uint32_t counter = ORVIK.object_counter;
  const std::uint32_t image_count = image->reference_count;
  OV_Texture_Data* const copy = slot<Clone>(data, 1)(data);
  if (!CHECK(copy != nullptr)) return;
  CHECK_EQ(copy->reference_count, 0u);
  CHECK_EQ(copy->object_number, counter + 1);
  CHECK_EQ(ORVIK.object_counter, counter + 1);
  CHECK_EQ(image->reference_count, image_count + 1);
  CHECK(vftable_of(copy) == vftable_of(data));
  OV_Texture_Data* const named_copy = data->clone();
  if (!CHECK(named_copy != nullptr)) return;
  CHECK_EQ(named_copy->object_number, counter + 2);
  CHECK(vftable_of(named_copy) == vftable_of(data));
  abi_test::note(
      "slot 1 clone(): copy number %u, count %u, image count %u -> %u (named: number %u)",
      copy->object_number, copy->reference_count, image_count, image_count + 1,
      named_copy->object_number);

  // Slot 2, type: the exported function, its result in the caller's storage.
  OV_Texture_Type type(0xFFFFFFFF);
  const OV_Texture_Type* const type_result = slot<Type>(data, 2)(data, &type);
  CHECK(type_result == &type);
  CHECK_EQ(type.code(), kind.type_code);
  CHECK_EQ(data->type().code(), type.code());
  CHECK(vftable_of(data)[2] == exported(kind.type_export));
  abi_test::note("slot 2 type(): code %u (named: %u), the export %s", type.code(),
                 data->type().code(), kind.type_export);

  // Slot 3, value: texel (1, 1) of the 3 x 2 image at (0.5, 1, 0).
  const OV_Parameter parameter{0.5f, 1.0f, 0.0f};
  OV_RGBA colour{-1, -1, -1, -1};
  const OV_RGBA* const value_result =
      slot<Value>(data, 3)(data, &colour, &parameter, nullptr, nullptr, nullptr);
  CHECK(value_result == &colour);
  const OV_RGBA named_colour = data->value(&parameter, nullptr, nullptr, nullptr);
  CHECK(texture_test::bits_of(colour) == texture_test::bits_of(named_colour));
  CHECK_COLOUR(colour, reference::decode_texel(texture_test::position_texel(1, 1),
                                               texture_test::Rounding::to_nearest));
  CHECK(vftable_of(data)[3] == exported(kind.value_export));
  abi_test::note(
      "slot 3 value(0.5, 1, 0): (%.9g, %.9g, %.9g, %.9g), the texel at (1, 1) (named: same %s)",
      colour.red, colour.green, colour.blue, colour.alpha,
      texture_test::bits_of(colour) == texture_test::bits_of(named_colour) ? "yes" : "no");

  // Slot 4, base_image: a handle of the caller's own to the image.
  {
    Returned_Handle base;
    base.take(slot<Base_Image>(data, 4)(data, base.storage()));
    CHECK(base.handle() == base.storage());
    CHECK(base.handle()->get() == image.get());
    const OV_Shared_Image named_base = data->base_image();
    CHECK(named_base.get() == image.get());
    // The texture's own reference, the two copies' and the test's: two above the count before.
    CHECK_EQ(image->reference_count, image_count + 2 + 2);
    CHECK(vftable_of(data)[4] == exported(kind.base_image_export));
    abi_test::note("slot 4 base_image(): the image, count %u -> %u with the named call's",
                   image_count + 2, image->reference_count);
  }
  CHECK_EQ(image->reference_count, image_count + 2);

  // Slot 5, image: the host's, inherited by both kinds; it answers an empty handle.
  {
    Returned_Handle level;
    level.take(slot<Image>(data, 5)(data, level.storage(), 0, 0));
    CHECK(level.handle() == level.storage());
    CHECK(!*level.handle());
    CHECK(!data->image(0, 0));
    abi_test::note("slot 5 image(0, 0): %s (named: %s)", *level.handle() ? "an image" : "empty",
                   data->image(0, 0) ? "an image" : "empty");
  }

  // Slot 6, is_simple_image.
  const unsigned char simple = slot<Is_Simple_Image>(data, 6)(data);
  CHECK_EQ(simple, kind.is_simple_image);
  CHECK_EQ(data->is_simple_image(), simple);
  abi_test::note("slot 6 is_simple_image(): %u (named: %u)", simple, data->is_simple_image());

  // Slot 0, the deleting destructor: flag 1 destroys the copy, releasing its image, and frees the
  // storage; it returns the object's address. The named call, `delete`, does the same. Flag 0
  // destroys and keeps the storage, which goes back to the host's allocator by hand. Which of them
  // freed the storage, the testing host's seam sees (slots_seam_test.cpp).
  void* const returned = slot<Deleting_Destructor>(copy, 0)(copy, 1);
  CHECK(returned == copy);
  CHECK_EQ(image->reference_count, image_count + 1);
  delete named_copy;
  CHECK_EQ(image->reference_count, image_count);
  abi_test::note(
      "slot 0 with flag 1 returned the object; it and the named delete released the "
      "image: count %u",
      image->reference_count);
  OV_Texture_Data* const kept = data->clone();
  if (!CHECK(kept != nullptr)) return;
  slot<Deleting_Destructor>(kept, 0)(kept, 0);
  CHECK_EQ(image->reference_count, image_count);
  OV_Object::operator delete(kept);
}

}  // namespace

TEST_CASE(slots, simple_kind) { check_slots(simple_kind); }

TEST_CASE(slots, complex_kind) { check_slots(complex_kind); }

TEST_CASE(slots, the_kinds_share_the_host_slots_they_inherit) {
  const OV_Shared_Image image = texture_test::make_position_image(1, 1);
  const OV_Texture simple = texture_test::make_texture(simple_kind.description, image);
  const OV_Texture complex = texture_test::make_texture(complex_kind.description, image);
  const void* const* const simple_table = vftable_of(simple.get());
  const void* const* const complex_table = vftable_of(complex.get());
  CHECK(simple_table != complex_table);
  for (int index = 0; index < 7; ++index) {
    abi_test::context("slot %d", index);
    // image (5) is the host's in both; every other slot is each kind's own, but for
    // is_simple_image (6), which only the simple kind overrides.
    CHECK((simple_table[index] == complex_table[index]) == (index == 5));
  }
}
