// The natural logarithm and the exponential of the dB conversions, one
// value at a time or a whole array at a time, with the same bits on every
// width.
//
// Conventions
//   - IEEE-754 binary64 in round-to-nearest-even (the default mode); no
//     floating-point exceptions are relied on or reported.
//   - Every lane does exactly the same IEEE-754 double operations in the
//     same order, whether it runs alone (lnOf, expOf), two to a register
//     (SSE2), four (AVX2) or eight (AVX-512): no fused multiply-add (the
//     file is compiled with -ffp-contract=off), no reassociation, one
//     polynomial, one range reduction. A value therefore gives the same bits
//     on every width and every transform path, as part of any array or
//     alone. Integer steps (exponent fields, the 2^k scale, table loads) are
//     exact and may differ in their instructions between widths, never in
//     their results.
//   - Special values, the same on every width:
//       ln(+0) = ln(-0) = -inf, ln(x < 0) = NaN, ln(+inf) = +inf,
//       ln(NaN) = NaN, ln(1) = +0; subnormal x are scaled by 2^54 first and
//       converted exactly like normal ones;
//       exp(-inf) = +0, exp(+inf) = +inf, exp(NaN) = NaN, exp(+-0) = 1;
//       exp(x) = +inf for x > 709.782712893384 (the largest double's
//       logarithm), subnormal results below -708.39, +0 below -745.14.
//     Every NaN result is the default quiet NaN (0x7ff8000000000000).
//
// Method
//   ln:  x = z * 2^k with z in [sqrt(1/2), sqrt(2)) taken from the bits
//        (exact), f = z - 1, s = f / (2 + f), hfsq = f^2 / 2, and
//        ln(1 + f) = f - hfsq + s * (hfsq + R(s^2)), R the minimax
//        polynomial of degree 7 in s^2 of fdlibm's e_log.c (Lg1 .. Lg7);
//        ln x = s*(hfsq+R) + k*ln2lo - hfsq + f + k*ln2hi, evaluated left
//        to right, ln 2 split so that k*ln2hi is exact for |k| < 2^11.
//   exp: n = nearest integer to x * 32 / ln 2 (by adding and subtracting
//        1.5 * 2^52), n = 32 k + j, r = (x - n*ln2/32 hi) - n*ln2/32 lo,
//        |r| <= ln 2 / 64, p = e^r - 1 by its Taylor polynomial to r^6 (the
//        rest below 4e-18), y = T[j] + (T[j] * p + Tlo[j]) with T[j] + Tlo[j]
//        = 2^(j/32) to 106 bits (a table of 32), exp x = y * 2^k. The scale
//        is one exact power of two where |x| <= 708; elsewhere x is clamped
//        to [-746, 710] (where the results are already 0 and +inf) and 2^k
//        taken as two exact powers of two, so that a subnormal result takes
//        one rounding.
//   A register whose lanes are all ordinary (ln: positive normal numbers;
//   exp: |x| <= 708) takes a shorter form that gives those lanes the bits
//   of the general one; the others take the general form.
//
// Accuracy (checked by tests/core/vector_math_test.cpp against long double
// over some 7 * 10^5 values spanning the whole double range, subnormals and
// the ends included): both within 1 ulp of the exact value, and so within
// 1 ulp of the correctly rounded result (subnormal exp results: of the
// subnormal grid). Seen at worst: ln 0.79 ulp, exp 0.74 ulp; most results
// are correctly rounded.
#pragma once

#include <cstdint>

namespace analysis_detail {

// The natural logarithm and the exponential of one value.
double lnOf(double x);
double expOf(double x);

// dB per neper of power ratio: 20*log10(q) = kDbPerNeper * ln(q), and of
// a ratio taken as 10*log10(q) = kDbPerNeperHalf * ln(q) (kDbPerNeper / 2,
// exact).
constexpr double kDbPerNeper = 8.6858896380650365530;
constexpr double kDbPerNeperHalf = kDbPerNeper / 2.0;

// The lane widths this build and processor can run: 1 (one value at a
// time) always, 2 (SSE2), 4 (AVX2), 8 (AVX-512 F/DQ).
bool laneWidthAvailable(int width);

// The width the dB conversions use in this process: that of the transform
// path (analysis_detail::processFftKernel): 8 on the AVX-512 path, 4 on the
// AVX2 one, 2 on the baseline (1 without SSE2). Only the speed depends on it.
int processLaneWidth();

// out[i] = lnOf(in[i]) / expOf(in[i]) for i < n on the given width (the last
// n % width values one at a time); out may be in. For tests and
// benchmarks; false, touching nothing, when the width is not available.
bool lnArray(const double* in, double* out, std::int64_t n, int width);
bool expArray(const double* in, double* out, std::int64_t n, int width);

}  // namespace analysis_detail
