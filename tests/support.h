// Helpers shared by the tests of the testing builds: bit-exact colours that print readably
// (colour_bits.h), test images, rounding modes, and the figures a test compares before and after
// an operation.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "colour_bits.h"
#include "orvik5/image.h"
#include "orvik5/object.h"
#include "orvik5/seam.h"
#include "orvik5/types.h"
#include "toolkit/texture/simple_image_texture.h"

namespace texture_test {

// A BGRA image whose texel at (x, y) is `texel(x, y)` read as a little-endian word: alpha in the
// top byte, then red, green, blue.
OV_Shared_Image make_image(int width, int height,
                           const std::function<std::uint32_t(int x, int y)>& texel);

// An image whose texel at (x, y) has blue = x, green = y (both below 256), red 0x80, alpha 0xFF,
// so that the colour a sample returns names the texel it came from.
OV_Shared_Image make_position_image(int width, int height);
inline int column_of(const OV_RGBA& c) { return int(std::lround(c.blue * 255.0)); }
inline int row_of(const OV_RGBA& c) { return int(std::lround(c.green * 255.0)); }

// A simple texture whose host tiling passes coordinates through unchanged.
class Sampler {
 public:
  explicit Sampler(OV_Shared_Image image) {
    texture_.data()->base_image_ref = image;
    texture_.data()->tiling_modes = {OV_Tiling_Mode::none, OV_Tiling_Mode::none,
                                     OV_Tiling_Mode::none};
  }
  OV_RGBA operator()(float s, float t, float r = 0.0f) const {
    const OV_Parameter parameter{s, t, r};
    return texture_.data()->value(&parameter, nullptr, nullptr, nullptr);
  }
  OV_Simple_Image_Texture_Data& data() const { return *texture_.data(); }

 private:
  OV_Simple_Image_Texture texture_;
};

inline OV_Shared_Image opaque_white(int width = 1, int height = 1) {
  return make_image(width, height, [](int, int) { return 0xFFFFFFFFu; });
}

// Sets the floating-point rounding mode for one scope.
class Rounding_Mode {
 public:
  explicit Rounding_Mode(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
  ~Rounding_Mode() { std::fesetround(saved_); }
  Rounding_Mode(const Rounding_Mode&) = delete;
  Rounding_Mode& operator=(const Rounding_Mode&) = delete;

 private:
  int saved_;
};

const char* rounding_mode_name(int mode);

// False where the floating-point environment ignores the rounding mode: valgrind, for one, runs
// SSE arithmetic in round-to-nearest only. Tests of the other modes skip themselves there.
bool rounding_modes_work();
#define TEXTURE_SKIP_WITHOUT_ROUNDING_MODES() \
  if (!texture_test::rounding_modes_work())   \
  GTEST_SKIP() << "this machine's arithmetic ignores the rounding mode (valgrind?)"

// Figures that an operation may or may not change: storage from the host allocator, the object
// counter and the entries of both locks.
struct Snapshot {
  std::size_t live_allocations;
  std::uint32_t object_counter;
  std::uint64_t reference_entries;
  std::uint64_t number_entries;

  static Snapshot now();
  friend bool operator==(const Snapshot& a, const Snapshot& b) {
    return a.live_allocations == b.live_allocations && a.object_counter == b.object_counter &&
           a.reference_entries == b.reference_entries && a.number_entries == b.number_entries;
  }
  friend bool operator!=(const Snapshot& a, const Snapshot& b) { return !(a == b); }
  friend std::ostream& operator<<(std::ostream& out, const Snapshot& s);
};

// Exception safety, in the style of Abseil's tester: runs `operation(session)` with the first
// call at `sites` made to fail, then the second, and so on, until a run completes with no fault
// injected. Each run has a session of its own; `setup(session)` prepares it before the countdown
// is armed. After each run that raised, `check(session, fault)` tests that nothing leaked and
// nothing changed. Returns the number of runs that raised: the operation's steps that can fail.
template <class Setup, class Operation, class Check>
unsigned for_each_fault(orvik5::seam::Sites sites, Setup setup, Operation operation, Check check) {
  constexpr unsigned limit = 64;  // no operation here has as many steps
  for (unsigned skip = 0; skip < limit; ++skip) {
    orvik5::seam::Session session;
    setup(session);
    session.clear_events();
    session.fail_after(skip, sites);
    try {
      operation(session);
    } catch (const orvik5::seam::Injected_Fault& fault) {
      SCOPED_TRACE(testing::Message() << "fault " << skip << " at " << fault.site);
      check(session, fault);
      continue;
    }
    EXPECT_FALSE(session.fault_injected()) << "fault " << skip << " was swallowed";
    return skip;
  }
  ADD_FAILURE() << "the operation still raised after " << limit << " faults";
  return limit;
}

template <class Operation, class Check>
unsigned for_each_fault(orvik5::seam::Sites sites, Operation operation, Check check) {
  return for_each_fault(
      sites, [](orvik5::seam::Session&) {}, operation, check);
}

}  // namespace texture_test

// gtest prints these through ADL.
void PrintTo(const OV_RGBA& colour, std::ostream* out);
