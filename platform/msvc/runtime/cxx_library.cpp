// The out-of-line parts of libc++ that the project's code uses, which libc++'s own library would
// define: the standard exceptions' members, the reference-counted message they share when
// copied, std::mutex on a slim reader/writer lock, and the global allocation functions on the C
// runtime's heap. Written from the declarations in libc++'s headers; only what is used.
#include <intrin.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>

// The members below are written against libc++ 14's private layout of these classes: the
// message's holder __libcpp_refstring and its __imp_, a mutex's __m_ and __libcpp_mutex_t. Another
// libc++ may lay them out otherwise, and a program would then link and go wrong at run time; so
// a build with another libc++ stops here, until these definitions have been checked against it.
#if !defined(_LIBCPP_VERSION) || _LIBCPP_VERSION / 1000 != 14
#error "cxx_library.cpp defines libc++ 14's private names (libc++-14-dev): check it for this libc++"
#endif

// ---- Allocation ----

void* operator new(std::size_t size) {
  void* const storage = std::malloc(size ? size : 1);
  if (!storage) throw std::bad_alloc();
  return storage;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}

void operator delete(void* storage) noexcept { std::free(storage); }
void operator delete(void* storage, std::size_t) noexcept { std::free(storage); }
void operator delete(void* storage, const std::nothrow_t&) noexcept { std::free(storage); }

namespace std {

const nothrow_t nothrow{};

// ---- Exceptions ----

exception::~exception() noexcept = default;
const char* exception::what() const noexcept { return "std::exception"; }

bad_alloc::bad_alloc() noexcept = default;
bad_alloc::~bad_alloc() noexcept = default;
const char* bad_alloc::what() const noexcept { return "std::bad_alloc"; }

bad_array_new_length::bad_array_new_length() noexcept = default;
bad_array_new_length::~bad_array_new_length() noexcept = default;
const char* bad_array_new_length::what() const noexcept { return "bad_array_new_length"; }

logic_error::logic_error(const char* message) : __imp_(message) {}
logic_error::logic_error(const logic_error&) noexcept = default;
logic_error& logic_error::operator=(const logic_error&) noexcept = default;
logic_error::~logic_error() noexcept = default;
const char* logic_error::what() const noexcept { return __imp_.c_str(); }

length_error::~length_error() noexcept = default;

runtime_error::runtime_error(const char* message) : __imp_(message) {}
runtime_error::runtime_error(const runtime_error&) noexcept = default;
runtime_error& runtime_error::operator=(const runtime_error&) noexcept = default;
runtime_error::~runtime_error() noexcept = default;
const char* runtime_error::what() const noexcept { return __imp_.c_str(); }

}  // namespace std

_LIBCPP_BEGIN_NAMESPACE_STD

// ---- The message of logic_error and runtime_error ----
//
// Copies of an exception share one copy of its message: a count of the sharers, then the text.
// Copying an exception cannot fail, so the count is the only thing a copy changes.

namespace {

struct Message {
  long sharers;  // changed by interlocked operations, which are full barriers
  char text[1];
};

Message* message_of(const char* text) {
  return reinterpret_cast<Message*>(const_cast<char*>(text) - offsetof(Message, text));
}

}  // namespace

__libcpp_refstring::__libcpp_refstring(const char* message) {
  const std::size_t length = std::strlen(message);
  auto* const shared = static_cast<Message*>(std::malloc(offsetof(Message, text) + length + 1));
  if (!shared) throw std::bad_alloc();
  shared->sharers = 1;
  std::memcpy(shared->text, message, length + 1);
  __imp_ = shared->text;
}

__libcpp_refstring::__libcpp_refstring(const __libcpp_refstring& other) noexcept
    : __imp_(other.__imp_) {
  _InterlockedIncrement(&message_of(__imp_)->sharers);
}

__libcpp_refstring& __libcpp_refstring::operator=(const __libcpp_refstring& other) noexcept {
  __libcpp_refstring copy(other);
  const char* const old = __imp_;
  __imp_ = copy.__imp_;
  copy.__imp_ = old;
  return *this;
}

__libcpp_refstring::~__libcpp_refstring() {
  Message* const shared = message_of(__imp_);
  if (_InterlockedDecrement(&shared->sharers) == 0) std::free(shared);
}

// ---- std::mutex: the storage is an SRWLOCK, one pointer, zero when free ----

static_assert(sizeof(__libcpp_mutex_t) == sizeof(SRWLOCK), "a mutex holds an SRWLOCK");

void mutex::lock() { AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&__m_)); }
bool mutex::try_lock() noexcept {
  return TryAcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&__m_)) != 0;
}
void mutex::unlock() noexcept { ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&__m_)); }

_LIBCPP_END_NAMESPACE_STD
