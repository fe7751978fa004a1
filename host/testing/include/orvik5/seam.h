// The stand-in host's test seam: fault injection, scripted host answers and a record of what the
// host was asked to do. It exists only in the testing build of the stand-in (target
// orvik5_host_testing), which the tests link; the release build, installed and benchmarked, has
// none of it.
//
// Sessions are for single-threaded tests: a session's record and countdown are not guarded, and
// at most one session may exist at a time. The counts below are kept in the testing build whether
// or not a session exists, and may be read from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <vector>

#include "orvik5/export.h"
#include "orvik5/types.h"

class OV_Lock;
class OV_Texture_Data;

namespace orvik5::seam {

// Storage handed out by the host allocator and not yet taken back.
ORVIK5_API std::size_t live_allocations() noexcept;
// Entries of `lock` since it was made, by either form of OV_Lock::enter.
ORVIK5_API std::uint64_t entries(const OV_Lock& lock) noexcept;
// How many times the thread that holds `lock` has entered it without leaving; 0 when it is free.
ORVIK5_API int depth(const OV_Lock& lock) noexcept;

// The host operations a fault can be injected into.
enum class Site : std::uint32_t {
  allocate = 1u << 0,                  // the host allocator, behind OV_Object::operator new
  texture_constructor = 1u << 1,       // OV_Texture::OV_Texture()
  texture_data_constructor = 1u << 2,  // OV_Texture_Data::OV_Texture_Data()
  reference_lock = 1u << 3,            // ORVIK.reference_lock.enter(), the form that may throw
  number_lock = 1u << 4,               // ORVIK.number_lock.enter(), likewise
  tile_value = 1u << 5,
  tile_parameter = 1u << 6,
  map_value = 1u << 7,
};

// A set of sites.
using Sites = std::uint32_t;
constexpr Sites operator|(Site a, Site b) { return Sites(a) | Sites(b); }
constexpr Sites operator|(Sites a, Site b) { return a | Sites(b); }

enum class Failure {
  exception,   // the operation throws Injected_Fault before it does anything
  no_storage,  // at Site::allocate only: the allocator gives null
};

struct ORVIK5_API Injected_Fault : std::runtime_error {
  explicit Injected_Fault(Site site);
  Site site;
};

// One thing the host did while a session existed.
struct Event {
  enum class Kind : std::uint8_t {
    allocate,                   // object: the storage given
    deallocate,                 // object: the storage taken back
    texture_constructor,        // object: the new handle
    texture_data_constructor,   // object: the new texture data (its host parts are built)
    texture_data_destroyed,     // ~OV_Texture_Data began; shared_ref is released after it
    numbered_object_destroyed,  // ~OV_Numbered_Object
    object_destroyed,           // ~OV_Object
    image_destroyed,            // ~OV_Shared_Image_Data began
    tile_value,                 // arguments[0]: x; code: the tiling mode
    tile_parameter,             // arguments[0..2]: u, v, w
    map_value,                  // arguments: the colour; code: the channel mapping
  };

  Kind kind;
  const void* object;  // for host calls: the texture data called on
  std::array<float, 4> arguments;
  std::uint32_t code;
  int reference_lock_depth;  // depth(ORVIK.reference_lock) at that moment
};

class ORVIK5_API Session {
 public:
  Session();
  ~Session();  // disarms the countdown, drops scripts and the record
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Countdown: of the operations at `sites` from now on, the first `skip` run normally and the
  // next one fails as `failure` says; then the countdown is spent.
  void fail_after(unsigned skip, Sites sites, Failure failure = Failure::exception);
  void fail_after(unsigned skip, Site site, Failure failure = Failure::exception) {
    fail_after(skip, Sites(site), failure);
  }
  // True once the armed failure has happened.
  bool fault_injected() const;
  // Drops a countdown that has not fired.
  void disarm();

  // Scripted answers, used first in, first out; with none queued the host computes its own.
  void script_tile_value(float result);
  void script_tile_parameter(const OV_Parameter& result);
  void script_map_value(float result);

  // Makes the host's OV_Texture constructor attach `object` (null: nothing) to each new handle.
  void leave_in_new_handles(OV_Texture_Data* object);

  const std::vector<Event>& events() const;
  void clear_events();
};

// A site's name, as test output gives it; needs no streams.
ORVIK5_API const char* name(Site site);

// Readable test output.
ORVIK5_API std::ostream& operator<<(std::ostream& out, Site site);
ORVIK5_API std::ostream& operator<<(std::ostream& out, Event::Kind kind);
ORVIK5_API void PrintTo(const Event& event, std::ostream* out);

}  // namespace orvik5::seam
