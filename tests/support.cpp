#include "support.h"

#include "orvik5/seam.h"

namespace texture_test {

OV_Shared_Image make_image(int width, int height,
                           const std::function<std::uint32_t(int x, int y)>& texel) {
  std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t word = texel(x, y);
      std::uint8_t* out = &bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
      for (int i = 0; i < 4; ++i) out[i] = std::uint8_t(word >> (8 * i));
    }
  }
  return OV_Shared_Image_Data::create(width, height, orvik5::pixel_format::bgra8, bytes.data());
}

OV_Shared_Image make_position_image(int width, int height) {
  return make_image(width, height, [](int x, int y) {
    return 0xFF800000u | (std::uint32_t(y & 0xFF) << 8) | std::uint32_t(x & 0xFF);
  });
}

std::vector<orvik5::seam::Event> events_of(const orvik5::seam::Session& session,
                                           std::initializer_list<orvik5::seam::Event::Kind> kinds) {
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

void PrintTo(const OV_RGBA& colour, std::ostream* out) { *out << texture_test::bits_of(colour); }
