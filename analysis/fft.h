// Radix-2 complex FFT on split real/imaginary arrays of doubles, in place.
//
// Conventions:
//   forward (inverse == 0): X[k] = (1/n) * sum_t z[t] * exp(-2*pi*i*k*t/n)
//                           (scaled by 1/n)
//   inverse (inverse != 0): z[t] = sum_k X[k] * exp(+2*pi*i*k*t/n)
//                           (not scaled)
// so forward followed by inverse returns the input.
// n must be a power of two and at least 4; any other n is refused with
// result 2 and the arrays are not touched. Result 1: a table could not be
// obtained (arrays untouched). 0: success.
// Reentrant: no shared mutable state.
#pragma once

int fft(double* re, double* im, int n, int inverse);

// Sine table of n + n/4 entries: table[k] = sin(2*pi*k/n); the cosine of
// 2*pi*k/n is table[k + n/4]. Built by a trigonometric recurrence.
void makeSinTable(int n, double* table);

// Bit-reversal permutation of n entries: table[i] = i with its log2(n) bits
// reversed.
void makeBitReverse(int n, int* table);
