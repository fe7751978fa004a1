// The counted-reference protocol on the host's handles, and the locks it takes.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "orvik5/counted.h"
#include "orvik5/seam.h"
#include "seam_support.h"
#include "test_names.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using orvik5::seam::Event;
using texture_test::make_position_image;

std::uint64_t reference_entries() { return orvik5::seam::entries(ORVIK.reference_lock); }

TEST(Protocol, ReleasingAnEmptyHandleTakesNoLock) {
  OV_Shared_Image empty;
  const std::uint64_t before = reference_entries();
  empty.reset();
  EXPECT_FALSE(empty);
  EXPECT_EQ(reference_entries(), before);
}

TEST(Protocol, SharingAddsAndReleasingRemovesOneReference) {
  const std::size_t live_before = orvik5::seam::live_allocations();
  OV_Shared_Image first = make_position_image(2, 2);
  ASSERT_TRUE(first);
  OV_Shared_Image_Data* const image = first.get();
  EXPECT_EQ(image->reference_count, 1u);

  OV_Shared_Image second = first;
  EXPECT_EQ(second.get(), image);
  EXPECT_EQ(image->reference_count, 2u);

  std::uint64_t entries = reference_entries();
  first.reset();
  EXPECT_FALSE(first);
  EXPECT_EQ(image->reference_count, 1u);
  EXPECT_EQ(reference_entries(), entries + 1) << "a release that does not delete enters once";

  entries = reference_entries();
  second.reset();
  EXPECT_FALSE(second);
  EXPECT_EQ(reference_entries(), entries + 2) << "a deleting release enters twice";
  EXPECT_EQ(orvik5::seam::live_allocations(), live_before);
}

TEST(Protocol, AttachingTheObjectAlreadyHeldKeepsItAlive) {
  OV_Shared_Image handle = make_position_image(1, 1);
  OV_Shared_Image_Data* const image = handle.get();
  orvik5::seam::Session session;

  handle.attach(image);
  EXPECT_EQ(handle.get(), image);
  EXPECT_EQ(image->reference_count, 1u);
  const OV_Shared_Image& same = handle;
  handle = same;
  EXPECT_EQ(handle.get(), image);
  EXPECT_EQ(image->reference_count, 1u);
  EXPECT_TRUE(texture_test::events_of(session, {Event::Kind::image_destroyed}).empty());
}

TEST(Protocol, AssigningReleasesTheOldObjectAfterTakingTheNew) {
  OV_Shared_Image a = make_position_image(1, 1);
  OV_Shared_Image b = make_position_image(1, 1);
  OV_Shared_Image_Data* const old_image = a.get();
  OV_Shared_Image keep_old = a;
  a = b;
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(b->reference_count, 2u);
  EXPECT_EQ(old_image->reference_count, 1u);
}

// Each handle operation with every lock entry that may fail made to fail in turn: when it raises,
// every handle holds what it held, every count is as it was, and nothing has leaked.
struct Handles {
  Handles() {
    shared_too = shared;
    texture.data()->base_image_ref = shared;
    copy.attach(texture->clone());  // the attach below deletes it
  }
  std::vector<std::pair<const void*, std::uint32_t>> state() const {
    std::vector<std::pair<const void*, std::uint32_t>> held;
    for (const OV_Shared_Image* handle : {&last, &shared, &shared_too}) {
      held.emplace_back(handle->get(), handle->get() ? (*handle)->reference_count : 0);
    }
    held.emplace_back(texture.get(), texture->reference_count);
    held.emplace_back(copy.get(), copy ? copy->reference_count : 0);
    return held;
  }

  OV_Shared_Image last = make_position_image(1, 1);  // the only handle to its image
  OV_Shared_Image shared = make_position_image(1, 1);
  OV_Shared_Image shared_too;
  OV_Simple_Image_Texture texture;
  OV_Texture copy;
};

struct Handle_Operation {
  const char* name;
  void (*run)(Handles&);
  unsigned steps_that_raise;
  friend void PrintTo(const Handle_Operation& c, std::ostream* out) { *out << c.name; }
};

const Handle_Operation handle_operations[] = {
    {"assign_over_the_last", [](Handles& h) { h.last = h.shared; }, 1},  // deletes last's image
    {"assign_over_a_shared", [](Handles& h) { h.shared_too = h.last; }, 1},
    {"assign_the_same_object",
     [](Handles& h) {
       const OV_Shared_Image& same = h.last;
       h.last = same;
     },
     1},
    {"share", [](Handles& h) { OV_Shared_Image another = h.shared; }, 1},
    {"attach_a_clone",
     [](Handles& h) {
       OV_Texture_Data* const copy = h.texture->clone();
       try {
         h.copy.attach(copy);
       } catch (...) {
         EXPECT_EQ(copy->reference_count, 0u) << "still the caller's";
         OV_Texture owner;
         owner.attach(copy);  // the countdown is spent
         throw;
       }
     },
     4},  // clone: storage, number, sharing the base image; then the attach
};

class HandleFaults : public testing::TestWithParam<Handle_Operation> {};

TEST_P(HandleFaults, LeaveEveryCountAsItWas) {
  const std::size_t live = orvik5::seam::live_allocations();
  {
    Handles handles;
    const auto before = handles.state();
    const std::size_t live_before = orvik5::seam::live_allocations();
    const unsigned faults = texture_test::for_each_fault(
        orvik5::seam::Site::reference_lock | orvik5::seam::Site::number_lock |
            orvik5::seam::Site::allocate,
        [&](orvik5::seam::Session&) { GetParam().run(handles); },
        [&](orvik5::seam::Session&, const orvik5::seam::Injected_Fault&) {
          EXPECT_EQ(handles.state(), before);
          EXPECT_EQ(orvik5::seam::live_allocations(), live_before);
        });
    EXPECT_EQ(faults, GetParam().steps_that_raise);
  }
  EXPECT_EQ(orvik5::seam::live_allocations(), live);
}

INSTANTIATE_TEST_SUITE_P(Operations, HandleFaults, testing::ValuesIn(handle_operations),
                         [](const testing::TestParamInfo<Handle_Operation>& info) {
                           return texture_test::parameter_name(info.param.name);
                         });

// The stated preconditions are asserted where asserts are live (debug and sanitizer builds).
TEST(ProtocolDeathTest, AddingAReferenceToNothingIsCaught) {
#if defined(NDEBUG)
  GTEST_SKIP() << "asserts are compiled out";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(orvik5::add_reference(nullptr), "only to an object");
  OV_Lock lock;
  EXPECT_DEATH(lock.leave(), "not held");
#endif
}

TEST(Protocol, IssuingANumberTakesTheNumberLockOnce) {
  const std::uint32_t counter = ORVIK.object_counter;
  const std::uint64_t entries = orvik5::seam::entries(ORVIK.number_lock);
  EXPECT_EQ(orvik5::issue_object_number(), counter + 1);
  EXPECT_EQ(ORVIK.object_counter, counter + 1);
  EXPECT_EQ(orvik5::seam::entries(ORVIK.number_lock), entries + 1);
  EXPECT_EQ(orvik5::seam::depth(ORVIK.number_lock), 0);
}

// Each step of the protocol enters only its own lock, once for each reference it adds or
// releases and twice for a deletion; issuing a number enters the number lock alone. So no step
// takes both locks.
struct Lock_Figures {
  OV_Shared_Image image = make_position_image(1, 1);  // held here twice and by the texture
  OV_Shared_Image image_too = image;
  OV_Shared_Image last = make_position_image(1, 1);  // held once
  OV_Shared_Image empty;
  std::optional<OV_Shared_Image> constructed;
  OV_Simple_Image_Texture texture;
  OV_Texture copy;
  std::optional<OV_Simple_Image_Texture> fresh;
  Lock_Figures() { texture.data()->base_image_ref = image; }
};

struct Lock_Use {
  const char* name;
  void (*run)(Lock_Figures&);
  std::uint64_t reference_entries, number_entries;
  friend void PrintTo(const Lock_Use& c, std::ostream* out) { *out << c.name; }
};

const Lock_Use lock_uses[] = {
    {"share_by_copy", [](Lock_Figures& f) { f.constructed.emplace(f.image); }, 1, 0},
    {"share_into_an_empty_handle", [](Lock_Figures& f) { f.empty = f.image; }, 1, 0},
    {"release_a_shared_one", [](Lock_Figures& f) { f.image_too.reset(); }, 1, 0},
    {"release_the_last", [](Lock_Figures& f) { f.last.reset(); }, 2, 0},
    {"attach_over_a_shared_one", [](Lock_Figures& f) { f.image_too = f.last; }, 2, 0},
    {"attach_over_the_last", [](Lock_Figures& f) { f.last = f.image; }, 3, 0},
    {"issue_a_number", [](Lock_Figures&) { orvik5::issue_object_number(); }, 0, 1},
    {"clone_and_attach", [](Lock_Figures& f) { f.copy.attach(f.texture->clone()); }, 2, 1},
    {"construct_a_texture", [](Lock_Figures& f) { f.fresh.emplace(); }, 1, 1},
};

class LockEntries : public testing::TestWithParam<Lock_Use> {};

TEST_P(LockEntries, EachStepEntersOnlyItsOwnLock) {
  Lock_Figures figures;
  const std::uint64_t reference = orvik5::seam::entries(ORVIK.reference_lock);
  const std::uint64_t number = orvik5::seam::entries(ORVIK.number_lock);
  GetParam().run(figures);
  EXPECT_EQ(orvik5::seam::entries(ORVIK.reference_lock) - reference, GetParam().reference_entries);
  EXPECT_EQ(orvik5::seam::entries(ORVIK.number_lock) - number, GetParam().number_entries);
}

INSTANTIATE_TEST_SUITE_P(Steps, LockEntries, testing::ValuesIn(lock_uses),
                         [](const testing::TestParamInfo<Lock_Use>& info) {
                           return texture_test::parameter_name(info.param.name);
                         });

// What a lock guards changes only inside it: while this thread holds the lock, another thread's
// share, release or number waits, and the count or the object counter stays as it was until the
// lock is left. (A step that changed it outside the lock would do so during the wait.)
struct Guarded_Step {
  const char* name;
  bool number_lock;  // else the reference lock, and the figure is the image's count
  void (*run)(OV_Shared_Image& image, OV_Shared_Image& second, OV_Shared_Image& taken);
  int change;
  friend void PrintTo(const Guarded_Step& c, std::ostream* out) { *out << c.name; }
};

const Guarded_Step guarded_steps[] = {
    {"share", false,
     [](OV_Shared_Image& image, OV_Shared_Image&, OV_Shared_Image& taken) { taken = image; }, 1},
    {"release", false,
     [](OV_Shared_Image&, OV_Shared_Image& second, OV_Shared_Image&) { second.reset(); }, -1},
    {"issue_a_number", true,
     [](OV_Shared_Image&, OV_Shared_Image&, OV_Shared_Image&) { orvik5::issue_object_number(); },
     1},
};

class Guarded : public testing::TestWithParam<Guarded_Step> {};

TEST_P(Guarded, TheFigureChangesOnlyInsideItsLock) {
  const Guarded_Step& c = GetParam();
  OV_Shared_Image image = make_position_image(1, 1);
  OV_Shared_Image second = image;
  OV_Shared_Image taken;
  OV_Lock& lock = c.number_lock ? ORVIK.number_lock : ORVIK.reference_lock;
  const auto figure = [&] { return c.number_lock ? ORVIK.object_counter : image->reference_count; };
  const std::uint32_t before = figure();

  lock.enter();
  std::thread other([&] { c.run(image, second, taken); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time for it to go wrong
  const std::uint32_t while_held = figure();
  lock.leave();
  other.join();
  EXPECT_EQ(while_held, before) << "changed while another thread held the lock";
  EXPECT_EQ(figure(), before + std::uint32_t(c.change));
}

INSTANTIATE_TEST_SUITE_P(Steps, Guarded, testing::ValuesIn(guarded_steps),
                         [](const testing::TestParamInfo<Guarded_Step>& info) {
                           return texture_test::parameter_name(info.param.name);
                         });

// Deleting a texture whose base image has no other handle deletes the image within the same hold
// of the reference lock, base image first, then the host's parts, then the storage; the lock is
// held as often afterwards as before, whether or not the caller already held it.
class Deletion : public testing::TestWithParam<int> {};

TEST_P(Deletion, DeletesTheLastImageInsideTheSameHold) {
  const int held_before = GetParam();
  const std::size_t live_before = orvik5::seam::live_allocations();
  OV_Simple_Image_Texture texture;
  ASSERT_TRUE(texture);
  texture.data()->base_image_ref = make_position_image(2, 2);
  const void* const data = texture.get();
  const void* const image = texture.data()->base_image_ref.get();

  for (int i = 0; i < held_before; ++i) ORVIK.reference_lock.enter();
  const int base = orvik5::seam::depth(ORVIK.reference_lock);
  std::vector<Event> events;
  {
    orvik5::seam::Session session;
    texture.reset();
    events = session.events();
  }
  EXPECT_EQ(orvik5::seam::depth(ORVIK.reference_lock), base);
  for (int i = 0; i < held_before; ++i) ORVIK.reference_lock.leave();
  EXPECT_FALSE(texture);
  EXPECT_EQ(orvik5::seam::live_allocations(), live_before);

  // Release enters once, the deletion a second time, the destructor's release of the image a
  // third, and the image's own deletion a fourth.
  struct Expected {
    Event::Kind kind;
    const void* object;  // null: not checked (an image buffer)
    int depth;
  };
  const std::vector<Expected> expected = {
      {Event::Kind::image_destroyed, image, base + 4},
      {Event::Kind::deallocate, nullptr, base + 4},  // row table
      {Event::Kind::deallocate, nullptr, base + 4},  // texels
      {Event::Kind::object_destroyed, image, base + 4},
      {Event::Kind::deallocate, image, base + 4},
      {Event::Kind::texture_data_destroyed, data, base + 2},
      {Event::Kind::numbered_object_destroyed, data, base + 2},
      {Event::Kind::object_destroyed, data, base + 2},
      {Event::Kind::deallocate, data, base + 2},
  };
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].kind, expected[i].kind);
    if (expected[i].object) {
      EXPECT_EQ(events[i].object, expected[i].object);
    }
    EXPECT_EQ(events[i].reference_lock_depth, expected[i].depth);
  }
}

INSTANTIATE_TEST_SUITE_P(HeldBefore, Deletion, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                           return texture_test::parameter_name("held_" +
                                                               std::to_string(info.param));
                         });

TEST(Protocol, AnImageWithAnotherHandleSurvivesItsTexture) {
  OV_Shared_Image image = make_position_image(1, 1);
  {
    OV_Simple_Image_Texture texture;
    texture.data()->base_image_ref = image;
    EXPECT_EQ(image->reference_count, 2u);
  }
  EXPECT_EQ(image->reference_count, 1u);
}

}  // namespace
