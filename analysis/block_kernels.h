// Internal to the analysis engine: the per-bin loops of one block outside
// the transform (window and plain block, the two real spectra of one
// transform, the restoration, the half-size inverse's pre-twiddle, the
// sub-band rows and their powers, the sample range), on the instruction set
// of the process's transform path (fft_detail.h): two, four or eight lanes.
// Every lane does the operations of the scalar loop in its order (no fused
// multiply-add; sums of a bin are never regrouped), so every path gives the
// same bytes.
#pragma once

#include "analysis/fft_detail.h"

namespace analysis_detail {

struct BlockKernels {
    // re = win * block and im = block for m = 0 .. N-1; returns the largest
    // minus the smallest sample (sampleRange).
    double (*windowAndBlock)(const double* block, const double* win, int N, double* re,
                             double* im);
    // re = win * block and im = 0 for m = 0 .. N-1.
    void (*windowReal)(const double* block, const double* win, int N, double* re, double* im);
    // sampleRange of x[0 .. n-1], n >= 1.
    double (*sampleRange)(const double* x, int n);
    // unpackTwoReal (fft_real.h) of (re, im) into ar, ai (bins 0 .. N/2)
    // and, when not null: bPower (N values, mirrored above N/2), bHalf (its
    // bins 0 .. N/2-1 once more), aPower[k] = ar[k]^2 + ai[k]^2 for k = 0 ..
    // N/2-1. Returns the largest of 0 and aPower[1 .. N/2-1] (0 when aPower
    // is null).
    double (*unpackTwoReal)(const double* re, const double* im, int N, double* ar, double* ai,
                            double* bPower, double* bHalf, double* aPower);
    // P[k] = ar[k]^2 + ai[k]^2 for k = 0 .. H; returns the largest of 0 and
    // P[1 .. H-1].
    double (*halfPower)(const double* ar, const double* ai, int H, double* P);
    // Restoration of bins from .. to-1 for a threshold thr >= 0, finite:
    // (re, im) *= 1 / sqrt(P + thr), and (gain, 0) where P <= 1e-16.
    void (*restoreBins)(double* re, double* im, const double* P, int from, int to, double thr);
    // zr[k] + i zi[k] = E[k] + i O[k], k = 0 .. M-1, of realInverse
    // (fft_real.cpp), c and s its table of e^(2 pi i k / 2M).
    void (*inverseTwiddle)(const double* yr, const double* yi, int M, const double* c,
                           const double* s, double* zr, double* zi);
    // y[2t] = zr[t], y[2t+1] = zi[t], t = 0 .. M-1.
    void (*interleave)(const double* zr, const double* zi, int M, double* y);
    // Rows b and b+1 (b 0 or 2) of the 4-point sub-transform of y times the
    // window, into out0 and out1 (N values each).
    void (*windowedRowPair)(const double* y, int N, int b, const double* win, double* out0,
                            double* out1);
    // Row b (0 .. 3) times the window into out, and zero into zero.
    void (*windowedRow)(const double* y, int N, int b, const double* win, double* out,
                        double* zero);
    // The powers of the two real sequences of (xr, xi), U and V, weighted
    // w0 and w1, added to spectrum[k] (to 0 when first) for k = 0 .. N/2,
    // then mirrored into k = N/2+1 .. N-1.
    void (*addPairPowers)(const double* xr, const double* xi, int N, double w0, double w1,
                          double* spectrum, bool first);
    // w0 * (xr[k]^2 + xi[k]^2) added to spectrum[k] (to 0 when first),
    // k = 0 .. N-1.
    void (*addPowers)(const double* xr, const double* xi, int N, double w0, double* spectrum,
                      bool first);
    // restoreBins of bins 1 .. M-1 of (yr, yi) (P their powers) fused with
    // inverseTwiddle, whose bins 0 and M are restored already: the values
    // of the two in turn, each bin restored once and most of them only in
    // the registers (yr, yi then hold restored values only in the middle).
    void (*restoreInverseTwiddle)(double* yr, double* yi, const double* P, int M, double thr,
                                  const double* c, const double* s, double* zr, double* zi);
    // interleave of (zr, zi) into y (2M values) and windowedRowPair of y,
    // in one pass; zr and zi overlap none of y, out0, out1.
    void (*interleaveRowPair)(const double* zr, const double* zi, int M, double* y, int b,
                              const double* win, double* out0, double* out1);
    // The reassigned spectrum's loops (reassigned.cpp): the three windowed
    // blocks re1 = h x, im1 = th x, re2 = dh x, im2 = 0 (t = 0 .. N-1);
    void (*reassignWindows)(const double* x, const double* h, const double* th, const double* dh,
                            int N, double* re1, double* im1, double* re2, double* im2);
    // the Hann-windowed powers into energy (k = 0 .. N/2-1), returning the
    // largest of 0 and them;
    double (*reassignEnergy)(const double* re1, const double* im1, int N, double* energy);
    // and each bin's frequency and time, energy divided by hannMean.
    void (*reassignPlaces)(const double* re1, const double* im1, const double* re2,
                           const double* im2, int N, double floor, double binsPerRadian,
                           double limit, double hannMean, double* energy, double* frequency,
                           double* time);
    // Where each bin's energy goes in a spectrogram (reassignedPlace of
    // reassigned.h), k = 0 .. H-1, as integers in doubles: bin[k] its bin,
    // -1 where none; key[k] its shift in blocks plus reach.
    void (*reassignTargets)(const double* frequency, const double* time, int H, int hop,
                            int reach, double* bin, double* key);
};

// The loops for the process's transform path (processFftKernel()).
const BlockKernels& blockKernels();

// The loops for the given path; null when this build or processor has not
// got it (Automatic: the process's).
const BlockKernels* blockKernelsFor(FftKernel kernel);

// The restoration gain sqrt(P/(P+thr)), 0 where that is not a finite
// non-negative number (P + thr = 0, negative ratio, NaN noise).
double restorationGain(double p, double thr);

}  // namespace analysis_detail
