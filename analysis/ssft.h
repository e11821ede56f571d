// SSFT: phase restoration plus a sliding n-point sub-band transform,
// and the analysis sequences shared by the frame (single block)
// and the background run (one block per call, then the conversion of the
// whole run).
//
// Conventions (as in fft.h and spectrum.h): forward transforms are scaled by
// 1/n, inverse transforms are not; the Hamming window is symmetric over
// n - 1; decibel values are 20*log10 of power normalised to a maximum of 1;
// -1 in an SSFT spectrum marks a block without signal (its sample range is
// below 5.0) and is shown at the lowest level present.
#pragma once

class CWorkMemory;

// SSFT spectrum of one block of N samples. spectrum receives N values;
// bins 0 .. N/2-1 are meaningful, spectrum[0] is 0 on the full path.
// *half = N/2 always (when half is not null).
//
// Restoration gain g = sqrt(P/(P+thr)), thr = noise * (largest of 0 and the
// block power of bins 1 .. N/2-1), P[0] = 0. Where P + thr is 0, or the
// ratio is negative or not finite (noise 0 at DC, negative or NaN noise),
// g is 0, so no NaN reaches the spectrum for any noise value.
//
// Sub-bands: b = subBandLow .. subBandHigh, weight 0.5 for b = 0, 1 else.
// Sub-bands outside 0 .. n-1 do not exist and are skipped; an empty range
// leaves the spectrum at 0 and the restored signal in re (im is then the
// imaginary part of the inverse transform). With a non-empty range re and
// im are left holding intermediate values.
//
// Computation: the results are those of the steps applyWindow, fft,
// powerPhase, restoration by cos and sin of the phase, inverse fft, one
// n-point fft per position into the sub-band grid, and a windowed fft of
// each selected grid row, to rounding (within 1e-12 of the largest value).
// For n = 4 it takes a shorter road: the window from a table of the same
// factors, the restoration without trigonometric calls (g*cos(phi) =
// a/sqrt(P + thr) for a bin a + ib of power P; bins of power <= 1e-16 get
// g + 0i as powerPhase gives them phase 0), the rows of the 4-point
// sub-transform written out (exactly its values), and two sub-band series
// sharing one complex transform. Other n take the steps as written.
//
// Flat block: if max - min of the block is below 5.0, bins 0 .. N/2-1 are
// -1 and the rest 0 (re = block, im = 0 on return).
//
// Limits (those of the fixed working storage): N and n powers of two with
// 4 <= N <= 32768, 4 <= n <= 64, n*N <= 2097152; block, re, im, spectrum
// not null. A call outside them transforms nothing and leaves re and im
// untouched: if spectrum is not null and N > 0 it is filled like a block
// without signal (-1 in bins 0 .. N/2-1, 0 in the rest), so the displays
// show the lowest level; otherwise nothing is written but *half.
//
// Not reentrant: it uses fixed working storage (two 32768-value arrays, two
// 64-value sub-frame arrays and the 2097152-value sub-band grid, 16.5 MiB;
// the grid is used for n other than 4 only) allocated with the program and
// shared by all calls; no call allocates.
void ssftRestore(const double* block, double* re, double* im, int N, int n,
                 int subBandHigh, int subBandLow, double* spectrum, int* half,
                 double noise);

// Converts a reference power spectrum and an SSFT spectrum into dB so that
// the SSFT values spread linearly over the reference's dynamic range
// 20*log10 M (M the reference's normalising maximum): the largest restored
// value maps to 0 dB; 0 and -1 entries get the lowest level present. For
// M <= 1 the whole restoredDb is 0 dB. ref and restored are normalised in
// place. Does nothing if an array is null or count <= 0.
void decibelPair(double* ref, double* refDb, double* restored,
                 double* restoredDb, int count);

// The single-block analysis (steps 1-8) on the first m_ssftSize
// values of m_execWave: fills m_powerDb, m_ssftDb, m_rawPowerDb (first H
// values) and row 0 of m_powerRows, m_ssftRows, m_rawPowerRows (normalised
// in place); bin 0 of the power spectra is kept as computed, m_ssftSpec[0]
// is set to 0. Afterwards m_ssftSpec holds the block's SSFT spectrum and
// m_power its power spectrum without window (N values each); m_fftRe and
// m_fftIm are working arrays, and m_phase is written only for sub-transform
// lengths other than 4 (the phases are not needed otherwise). Skipped
// (nothing written) when the work memory is empty: any array absent,
// m_ssftSize < 1, m_repeatTimes < 1 or m_excutionSize < m_ssftSize. Not
// reentrant (ssftRestore).
//
// Both block sequences give the values of applyWindow, fft, powerPhase and
// ssftRestore called in the order of their steps (for a sub-transform
// length of 4 without computing the windowed spectrum twice or any phase).
void analyseSingleBlock(CWorkMemory& work, float noiseParameter);

// One block b of the background run: rows b
// of m_powerRows, m_ssftRows and m_rawPowerRows (bin 0 of all three set to
// 0); the per-block arrays are left as by analyseSingleBlock, with bin 0 of
// m_power and m_ssftSpec set to 0. Block b is m_execWave[b*m_interval ...]. Skipped when the work memory
// is empty (as above), when b is not in 0 .. m_repeatTimes-1, or when the
// block does not lie inside the span (b*m_interval < 0 or b*m_interval + N
// > m_excutionSize). Not reentrant (ssftRestore).
void analyseRunBlock(CWorkMemory& work, int block, float noiseParameter);

// Conversion after a completed run, with
// H = N/2 and R = m_repeatTimes:
//   decibelPair(m_powerRows, m_powerDbRows, m_ssftRows, m_ssftDbRows, R*H);
//   alignRowLevels(m_powerDbRows, m_ssftDbRows, R, H);
//   toDecibel(m_rawPowerRows, m_rawPowerDbRows, R*H).
// The whole-spectrogram steps run with 64-bit counts internally, so R*H
// beyond the int range is converted in full, exactly like a smaller one.
// Does nothing when the work memory is empty (any of those six arrays
// absent, R < 1 or H < 1).
void convertRunSpectrograms(CWorkMemory& work);
