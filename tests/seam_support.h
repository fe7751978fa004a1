// Helpers for the tests that observe the host through the test seam, which only the testing
// builds carry: a filter over the seam's record (seam_events.h), the figures a test compares
// before and after an operation, and the loop over an operation's injected faults.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "orvik5/seam.h"
#include "seam_events.h"
#include "support.h"

namespace texture_test {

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
