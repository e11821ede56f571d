// Spectrum helpers shared by every analysis path. Plain arrays, no state.
#pragma once

// Multiplies values[i] by a symmetric window over n - 1, x = 2*pi*i/(n-1):
//   1 Hamming  0.54 - 0.46 cos x
//   2 Hann     0.5  - 0.5  cos x
//   3 Blackman 0.42 - 0.5  cos x + 0.08 cos 2x
// Any other type leaves the array unchanged.
void applyWindow(double* values, int n, int type);

// power[i] = re^2 + im^2; phase[i] in (-pi, pi] (0 where power <= 1e-16);
// *half = n/2.
void powerPhase(const double* re, const double* im, double* power,
                double* phase, int n, int* half);

// Normalises values in place to a maximum of 1 (the largest of 0 and all
// values; 1 when that is not positive) and writes 20*log10 of each positive
// normalised value to db. Values that are 0 or negative (the -1 marker of a
// block without signal) get the lowest level present. Output never exceeds
// 0 dB. Does nothing if either array is null.
void toDecibel(double* values, double* db, int n);

// For each row of rowLength values: shifts columns 1 .. L-1 of targetDb so
// their mean equals the mean of the same columns of refDb, clipping at 0 dB.
// Column 0 and refDb stay unchanged. rows <= 0 or rowLength <= 1: no change.
void alignRowLevels(const double* refDb, double* targetDb, int rows,
                    int rowLength);
