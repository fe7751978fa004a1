/*
 * Lets a test session make host operations fail, script the results of the tiling and mapping
 * calls, and read back a log of events. The session writes its settings into one shared State,
 * which the hooks in detail consult and use up as the host runs. Starting or ending a session
 * resets that State, so nothing carries over between sessions.
 */
#include "orvik5/seam.h"

#include <deque>

#include "orvik5/object.h"
#include "seam_hooks.h"

namespace orvik5::seam {
namespace {

struct State {
  bool armed = false;
  bool fired = false;
  unsigned skip = 0;
  Sites sites = 0;
  Failure failure = Failure::exception;
  std::deque<float> tile_values;
  std::deque<OV_Parameter> tile_parameters;
  std::deque<float> map_values;
  OV_Texture_Data* left_in_new_handles = nullptr;
  std::vector<Event> events;
};

// Built on first use, so it is ready even for a call made during another file's static
// initialisation.
State& state() {
  static State instance;
  return instance;
}

// True when the countdown fires at `site` now.
bool fires(Site site) {
  State& s = state();
  if (!s.armed || (s.sites & Sites(site)) == 0) return false;
  // With skip 2, two matching operations pass (2 to 1, 1 to 0) and the third fires; sites outside
  // the mask do not count.
  if (s.skip > 0) {
    --s.skip;
    return false;
  }
  // Disarming here means one fail_after() gives at most one failure, so cleanup after the throw
  // does not fail too.
  s.armed = false;
  s.fired = true;
  return true;
}

// Scripted answers are used up in the order they were queued, one per call; after the last,
// computed values pass through again.
template <class T>
T scripted_or(std::deque<T>& script, T computed) {
  if (script.empty()) return computed;
  const T result = script.front();
  script.pop_front();
  return result;
}

}  // namespace

Injected_Fault::Injected_Fault(Site where)
    : std::runtime_error("fault injected by the host's test seam"), site(where) {}

namespace detail {

bool listening = false;

// Throws whichever Failure was armed; only allocation_allowed() tells the kinds apart.
void hit(Site site) {
  if (fires(site)) throw Injected_Fault(site);
}

bool allocation_allowed() {
  if (!fires(Site::allocate)) return true;
  if (state().failure == Failure::no_storage) return false;
  throw Injected_Fault(Site::allocate);
}

void note(Event::Kind kind, const void* object, std::array<float, 4> arguments,
          std::uint32_t code) {
  state().events.push_back({kind, object, arguments, code, ORVIK.reference_lock.depth()});
}

float tile_value(const OV_Texture_Data* object, float x, OV_Tiling_Mode mode, float computed) {
  // Noted before hit() can throw, so a failed call is still logged, and its scripted answer stays
  // queued for the next call.
  note(Event::Kind::tile_value, object, {x, 0, 0, 0}, mode.code());
  hit(Site::tile_value);
  return scripted_or(state().tile_values, computed);
}

OV_Parameter tile_parameter(const OV_Texture_Data* object, const OV_Parameter& parameter,
                            const OV_Parameter& computed) {
  note(Event::Kind::tile_parameter, object, {parameter.u, parameter.v, parameter.w, 0});
  hit(Site::tile_parameter);
  return scripted_or(state().tile_parameters, computed);
}

float map_value(const OV_Texture_Data* object, const OV_RGBA& colour, OV_Channel_Mapping mapping,
                float computed) {
  note(Event::Kind::map_value, object, {colour.red, colour.green, colour.blue, colour.alpha},
       mapping.code());
  hit(Site::map_value);
  return scripted_or(state().map_values, computed);
}

OV_Texture_Data* object_for_new_handles() { return state().left_in_new_handles; }

}  // namespace detail

Session::Session() {
  state() = State{};
  detail::listening = true;
}

Session::~Session() {
  detail::listening = false;
  state() = State{};
}

void Session::fail_after(unsigned skip, Sites sites, Failure failure) {
  // Replaces an earlier countdown; queued scripts and logged events stay.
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

// This refers to the live log, which later calls extend and the session's end empties.
const std::vector<Event>& Session::events() const { return state().events; }

void Session::clear_events() { state().events.clear(); }

}  // namespace orvik5::seam
