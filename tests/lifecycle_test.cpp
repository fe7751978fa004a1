// What both texture kinds share: construction, clone, destruction and base_image, with the
// allocator giving no storage and with an exception at every step that can raise one.
#include <gtest/gtest.h>

#include <array>
#include <type_traits>
#include <utility>
#include <vector>

#include "documented_codes.h"
#include "orvik5/seam.h"
#include "seam_support.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using orvik5::seam::Event;
using orvik5::seam::Failure;
using orvik5::seam::Session;
using orvik5::seam::Site;
using texture_test::make_position_image;

template <class Handle, std::uint32_t type_code, std::uint8_t simple>
struct Kind {
  using Texture = Handle;
  static constexpr std::uint32_t code = type_code;
  static constexpr std::uint8_t is_simple = simple;
};

// The complex kind inherits the host's is_simple_image, which answers 0.
using Kinds =
    testing::Types<Kind<OV_Simple_Image_Texture, texture_test::documented::simple_image_type, 1>,
                   Kind<OV_Complex_Image_Texture, texture_test::documented::complex_image_type, 0>>;

class Kind_Names {
 public:
  template <class T>
  static std::string GetName(int) {
    return T::code == texture_test::documented::simple_image_type ? "Simple" : "Complex";
  }
};

// The destructor events of the host parts, in order, from a record.
std::vector<std::pair<Event::Kind, const void*>> undo_steps(const Session& session) {
  std::vector<std::pair<Event::Kind, const void*>> steps;
  for (const Event& event : texture_test::events_of(
           session, {Event::Kind::texture_data_destroyed, Event::Kind::numbered_object_destroyed,
                     Event::Kind::object_destroyed, Event::Kind::deallocate,
                     Event::Kind::image_destroyed})) {
    steps.emplace_back(event.kind, event.object);
  }
  return steps;
}

template <class K>
class Lifecycle : public testing::Test {
 protected:
  using Texture = typename K::Texture;
  using Data = std::remove_pointer_t<decltype(std::declval<const Texture&>().data())>;

  // A texture with a base image and a host image in shared_ref, each held by the test too.
  void SetUp() override {
    base = make_position_image(2, 2);
    shared = make_position_image(1, 1);
    ASSERT_TRUE(source);
    source->base_image_ref = base;
    source->shared_ref = shared;
    source->tiling_modes = {OV_Tiling_Mode::clamp, OV_Tiling_Mode::mirror, OV_Tiling_Mode::none};
    source->base_flags = {0x5A, 0xC3};
    source->host_word = 0x12345678;
  }

  Texture source_handle;
  Data* const source = source_handle.data();
  OV_Shared_Image base;
  OV_Shared_Image shared;
};

TYPED_TEST_SUITE(Lifecycle, Kinds, Kind_Names);

TYPED_TEST(Lifecycle, NewTextureHasOneReferenceAndNoBaseImage) {
  const std::uint64_t entries = orvik5::seam::entries(ORVIK.reference_lock);
  typename TypeParam::Texture texture;
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->reference_count, 1u);
  EXPECT_EQ(orvik5::seam::entries(ORVIK.reference_lock), entries + 1);
  EXPECT_EQ(texture->type(), OV_Texture_Type(TypeParam::code));
  EXPECT_EQ(texture->is_simple_image(), TypeParam::is_simple);

  const std::uint64_t before = orvik5::seam::entries(ORVIK.reference_lock);
  EXPECT_FALSE(texture->base_image());
  EXPECT_EQ(orvik5::seam::entries(ORVIK.reference_lock), before)
      << "an empty base image takes no lock";
}

// The module sets the kind's fields and nothing else: storage that neither the host's
// constructor nor the module writes (the padding after base_flags) keeps the allocator's fill.
TYPED_TEST(Lifecycle, ConstructionWritesOnlyTheKindsFields) {
  typename TypeParam::Texture texture;
  ASSERT_TRUE(texture);
  const auto* const flags_end =
      reinterpret_cast<const unsigned char*>(&texture->base_flags) + sizeof texture->base_flags;
  const auto* const shared = reinterpret_cast<const unsigned char*>(&texture->shared_ref);
  ASSERT_LT(flags_end, shared) << "no padding to look at";
  for (const unsigned char* byte = flags_end; byte < shared; ++byte) {
    EXPECT_EQ(*byte, 0xCD) << "padding byte " << (byte - flags_end) << " after base_flags";
  }
}

// The kind sets only its own fields: the host parts of a new texture hold what the host's
// constructor put there, its defaults (orvik5/texture.h).
TYPED_TEST(Lifecycle, NewTextureKeepsTheHostsDefaults) {
  const std::uint32_t counter = ORVIK.object_counter;
  typename TypeParam::Texture texture;
  ASSERT_TRUE(texture);
  for (const OV_Tiling_Mode mode : texture->tiling_modes) {
    EXPECT_EQ(mode, OV_Tiling_Mode::repeat) << "repeat is the host's default";
  }
  EXPECT_EQ(texture->base_flags, (std::array<std::uint8_t, 2>{0, 0}));
  EXPECT_FALSE(texture->shared_ref);
  EXPECT_EQ(texture->host_word, 0u);
  EXPECT_EQ(texture->object_number, counter + 1);
}

TYPED_TEST(Lifecycle, BaseImageIsAShareOfTheCallersOwn) {
  const std::uint32_t count = this->base->reference_count;
  OV_Shared_Image result = this->source->base_image();
  EXPECT_EQ(result.get(), this->base.get());
  EXPECT_EQ(this->base->reference_count, count + 1);
  result.reset();
  EXPECT_EQ(this->base->reference_count, count);
}

TYPED_TEST(Lifecycle, NoStorageLeavesTheHandleEmptyAndChangesNothing) {
  Session session;
  const std::size_t live = orvik5::seam::live_allocations();
  const std::uint32_t counter = ORVIK.object_counter;
  session.fail_after(0, Site::allocate, Failure::no_storage);
  typename TypeParam::Texture texture;
  EXPECT_TRUE(session.fault_injected());
  EXPECT_FALSE(texture);
  EXPECT_EQ(orvik5::seam::live_allocations(), live);
  EXPECT_EQ(ORVIK.object_counter, counter);
}

TYPED_TEST(Lifecycle, ConstructionReleasesWhatTheHostConstructorLeft) {
  Session session;
  session.leave_in_new_handles(this->source);
  const std::uint32_t count = this->source->reference_count;
  typename TypeParam::Texture texture;
  ASSERT_TRUE(texture);
  EXPECT_NE(texture.get(), this->source);
  EXPECT_EQ(this->source->reference_count, count);

  // With no storage the handle ends empty, and the object left in it is released all the same.
  session.fail_after(0, Site::allocate, Failure::no_storage);
  typename TypeParam::Texture empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(this->source->reference_count, count);
}

// An exception from each host call of construction in turn. The host's constructor leaves an
// unowned copy in each new handle, so that releasing it is a deletion that shows in the record.
TYPED_TEST(Lifecycle, ConstructionUndoesEachStepInOrder) {
  const std::size_t live = orvik5::seam::live_allocations();
  const std::uint32_t source_count = this->source->reference_count;
  OV_Texture_Data* left = nullptr;
  const unsigned faults = texture_test::for_each_fault(
      Site::texture_constructor | Site::allocate | Site::texture_data_constructor,
      [&](Session& session) {
        left = this->source->clone();
        ASSERT_NE(left, nullptr);
        session.leave_in_new_handles(left);
      },
      [](Session&) {
        typename TypeParam::Texture texture;
        EXPECT_EQ(texture->reference_count, 1u);
      },
      [&](Session& session, const orvik5::seam::Injected_Fault& fault) {
        const auto steps_taken = undo_steps(session);
        switch (fault.site) {
          case Site::texture_constructor: {
            EXPECT_TRUE(steps_taken.empty());
            OV_Texture owner;
            owner.attach(left);  // never reached a handle: delete it here
            break;
          }
          case Site::allocate: {
            // Only the handle's OV_Texture part is destroyed, which deletes the object left in it.
            ASSERT_FALSE(steps_taken.empty());
            EXPECT_EQ(steps_taken.front(), std::make_pair(Event::Kind::texture_data_destroyed,
                                                          static_cast<const void*>(left)));
            EXPECT_EQ(steps_taken.back(),
                      std::make_pair(Event::Kind::deallocate, static_cast<const void*>(left)));
            break;
          }
          case Site::texture_data_constructor: {
            // The host's constructor destroys its finished parts, the storage goes back, and then
            // the OV_Texture part is destroyed.
            ASSERT_GE(steps_taken.size(), 4u);
            const void* storage = steps_taken[0].second;
            EXPECT_NE(storage, static_cast<const void*>(left));
            EXPECT_EQ(steps_taken[0].first, Event::Kind::numbered_object_destroyed);
            EXPECT_EQ(steps_taken[1], std::make_pair(Event::Kind::object_destroyed, storage));
            EXPECT_EQ(steps_taken[2], std::make_pair(Event::Kind::deallocate, storage));
            EXPECT_EQ(steps_taken[3], std::make_pair(Event::Kind::texture_data_destroyed,
                                                     static_cast<const void*>(left)));
            break;
          }
          default:
            ADD_FAILURE() << "unexpected site " << fault.site;
        }
        EXPECT_EQ(orvik5::seam::live_allocations(), live);
        EXPECT_EQ(this->source->reference_count, source_count);
        EXPECT_EQ(this->base->reference_count, 2u);
        EXPECT_EQ(this->shared->reference_count, 2u);
      });
  EXPECT_EQ(faults, 3u) << "construction has three steps that can raise";
  EXPECT_EQ(orvik5::seam::live_allocations(), live);
}

// Attaching the new object is no step of the host's, but its lock can raise too: the object then
// belongs to nobody and must not leak.
TYPED_TEST(Lifecycle, ConstructionDeletesTheObjectWhenAttachingRaises) {
  const std::size_t live = orvik5::seam::live_allocations();
  Session session;
  session.fail_after(0, Site::reference_lock);
  EXPECT_THROW(typename TypeParam::Texture(), orvik5::seam::Injected_Fault);
  EXPECT_EQ(orvik5::seam::live_allocations(), live);
}

TYPED_TEST(Lifecycle, CloneIsAnUnownedCopyWithANewNumber) {
  const std::uint32_t base_count = this->base->reference_count;
  const std::uint32_t shared_count = this->shared->reference_count;
  const std::uint32_t source_number = this->source->object_number;
  const std::uint32_t counter = ORVIK.object_counter;

  OV_Texture_Data* const copy = this->source->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->reference_count, 0u);
  EXPECT_EQ(copy->object_number, counter + 1);
  EXPECT_EQ(ORVIK.object_counter, counter + 1);
  EXPECT_EQ(this->source->object_number, source_number);
  EXPECT_NE(copy->host_word, this->source->host_word) << "host_word is not copied";
  EXPECT_EQ(copy->host_word, 0xCDCDCDCDu) << "host_word is left as fresh storage holds it";
  EXPECT_EQ(copy->tiling_modes, this->source->tiling_modes);
  EXPECT_EQ(copy->base_flags, this->source->base_flags);
  EXPECT_EQ(copy->shared_ref.get(), this->shared.get());
  EXPECT_EQ(copy->base_image().get(), this->base.get());
  EXPECT_EQ(copy->type(), this->source->type());
  EXPECT_EQ(copy->is_simple_image(), TypeParam::is_simple);
  EXPECT_EQ(this->base->reference_count, base_count + 1);
  EXPECT_EQ(this->shared->reference_count, shared_count + 1);

  OV_Texture_Data* const second = this->source->clone();
  EXPECT_EQ(second->object_number, copy->object_number + 1) << "consecutive clones";

  OV_Texture owner;
  owner.attach(copy);
  owner.attach(second);  // deletes the first copy
  owner.reset();
  EXPECT_EQ(this->base->reference_count, base_count);
  EXPECT_EQ(this->shared->reference_count, shared_count);
}

TYPED_TEST(Lifecycle, CloneWithNoStorageReturnsNullAndChangesNothing) {
  Session session;
  const std::uint32_t counter = ORVIK.object_counter;
  const std::uint32_t base_count = this->base->reference_count;
  const std::size_t live = orvik5::seam::live_allocations();
  session.fail_after(0, Site::allocate, Failure::no_storage);
  EXPECT_EQ(this->source->clone(), nullptr);
  EXPECT_EQ(ORVIK.object_counter, counter);
  EXPECT_EQ(this->base->reference_count, base_count);
  EXPECT_EQ(orvik5::seam::live_allocations(), live);
}

// An exception at each step of clone in turn undoes exactly the parts already built, in order.
TYPED_TEST(Lifecycle, CloneUndoesEachStepInOrder) {
  using K = Event::Kind;
  struct Step {
    Site site;
    std::vector<K> undone;  // after the storage is known
  };
  const std::vector<Step> steps = {
      {Site::allocate, {}},
      {Site::number_lock, {K::object_destroyed, K::deallocate}},
      {Site::reference_lock,  // sharing shared_ref
       {K::numbered_object_destroyed, K::object_destroyed, K::deallocate}},
      {Site::reference_lock,  // sharing base_image_ref
       {K::texture_data_destroyed, K::numbered_object_destroyed, K::object_destroyed,
        K::deallocate}},
  };
  const std::size_t live = orvik5::seam::live_allocations();
  const std::uint32_t base_count = this->base->reference_count;
  const std::uint32_t shared_count = this->shared->reference_count;

  std::size_t step = 0;
  const unsigned faults = texture_test::for_each_fault(
      Site::allocate | Site::number_lock | Site::reference_lock,
      [&](Session& session) {
        OV_Texture_Data* const copy = this->source->clone();
        session.disarm();
        OV_Texture owner;
        owner.attach(copy);
        EXPECT_TRUE(owner);
      },
      [&](Session& session, const orvik5::seam::Injected_Fault& fault) {
        ASSERT_LT(step, steps.size());
        EXPECT_EQ(fault.site, steps[step].site);
        const auto undone = undo_steps(session);
        ASSERT_EQ(undone.size(), steps[step].undone.size());
        for (std::size_t i = 0; i < undone.size(); ++i) {
          EXPECT_EQ(undone[i].first, steps[step].undone[i]) << i;
          EXPECT_EQ(undone[i].second, undone.back().second) << "all on the copy's storage";
        }
        ++step;
        EXPECT_EQ(orvik5::seam::live_allocations(), live);
        EXPECT_EQ(this->base->reference_count, base_count);
        EXPECT_EQ(this->shared->reference_count, shared_count);
        EXPECT_EQ(this->source->reference_count, 1u);
      });
  EXPECT_EQ(faults, steps.size());
  EXPECT_EQ(orvik5::seam::live_allocations(), live);
  EXPECT_EQ(this->base->reference_count, base_count);
}

// value, type and is_simple_image take no lock and allocate nothing.
TYPED_TEST(Lifecycle, SamplingTakesNoLockAndAllocatesNothing) {
  const OV_Parameter parameter{0.25f, 0.75f, 0.0f};
  const OV_Point point{0.5f, 0.5f, 0.5f};
  const OV_Vector vector{0.5f, 0.5f, 0.5f};
  const texture_test::Snapshot before = texture_test::Snapshot::now();
  this->source->value(&parameter, &point, &vector, nullptr);
  EXPECT_EQ(this->source->type(), OV_Texture_Type(TypeParam::code));
  EXPECT_EQ(this->source->is_simple_image(), TypeParam::is_simple);
  EXPECT_EQ(texture_test::Snapshot::now(), before);
}

// Neither kind overrides the host's image(level, index): it answers an empty handle, not the base
// image nor shared_ref, and changes no count.
TYPED_TEST(Lifecycle, ImageIsTheHostsEmptyAnswer) {
  const texture_test::Snapshot before = texture_test::Snapshot::now();
  const OV_Texture_Data& data = *this->source;
  EXPECT_FALSE(data.image(0, 0));
  EXPECT_FALSE(data.image(1, 2));
  EXPECT_EQ(texture_test::Snapshot::now(), before);
  EXPECT_EQ(this->base->reference_count, 2u);
  EXPECT_EQ(this->shared->reference_count, 2u);
}

TYPED_TEST(Lifecycle, DeletingACopyGivesBackItsReferences) {
  const std::size_t live = orvik5::seam::live_allocations();
  {
    OV_Texture copy;
    copy.attach(this->source->clone());
    EXPECT_EQ(this->base->reference_count, 3u);
    EXPECT_EQ(this->shared->reference_count, 3u);
    EXPECT_EQ(orvik5::seam::live_allocations(), live + 1);
  }
  EXPECT_EQ(this->base->reference_count, 2u);
  EXPECT_EQ(this->shared->reference_count, 2u);
  EXPECT_EQ(orvik5::seam::live_allocations(), live);
}

// Assignment through the OV_Texture base can give a handle the other kind's object; its data()
// catches that where asserts are live (debug and sanitizer builds).
TEST(KindsDeathTest, DataOfAHandleHoldingTheOtherKindIsCaught) {
#if defined(NDEBUG)
  GTEST_SKIP() << "asserts are compiled out";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const OV_Simple_Image_Texture simple;
  const OV_Complex_Image_Texture complex;
  ASSERT_TRUE(simple && complex);
  OV_Simple_Image_Texture simple_holding_complex;
  static_cast<OV_Texture&>(simple_holding_complex) = complex;
  EXPECT_DEATH(simple_holding_complex.data(), "another kind's object");
  OV_Complex_Image_Texture complex_holding_simple;
  static_cast<OV_Texture&>(complex_holding_simple) = simple;
  EXPECT_DEATH(complex_holding_simple.data(), "another kind's object");
#endif
}

}  // namespace
