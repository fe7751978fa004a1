/*
 * Captures the host's allocation, counter and lock figures, and prints them and colours for failed
 * comparisons.
 */
#include "support.h"

#include "orvik5/seam.h"

namespace texture_test {

Snapshot Snapshot::now() {
  // Values follow Snapshot's field order; swapping the two lock counts would still compile.
  return {orvik5::seam::live_allocations(), ORVIK.object_counter,
          orvik5::seam::entries(ORVIK.reference_lock), orvik5::seam::entries(ORVIK.number_lock)};
}

std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
  return out << "{live allocations " << s.live_allocations << ", object counter "
             << s.object_counter << ", reference lock entries " << s.reference_entries
             << ", number lock entries " << s.number_entries << '}';
}

}  // namespace texture_test

// Outside texture_test because argument-dependent lookup searches OV_RGBA's own namespace.
void PrintTo(const OV_RGBA& colour, std::ostream* out) { *out << texture_test::bits_of(colour); }
