// The counted-reference protocol: the one implementation that every counted handle uses, in the
// host and in every module built on it. Its steps, one name each:
//
//   add a reference   orvik5::add_reference(object)
//   release           handle.reset(): the handle gives up its reference and is empty; the object
//                     is deleted if that was its last. As unique_ptr::reset, not as
//                     unique_ptr::release: a counted handle never hands its object to the caller.
//   share             copying a handle
//   attach            handle.attach(object), and handle.attach_new(object) for an object that
//                     nobody else knows yet (just built, or from clone)
//   issue a number    orvik5::issue_object_number()
//
// A counted object (an OV_Object) starts with reference_count 0. Each non-empty handle that points
// to it owns one reference, and the release that brings the count to 0 deletes it at once:
//
//   OV_Texture_Data* p = data->clone();  // p->reference_count == 0: the caller owns p
//   OV_Texture a;
//   a.attach_new(p);                     // 1: `a` owns the only reference
//   OV_Texture b = a;                    // 2: copying a handle shares it
//   a.reset();                           // 1: `a` is empty, `b` still holds p
//   b = OV_Texture();                    // 0: p is deleted inside the reference lock
//
// Locking. Every change of a count happens inside ORVIK.reference_lock; counts are plain integers,
// not atomics, because a deletion must be atomic with the decrement that decides it. The deleting
// thread holds the lock twice while the object's destructor runs, and that destructor releases
// further handles (a texture's images), each entering the lock again: three deep, deeper when those
// releases delete in turn. Hence the lock is recursive, and while an object is being deleted every
// other thread's reference changes wait.
//
// Threads. Different handles to one object may be used by different threads at once. One handle
// may not: its own pointer is read and written outside the lock (a release empties it after
// leaving the lock, an attach stores into it after releasing).
//
// Object numbers are issued under ORVIK.number_lock, which is never held together with the
// reference lock by the protocol.
//
// Failures. Adding a reference and issuing a number enter their lock with OV_Lock::enter(), which
// may raise, and does so before anything has changed: the step has no effect, and the caller
// undoes what it had built (a handle constructor or clone destroys its finished parts). A release
// never raises: it enters with the nothrow form, which cannot fail (a critical section cannot; the
// stand-in ends the program if its mutex cannot be taken). It has to be so, since a release runs
// in destructors, where an exception would end the program, and since a release that failed
// after its decrement could neither keep nor give up the reference. Hence attach, whose only step
// that may raise is its first, and every step of the protocol, leaves all counts as they were
// when it raises.
#pragma once

#include <cassert>
#include <cstdint>
#include <new>

#include "orvik5/object.h"

namespace orvik5 {

// Adds one reference to `object`, which must not be null: callers test first. May raise, before
// the count changes.
inline void add_reference(OV_Object* object) {
  assert(object && "a reference is added only to an object");
  Lock_Hold hold(ORVIK.reference_lock);
  ++object->reference_count;
}

// Issues a new object number: the object counter plus one, which becomes the counter. May raise,
// before the counter changes.
inline std::uint32_t issue_object_number() {
  Lock_Hold hold(ORVIK.number_lock);
  return ++ORVIK.object_counter;
}

}  // namespace orvik5

// A counted handle: one pointer to a counted object of class T, or null (empty). A non-empty
// handle owns one reference. Not polymorphic; the pointer is its only field.
template <class T>
class OV_Handle {
 public:
  OV_Handle() noexcept = default;

  // Share: the new handle points to the same object and owns a reference of its own.
  OV_Handle(const OV_Handle& other) : object_(other.object_) {
    if (object_) orvik5::add_reference(object_);
  }

  // Attach of the other's object: the new reference is taken before the old one is released, so
  // assigning a handle to itself, or to another handle of the same object, is safe.
  OV_Handle& operator=(const OV_Handle& other) {
    attach(other.object_);
    return *this;
  }

  ~OV_Handle() { reset(); }

  // Release: afterwards the handle is empty, and its object has lost one reference and has been
  // deleted if that was its last. An empty handle takes no lock. Never raises.
  void reset() noexcept {
    T* const object = object_;
    if (!object) return;
    {
      orvik5::Lock_Hold hold(ORVIK.reference_lock, std::nothrow);
      assert(object->reference_count > 0 && "released more references than were added");
      if (--object->reference_count == 0) {
        // Entered again for the deletion, as the host's own release does: handles in the host and
        // in every module release the same objects, so each release takes the host's steps, and a
        // destructor runs with the lock held twice whichever binary released. The thread holds
        // the lock already, so this excludes nothing more; it costs one entry, on deletions only.
        orvik5::Lock_Hold deleting(ORVIK.reference_lock, std::nothrow);
        delete object;
      }
    }
    object_ = nullptr;
  }

  // Attach: afterwards the handle points to `object` (or is empty for null) and owns one reference
  // to it, and what it held before has been released. `object` may be unowned (count 0), as a new
  // object or the result of `clone` is. If adding the reference raises, nothing has changed: the
  // handle keeps what it held and an unowned `object` is still the caller's.
  void attach(T* object) {
    if (object) orvik5::add_reference(object);
    reset();
    object_ = object;
  }

  // Attach of an object that nobody else knows yet, unowned (count 0): one just built, or the
  // result of `clone`. If adding the reference raises, no handle holds the object and nobody else
  // can reach it, so it is deleted before the exception passes on; otherwise as attach.
  void attach_new(T* object) {
    try {
      attach(object);
    } catch (...) {
      delete object;
      throw;
    }
  }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};
