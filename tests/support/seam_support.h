// Helpers for the tests that observe the host through the test seam, which only the testing
// builds carry: a filter over the seam's record (seam_events.h), the figures a test compares
// before and after an operation, and the loop over an operation's injected faults (fault_loop.h).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "fault_loop.h"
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

// The fault loop of fault_loop.h, with GoogleTest's reports: each check runs under a trace that
// names the fault, and a swallowed fault or a loop that never got through fails the test.
template <class Setup, class Operation, class Check>
unsigned for_each_fault(orvik5::seam::Sites sites, Setup setup, Operation operation, Check check) {
  return for_each_fault(
      sites, setup, operation,
      [&check](orvik5::seam::Session& session, const orvik5::seam::Injected_Fault& fault,
               unsigned skip) {
        SCOPED_TRACE(testing::Message() << "fault " << skip << " at " << fault.site);
        check(session, fault);
      },
      [](unsigned skip, const char* problem) {
        ADD_FAILURE() << "fault " << skip << ": " << problem;
      });
}

template <class Operation, class Check>
unsigned for_each_fault(orvik5::seam::Sites sites, Operation operation, Check check) {
  return for_each_fault(
      sites, [](orvik5::seam::Session&) {}, operation, check);
}

}  // namespace texture_test
