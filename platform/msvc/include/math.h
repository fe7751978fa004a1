// The C library's <math.h>, completed with what libc++'s <cmath> and <math.h> call by name: the
// long-double functions, and four that the C runtime exports but the header does not declare.
// Long double is double on this ABI, so each long-double function is its double function.
#pragma once

#include_next <math.h>

#if defined(__cplusplus)
extern "C" {
#endif
// C linkage makes these declarations name the C runtime's plain symbols. They must precede the
// wrappers below, because erfcl calls erfc and nexttowardl calls nexttoward.
_ACRTIMP double __cdecl erfc(double);
_ACRTIMP float __cdecl erfcf(float);
_ACRTIMP double __cdecl nexttoward(double, long double);
_ACRTIMP float __cdecl nexttowardf(float, long double);
#if defined(__cplusplus)
}
#endif

#if defined(__cplusplus)
// Every wrapper below narrows its arguments to double and widens the result again. That loses
// nothing only while the two types share one format; with a wider long double the build stops here
// instead of rounding silently.
static_assert(sizeof(long double) == sizeof(double) && alignof(long double) == alignof(double),
              "long double is double on this ABI");

// ORVIK5_MSVC_LONG_DOUBLE_OF_1(acos) defines acosl(x) as acos(double(x)). The cast selects the
// double function even where a long-double overload is visible, which might itself call acosl and
// recurse.
#define ORVIK5_MSVC_LONG_DOUBLE_OF_1(name) \
  inline long double name##l(long double x) { return name(double(x)); }
#define ORVIK5_MSVC_LONG_DOUBLE_OF_2(name) \
  inline long double name##l(long double x, long double y) { return name(double(x), double(y)); }

// Listed here are functions whose arguments and result are all long double; those with an int,
// long or pointer in their signature are written out after the list.
ORVIK5_MSVC_LONG_DOUBLE_OF_1(acos)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(acosh)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(asin)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(asinh)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(atan)
ORVIK5_MSVC_LONG_DOUBLE_OF_2(atan2)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(atanh)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(cbrt)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(ceil)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(cos)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(cosh)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(erf)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(erfc)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(exp)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(exp2)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(expm1)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(fabs)
ORVIK5_MSVC_LONG_DOUBLE_OF_2(fdim)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(floor)
ORVIK5_MSVC_LONG_DOUBLE_OF_2(fmax)
ORVIK5_MSVC_LONG_DOUBLE_OF_2(fmin)
ORVIK5_MSVC_LONG_DOUBLE_OF_2(fmod)
ORVIK5_MSVC_LONG_DOUBLE_OF_2(hypot)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(lgamma)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(log)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(log10)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(log1p)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(log2)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(logb)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(nearbyint)
ORVIK5_MSVC_LONG_DOUBLE_OF_2(nextafter)
ORVIK5_MSVC_LONG_DOUBLE_OF_2(pow)
ORVIK5_MSVC_LONG_DOUBLE_OF_2(remainder)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(sin)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(sinh)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(sqrt)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(tan)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(tanh)
ORVIK5_MSVC_LONG_DOUBLE_OF_1(tgamma)

#undef ORVIK5_MSVC_LONG_DOUBLE_OF_1
#undef ORVIK5_MSVC_LONG_DOUBLE_OF_2

inline long double frexpl(long double x, int* exponent) { return frexp(double(x), exponent); }
inline int ilogbl(long double x) { return ilogb(double(x)); }
inline long double ldexpl(long double x, int exponent) { return ldexp(double(x), exponent); }
// modf needs a double to write to, and a long double* does not convert to double* even at equal
// size, hence the local. modfl(-2.75, &i) stores -2 and returns -0.75; integral must not be null.
inline long double modfl(long double x, long double* integral) {
  double whole;
  const double fraction = modf(double(x), &whole);
  *integral = whole;
  return fraction;
}
// Only x is cast, since nexttoward itself takes its direction as a long double.
inline long double nexttowardl(long double x, long double y) { return nexttoward(double(x), y); }
// remquol(7, 2, &q) returns -1: 3.5 rounds to the even quotient 4, and 7 - 4 * 2 is -1.
inline long double remquol(long double x, long double y, int* quotient) {
  return remquo(double(x), double(y), quotient);
}
// scalbln takes the exponent as long, where scalbn below takes an int; both scale by a power of
// two, so 3 with exponent 4 gives 48.
inline long double scalblnl(long double x, long exponent) { return scalbln(double(x), exponent); }
inline long double scalbnl(long double x, int exponent) { return scalbn(double(x), exponent); }
#endif
