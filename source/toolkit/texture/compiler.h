// Every compiler-specific construct of the module's sources and internal headers, each in its GNU
// form (GCC and clang) and its MSVC form (cl and clang-cl, which define _MSC_VER and not
// __GNUC__); those files use these names only. The public headers' export attributes are in
// toolkit/texture/export.h, since an installed header cannot include this one. Where C++17 has a
// form of its own, the code uses that instead: memcpy for a bit cast, <cfloat>'s FLT_EVAL_METHOD
// for the evaluation precision.
//
//   ORVIK5_TEXTURE_ALWAYS_INLINE       `inline`, and inlined even where the optimiser would not
//   ORVIK5_TEXTURE_NOINLINE_COLD       never inlined, and laid out apart as rarely run
//   ORVIK5_TEXTURE_LIKELY(condition)   a branch hint; MSVC has none before C++20 and takes the
//   condition ORVIK5_TEXTURE_UNLIKELY(condition)   as it is ORVIK5_TEXTURE_ASSUME(condition)   the
//   optimiser may take the condition as true; false is undefined ORVIK5_TEXTURE_SSE2 1 where SSE2
//   may be used: x86-64 always, 32-bit x86 under -msse2
//                               or /arch:SSE2; else 0
//   ORVIK5_TEXTURE_X86_64              1 on x86-64, else 0
#pragma once

#if defined(__GNUC__)
#define ORVIK5_TEXTURE_ALWAYS_INLINE inline __attribute__((always_inline))
#define ORVIK5_TEXTURE_NOINLINE_COLD __attribute__((noinline, cold))
// `!!` rather than a cast to bool: a condition that is already bool is the common case, and a
// cast of it is what a parent's -Wuseless-cast reports.
#define ORVIK5_TEXTURE_LIKELY(condition) __builtin_expect(!!(condition), 1)
#define ORVIK5_TEXTURE_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#define ORVIK5_TEXTURE_ASSUME(condition) \
  ((condition) ? static_cast<void>(0) : __builtin_unreachable())
#elif defined(_MSC_VER)
#define ORVIK5_TEXTURE_ALWAYS_INLINE __forceinline
#define ORVIK5_TEXTURE_NOINLINE_COLD __declspec(noinline)
#define ORVIK5_TEXTURE_LIKELY(condition) (condition)
#define ORVIK5_TEXTURE_UNLIKELY(condition) (condition)
#define ORVIK5_TEXTURE_ASSUME(condition) __assume(condition)
#else
#define ORVIK5_TEXTURE_ALWAYS_INLINE inline
#define ORVIK5_TEXTURE_NOINLINE_COLD
#define ORVIK5_TEXTURE_LIKELY(condition) (condition)
#define ORVIK5_TEXTURE_UNLIKELY(condition) (condition)
#define ORVIK5_TEXTURE_ASSUME(condition) static_cast<void>(0)
#endif

#if defined(__x86_64__) || defined(_M_X64)
#define ORVIK5_TEXTURE_X86_64 1
#else
#define ORVIK5_TEXTURE_X86_64 0
#endif

// MSVC defines _M_IX86_FP 2 under /arch:SSE2 and above on 32-bit x86, and no __SSE2__.
#if defined(__SSE2__) || ORVIK5_TEXTURE_X86_64 || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ORVIK5_TEXTURE_SSE2 1
#else
#define ORVIK5_TEXTURE_SSE2 0
#endif
