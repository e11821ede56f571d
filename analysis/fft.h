// Complex FFT on split real/imaginary arrays of doubles, in place, for
// powers of two n >= 4. Its results equal those of the radix-2
// decimation-in-time transform with the recurrence sine table
// (makeSinTable) to rounding.
//
// Conventions:
//   forward (kFftForward): X[k] = (1/n) * sum_t z[t] * exp(-2*pi*i*k*t/n)
//                          (scaled by 1/n: a constant a gives a in bin 0)
//   inverse (kFftInverse, or any nonzero inverse):
//                          z[t] = sum_k X[k] * exp(+2*pi*i*k*t/n)
//                          (not scaled)
// so forward followed by inverse returns the input (to rounding).
//
// Results (the values are kept):
//   kFftOk       0 success;
//   kFftNoMemory 1 a table or the work area could not be obtained (arrays
//                  untouched; never throws);
//   kFftRefused  2 n is not a power of two of at least 4 (0, 2, 3, 6, -4
//                  ...), or re / im is null: the transform is defined for
//                  those sizes only. The arrays are not touched.
//
// Memory: for n <= 2^20 the tables of each size are built once on first
// use and then shared read-only, and each thread keeps a work area of its
// own, grown when a larger size is first met; so after the first call of a
// size on a thread no call allocates. Larger n build and release both
// within the call. The results are the same either way.
// Reentrant: callable from several threads at once on different arrays.
#pragma once

constexpr int kFftForward = 0;
constexpr int kFftInverse = 1;

constexpr int kFftOk = 0;
constexpr int kFftNoMemory = 1;
constexpr int kFftRefused = 2;

int fft(double* re, double* im, int n, int inverse);

// Sine table of n + n/4 entries: table[k] = sin(2*pi*k/n); the cosine of
// 2*pi*k/n is table[k + n/4]. Built by a trigonometric recurrence (not by
// calls to sin); it defines the reference radix-2 transform that fft's
// results are measured against. Meant for powers of two n >= 4; for n < 1
// (or a null table) nothing is written.
void makeSinTable(int n, double* table);

// Bit-reversal permutation of n entries: table[i] = i with its log2(n) bits
// reversed. Meant for powers of two; for any other n >= 1 the call still
// ends (the entries are then meaningless); for n < 1 (or a null table)
// nothing is written.
void makeBitReverse(int n, int* table);
