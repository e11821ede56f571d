// SSFT: phase restoration plus a sliding 4-point sub-band transform, and the
// analysis sequences shared by the frame (single block) and the background
// run (one block per call, then the conversion of the whole run).
#pragma once

class CWorkMemory;

// SSFT spectrum of one block of N samples (N <= 32768, n <= 64, n*N <=
// 2097152). spectrum receives N values; bins 0 .. N/2-1 are meaningful.
// A block whose sample range is below 5.0 gives -1 in bins 0 .. N/2-1 (the
// marker of a block without signal). *half = N/2. Not reentrant: it uses
// working storage shared by all calls (allocated once).
void ssftRestore(const double* block, double* re, double* im, int N, int n,
                 int subBandHigh, int subBandLow, double* spectrum, int* half,
                 double noise);

// Converts a reference power spectrum and an SSFT spectrum into dB so that
// the SSFT values spread linearly over the reference's dynamic range.
// ref and restored are normalised in place. Does nothing if an array is null.
void decibelPair(double* ref, double* refDb, double* restored,
                 double* restoredDb, int count);

// The single-block analysis on the first m_ssftSize values of m_execWave:
// fills m_powerDb, m_ssftDb, m_rawPowerDb and row 0 of the row arrays.
// Skipped when the work memory is empty.
void analyseSingleBlock(CWorkMemory& work, float noiseParameter);

// One block b of the background run: rows b of m_powerRows, m_ssftRows and
// m_rawPowerRows (bin 0 of both power spectra set to 0).
void analyseRunBlock(CWorkMemory& work, int block, float noiseParameter);

// Conversion after a completed run: decibelPair over all rows, level
// alignment of the SSFT rows to the windowed power rows, and the dB of the
// unwindowed rows. Does nothing when the work memory is empty.
void convertRunSpectrograms(CWorkMemory& work);
