/*
 * Reads the host's global counters into one value, which tests compare before and after an
 * operation, and prints it.
 */
#include "seam_support.h"

namespace texture_test {

// The reads are separate, so they match only while no other thread changes the figures.
Snapshot Snapshot::now() {
  return {orvik5::seam::live_allocations(), ORVIK.object_counter,
          orvik5::seam::entries(ORVIK.reference_lock), orvik5::seam::entries(ORVIK.number_lock)};
}

std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
  return out << "{live allocations " << s.live_allocations << ", object counter "
             << s.object_counter << ", reference lock entries " << s.reference_entries
             << ", number lock entries " << s.number_entries << '}';
}

}  // namespace texture_test
