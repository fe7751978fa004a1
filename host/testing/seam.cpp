// The testing build's side of the host's hooks (src/hooks.h, and orvik5/inline_hooks.h for the
// host's inline code), and the seam that tests drive.
#include "orvik5/seam.h"

#include <atomic>
#include <cassert>
#include <deque>
#include <map>
#include <mutex>

#include "../src/hooks.h"
#include "orvik5/inline_hooks.h"
#include "orvik5/object.h"
#include "orvik5/texture.h"

namespace orvik5::seam {
namespace {

// What a session arms and records; reset by each Session.
struct State {
  bool armed = false;
  // Stays true after the countdown is spent, and disarm() leaves it alone; the next fail_after or
  // a new Session resets it.
  bool fired = false;
  unsigned skip = 0;
  Sites sites = 0;
  // Read by allocation_allowed alone: at the other sites hit() throws whichever failure was
  // chosen.
  Failure failure = Failure::exception;
  std::deque<float> tile_values;
  std::deque<OV_Parameter> tile_parameters;
  std::deque<float> map_values;
  // Not owned: replacing the state drops the pointer without deleting the object.
  OV_Texture_Data* left_in_new_handles = nullptr;
  std::vector<Event> events;
};

bool listening = false;  // a Session exists

State& state() {
  static State instance;
  return instance;
}

// Kept whether or not a session exists. Relaxed order is enough because the count is not used to
// publish other data.
std::atomic<std::size_t> live{0};

// Entries and depth of every lock, kept under the lock itself; the table is guarded by its own
// mutex, always taken after a lock's and never held while entering one. Both are left alive at
// exit, for the locks of ORVIK that are destroyed after them.
struct Lock_Record {
  std::uint64_t entries = 0;
  int depth = 0;
};

std::mutex& records_mutex() {
  static auto* const instance = new std::mutex;
  return *instance;
}

std::map<const OV_Lock*, Lock_Record>& records() {
  static auto* const instance = new std::map<const OV_Lock*, Lock_Record>;
  return *instance;
}

// True when the countdown fires at `site` now.
bool fires(Site site) {
  State& s = state();
  if (!listening || !s.armed || (s.sites & Sites(site)) == 0) return false;
  if (s.skip > 0) {
    --s.skip;
    return false;
  }
  // Disarmed before the caller throws or refuses, so host operations run while unwinding, or a
  // retry, do not fail again.
  s.armed = false;
  s.fired = true;
  return true;
}

void hit(Site site) {
  if (fires(site)) throw Injected_Fault(site);
}

// Must not be called with records_mutex held: depth() locks it, and a std::mutex cannot be locked
// twice by one thread.
void note(Event::Kind kind, const void* object, std::array<float, 4> arguments = {},
          std::uint32_t code = 0) {
  if (listening) {
    state().events.push_back({kind, object, arguments, code, depth(ORVIK.reference_lock)});
  }
}

// The caller has already worked out the computed value, so a script replaces only the answer. Each
// call uses up at most one entry.
template <class T>
T scripted_or(std::deque<T>& script, T computed) {
  if (!listening || script.empty()) return computed;
  const T result = script.front();
  script.pop_front();
  return result;
}

}  // namespace

std::size_t live_allocations() noexcept { return live.load(std::memory_order_relaxed); }

std::uint64_t entries(const OV_Lock& lock) noexcept {
  const std::lock_guard<std::mutex> guard(records_mutex());
  const auto found = records().find(&lock);
  // A lock with no record counts as 0. Using find instead of operator[] keeps a mere query from
  // adding a record.
  return found == records().end() ? 0 : found->second.entries;
}

int depth(const OV_Lock& lock) noexcept {
  const std::lock_guard<std::mutex> guard(records_mutex());
  const auto found = records().find(&lock);
  return found == records().end() ? 0 : found->second.depth;
}

const char* name(Site site) {
  switch (site) {
    case Site::allocate:
      return "allocate";
    case Site::texture_constructor:
      return "texture_constructor";
    case Site::texture_data_constructor:
      return "texture_data_constructor";
    case Site::reference_lock:
      return "reference_lock";
    case Site::number_lock:
      return "number_lock";
    case Site::tile_value:
      return "tile_value";
    case Site::tile_parameter:
      return "tile_parameter";
    case Site::map_value:
      return "map_value";
  }
  // Reached by values that are no single listed site, such as two sites combined; callers must
  // expect null.
  return nullptr;
}

Injected_Fault::Injected_Fault(Site where)
    : std::runtime_error("fault injected by the host's test seam"), site(where) {}

Session::Session() {
  // Replaces the whole state before listening starts, so no countdown, script or event is carried
  // into this session.
  state() = State{};
  listening = true;
}

Session::~Session() {
  listening = false;
  state() = State{};
}

// Arming again replaces an unfinished countdown and clears the fired flag. A skip of 0 fails the
// very next matching operation.
void Session::fail_after(unsigned skip, Sites sites, Failure failure) {
  State& s = state();
  s.armed = true;
  s.fired = false;
  s.skip = skip;
  s.sites = sites;
  s.failure = failure;
}

bool Session::fault_injected() const { return state().fired; }

void Session::disarm() { state().armed = false; }

void Session::script_tile_value(float result) { state().tile_values.push_back(result); }

void Session::script_tile_parameter(const OV_Parameter& result) {
  state().tile_parameters.push_back(result);
}

void Session::script_map_value(float result) { state().map_values.push_back(result); }

void Session::leave_in_new_handles(OV_Texture_Data* object) {
  state().left_in_new_handles = object;
}

const std::vector<Event>& Session::events() const { return state().events; }

void Session::clear_events() { state().events.clear(); }

}  // namespace orvik5::seam

namespace orvik5::hooks {

using seam::Event;
using seam::Site;

// Three outcomes: true lets the allocation go on, false stands for an allocator that gives null,
// and otherwise the fault is thrown. Asking counts as one operation, so call it once per
// allocation.
bool allocation_allowed() {
  if (!seam::fires(Site::allocate)) return true;
  if (seam::state().failure == seam::Failure::no_storage) return false;
  throw seam::Injected_Fault(Site::allocate);
}

void allocated(void* storage) noexcept {
  seam::live.fetch_add(1, std::memory_order_relaxed);
  seam::note(Event::Kind::allocate, storage);
}

void deallocating(void* storage) noexcept {
  seam::note(Event::Kind::deallocate, storage);
  seam::live.fetch_sub(1, std::memory_order_relaxed);
}

void lock_destroyed(const OV_Lock& lock) noexcept {
  const std::lock_guard<std::mutex> guard(seam::records_mutex());
  // Without this, a later lock made at the same address would inherit the old entries and depth.
  seam::records().erase(&lock);
}

void object_destroyed(const void* object) noexcept {
  seam::note(Event::Kind::object_destroyed, object);
}

void texture_data_destroyed(const void* object) noexcept {
  seam::note(Event::Kind::texture_data_destroyed, object);
}

void image_destroyed(const void* object) noexcept {
  seam::note(Event::Kind::image_destroyed, object);
}

void texture_data_constructed(const OV_Texture_Data* object) {
  // Comes before the note, so a failed construction leaves no constructor event. As the exception
  // leaves the constructor, ~OV_Texture_Data does not run, and no destroyed event follows either.
  seam::hit(Site::texture_data_constructor);
  seam::note(Event::Kind::texture_data_constructor, object);
}

void texture_constructed(OV_Texture& handle) {
  seam::hit(Site::texture_constructor);
  seam::note(Event::Kind::texture_constructor, &handle);
  if (!seam::listening) return;
  // The event is recorded before the attach, so it shows the reference lock's depth before
  // attaching begins. Null leaves the new handle as it was built.
  if (OV_Texture_Data* const object = seam::state().left_in_new_handles) handle.attach(object);
}

float tile_value(const OV_Texture_Data* object, float x, OV_Tiling_Mode mode, float computed) {
  // Noted before the fault check, unlike the constructors: a call that throws still appears in the
  // record.
  seam::note(Event::Kind::tile_value, object, {x, 0, 0, 0}, mode.code());
  seam::hit(Site::tile_value);
  // Reached only if no fault fired, so a call that throws leaves its scripted answer queued for
  // the next one.
  return seam::scripted_or(seam::state().tile_values, computed);
}

OV_Parameter tile_parameter(const OV_Texture_Data* object, const OV_Parameter& parameter,
                            const OV_Parameter& computed) {
  seam::note(Event::Kind::tile_parameter, object, {parameter.u, parameter.v, parameter.w, 0});
  seam::hit(Site::tile_parameter);
  return seam::scripted_or(seam::state().tile_parameters, computed);
}

float map_value(const OV_Texture_Data* object, const OV_RGBA& colour, OV_Channel_Mapping mapping,
                float computed) {
  seam::note(Event::Kind::map_value, object, {colour.red, colour.green, colour.blue, colour.alpha},
             mapping.code());
  seam::hit(Site::map_value);
  return seam::scripted_or(seam::state().map_values, computed);
}

}  // namespace orvik5::hooks

namespace orvik5::inline_hooks {

using seam::Event;
using seam::Site;

// Not noexcept, since a fault has to reach the caller. The lock is recognised by address and
// nothing is counted here, so a failed entry leaves its entries and depth unchanged.
void entering(const OV_Lock& lock) {
  // A test's own lock is no site.
  if (&lock == &ORVIK.reference_lock) seam::hit(Site::reference_lock);
  if (&lock == &ORVIK.number_lock) seam::hit(Site::number_lock);
}

void entered(const OV_Lock& lock) noexcept {
  const std::lock_guard<std::mutex> guard(seam::records_mutex());
  // The first entry creates a record with both counts at zero. A recursive entry raises both
  // again: two enters and one leave give 2 entries at depth 1.
  seam::Lock_Record& record = seam::records()[&lock];
  ++record.entries;
  ++record.depth;
}

void leaving(const OV_Lock& lock) noexcept {
  const std::lock_guard<std::mutex> guard(seam::records_mutex());
  seam::Lock_Record& record = seam::records()[&lock];
  // Each call must pair with an earlier entered() for the same lock; for an unknown lock
  // operator[] makes a record at depth 0, which trips this.
  assert(record.depth > 0 && "left a lock that is not held");
  --record.depth;
}

void numbered_object_destroyed(const void* object) noexcept {
  seam::note(Event::Kind::numbered_object_destroyed, object);
}

}  // namespace orvik5::inline_hooks
