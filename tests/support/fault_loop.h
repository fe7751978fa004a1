// Exception safety, in the style of Abseil's tester, for every test program of the testing builds:
// one loop that makes each host operation of an operation fail in turn. Needs the testing host's
// seam and nothing of GoogleTest, so that the MSVC-ABI test runs the same loop as the others
// (seam_support.h gives it GoogleTest's reports).
#pragma once

#include "orvik5/seam.h"

namespace texture_test {

// Runs `operation(session)` with the first call at `sites` made to fail, then the second, and so
// on, until a run completes with no fault injected. Each run has a session of its own;
// `setup(session)` prepares it before the countdown is armed. After each run that raised,
// `check(session, fault, skip)` tests that nothing leaked and nothing changed (`skip`: the calls
// at `sites` that went through first). `fail(skip, problem)` reports a fault that the operation
// swallowed, which ends the loop, or a loop that never got through. Returns the number of runs
// that raised: the operation's steps that can fail.
template <class Setup, class Operation, class Check, class Fail>
unsigned for_each_fault(orvik5::seam::Sites sites, Setup setup, Operation operation, Check check,
                        Fail fail) {
  constexpr unsigned limit = 64;  // no operation here has as many steps
  for (unsigned skip = 0; skip < limit; ++skip) {
    orvik5::seam::Session session;
    setup(session);
    session.clear_events();
    session.fail_after(skip, sites);
    try {
      operation(session);
    } catch (const orvik5::seam::Injected_Fault& fault) {
      check(session, fault, skip);
      continue;
    }
    if (session.fault_injected()) fail(skip, "the fault was swallowed");
    return skip;
  }
  fail(limit, "the loop's limit, and every run before it raised");
  return limit;
}

}  // namespace texture_test
