// Spectrum helpers shared by every analysis path. Plain arrays,
// no state; all four are reentrant.
//
// Conventions:
//   - spectra come from the forward fft, which is scaled by 1/n;
//     a block of n samples gives n bins, of which bins 0 .. n/2-1 are kept;
//   - power is re^2 + im^2, phase in radians;
//   - decibel arrays hold 20*log10 (not 10*log10) of power normalised to a
//     maximum of 1, so 0 dB is the largest value and never exceeded;
//   - values that are 0 or negative (the -1 marker of a block without
//     signal) are shown at the lowest level present;
//   - spectrograms are stored row after row (row r at r*rowLength).
#pragma once

// The window types of applyWindow (the values are kept).
constexpr int kWindowHamming = 1;
constexpr int kWindowHann = 2;
constexpr int kWindowBlackman = 3;

// Multiplies values[i] by a symmetric window over n - 1, x = 2*pi*i/(n-1)
// (so both ends get the window's end value):
//   kWindowHamming  0.54 - 0.46 cos x
//   kWindowHann     0.5  - 0.5  cos x
//   kWindowBlackman 0.42 - 0.5  cos x + 0.08 cos 2x
// Any other type leaves the array unchanged (tested before any value is
// touched). n = 1 leaves the single value unchanged (a one-point window is
// taken as 1 instead of dividing 0 by 0); n <= 0 or a null array: nothing.
void applyWindow(double* values, int n, int type);

// power[i] = re^2 + im^2; phase[i] in (-pi, pi] by atan with quadrant
// correction (0 where power <= 1e-16); *half = n/2 (truncating; not written
// if half is null). Null arrays or n <= 0: only *half is written.
void powerPhase(const double* re, const double* im, double* power, double* phase, int n, int* half);

// Normalises values in place to a maximum of 1 (divides by the largest of 0
// and all values; by 1 when that is not positive) and writes 20*log10 of
// each positive normalised value to db (to rounding: a few units in the
// last place; exactly 0 dB for the largest value). Values that are 0 or negative (the
// -1 marker of a block without signal) get the lowest level present (the
// smallest of 0 dB and the positive levels). Output never exceeds 0 dB; all
// zeros give 0 dB everywhere. Does nothing if either array is null or
// n <= 0.
void toDecibel(double* values, double* db, int n);

// For each row of L = rowLength values: shifts columns 1 .. L-1 of targetDb
// by c = mean(targetDb[1..L-1]) - mean(refDb[1..L-1]) (subtracts c) and
// clips at 0 dB, so the row's mean level matches the reference row's. The
// means' sums are taken in eight fixed lanes (column j + 1 into lane j % 8),
// the same bits on every transform path.
// Column 0 of every row and the whole of refDb stay unchanged.
// rows <= 0, rowLength <= 1 or a null array: no change.
void alignRowLevels(const double* refDb, double* targetDb, int rows, int rowLength);
