// Loaded into the demo with LD_PRELOAD, makes every rename fail with the errno that
// TEXTURE_FAIL_RENAME gives as a number, as a file system that fails at that moment would, once
// every check before it has passed. Without the variable, renames go through.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern "C" int rename(const char* from, const char* to) {
  if (const char* error = std::getenv("TEXTURE_FAIL_RENAME")) {
    errno = std::atoi(error);
    return -1;
  }
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}
