// The C library's <ctype.h>, completed with two classifications under a locale that libc++'s
// locale support names, which the C runtime exports but the header does not declare.
#pragma once

#include_next <ctype.h>

#if defined(__cplusplus)
extern "C" {
#endif
_ACRTIMP int __cdecl _islower_l(int, _locale_t);
_ACRTIMP int __cdecl _isupper_l(int, _locale_t);
#if defined(__cplusplus)
}
#endif
