// A data object's life in the MSVC-ABI build: construction, share, clone (a new object number)
// and release, with the counts at each step; no storage; and an exception from a host call during
// construction or clone, thrown in the host's DLL, passing through the module's frames under the
// MSVC exception model, and caught here with nothing leaked.
#include "check.h"
#include "documented_codes.h"
#include "fault_loop.h"
#include "fixtures.h"
#include "orvik5/seam.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using orvik5::seam::Site;
namespace documented = texture_test::documented;

// A handle of either kind: `make` gives it as an OV_Texture (a share of the new handle's object),
// `construct` builds one in place, with no copy, and tells whether it holds an object.
struct Kind {
  const char* name;
  OV_Texture (*make)();
  // The handle is destroyed before this returns, so a successful call should leave the live
  // allocations as they were.
  bool (*construct)();
  // Also selects the cast in set_base_image, so it must match the class that make creates.
  std::uint32_t type_code;  // what type() gives
};

// Converts the temporary handle to the common OV_Texture; the temporary is gone once the caller
// has the result, which is why the count is expected to be 1.
template <class Handle>
OV_Texture make() {
  return Handle();
}

template <class Handle>
bool construct() {
  const Handle handle;
  return bool(handle);
}

const Kind kinds[] = {
    {"simple", make<OV_Simple_Image_Texture>, construct<OV_Simple_Image_Texture>,
     documented::simple_image_type},
    {"complex", make<OV_Complex_Image_Texture>, construct<OV_Complex_Image_Texture>,
     documented::complex_image_type},
};

// Gives the texture data of `kind` its base image.
void set_base_image(const Kind& kind, OV_Texture_Data* data, const OV_Shared_Image& image) {
  // The static_cast is unchecked: it relies on data having been made by this same kind. Assigning
  // the reference adds a share to the image, so its count rises by one.
  if (kind.type_code == documented::simple_image_type) {
    static_cast<OV_Simple_Image_Texture_Data*>(data)->base_image_ref = image;
  } else {
    static_cast<OV_Complex_Image_Texture_Data*>(data)->base_image_ref = image;
  }
}

const char* site_name(Site site) {
  // The lookup can give null for a site, which must not reach the %s of a note.
  const char* known = orvik5::seam::name(site);
  return known ? known : "another site";
}

// What must be as before after an operation that raised: storage, and both locks free.
struct Figures {
  // The member initializers read the current state, so merely declaring a Figures takes the
  // snapshot. Where it is declared therefore matters: whatever is allocated earlier belongs to the
  // baseline.
  std::size_t live = orvik5::seam::live_allocations();
  int reference_depth = orvik5::seam::depth(ORVIK.reference_lock);
  int number_depth = orvik5::seam::depth(ORVIK.number_lock);
};

void check_as_before(const Figures& before) {
  // A second snapshot, taken now. The lock depths are compared with their earlier values, so a
  // lock left held by an unwound operation shows up as a greater depth.
  const Figures now;
  CHECK_EQ(now.live, before.live);
  CHECK_EQ(now.reference_depth, before.reference_depth);
  CHECK_EQ(now.number_depth, before.number_depth);
}

// The fault loop's report of a fault that was swallowed, or of a loop that never got through.
void fault_loop_failed(const Kind& kind, unsigned skip, const char* problem) {
  // The failure is reported at the line below, not at the case's own, so the context has to say
  // which kind and which fault it concerns.
  abi_test::context("%s kind, fault %u: %s", kind.name, skip, problem);
  abi_test::check(false, __FILE__, __LINE__,
                  "each injected fault raised, until a run with none got through");
}

}  // namespace

// Follows one object per kind through its life. The image count goes 1, 2 with the base image set,
// 3 with the clone, 2 when the clone is released and 1 at the end; live allocations go from live
// to +1, +2, +1 and back to live.
TEST_CASE(lifecycle, construct_share_clone_release) {
  for (const Kind& kind : kinds) {
    abi_test::context("%s kind", kind.name);
    const OV_Shared_Image image = texture_test::make_position_image(2, 2);
    // Taken after the image is made, so that only the texture objects count as additions.
    const std::size_t live = orvik5::seam::live_allocations();
    const std::uint32_t counter = ORVIK.object_counter;

    OV_Texture handle = kind.make();
    OV_Texture_Data* const data = handle.get();
    // Stops the whole case, the remaining kind included, since everything below dereferences data.
    if (!CHECK(data != nullptr)) return;
    CHECK_EQ(data->reference_count, 1u);
    CHECK_EQ(data->object_number, counter + 1);
    CHECK_EQ(ORVIK.object_counter, counter + 1);
    CHECK_EQ(orvik5::seam::live_allocations(), live + 1);
    CHECK_EQ(data->type().code(), kind.type_code);
    CHECK(!data->base_image());
    abi_test::note("%s: constructed: count %u, number %u, live allocations %u -> %u", kind.name,
                   data->reference_count, data->object_number, unsigned(live),
                   unsigned(orvik5::seam::live_allocations()));
    // Only the complex data has these fields; a new object must start with all of them zero.
    if (kind.type_code == documented::complex_image_type) {
      const auto* complex = static_cast<const OV_Complex_Image_Texture_Data*>(data);
      CHECK_EQ(complex->coordinate_source, 0u);
      CHECK_EQ(complex->reserved_word, 0u);
      for (const OV_Channel_Mapping mapping : complex->channel_mappings)
        CHECK_EQ(mapping.code(), 0u);
    }
    set_base_image(kind, data, image);
    // One count for the local handle and one for the texture's reference.
    CHECK_EQ(image->reference_count, 2u);

    // A share points at the same object: its count rises, but no object is allocated and no number
    // is used.
    OV_Texture shared = handle;
    CHECK(shared.get() == data);
    CHECK_EQ(data->reference_count, 2u);
    abi_test::note("%s: shared: count %u", kind.name, data->reference_count);

    OV_Texture copy;
    // clone returns a bare pointer. attach_new takes it over without adding a count, as the count
    // of 1 checked below shows.
    copy.attach_new(data->clone());
    if (!CHECK(copy)) return;
    CHECK(copy.get() != data);
    CHECK_EQ(copy->reference_count, 1u);
    CHECK_EQ(copy->object_number, counter + 2);
    CHECK_EQ(data->object_number, counter + 1);
    CHECK_EQ(data->reference_count, 2u);
    // The clone refers to the same image instead of copying its pixels: the local handle, the
    // source and the clone make 3, and only one allocation is added.
    CHECK_EQ(image->reference_count, 3u);
    CHECK_EQ(orvik5::seam::live_allocations(), live + 2);
    abi_test::note("%s: cloned: copy number %u count %u, source number %u count %u, image count %u",
                   kind.name, copy->object_number, copy->reference_count, data->object_number,
                   data->reference_count, image->reference_count);

    // Dropping one of two shares must leave the object alive, so data can still be read through
    // handle.
    shared.reset();
    CHECK(!shared);
    CHECK_EQ(data->reference_count, 1u);
    copy.reset();
    CHECK_EQ(image->reference_count, 2u);
    CHECK_EQ(orvik5::seam::live_allocations(), live + 1);
    abi_test::note("%s: released the share and the copy: count %u, image count %u", kind.name,
                   data->reference_count, image->reference_count);
    // After this the object is gone and data dangles; the checks below read only the image and the
    // allocation count.
    handle.reset();
    CHECK(!handle);
    CHECK_EQ(image->reference_count, 1u);
    CHECK_EQ(orvik5::seam::live_allocations(), live);
    abi_test::note("%s: released the last handle: image count %u, live allocations %u", kind.name,
                   image->reference_count, unsigned(orvik5::seam::live_allocations()));
  }
}

TEST_CASE(lifecycle, no_storage_leaves_the_handle_empty_and_clone_null) {
  for (const Kind& kind : kinds) {
    abi_test::context("%s kind", kind.name);
    const OV_Texture source = kind.make();
    if (!CHECK(source)) return;
    const std::size_t live = orvik5::seam::live_allocations();
    const std::uint32_t counter = ORVIK.object_counter;
    // Opened after source exists, so that the faults hit only the operations under test.
    orvik5::seam::Session session;
    // Skipping 0 operations makes the very next allocation fail. Here the failure is reported as
    // missing storage, not raised as an exception, so the results are an empty handle and a null
    // pointer.
    session.fail_after(0, Site::allocate, orvik5::seam::Failure::no_storage);
    CHECK(!kind.construct());
    // Confirms that the empty handle came from the injected fault.
    CHECK(session.fault_injected());
    session.fail_after(0, Site::allocate, orvik5::seam::Failure::no_storage);
    CHECK(source->clone() == nullptr);
    CHECK(session.fault_injected());
    CHECK_EQ(orvik5::seam::live_allocations(), live);
    // A creation that fails must not use up an object number.
    CHECK_EQ(ORVIK.object_counter, counter);
    CHECK_EQ(source->reference_count, 1u);
  }
}

TEST_CASE(lifecycle, an_exception_during_construction_unwinds_with_nothing_leaked) {
  const orvik5::seam::Sites sites = Site::allocate | Site::texture_constructor |
                                    Site::texture_data_constructor | Site::reference_lock |
                                    Site::number_lock;
  for (const Kind& kind : kinds) {
    const Figures before;
    // Numbers the runs for the context: the first reads "after 0", the next "after 1".
    unsigned run = 0;
    // The first operation at these sites fails, then the second, and so on until construction
    // gets through.
    const unsigned faults = texture_test::for_each_fault(
        sites,
        [&](orvik5::seam::Session&) {
          abi_test::context("%s kind, the host operation after %u", kind.name, run++);
        },
        [&](orvik5::seam::Session&) { CHECK(kind.construct()); },
        [&](orvik5::seam::Session&, const orvik5::seam::Injected_Fault& fault, unsigned) {
          check_as_before(before);
          abi_test::note("%s: %s raised; caught here, live allocations %u -> %u", kind.name,
                         site_name(fault.site), unsigned(before.live),
                         unsigned(orvik5::seam::live_allocations()));
        },
        [&](unsigned skip, const char* problem) { fault_loop_failed(kind, skip, problem); });
    // Checked again after the loop, because the last run raises nothing and so never reaches the
    // handler above.
    check_as_before(before);
    abi_test::note("%s: constructed once %u host operations before it had succeeded", kind.name,
                   faults);
  }
}

TEST_CASE(lifecycle, an_exception_during_clone_unwinds_with_nothing_leaked) {
  // Unlike the construction case, this set names no constructor sites: only the allocation and the
  // two locks are made to fail.
  const orvik5::seam::Sites sites = Site::allocate | Site::reference_lock | Site::number_lock;
  for (const Kind& kind : kinds) {
    // Two separate images, so that a reference lost on one cannot be hidden by the count of the
    // other.
    const OV_Shared_Image base = texture_test::make_position_image(2, 1);
    const OV_Shared_Image shared = texture_test::make_position_image(1, 2);
    const OV_Texture source = kind.make();
    if (!CHECK(source)) return;
    source->shared_ref = shared;
    set_base_image(kind, source.get(), base);
    // Taken with the source and both images in place; they are part of the baseline that each
    // failed clone must return to.
    const Figures before;
    // Each count is 2 here, the local handle and the source's reference. A successful clone makes
    // it 3, and a clone that raised must leave it at 2.
    const std::uint32_t base_count = base->reference_count, shared_count = shared->reference_count;
    unsigned run = 0;
    const unsigned faults = texture_test::for_each_fault(
        sites,
        [&](orvik5::seam::Session&) {
          abi_test::context("%s kind, the host operation after %u", kind.name, run++);
        },
        [&](orvik5::seam::Session& session) {
          OV_Texture_Data* const copy = source->clone();
          // Injection ends once clone has returned, so that the checks and the delete below are
          // not themselves made to fail.
          session.disarm();
          CHECK(copy != nullptr);
          CHECK_EQ(base->reference_count, base_count + 1);
          CHECK_EQ(shared->reference_count, shared_count + 1);
          // No handle has taken over the copy, so it is deleted directly; this also gives back its
          // shares of both images.
          delete copy;
        },
        [&](orvik5::seam::Session&, const orvik5::seam::Injected_Fault& fault, unsigned) {
          check_as_before(before);
          // Covers a clone that raised after it had already shared an image: unwinding must have
          // dropped that share again.
          CHECK_EQ(base->reference_count, base_count);
          CHECK_EQ(shared->reference_count, shared_count);
          CHECK_EQ(source->reference_count, 1u);
          abi_test::note(
              "%s: %s raised in clone; caught here, live allocations %u -> %u, image counts "
              "%u and %u",
              kind.name, site_name(fault.site), unsigned(before.live),
              unsigned(orvik5::seam::live_allocations()), base->reference_count,
              shared->reference_count);
        },
        [&](unsigned skip, const char* problem) { fault_loop_failed(kind, skip, problem); });
    // Shows that deleting the successful copy returned its storage too.
    check_as_before(before);
    abi_test::note("%s: cloned once %u host operations before it had succeeded", kind.name, faults);
  }
}
