// What the testing host's seam sees of the slots (slots.h): the deleting destructor destroying and
// freeing as its flag says, and a value call whose second, third or fourth map_value raises, which
// leaves the caller's result storage as it was. Built against the bundled host only: the seam is
// its testing build's.
#include <string.h>

#include "check.h"
#include "fixtures.h"
#include "orvik5/seam.h"
#include "orvik5/texture.h"
#include "seam_events.h"
#include "slots.h"

namespace {

using abi_test::complex_kind;
using abi_test::Deleting_Destructor;
using abi_test::simple_kind;
using abi_test::slot;
using abi_test::Slot_Kind;
using abi_test::Value;

// Whether the seam saw `object` destroyed (its OV_Texture_Data part) and then its storage freed.
struct Destruction {
  bool destroyed = false;
  bool freed = false;
};
Destruction destruction_of(const orvik5::seam::Session& session, const void* object) {
  using Kind = orvik5::seam::Event::Kind;
  Destruction seen;
  for (const orvik5::seam::Event& event :
       texture_test::events_of(session, {Kind::texture_data_destroyed, Kind::deallocate})) {
    if (event.object != object) continue;
    if (event.kind == Kind::texture_data_destroyed) seen.destroyed = true;
    if (event.kind == Kind::deallocate) seen.freed = seen.destroyed;
  }
  return seen;
}

// Slot 0, the deleting destructor: flag 1 destroys the object and frees the storage, as the named
// call, `delete`, does; flag 0 destroys and keeps the storage, which goes back to the host's
// allocator by hand.
void check_destruction(const Slot_Kind& kind) {
  const OV_Texture texture =
      texture_test::make_texture(kind.description, texture_test::make_position_image(3, 2));
  const OV_Texture_Data* const data = texture.get();
  if (!CHECK(data != nullptr)) return;
  {
    OV_Texture_Data* const copy = data->clone();
    if (!CHECK(copy != nullptr)) return;
    const std::size_t live = orvik5::seam::live_allocations();
    const orvik5::seam::Session session;
    slot<Deleting_Destructor>(copy, 0)(copy, 1);
    const Destruction seen = destruction_of(session, copy);
    CHECK(seen.destroyed);
    CHECK(seen.freed);
    CHECK_EQ(orvik5::seam::live_allocations(), live - 1);
    abi_test::note(
        "%s kind, slot 0 with flag 1: destroyed %s, storage freed %s, live allocations "
        "%u -> %u",
        kind.name, seen.destroyed ? "yes" : "no", seen.freed ? "yes" : "no", unsigned(live),
        unsigned(orvik5::seam::live_allocations()));
  }
  {
    OV_Texture_Data* const named_copy = data->clone();
    if (!CHECK(named_copy != nullptr)) return;
    const std::size_t live = orvik5::seam::live_allocations();
    const orvik5::seam::Session session;
    delete named_copy;
    const Destruction seen = destruction_of(session, named_copy);
    CHECK(seen.destroyed);
    CHECK(seen.freed);
    CHECK_EQ(orvik5::seam::live_allocations(), live - 1);
    abi_test::note(
        "%s kind, named delete: destroyed %s, storage freed %s, live allocations %u -> %u",
        kind.name, seen.destroyed ? "yes" : "no", seen.freed ? "yes" : "no", unsigned(live),
        unsigned(orvik5::seam::live_allocations()));
  }
  {
    OV_Texture_Data* const kept = data->clone();
    if (!CHECK(kept != nullptr)) return;
    const std::size_t live = orvik5::seam::live_allocations();
    Destruction seen;
    {
      const orvik5::seam::Session session;
      slot<Deleting_Destructor>(kept, 0)(kept, 0);
      seen = destruction_of(session, kept);
    }
    CHECK(seen.destroyed);
    CHECK(!seen.freed);
    CHECK_EQ(orvik5::seam::live_allocations(), live);
    OV_Object::operator delete(kept);
    CHECK_EQ(orvik5::seam::live_allocations(), live - 1);
    abi_test::note("%s kind, slot 0 with flag 0: destroyed %s, storage kept %s", kind.name,
                   seen.destroyed ? "yes" : "no", seen.freed ? "no" : "yes");
  }
}

}  // namespace

TEST_CASE(slots, simple_kind_destruction_as_the_host_sees_it) { check_destruction(simple_kind); }

TEST_CASE(slots, complex_kind_destruction_as_the_host_sees_it) { check_destruction(complex_kind); }

// The complex kind writes its result once, after the fourth map_value call has returned: when call
// 2, 3 or 4 raises, the storage that the caller passed for the result is as it was.
TEST_CASE(slots, a_raising_mapping_leaves_the_result_storage_as_it_was) {
  const OV_Texture texture =
      texture_test::make_texture(complex_kind.description, texture_test::make_position_image(2, 2));
  const OV_Texture_Data* const data = texture.get();
  if (!CHECK(data != nullptr)) return;
  const OV_Parameter parameter{0.5f, 0.5f, 0.5f};
  for (unsigned call = 2; call <= 4; ++call) {
    abi_test::context("map_value call %u raises", call);
    const unsigned char fill = 0xA5;
    unsigned char storage[sizeof(OV_RGBA)];
    memset(storage, fill, sizeof storage);
    bool raised = false;
    {
      orvik5::seam::Session session;
      session.fail_after(call - 1, orvik5::seam::Site::map_value);
      try {
        slot<Value>(data, 3)(data, reinterpret_cast<OV_RGBA*>(storage), &parameter, nullptr,
                             nullptr, nullptr);
      } catch (const orvik5::seam::Injected_Fault& fault) {
        raised = fault.site == orvik5::seam::Site::map_value;
      }
      CHECK(session.fault_injected());
      CHECK_EQ(texture_test::events_of(session, {orvik5::seam::Event::Kind::map_value}).size(),
               call);
    }
    CHECK(raised);
    int changed = 0;
    for (const unsigned char byte : storage) changed += byte != fill;
    CHECK_EQ(changed, 0);
    abi_test::note("map_value call %u raised: %d of %u bytes of the result storage changed", call,
                   changed, unsigned(sizeof storage));
  }
}
