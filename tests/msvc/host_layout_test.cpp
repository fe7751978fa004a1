// ORVIK as the host's platform lays it out, 32-bit Windows: the reference lock and the number lock
// are critical sections of 24 bytes at +0 and +24, and the object counter is the 32-bit word at
// +48. The module takes the locks itself, so it must find them there: a thread of the module
// waits while this thread holds the critical section at that offset with the platform's own call.
#include <windows.h>

#include <stddef.h>
#include <string.h>

#include "check.h"
#include "orvik5/object.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

unsigned char* orvik_bytes() { return reinterpret_cast<unsigned char*>(&ORVIK); }

CRITICAL_SECTION* section_at(size_t offset) {
  return reinterpret_cast<CRITICAL_SECTION*>(orvik_bytes() + offset);
}

std::uint32_t counter_at(size_t offset) {
  std::uint32_t counter;
  memcpy(&counter, orvik_bytes() + offset, sizeof counter);
  return counter;
}

template <class Body>
DWORD WINAPI run_body(void* body) {
  (*static_cast<Body*>(body))();
  return 0;
}

// Runs `body` on a thread of its own while this thread holds the critical section at `offset` of
// ORVIK: the thread must still be waiting after a while, and `check_waiting` is called then; it
// must finish once the section is left.
template <class Body, class Check>
void while_held(size_t offset, Body& body, Check check_waiting) {
  EnterCriticalSection(section_at(offset));
  const HANDLE thread = CreateThread(nullptr, 0, run_body<Body>, &body, 0, nullptr);
  if (!CHECK(thread != nullptr)) {
    LeaveCriticalSection(section_at(offset));
    return;
  }
  CHECK_EQ(WaitForSingleObject(thread, 200), static_cast<DWORD>(WAIT_TIMEOUT));
  check_waiting();
  LeaveCriticalSection(section_at(offset));
  CHECK_EQ(WaitForSingleObject(thread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(thread);
}

}  // namespace

TEST_CASE(layout, locks_and_counter_at_their_offsets) {
  CHECK_EQ(sizeof(CRITICAL_SECTION), 24u);
  CHECK_EQ(sizeof(OV_Lock), sizeof(CRITICAL_SECTION));
  CHECK_EQ(offsetof(Orvik_Global, reference_lock), 0u);
  CHECK_EQ(offsetof(Orvik_Global, number_lock), 24u);
  CHECK_EQ(offsetof(Orvik_Global, object_counter), 48u);
  abi_test::note("reference lock at +%u, number lock at +%u, object counter at +%u",
                 unsigned(offsetof(Orvik_Global, reference_lock)),
                 unsigned(offsetof(Orvik_Global, number_lock)),
                 unsigned(offsetof(Orvik_Global, object_counter)));
}

TEST_CASE(layout, clone_takes_the_number_lock_at_24_and_counts_at_48) {
  OV_Simple_Image_Texture texture;
  if (!CHECK(texture)) return;
  const std::uint32_t counter = counter_at(48);
  CHECK_EQ(counter, ORVIK.object_counter);
  OV_Texture_Data* copy = nullptr;
  auto clone = [&] { copy = texture->clone(); };
  while_held(24, clone, [&] { CHECK_EQ(counter_at(48), counter); });
  if (!CHECK(copy != nullptr)) return;
  CHECK_EQ(copy->object_number, counter + 1);
  CHECK_EQ(counter_at(48), counter + 1);
  abi_test::note("clone waited for the section at +24; number %u, the word at +48 %u -> %u",
                 copy->object_number, counter, counter_at(48));
  OV_Texture owner;
  owner.attach_new(copy);
}

TEST_CASE(layout, a_share_takes_the_reference_lock_at_0) {
  OV_Simple_Image_Texture texture;
  if (!CHECK(texture)) return;
  OV_Texture_Data* const data = texture.get();
  OV_Texture shared;
  auto share = [&] { shared = texture; };
  while_held(0, share, [&] { CHECK_EQ(data->reference_count, 1u); });
  CHECK(shared.get() == data);
  CHECK_EQ(data->reference_count, 2u);
  abi_test::note("the share waited for the section at +0; count 1 -> %u", data->reference_count);
}
