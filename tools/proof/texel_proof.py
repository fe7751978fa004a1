#!/usr/bin/env python3
"""A bit-vector proof of the texel lookup's range test and texel index, checked by z3.

For every size from 1 to 2^31 - 1, every coordinate that passes the range test and each of the
four IEEE rounding modes, the module's index (texel_lookup.h, large_image.h, numbers.h) is the
exact product (size - 1) x s rounded once to single precision, then to an integer, limited to
size - 1 on the large-image path. Each build's form of the code is modelled step by step: x86-64
(64-bit cvtss2si), 32-bit x86 with SSE2 (32-bit cvtss2si) and the portable llrint form (aarch64).

    texel_proof.py quick [--form F]   the lemmas and both paths' index, every form (the CTest entry)
    texel_proof.py full [--check P]   adds the product theorem and the planted faults; P is the
                                      orvik5_texture_proof_check program, which feeds each fault's
                                      counterexample to the real module and to the faulty copy
    texel_proof.py table OUT.cpp      the tie test's cases: the model's own evaluation of each
    texel_proof.py guard [--update]   the digest of the code the model follows, against digest.txt

Every floating-point operation is its exact result, an integer times a power of two, passed once
through round_to() below. docs/proof.md says what is proven and under which assumptions.
"""

import argparse
import hashlib
import os
import random
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DIGEST_FILE = os.path.join(HERE, "digest.txt")

# The functions the model follows, by file: a change to any of them fails the guard until the
# model has been read against it again and digest.txt renewed (texel_proof.py guard --update).
FOLLOWED = [
    ("source/toolkit/texture/texel_lookup.h",
     ["inline bool outside_unit_range(std::uint32_t bits)",
      "inline std::ptrdiff_t small_image_index(", "inline std::ptrdiff_t texel_index("]),
    ("source/toolkit/texture/large_image.h", ["inline std::int32_t large_image_index("]),
    ("source/toolkit/texture/numbers.h",
     ["#error \"single-precision evaluation needed", "inline std::uint32_t bits_of(",
      "inline float from_bits(", "inline std::ptrdiff_t round_to_integer("]),
    ("source/toolkit/texture/compiler.h", ["#define ORVIK5_TEXTURE_X86_64", "#define ORVIK5_TEXTURE_SSE2"]),
]

MODES = ["to_nearest", "upward", "downward", "toward_zero"]  # the tests' Rounding order
FORMS = ["x86_64", "i686", "portable"]
FAULTS = ["double_product", "no_sticky", "truncate", "bound_2_25", "no_limit", "raw_exponent"]


# --- The guard: no z3 needed -------------------------------------------------------------------

def function_text(text, start):
    """The text of the function (or #if block) whose first line contains `start`."""
    at = text.find(start)
    if at < 0:
        raise SystemExit("guard: %r not found" % start)
    line_start = text.rfind("\n", 0, at) + 1
    if start.startswith("#"):
        # The #if ... #endif block the line sits in.
        block = text.rfind("#if", 0, at)
        end = text.find("#endif", at)
        return text[block:end + len("#endif")]
    depth, i, seen = 0, at, False
    while i < len(text):
        c = text[i]
        if c == "{":
            depth, seen = depth + 1, True
        elif c == "}":
            depth -= 1
            if seen and depth == 0:
                return text[line_start:i + 1]
        elif c == ";" and not seen and text[at:i].count("(") == text[at:i].count(")"):
            return text[line_start:i + 1]  # a declaration only
        i += 1
    raise SystemExit("guard: no end to %r" % start)


def digests():
    lines = []
    for path, starts in FOLLOWED:
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            text = f.read()
        for start in starts:
            body = function_text(text, start)
            lines.append("%s  %s: %s" % (hashlib.sha256(body.encode()).hexdigest()[:16], path,
                                          start))
    return lines


def guard(update):
    now = digests()
    if update:
        with open(DIGEST_FILE, "w", encoding="utf-8") as f:
            f.write("# texel_proof.py guard --update, after the model was read against the code\n")
            f.write("\n".join(now) + "\n")
        print("guard: digest.txt renewed (%d functions)" % len(now))
        return 0
    with open(DIGEST_FILE, encoding="utf-8") as f:
        kept = [l.rstrip("\n") for l in f if not l.startswith("#")]
    changed = [l for l in now if l not in kept]
    if changed or len(kept) != len(now):
        for l in changed:
            print("guard: changed since the model was last read against it: " + l.split("  ", 1)[1])
        print("guard: read tools/proof/texel_proof.py against the code, mend it, run the proof, "
              "then: tools/proof/texel_proof.py guard --update")
        return 1
    print("guard: the %d functions the model follows are as it was read against" % len(now))
    return 0


# --- The arithmetic: z3 bit-vectors ------------------------------------------------------------

try:
    import z3
    from z3 import (And, BitVec, BitVecVal, Extract, If, LShR, Not, Or, UGE, UGT, ULE, ULT,
                    ZeroExt)
except ImportError:  # the guard needs no z3
    z3 = None

W = 64  # integers: significands, products, indices
EW = 16  # exponents, signed


def bv(value, width=W):
    return BitVecVal(value, width)


def ev(value):
    return BitVecVal(value, EW)


def bit_length(n):
    """The number of bits of n (0 for 0), as an exponent."""
    length = ev(0)
    for i in range(W):
        length = If(Extract(i, i, n) == 1, ev(i + 1), length)
    return length


def smax(a, b):
    return If(a > b, a, b)


class Num:
    """An exact non-negative value significand x 2^exponent, with whether the rounding that made
    it was inexact."""

    def __init__(self, significand, exponent, inexact=None):
        self.m, self.e = significand, exponent
        self.inexact = inexact if inexact is not None else z3.BoolVal(False)


def round_to(x, precision, quantum, mode):
    """x rounded to `precision` bits (None: any number of bits) and to a multiple of 2^quantum,
    under `mode` (0 to nearest, ties to even; 1 upward; 2 downward; 3 toward zero). The only
    rounding of the model: single precision is (24, -149), double (53, -1074), an integer
    (None, 0). Values are non-negative (the lookup's products; -0.0 is 0)."""
    n, e = x.m, x.e
    k = ev(0)
    if precision is not None:
        k = smax(k, bit_length(n) - precision)
    k = smax(k, ev(quantum) - e)
    shift = ZeroExt(W - EW, k)
    kept = LShR(n, shift)  # 0 once k >= 64
    rest = n & ((bv(1) << shift) - 1)  # all of n once k >= 64
    half = bv(1) << (shift - 1)
    halves = And(k >= 1, k <= W)  # half is 2^(k - 1) as a 64-bit number
    above = And(halves, UGT(rest, half))
    tie = And(halves, rest == half)
    inexact = rest != 0
    odd = Extract(0, 0, kept) == 1
    up = If(mode == 0, Or(above, And(tie, odd)), If(mode == 1, inexact, z3.BoolVal(False)))
    return Num(kept + If(up, bv(1), bv(0)), e + k, inexact)


def single(x, mode):
    return round_to(x, 24, -149, mode)


def double(x, mode):
    return round_to(x, 53, -1074, mode)


def integer_value(x):
    """An integer-valued Num (exponent >= 0) as a 64-bit integer; the caller knows it fits."""
    return x.m << ZeroExt(W - EW, x.e)


def below_power(x, p):
    """x < 2^p."""
    return Or(x.m == 0, bit_length(x.m) + x.e <= p)


def same_value(a, b):
    """a = b as values (either may be unnormalised)."""
    d = a.e - b.e

    def shifted_equal(big, small, diff):
        return And(diff <= 40, (big.m << ZeroExt(W - EW, diff)) == small.m,
                   LShR(big.m << ZeroExt(W - EW, diff), ZeroExt(W - EW, diff)) == big.m)

    return Or(And(a.m == 0, b.m == 0),
              If(d >= 0, shifted_equal(a, b, d), shifted_equal(b, a, -d)))


def ieee_single(bits):
    """What the hardware reads a single-precision bit pattern as: (significand, exponent) of its
    magnitude, for finite numbers."""
    field = ZeroExt(EW - 8, Extract(30, 23, bits))
    fraction = ZeroExt(W - 23, Extract(22, 0, bits))
    significand = If(field == 0, fraction, fraction | bv(1 << 23))
    exponent = If(field == 0, ev(1), field) - 150
    return significand, exponent


# --- The rule's side ------------------------------------------------------------------
# Written from the rule alone: a coordinate passes when 0 <= s <= 1 under IEEE comparison; the
# index is (size - 1) x s, the exact product rounded once to single precision, rounded to the
# nearest integer in the current mode; the large-image path limits it to size - 1.

def rule_in_unit_range(bits):
    sign = Extract(31, 31, bits) == 1
    field = Extract(30, 23, bits)
    fraction = Extract(22, 0, bits)
    is_nan = And(field == 0xFF, fraction != 0)
    is_zero = And(field == 0, fraction == 0)  # +0.0 and -0.0, both equal to 0
    at_most_one = Or(ULT(field, 127), And(field == 127, fraction == 0))  # infinity is above 1
    return And(Not(is_nan), Or(is_zero, And(Not(sign), at_most_one)))


def rule_coordinate(bits):
    """s = fraction x 2^-149 when the exponent field is 0, else (2^23 + fraction) x 2^(field - 150)."""
    field = ZeroExt(EW - 8, Extract(30, 23, bits))
    fraction = ZeroExt(W - 23, Extract(22, 0, bits))
    subnormal = field == 0
    return (If(subnormal, fraction, bv(2**23) + fraction),
            If(subnormal, ev(-149), field - 150))


def rule_product(product, bits, mode):
    """(size - 1) x s rounded once to single: `product` is the integer (size - 1) x significand."""
    _, exponent = rule_coordinate(bits)
    return single(Num(product, exponent), mode)


def rule_index(product, bits, mode):
    return integer_value(round_to(rule_product(product, bits, mode), None, 0, mode))


def rule_large_index(last, product, bits, mode):
    index = rule_index(product, bits, mode)
    return If(ULT(index, last), index, last)


# --- The model of the code ---------------------------------------------------------------------
# Each function follows one function of the module, step by step; the comments name the line.
# `form` is the build's: "x86_64" (ORVIK5_TEXTURE_SSE2 && ORVIK5_TEXTURE_X86_64), "i686" (ORVIK5_TEXTURE_SSE2 alone,
# 32-bit x86 under -msse2), "portable" (neither: aarch64). `fault` plants one of FAULTS.

class Model:
    def __init__(self, form, fault=None):
        assert form in FORMS and (fault is None or fault in FAULTS)
        self.form, self.fault = form, fault
        self.pointer_bits = 32 if form == "i686" else 64
        self.obligations = []  # (what, condition): side conditions the code relies on

    def oblige(self, what, condition):
        self.obligations.append((what, condition))

    def exact(self, what, x):
        self.oblige(what + " is exact", Not(x.inexact))
        return x

    def to_ptrdiff(self, value64):
        """A 64-bit two's complement integer as ptrdiff_t, sign-extended back to 64 bits."""
        if self.pointer_bits == 32:
            return z3.SignExt(32, Extract(31, 0, value64))
        return value64

    # texel_lookup.h, outside_unit_range(std::uint32_t bits)
    def outside_unit_range(self, bits):
        # bits > 0x80000000u || static_cast<std::int32_t>(bits) > 0x3F800000
        return Or(UGT(bits, 0x80000000), bits > 0x3F800000)  # z3's > is signed

    # numbers.h, round_to_integer(float x): x is a single, as a Num
    def round_to_integer(self, x, mode):
        if self.fault == "truncate":
            rounded = round_to(x, None, 0, bv(3, 2))  # planted: toward zero whatever the mode
        else:
            rounded = round_to(x, None, 0, mode)
        value = integer_value(rounded)
        # The result must fit what the instruction converts to, else it is the integer
        # indefinite (cvtss2si) or unspecified (llrint): the code claims 0 <= x < 2^31.
        self.oblige("round_to_integer's argument below 2^31", below_power(rounded, 31))
        if self.form == "x86_64":
            # _mm_cvtss_si64(_mm_set_ss(x)): cvtss2si into 64 bits, in the MXCSR's mode
            return If(below_power(rounded, 63), value, bv(1 << 63))
        if self.form == "i686":
            # _mm_cvtss_si32(_mm_set_ss(x)): cvtss2si into 32 bits, then widened to ptrdiff_t
            return If(below_power(rounded, 31), z3.SignExt(32, Extract(31, 0, value)),
                      bv(0xFFFFFFFF80000000))
        # static_cast<std::ptrdiff_t>(std::llrint(x)): in the current mode; out of range
        # unspecified, which the obligation above rules out
        return value

    # texel_lookup.h, small_image_index(std::uint32_t last, float coordinate)
    def small_image_index(self, last, product, significand, exponent, mode):
        # static_cast<float>(static_cast<std::int32_t>(last)): last < 2^31 (the caller's test),
        # so the int32 holds it; to single in the current mode
        self.oblige("small_image_index: int32(last) holds last", ULT(last, 1 << 31))
        as_single = single(Num(last, ev(0)), mode)
        if self.fault != "bound_2_25":
            self.exact("small_image_index: float(last)", as_single)
        # ... * coordinate: the exact product is float(last) x significand x 2^exponent, which is
        # product + (float(last) - last) x significand; float(last) - last is -1, 0 or 1 below
        # 2^25 (the obligation says so), 0 below 2^24
        error = integer_value(as_single) - last
        self.oblige("small_image_index: float(last) within 1 of last",
                    Or(error == 0, error == 1, error == bv(-1 % 2**W)))
        exact = product + If(error == 0, bv(0), If(error == 1, significand, -significand))
        rounded = single(Num(exact, exponent), mode)
        # round_to_integer(...)
        return self.round_to_integer(rounded, mode)

    # large_image.h, large_image_index(std::int32_t size, float coordinate)
    def large_image_index(self, size, bits, product, mode):
        """size: the int32, sign-extended to 64 bits; product: the free (size - 1) x
        significand that both sides share (the product lemmas tie it to the real one)."""
        last = size - 1
        # const std::uint32_t exponent = bits >> 23 & 0xFF;  (in 64 bits here; it fits)
        exponent = LShR(ZeroExt(W - 32, bits), 23) & 0xFF
        # significand = (bits & 0x7FFFFF) | (exponent != 0 ? 0x800000 : 0): the decode lemma
        # proves it s's significand, and the product lemmas that the product below is it times
        # size - 1
        if self.fault == "double_product":
            # Planted: static_cast<float>(double(size - 1) * double(coordinate)), both exact
            _, e = ieee_single(bits)
            scaled = Num(product, e)
            product_single = single(double(scaled, mode), mode)
            return self.limited(size, last, product_single, mode), product_single
        # const std::uint64_t exact = std::uint64_t(size - 1) * significand;  (product)
        exact = product
        # dropped = unsigned(exact >> 53 != 0) + unsigned(exact >> 54 != 0)
        dropped = (If(LShR(exact, 53) != 0, bv(1), bv(0)) + If(LShR(exact, 54) != 0, bv(1), bv(0)))
        # kept = exact >> dropped | uint64((exact & ((1u << dropped) - 1)) != 0)
        sticky = If((exact & ((bv(1) << dropped) - 1)) != 0, bv(1), bv(0))
        kept = LShR(exact, dropped) | (bv(0) if self.fault == "no_sticky" else sticky)
        # kept_exactly = double(int32(kept >> 26)) * 0x1p26 + double(int32(kept & 0x3FFFFFF))
        high, low = LShR(kept, 26), kept & 0x3FFFFFF
        self.oblige("large_image_index: int32(kept >> 26) does not wrap", ULT(high, 1 << 31))
        high_double = self.exact("double(int32(kept >> 26))", double(Num(high, ev(0)), mode))
        high_scaled = self.exact("double(...) * 0x1p26",
                                 double(Num(high_double.m, high_double.e + 26), mode))
        low_double = self.exact("double(int32(kept & 0x3FFFFFF))", double(Num(low, ev(0)), mode))
        total = self.add(high_scaled, low_double)
        kept_exactly = self.exact("the sum of the two halves", double(total, mode))
        # static_cast<float>(kept_exactly) * from_bits((104 + dropped) << 23)
        as_single = single(kept_exactly, mode)
        power_a = (bv(104) + dropped) << 23
        scaled_product = self.times_power_of_two(
            as_single, power_a, Extract(EW - 1, 0, dropped) - 23, "from_bits((104 + dropped) << 23)",
            mode)
        # * from_bits((exponent != 0 ? exponent : 1) << 23)
        if self.fault == "raw_exponent":
            power_b = exponent << 23
        else:
            power_b = If(exponent != 0, exponent, bv(1)) << 23
        claimed = If(exponent != 0, Extract(EW - 1, 0, exponent), ev(1)) - 127
        product_single = self.times_power_of_two(
            scaled_product, power_b, claimed, "from_bits((exponent != 0 ? exponent : 1) << 23)",
            mode)
        return self.limited(size, last, product_single, mode), product_single

    def limited(self, size, last, product_single, mode):
        # if (!(product < 0x1p31f)) return size - 1;
        small = below_power(product_single, 31)
        # index = round_to_integer(product)  (only reached when product < 2^31)
        saved = len(self.obligations)
        index = self.round_to_integer(product_single, mode)
        self.obligations[saved:] = [(w, z3.Implies(small, c)) for w, c in self.obligations[saved:]]
        # return index < size - 1 ? static_cast<std::int32_t>(index) : size - 1;
        last_wide = z3.SignExt(32, Extract(31, 0, last))
        if self.fault == "no_limit":
            chosen = index
        else:
            chosen = If(index < last_wide, index, last_wide)  # signed ptrdiff_t comparison
        return If(small, chosen, last_wide)

    def add(self, a, b):
        """The exact sum of two values, as one Num at the smaller exponent."""
        d = a.e - b.e
        up = lambda x, by: x.m << ZeroExt(W - EW, by)
        fits = lambda x, by: And(by <= W, LShR(up(x, by), ZeroExt(W - EW, by)) == x.m)
        self.oblige("an addend's alignment fits 64 bits", If(d >= 0, fits(a, d), fits(b, -d)))
        return If_num(d >= 0, Num(up(a, d) + b.m, b.e), Num(a.m + up(b, -d), a.e))

    def times_power_of_two(self, x, pattern, claimed, what, mode):
        """x * from_bits(pattern), the pattern built as the power of two 2^claimed."""
        field = Extract(30, 23, pattern)
        fraction = Extract(22, 0, pattern)
        wide = ZeroExt(EW - 8, field)
        self.oblige(what + " is the power of two it is built as",
                    And(Extract(31, 31, pattern) == 0, fraction == 0, field != 0, field != 0xFF,
                        wide - 127 == claimed, ULT(LShR(pattern, 32), 1)))
        # What the hardware multiplies by: 0 for the pattern 0, else 2^(field - 127) (the
        # obligation rules out every other pattern)
        is_zero = And(field == 0, fraction == 0)
        return If_num(is_zero, Num(bv(0), ev(0)), single(Num(x.m, x.e + wide - 127), mode))

    # texel_lookup.h, texel_index(std::int32_t size, float coordinate)
    def texel_index(self, size, bits, product, mode):
        # const std::uint32_t last = std::uint32_t(size) - 1;
        last = Extract(31, 0, size - 1)
        bound = 25 if self.fault == "bound_2_25" else 24
        significand, exponent = ieee_single(bits)  # what the multiplication reads the coordinate as
        fast = ULT(last, 1 << bound)
        saved = len(self.obligations)
        small = self.small_image_index(ZeroExt(W - 32, last), product, significand, exponent, mode)
        self.obligations[saved:] = [(w, z3.Implies(fast, c)) for w, c in self.obligations[saved:]]
        saved = len(self.obligations)
        large, _ = self.large_image_index(size, bits, product, mode)
        self.obligations[saved:] = [(w, z3.Implies(Not(fast), c))
                                    for w, c in self.obligations[saved:]]
        # std::ptrdiff_t(large_image_index(size, coordinate))
        return If(fast, small, self.to_ptrdiff(large))


def If_num(condition, a, b):
    return Num(If(condition, a.m, b.m), If(condition, a.e, b.e),
               If(condition, a.inexact, b.inexact))


# --- The queries ---------------------------------------------------------------------------------

class Inputs:
    """The free inputs: a size, a coordinate's bits, a mode and the product that both sides share."""

    def __init__(self, size=None):
        # int32 size, sign-extended: 1 to 2^31 - 1; a number for a search at one size
        self.size = BitVec("size", W) if size is None else bv(size)
        self.bits = BitVec("bits", 32)
        self.mode = BitVec("mode", 2)
        self.product = BitVec("product", W)  # (size - 1) x significand, X below
        self.last = self.size - 1

    def domain(self, rule_range=True):
        return [self.size >= 1, self.size <= 2**31 - 1,
                rule_in_unit_range(self.bits) if rule_range else z3.BoolVal(True),
                ULT(self.product, 2**55)]

    def real_product(self):
        significand, _ = rule_coordinate(self.bits)
        return self.product == self.last * significand


def solver():
    s = z3.SolverFor("QF_BV")
    return s


def prove(name, hypotheses, claim, timings, timeout=None):
    s = solver()
    if timeout:
        s.set("timeout", timeout * 1000)
    s.add(*hypotheses)
    s.add(Not(claim))
    start = time.perf_counter()
    result = s.check()
    elapsed = time.perf_counter() - start
    timings.append((name, elapsed))
    if result == z3.unsat:
        print("proven  %-62s %7.2f s" % (name, elapsed), flush=True)
        return True, None
    print("FAILED  %-62s %7.2f s (%s)" % (name, elapsed, result), flush=True)
    return False, (s.model() if result == z3.sat else None)


def all_obligations(model):
    return And(*[c for _, c in model.obligations]) if model.obligations else z3.BoolVal(True)


def describe(z3_model, inputs, extra=()):
    value = lambda x: z3_model.eval(x, model_completion=True).as_long()
    size, bits, mode = value(inputs.size), value(inputs.bits), value(inputs.mode)
    return size, bits, MODES[mode], [value(x) for x in extra]


def signed(value, bits=64):
    return value - (1 << bits) if value >> (bits - 1) else value


def lemma_queries(timings):
    """The facts that let both sides share one free product, and the range test."""
    ok = True
    i = Inputs()
    code = Model("x86_64")
    # The range test on the bit pattern is the IEEE comparison 0 <= s <= 1, for all 2^32 patterns.
    ok &= prove("range test = IEEE 0 <= s <= 1", [],
                code.outside_unit_range(i.bits) == Not(rule_in_unit_range(i.bits)), timings)[0]
    # The large path's own decode is the coordinate's value: large_image_index's exponent and
    # significand are the rule's; the hardware reads the pattern so too.
    exponent = LShR(i.bits, 23) & 0xFF
    significand = (i.bits & 0x7FFFFF) | If(exponent != 0, bv(0x800000, 32), bv(0, 32))
    rule_m, rule_e = rule_coordinate(i.bits)
    hw_m, hw_e = ieee_single(i.bits)
    scale = If(exponent != 0, Extract(EW - 1, 0, ZeroExt(W - 32, exponent)), ev(1)) - 150
    ok &= prove("decode: the code's significand and scale are s's",
                [rule_in_unit_range(i.bits)],
                And(ZeroExt(32, significand) == rule_m, scale == rule_e, hw_m == rule_m,
                    hw_e == rule_e), timings)[0]
    # The product: std::uint64_t(size - 1) * significand neither wraps nor reaches 2^55, so the
    # free product below 2^55 that both sides share covers the real one; size - 1 is an int32
    # without overflow for size >= 1.
    last32 = BitVec("last32", 32)
    m32 = BitVec("m32", 32)
    wide = ZeroExt(32, last32) * ZeroExt(32, m32)
    ok &= prove("product: uint64(size - 1) * significand < 2^55, no wrap",
                [ULE(last32, 2**31 - 2), ULT(m32, 2**24)],
                And(ULT(wide, 2**55), z3.BVMulNoOverflow(ZeroExt(32, last32), ZeroExt(32, m32),
                                                         False)), timings)[0]
    # s <= 1 bounds the product by the last index, product x 2^exponent <= last, the form in
    # which the fast path's query takes it (shifts, no multiplier). In two steps: the
    # significand is at most 2^-exponent (bit-vectors), and multiplying both sides of that by
    # last >= 0 keeps the order (integers, where z3's nonlinear arithmetic settles it; a
    # bit-vector multiplier here would take the solver hours).
    ok &= prove("product: significand <= 2^-exponent for s that pass",
                [rule_in_unit_range(i.bits)],
                Or(-rule_e >= 24, ULE(rule_m, bv(1) << ZeroExt(W - EW, -rule_e))), timings)[0]
    L, M_, P = z3.Ints("L M P")
    s = z3.Solver()
    s.add(L >= 0, M_ >= 0, M_ <= P, Not(L * M_ <= L * P))
    start = time.perf_counter()
    monotone = s.check() == z3.unsat
    timings.append(("product: last x significand <= last x 2^-exponent", time.perf_counter() - start))
    print("%s  %-62s %7.2f s" % ("proven" if monotone else "FAILED",
                                  "product: last x significand <= last x 2^-exponent",
                                  timings[-1][1]), flush=True)
    ok &= monotone
    return ok


def form_query(form, timings):
    """The forms differ in round_to_integer alone (and ptrdiff_t's width): for every single
    product p >= 0 and size, the form's last steps of either path give x86-64's index. With the
    x86-64 path queries this proves each form's index; `full` proves each form end to end too."""
    size = BitVec("size", W)
    p_bits = BitVec("p_bits", 32)
    mode = BitVec("mode", 2)
    m, e = ieee_single(p_bits)
    p = Num(m, e)
    hyp = [size >= 1, size <= 2**31 - 1, Extract(31, 31, p_bits) == 0, ULT(Extract(30, 23, p_bits), 255)]
    base, other = Model("x86_64"), Model(form)
    last = size - 1
    small_fits = And(ULT(last, 1 << 24), Or(m == 0, bit_length(m) + e <= 24))  # p <= 2^24
    claim = And(other.to_ptrdiff(other.limited(size, last, p, mode)) ==
                base.limited(size, last, p, mode),
                z3.Implies(small_fits, And(other.round_to_integer(p, mode) ==
                                           base.round_to_integer(p, mode))))
    return prove("form %s: the last steps give x86_64's index" % form, hyp, claim, timings)


def product_at_most_last(i):
    """product x 2^exponent <= last, from significand x 2^exponent <= 1 (lemma) and
    product = last x significand; written without a multiplier (shifts only)."""
    _, e = rule_coordinate(i.bits)
    shift = ZeroExt(W - EW, -e)
    return Or(And(e >= 0, ULE(i.product, i.last)),
              And(e < 0, Or(ULT(LShR(i.product, shift), i.last),
                            And(LShR(i.product, shift) == i.last,
                                (i.product & ((bv(1) << shift) - 1)) == 0))))


def fast_path_query(form, timings):
    i = Inputs()
    code = Model(form)
    last = i.last
    significand, exponent = ieee_single(i.bits)
    got = code.small_image_index(last, i.product, significand, exponent, i.mode)
    want = rule_index(i.product, i.bits, i.mode)
    hyp = i.domain() + [ULT(last, 1 << 24), product_at_most_last(i)]
    return prove("fast path, %s: index = rint(single(product)) <= size - 1" % form, hyp,
                 And(got == want, ULE(got, last), all_obligations(code)), timings)


def large_path_query(form, timings):
    i = Inputs()
    code = Model(form)
    got, _ = code.large_image_index(i.size, i.bits, i.product, i.mode)
    want = rule_large_index(i.last, i.product, i.bits, i.mode)
    return prove("large path, %s: index = min(size - 1, rint(single(product)))" % form,
                 i.domain(), And(code.to_ptrdiff(got) == want, all_obligations(code)), timings)


def product_theorem(timings):
    """The large path's single product is the exact product rounded once."""
    i = Inputs()
    code = Model("x86_64")
    _, product_single = code.large_image_index(i.size, i.bits, i.product, i.mode)
    want = rule_product(i.product, i.bits, i.mode)
    # Forms differ only in the conversion to an integer, after the product.
    return prove("product theorem: the large path's product = single(exact product)",
                 i.domain(), same_value(product_single, want), timings)


def fault_search(fault, timings, timeout=300):
    """A real counterexample to the faulty model, in each mode where there is one. First with the
    free product, where the solver is quick: no counterexample there means none in that mode at
    all. Then with the real product (size - 1) x significand, so that the counterexample is one
    that the code can meet; the first mode that yields one ends the search."""
    for mode in range(4):
        found = None
        for real in (False, True):
            i = Inputs()
            code = Model("x86_64", fault)
            got = code.texel_index(i.size, i.bits, i.product, i.mode)
            want = rule_large_index(i.last, i.product, i.bits, i.mode)
            s = solver()
            s.set("timeout", timeout * 1000)
            s.add(*i.domain())
            s.add(product_at_most_last(i))  # as the real product is (the product lemmas)
            s.add(i.mode == mode, got != want)
            if real:
                s.add(i.real_product())
            start = time.perf_counter()
            result = s.check()
            elapsed = time.perf_counter() - start
            what = "real" if real else "free"
            timings.append(("fault %s, %s, %s product" % (fault, MODES[mode], what), elapsed))
            if result != z3.sat:
                print("        fault %-14s %-11s %s product %7.2f s: %s" % (
                    fault, MODES[mode], what, elapsed,
                    "no counterexample in this mode" if result == z3.unsat else result),
                    flush=True)
                break
            if not real:
                print("        fault %-14s %-11s free product %7.2f s: a counterexample; now "
                      "one that the code can meet" % (fault, MODES[mode], elapsed), flush=True)
            else:
                size, bits, mode_name, (g, w) = describe(s.model(), i, [got, want])
                found = (size, bits, mode_name, signed(w), signed(g))
                print("caught  fault %-14s %-11s real product %7.2f s: size %d, coordinate "
                      "0x%08x, mode %s: index %d, faulty model %d" % (
                          fault, MODES[mode], elapsed, size, bits, mode_name, signed(w),
                          signed(g)), flush=True)
        if found:
            return [found]
    return []


# --- Concrete evaluation: the tie test's table ---------------------------------------------------

class Evaluator:
    """The model's expressions built once over symbolic inputs, evaluated by z3 for each case."""

    def __init__(self):
        self.i = Inputs()
        self.range_bits = BitVec("range_bits", 32)
        self.outside = Model("x86_64").outside_unit_range(self.range_bits)
        self.index = {}
        for form in FORMS:
            code = Model(form)
            large, _ = code.large_image_index(self.i.size, self.i.bits, self.i.product, self.i.mode)
            significand, exponent = ieee_single(self.i.bits)
            small = code.small_image_index(self.i.last, self.i.product,
                                           significand, exponent, self.i.mode)
            self.index[form] = (z3.simplify(code.to_ptrdiff(large)), z3.simplify(small),
                                z3.simplify(code.texel_index(self.i.size, self.i.bits,
                                                             self.i.product, self.i.mode)))
        self.rule = rule_large_index(self.i.last, self.i.product, self.i.bits, self.i.mode)
        # Every output as one bit-vector, so that z3 evaluates their shared steps once a case.
        self.outputs = [x for form in FORMS for x in self.index[form]] + [self.rule]
        self.all = z3.simplify(z3.Concat(*self.outputs))

    def evaluate_all(self, size, bits, mode):
        """Each form's (large, small, texel_index) and the rule's index, for one case."""
        significand = (bits & 0x7FFFFF) | (0x800000 if bits >> 23 & 0xFF else 0)
        product = (size - 1) * significand  # what the code's uint64 product is (product lemmas)
        sub = [(self.i.size, bv(size)), (self.i.bits, bv(bits, 32)), (self.i.mode, bv(mode, 2)),
               (self.i.product, bv(product))]
        value = z3.simplify(z3.substitute(self.all, *sub)).as_long()
        n = len(self.outputs)
        parts = [signed(value >> (W * (n - 1 - k)) & (2**W - 1)) for k in range(n)]
        rows = [parts[3 * f:3 * f + 3] for f in range(len(FORMS))]
        return rows, parts[-1]

    def outside_unit_range(self, bits):
        return z3.is_true(z3.simplify(z3.substitute(self.outside,
                                                    (self.range_bits, bv(bits, 32)))))


def f32_bits(x):
    import struct
    return struct.unpack("<I", struct.pack("<f", x))[0]


def table_inputs(seed=32):
    """(size, coordinate bits) pairs: edges, random, near midpoints, and the solver's witnesses."""
    rng = random.Random(seed)
    cases = []
    # Edges: 0, -0.0, the smallest subnormal, the largest subnormal, the smallest normal, 1.0.
    edges = [0, 0x80000000, 1, 0x007FFFFF, 0x00800000, 0x3F000000, 0x3F800000, 0x3F7FFFFF]
    sizes = [1, 2, 3, 5, 6, 2**24 - 1, 2**24, 2**24 + 1, 2**24 + 2, 2**25 + 1, 2**29, 2**29 + 1,
             2**30 + 3, 2**31 - 2, 2**31 - 1]
    for size in sizes:
        for bits in edges:
            cases.append(("edge", size, bits))
    # Random sizes (a random number of bits) and coordinates in [0, 1].
    for _ in range(300):
        size = rng.randrange(1, 1 << rng.randint(1, 31))
        bits = rng.randrange(0, 0x3F800001) if rng.random() < 0.9 else rng.randrange(0, 1 << 23)
        cases.append(("random", size, bits))
    # Near midpoints: products a few units from a tie of the integer rounding (k + 1/2) and from
    # a tie of the single rounding (a half unit of the product's 24th bit).
    for _ in range(150):
        size = rng.randrange(2, 1 << rng.randint(2, 31))
        k = rng.randrange(0, size - 1)
        target = (k + 0.5) / (size - 1)
        bits = f32_bits(target)
        for d in (-1, 0, 1):
            if 0 <= bits + d <= 0x3F800000:
                cases.append(("integer tie", size, bits + d))
    # A product (size - 1) x significand with `low` bits below its 24 kept ones, those bits a
    # half unit (give or take two) of the 24th: the last size of the right bit length whose
    # product's low bits are those, through the significand's inverse modulo 2^low.
    added = 0
    while added < 200:
        m = rng.randrange(1 << 23, 1 << 24) | 1
        # Often 30 or 31, a product of 54 or 55 bits that the large path rounds to odd at 53.
        low = rng.choice([30, 31]) if rng.random() < 0.4 else rng.randint(2, 31)
        want = ((1 << (low - 1)) + rng.choice([-2, -1, 0, 1, 2])) % (1 << low)
        if low >= 30 and rng.random() < 0.3:
            want = rng.choice([1, 2, 3])  # just above a single: only the sticky bit shows it
        residue = want * pow(m, -1, 1 << low) % (1 << low)
        first = -(-(1 << (23 + low)) // m)  # products of 24 + low bits
        last = first + (residue - first) % (1 << low)
        if not 0 < last <= 2**31 - 2 or (last * m).bit_length() != 24 + low:
            continue
        bits = rng.randint(100, 126) << 23 | (m & 0x7FFFFF)
        cases.append(("single tie", last + 1, bits))
        added += 1
    return cases


def witnesses(timeout=60, report=None):
    """For each branch of the code, an input that takes it, found by the solver for a random size
    of the right range (a fixed size keeps the product a multiplication by a constant)."""
    rng = random.Random(3232)
    found = []
    for name, low, high, condition in branch_list():
        for attempt in range(3):
            size = rng.randrange(low, high + 1)
            i = Inputs(size)
            code = Model("x86_64")
            s = solver()
            s.set("timeout", timeout * 1000)
            s.add(*i.domain())
            s.add(i.real_product())
            if "subnormal" not in name:  # else the solver's first pick is a subnormal
                s.add(UGE(Extract(30, 23, i.bits), 100))
            s.add(condition(i, code))
            start = time.perf_counter()
            result = s.check()
            if report is not None:
                report.append(("witness: " + name, time.perf_counter() - start))
            if result == z3.sat:
                v = s.model().eval(i.bits, model_completion=True).as_long()
                found.append(("witness: " + name, size, v))
                break
        else:
            print("FAILED  no witness for the branch: " + name, flush=True)
    return found


def branch_list():
    """(name, lowest size, highest size, condition on the inputs) for each branch."""

    def exponent(i):
        return LShR(i.bits, 23) & 0xFF

    def product_single(i, code, mode=0):
        _, p = code.large_image_index(i.size, i.bits, i.product, bv(mode, 2))
        return p

    big = 2**24 + 1
    return [
        ("dropped 0", big, 2**29, lambda i, c: And(LShR(i.product, 53) == 0, i.product != 0)),
        ("dropped 1", 2**29 + 1, 2**31 - 1, lambda i, c: LShR(i.product, 53) == 1),
        ("dropped 2, sticky set", 2**30 + 1, 2**31 - 1,
         lambda i, c: And(LShR(i.product, 54) == 1, (i.product & 3) != 0)),
        ("dropped 2, sticky clear", 2**30 + 1, 2**31 - 1,
         lambda i, c: And(LShR(i.product, 54) == 1, (i.product & 3) == 0)),
        ("subnormal coordinate", big, 2**31 - 1,
         lambda i, c: And(exponent(i) == 0, i.product != 0)),
        ("product rounds to 2^31", 2**31 - 64, 2**31 - 1,
         lambda i, c: Not(below_power(product_single(i, c, 1), 31))),
        ("index limited to size - 1", big, 2**31 - 1,
         lambda i, c: UGT(rule_index(i.product, i.bits, bv(1, 2)), i.last)),
        ("integer tie on the large path", big, 2**31 - 1,
         lambda i, c: And(Extract(0, 0, rule_coordinate(i.bits)[0]) == 1,
                          rule_product(i.product, i.bits, bv(0, 2)).e == -1)),
        ("single tie, exact product, fast path", 3, 2**24,
         lambda i, c: And(UGE(i.product, 1 << 30), tie_below(i.product))),
        ("integer tie on the fast path", 3, 2**24, lambda i, c: And(
            rule_product(i.product, i.bits, bv(0, 2)).e == -1,
            Extract(0, 0, rule_product(i.product, i.bits, bv(0, 2)).m) == 1)),
    ]


def tie_below(product):
    """The product lies exactly halfway between two singles."""
    length = bit_length(product)
    shift = ZeroExt(W - EW, length - 25)
    return And(length > 24, (product & ((bv(1) << (shift + 1)) - 1)) == (bv(1) << shift))


def write_table(path):
    start = time.perf_counter()
    ev_ = Evaluator()
    cases = table_inputs() + witnesses()
    lines = []
    lines.append("// Generated by tools/proof/texel_proof.py table: the model's own evaluation of "
                 "each case.")
    lines.append("#include \"proof_cases.h\"")
    lines.append("namespace proof_cases {")
    lines.append("const Index_Case index_cases[] = {")
    count = 0
    for kind, size, bits in cases:
        for mode in range(4):
            rows, rule = ev_.evaluate_all(size, bits, mode)
            # small_image_index is called for a last index below 2^24 only: -1 elsewhere
            row = ["{%d, %d, %d}" % (l, s if size - 1 < 2**24 else -1, t) for l, s, t in rows]
            lines.append("  {%d, 0x%08Xu, %d, {%s}, %d, \"%s\"}," % (
                size, bits, mode, ", ".join(row), rule, kind))
            count += 1
    lines.append("};")
    lines.append("const std::size_t index_case_count = %d;" % count)
    rng = random.Random(7)
    patterns = [0, 0x80000000, 0x80000001, 0x3F800000, 0x3F800001, 0x7F800000, 0xFF800000,
                0x7FC00000, 0xFFC00000, 0x7F800001, 0x00000001, 0x007FFFFF, 0x7FFFFFFF, 0xFFFFFFFF,
                0xBF800000, 0x3F7FFFFF]
    patterns += [rng.randrange(0, 1 << 32) for _ in range(200)]
    lines.append("const Range_Case range_cases[] = {")
    for bits in patterns:
        lines.append("  {0x%08Xu, %s}," % (bits, "true" if ev_.outside_unit_range(bits) else "false"))
    lines.append("};")
    lines.append("const std::size_t range_case_count = %d;" % len(patterns))
    lines.append("}  // namespace proof_cases")
    text = "\n".join(lines) + "\n"
    # Replaced only when different, so that the build does not recompile it needlessly.
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    tmp = path + ".tmp%d" % os.getpid()
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)
    print("table: %d index cases, %d range cases in %.1f s" % (count, len(patterns),
                                                                time.perf_counter() - start))


# --- Main ----------------------------------------------------------------------------------------

def run_proof(full, forms, check):
    timings = []
    ok = lemma_queries(timings)
    ok &= fast_path_query("x86_64", timings)[0]
    ok &= large_path_query("x86_64", timings)[0]
    for form in forms:
        if form != "x86_64":
            ok &= form_query(form, timings)[0]
            if full:
                ok &= fast_path_query(form, timings)[0]
                ok &= large_path_query(form, timings)[0]
    # Every branch reached by a real input: the tie test's witnesses.
    start = len(timings)
    reached = witnesses(report=timings)
    spent = sum(t for _, t in timings[start:])
    del timings[start:]
    timings.append(("witnesses: every branch reached", spent))
    ok &= len(reached) == len(branch_list())
    print("%s  %-62s %7.2f s" % ("reached" if len(reached) == len(branch_list()) else "FAILED",
                                  "witnesses: %d of %d branches" % (len(reached), len(branch_list())),
                                  spent), flush=True)
    if full:
        ok &= product_theorem(timings)[0]
        for fault in FAULTS:
            found = fault_search(fault, timings)
            if not found:
                print("MISSED  fault %s: no mode gives a counterexample" % fault)
                ok = False
            elif check:
                size, bits, mode, want, got = found[0]
                result = subprocess.run([check, fault, str(size), "0x%08x" % bits, mode, str(want),
                                         str(got)], capture_output=True, text=True)
                sys.stdout.write(result.stdout)
                if result.returncode != 0:
                    sys.stdout.write(result.stderr)
                    print("FAILED  the C++ check of fault %s" % fault)
                    ok = False
    total = sum(t for _, t in timings)
    print("%s: %d queries, %.1f s of solver time" % ("proof holds" if ok else "PROOF FAILED",
                                                     len(timings), total))
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("command", choices=["quick", "full", "table", "guard"])
    parser.add_argument("output", nargs="?")
    parser.add_argument("--form", choices=FORMS, action="append")
    parser.add_argument("--check", help="the orvik5_texture_proof_check program")
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args()
    if args.command == "guard":
        return guard(args.update)
    if z3 is None:
        print("texel_proof.py: needs z3 (Debian: python3-z3)", file=sys.stderr)
        return 2
    if args.command == "table":
        if not args.output:
            parser.error("table needs an output file")
        write_table(args.output)
        return 0
    return run_proof(args.command == "full", args.form or FORMS, args.check)


if __name__ == "__main__":
    sys.exit(main())
