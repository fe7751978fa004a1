// Loaded into the demo with LD_PRELOAD, makes memory run out where ORVIK5_TEXTURE_FAIL_ALLOCATIONS
// says:
//   workers   every allocation on a thread other than the first, once a thread has started
//   main:N    every allocation on the first thread, once N threads have started
//   nth:N     the N-th allocation of the process alone, counted from 1 over every thread
//   main_nth:N  the N-th allocation on the first thread alone, counted from 1
//   count:F   none; the numbers of allocations made, of threads started and of allocations on
//             the first thread are written to the file F at exit, on one line
// Allocations go through glibc's own allocator otherwise.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

enum class Mode { none, workers, main_thread, nth, main_nth, count };
Mode mode = Mode::none;
int threads_before_failing = 0;
long failing_allocation = 0;
const char* count_file = nullptr;
std::atomic<long> allocations{0};
std::atomic<long> main_allocations{0};
pid_t first_thread = 0;
std::atomic<int> threads_started{0};

__attribute__((constructor)) void read_mode() {
  first_thread = pid_t(syscall(SYS_gettid));
  const char* text = std::getenv("ORVIK5_TEXTURE_FAIL_ALLOCATIONS");
  if (!text) return;
  if (std::strcmp(text, "workers") == 0) mode = Mode::workers;
  if (std::strncmp(text, "main:", 5) == 0) {
    mode = Mode::main_thread;
    threads_before_failing = std::atoi(text + 5);
  }
  if (std::strncmp(text, "nth:", 4) == 0) {
    mode = Mode::nth;
    failing_allocation = std::atol(text + 4);
  }
  if (std::strncmp(text, "main_nth:", 9) == 0) {
    mode = Mode::main_nth;
    failing_allocation = std::atol(text + 9);
  }
  if (std::strncmp(text, "count:", 6) == 0) {
    mode = Mode::count;
    count_file = text + 6;
  }
}

__attribute__((destructor)) void write_count() {
  if (mode != Mode::count) return;
  if (std::FILE* file = std::fopen(count_file, "w")) {
    std::fprintf(file, "%ld %d %ld\n", allocations.load(), threads_started.load(),
                 main_allocations.load());
    std::fclose(file);
  }
}

bool failing() {
  if (mode == Mode::none) return false;
  const bool on_first = pid_t(syscall(SYS_gettid)) == first_thread;
  if (mode == Mode::count || mode == Mode::nth || mode == Mode::main_nth) {
    const long n = ++allocations;
    const long on_main = on_first ? ++main_allocations : 0;
    return mode == Mode::nth ? n == failing_allocation
                             : mode == Mode::main_nth && on_main == failing_allocation;
  }
  if (mode == Mode::workers) return !on_first && threads_started.load() > 0;
  return on_first && threads_started.load() >= threads_before_failing;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  if (failing()) return errno = ENOMEM, nullptr;
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  if (failing()) return errno = ENOMEM, nullptr;
  return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
  if (failing()) return errno = ENOMEM, nullptr;
  return __libc_realloc(p, size);
}

int posix_memalign(void** p, std::size_t alignment, std::size_t size) {
  if (failing()) return ENOMEM;
  *p = __libc_memalign(alignment, size);
  return *p ? 0 : ENOMEM;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  if (failing()) return errno = ENOMEM, nullptr;
  return __libc_memalign(alignment, size);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  const int result = real(thread, attributes, start, argument);
  if (result == 0) ++threads_started;
  return result;
}

}  // extern "C"
