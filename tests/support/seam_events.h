// A filter over the test seam's record of host calls and events, for every test program of the
// testing builds; needs neither GoogleTest nor anything of the module.
#pragma once

#include <initializer_list>
#include <vector>

#include "orvik5/seam.h"

namespace texture_test {

// The events of the seam's record whose kind is one of `kinds`, in order.
inline std::vector<orvik5::seam::Event> events_of(
    const orvik5::seam::Session& session, std::initializer_list<orvik5::seam::Event::Kind> kinds) {
  std::vector<orvik5::seam::Event> found;
  for (const orvik5::seam::Event& event : session.events()) {
    for (const orvik5::seam::Event::Kind kind : kinds) {
      if (event.kind == kind) {
        found.push_back(event);
        break;
      }
    }
  }
  return found;
}

}  // namespace texture_test
