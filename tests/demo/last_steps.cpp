// Loaded into the demo with LD_PRELOAD, disturbs one of the last steps of a run.
// ORVIK5_TEXTURE_FAIL_RENAME makes every rename fail with the errno it gives as a number, as a file
// system that fails at that moment would, once every check before it has passed.
// ORVIK5_TEXTURE_SIGNAL_AT sends the process a signal, as a signal from outside may come, where it
// says:
//   before_rename:N  signal N just before the rename that puts the picture in place
//   after_rename:N   signal N once the rename is made, before it returns
//   wrote:N          signal N just before the line "texture_demo: wrote ..." is printed, which
//                    follows the picture's last byte, whatever the output
// ORVIK5_TEXTURE_SIGNAL_AT_SEEN names a file that is created just before the signal is sent, so
// that a test knows that the step went through here. Everything else passes through untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The signal for `step`, or 0.
int signal_at(const char* step) {
  const char* at = std::getenv("ORVIK5_TEXTURE_SIGNAL_AT");
  const std::size_t length = std::strlen(step);
  if (!at || std::strncmp(at, step, length) != 0 || at[length] != ':') return 0;
  return std::atoi(at + length + 1);
}

void send(int signal) {
  if (signal == 0) return;
  if (const char* seen = std::getenv("ORVIK5_TEXTURE_SIGNAL_AT_SEEN")) {
    const int fd = open(seen, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  kill(getpid(), signal);
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
  if (const char* error = std::getenv("ORVIK5_TEXTURE_FAIL_RENAME")) {
    errno = std::atoi(error);
    return -1;
  }
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  send(signal_at("before_rename"));
  const int result = real(from, to);
  send(signal_at("after_rename"));
  return result;
}

int fputs(const char* text, std::FILE* stream) {
  using Fputs = int (*)(const char*, std::FILE*);
  static const auto real = reinterpret_cast<Fputs>(dlsym(RTLD_NEXT, "fputs"));
  if (stream == stderr && std::strncmp(text, "texture_demo: wrote ", 20) == 0) {
    send(signal_at("wrote"));
  }
  return real(text, stream);
}

}  // extern "C"
