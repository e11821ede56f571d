// Complex FFT on split real/imaginary arrays of doubles, in place. The
// results are those of the radix-2 decimation-in-time transform with the
// recurrence sine table (makeSinTable) to rounding: the transform itself is
// computed by radix-4 self-sorting passes (no bit-reversal pass) with
// twiddle factors from exact sines, vectorised, with AVX2/FMA code chosen at
// run time where the processor has it.
//
// Conventions:
//   forward (inverse == 0): X[k] = (1/n) * sum_t z[t] * exp(-2*pi*i*k*t/n)
//                           (scaled by 1/n: a constant a gives a in bin 0)
//   inverse (inverse != 0): z[t] = sum_k X[k] * exp(+2*pi*i*k*t/n)
//                           (not scaled)
// so forward followed by inverse returns the input (to rounding).
//
// Results:
//   0 success;
//   1 a table or the work area could not be obtained (arrays untouched;
//     never throws);
//   2 refused: n is not a power of two of at least 4 (0, 2, 3, 6, -4 ...),
//     or re / im is null. The arrays are not touched and the call returns
//     at once (the bit-reversal recurrence would not end for such n).
//
// Tables: for n <= 2^20 the twiddle table of each size is built once on
// first use and then shared read-only (published through atomics, so the
// cache is thread-safe), and each thread keeps its own work area of 2n
// doubles, grown when a larger size is first met; so after the first call of
// a size on a thread no call allocates. Larger n build and release both
// within the call. The results are the same either way.
// Reentrant: callable from several threads at once on different arrays.
#pragma once

int fft(double* re, double* im, int n, int inverse);

// Sine table of n + n/4 entries: table[k] = sin(2*pi*k/n); the cosine of
// 2*pi*k/n is table[k + n/4]. Built by a trigonometric
// recurrence (not by calls to sin). It defines the reference radix-2
// transform; fft itself uses its own twiddle tables. Meant for powers of two n >= 4; for
// n < 1 (or a null table) nothing is written.
void makeSinTable(int n, double* table);

// Bit-reversal permutation of n entries: table[i] = i with its log2(n) bits
// reversed. Meant for powers of two; for any other n >= 1 the call still
// ends (the entries are then meaningless); for n < 1 (or a null table)
// nothing is written.
void makeBitReverse(int n, int* table);
