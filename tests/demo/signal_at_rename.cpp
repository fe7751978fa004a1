// Loaded into the demo with LD_PRELOAD, sends the process a signal at its rename, as a signal from
// outside may come, where TEXTURE_SIGNAL_AT_RENAME says:
//   before:N  signal N just before the rename is made
//   after:N   signal N once the rename is made, before it returns
// TEXTURE_SIGNAL_AT_RENAME_SEEN names a file that is created just before the signal is sent, so
// that a test knows that the rename went through here. Other renames pass through untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void send_signal(int signal) {
  if (const char* seen = std::getenv("TEXTURE_SIGNAL_AT_RENAME_SEEN")) {
    const int fd = open(seen, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  kill(getpid(), signal);
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const char* when = std::getenv("TEXTURE_SIGNAL_AT_RENAME");
  const bool before = when && std::strncmp(when, "before:", 7) == 0;
  const bool after = when && std::strncmp(when, "after:", 6) == 0;
  const int signal = before ? std::atoi(when + 7) : after ? std::atoi(when + 6) : 0;
  if (before) send_signal(signal);
  const int result = real(from, to);
  if (after) send_signal(signal);
  return result;
}
