// Readable test output for the seam's sites and events. Apart from the seam itself, so that a
// build whose C++ library has no streams still builds the seam.
#include <ostream>

#include "orvik5/seam.h"

namespace orvik5::seam {

std::ostream& operator<<(std::ostream& out, Site site) {
  // name() gives null for a value that is no single site, and a null string must not be streamed.
  // Allocate and texture_constructor combined, 1 | 2, print as "site 3".
  if (const char* known = name(site)) return out << known;
  return out << "site " << std::uint32_t(site);
}

std::ostream& operator<<(std::ostream& out, Event::Kind kind) {
  switch (kind) {
    case Event::Kind::allocate:
      return out << "allocate";
    case Event::Kind::deallocate:
      return out << "deallocate";
    case Event::Kind::texture_constructor:
      return out << "texture_constructor";
    case Event::Kind::texture_data_constructor:
      return out << "texture_data_constructor";
    case Event::Kind::texture_data_destroyed:
      return out << "texture_data_destroyed";
    case Event::Kind::numbered_object_destroyed:
      return out << "numbered_object_destroyed";
    case Event::Kind::object_destroyed:
      return out << "object_destroyed";
    case Event::Kind::image_destroyed:
      return out << "image_destroyed";
    case Event::Kind::tile_value:
      return out << "tile_value";
    case Event::Kind::tile_parameter:
      return out << "tile_parameter";
    case Event::Kind::map_value:
      return out << "map_value";
  }
  // Kind is stored in 8 bits, which a stream would print as a character; widening to unsigned
  // prints the number. The listed kinds run from 0 to 10, so 11 gives "event 11".
  return out << "event " << unsigned(kind);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Event's namespace. The
// object is printed as an address and not dereferenced, so events about destroyed objects can be
// printed too.
void PrintTo(const Event& event, std::ostream* out) {
  *out << '{' << event.kind << " on " << event.object << ", arguments (" << event.arguments[0]
       << ", " << event.arguments[1] << ", " << event.arguments[2] << ", " << event.arguments[3]
       << "), code " << event.code << ", reference lock depth " << event.reference_lock_depth
       << '}';
}

}  // namespace orvik5::seam
