// The Windows headers' <winnt.h>. On 32-bit x86 it defines inline functions for eight
// interlocked operations under the names of the compiler's intrinsics, which clang already
// provides as builtins on every x86 target and refuses to see defined again. They are renamed
// while the header is read; afterwards the names are clang's builtins again.
#pragma once

#if defined(__i386__) && defined(__clang__)
#define _InterlockedAnd64 msvc_abi_wine_InterlockedAnd64
#define _InterlockedCompareExchangePointer msvc_abi_wine_InterlockedCompareExchangePointer
#define _InterlockedDecrement64 msvc_abi_wine_InterlockedDecrement64
#define _InterlockedExchangeAdd64 msvc_abi_wine_InterlockedExchangeAdd64
#define _InterlockedExchangePointer msvc_abi_wine_InterlockedExchangePointer
#define _InterlockedIncrement64 msvc_abi_wine_InterlockedIncrement64
#define _InterlockedOr64 msvc_abi_wine_InterlockedOr64
#define _InterlockedXor64 msvc_abi_wine_InterlockedXor64
#endif

#include_next <winnt.h>

#if defined(__i386__) && defined(__clang__)
#undef _InterlockedAnd64
#undef _InterlockedCompareExchangePointer
#undef _InterlockedDecrement64
#undef _InterlockedExchangeAdd64
#undef _InterlockedExchangePointer
#undef _InterlockedIncrement64
#undef _InterlockedOr64
#undef _InterlockedXor64
#endif
