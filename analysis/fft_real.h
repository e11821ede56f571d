// Internal to the analysis engine and its tests: transforms of real
// sequences built on one complex transform (fft.h conventions: forward
// scaled by 1/n, inverse not).
#pragma once

namespace analysis_detail {

// Two real sequences a, b of N values share one complex transform: given
// (re, im) = fft of a + i b, A[k] = (Z[k] + conj Z[N-k]) / 2 for k = 0 ..
// N/2 goes to (ar, ai) and, when bPower is not null, |B[k]|^2 for k = 0 ..
// N-1 with B[k] = (Z[k] - conj Z[N-k]) / 2i to bPower (bins above N/2 are
// those below, mirrored). N a power of two >= 4.
void unpackTwoReal(const double* re, const double* im, int N, double* ar, double* ai,
                   double* bPower);

// Largest N realInverse takes (its table of e^(2 pi i k / N) is kept per
// size up to this one).
constexpr int kRealInverseMaxSize = 32768;

// y[t] = sum_k Y[k] e^(2 pi i k t / N), t = 0 .. N-1 (the unscaled inverse
// transform), for a spectrum with Y[N-k] = conj Y[k] given by its bins
// 0 .. N/2 in (yr, yi): the real signal, by one complex transform of N/2
// values. N a power of two, 4 <= N <= kRealInverseMaxSize; zr, zi
// N/2-value work arrays, distinct from y. y is 0 when the transform's
// table cannot be obtained.
void realInverse(const double* yr, const double* yi, int N, double* y, double* zr, double* zi);

// realInverse's table for N (8 <= N <= kRealInverseMaxSize, a power of two):
// cos and sin of 2 pi k / N for k = 0 .. N/2-1; false when it cannot be
// obtained.
bool realInverseTable(int N, const double*& cosines, const double*& sines);

}  // namespace analysis_detail
