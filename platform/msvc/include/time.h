// The C library's <time.h> with struct timespec, as C11 gives it, which libc++'s threading
// support names.
#pragma once

#include_next <time.h>

#if !defined(_TIMESPEC_DEFINED)
#define _TIMESPEC_DEFINED
struct timespec {
  time_t tv_sec;
  long tv_nsec;
};
#endif
