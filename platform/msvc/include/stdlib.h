// The C library's <stdlib.h>, completed with what libc++'s locale support names: MB_CUR_MAX and
// two conversions under a locale, which the C runtime exports but the header does not declare.
#pragma once

#include_next <stdlib.h>

#if !defined(MB_CUR_MAX)
#define MB_CUR_MAX ___mb_cur_max_func()
#endif

#if defined(__cplusplus)
extern "C" {
#endif
_ACRTIMP double __cdecl _strtod_l(const char*, char**, _locale_t);
_ACRTIMP float __cdecl _strtof_l(const char*, char**, _locale_t);
#if defined(__cplusplus)
}
#endif
