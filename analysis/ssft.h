// SSFT: phase restoration plus a sliding n-point sub-band transform, the
// per-thread working storage it needs, and (through analysis/sequences.h)
// the analysis sequences shared by the frame (single block), the background
// run and the command-line export.
//
// Conventions (as in fft.h and spectrum.h): forward transforms are scaled by
// 1/n, inverse transforms are not; the Hamming window is symmetric over
// n - 1; decibel values are 20*log10 of power normalised to a maximum of 1;
// -1 in an SSFT spectrum marks a block without signal (its sample range is
// below 5.0) and is shown at the lowest level present.
#pragma once

#include <memory>

// Largest block length N, largest sub-transform length n and largest n*N
// the SSFT handles.
constexpr int kSsftMaxBlock = 32768;
constexpr int kSsftMaxSub = 64;
constexpr int kSsftMaxGrid = 2097152;

// The working storage one analysing thread needs: the transform arrays,
// the block's power and phase, the block's full spectra and the sub-band
// grid of the general sub-transform lengths. Allocated once by the
// constructor (not touched until used, so the grid costs address space
// only where the sub-transform length is 4), never by a call that uses it.
// One workspace serves one thread at a time; several threads analyse at
// once with one workspace each.
class SsftWorkspace {
public:
    // Storage for blocks of up to maxBlock samples and sub-transform
    // lengths up to maxSub (each limited to kSsftMaxBlock, kSsftMaxSub and
    // the grid to kSsftMaxGrid). When memory cannot be obtained (or a
    // bound is below 4) the workspace is empty: ok() is false and every
    // call given it treats its sizes as out of range. Never throws.
    explicit SsftWorkspace(int maxBlock = kSsftMaxBlock, int maxSub = kSsftMaxSub);
    ~SsftWorkspace();
    SsftWorkspace(const SsftWorkspace&) = delete;
    SsftWorkspace& operator=(const SsftWorkspace&) = delete;

    bool ok() const { return m_maxBlock > 0; }
    int maxBlock() const { return m_maxBlock; }
    int maxSub() const { return m_maxSub; }
    // Whether blocks of N samples with sub-transform length n can be
    // analysed with this workspace: N and n powers of two, 4 <= N <=
    // maxBlock(), 4 <= n <= maxSub(), n*N <= kSsftMaxGrid.
    bool fits(int N, int n) const;

    // After analyseBlockSpectra: the block's N-value power spectrum without
    // window (bin 0 as computed) and its N-value SSFT spectrum as
    // ssftRestore gives it, with bin 0 set to 0.
    const double* plainSpectrum() const { return m_plain.get(); }
    const double* ssftSpectrum() const { return m_ssft.get(); }

private:
    friend struct SsftWorkspaceAccess;
    int m_maxBlock = 0;
    int m_maxSub = 0;
    // Arrays aligned to 64 bytes (std::aligned_alloc, released by
    // std::free): the transform's widest vectors are 64 bytes, and one
    // loaded from elsewhere spans two cache lines.
    struct FreeArray {
        void operator()(double* p) const;
    };
    using Array = std::unique_ptr<double[], FreeArray>;
    Array m_re, m_im, m_power, m_phase, m_plain, m_ssft;
    Array m_halfRe, m_halfIm;
    Array m_subRe, m_subIm, m_grid;
};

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
// The results are those of applyWindow, fft, powerPhase, the restoration by
// the cosine and sine of the phase, the inverse fft, one n-point fft per
// position into the sub-band grid, and a windowed fft of each selected grid
// row, to rounding (within 1e-12 of the largest value).
//
// Flat block: if max - min of the block is below 5.0, bins 0 .. N/2-1 are
// -1 and the rest 0 (re = block, im = 0 on return).
//
// Limits (those of the program's own workspace): N and n powers of two with
// 4 <= N <= 32768, 4 <= n <= 64, n*N <= 2097152; block, re, im, spectrum
// not null. A call outside them transforms nothing and leaves re and im
// untouched: if spectrum is not null and N > 0 it is filled like a block
// without signal (-1 in bins 0 .. N/2-1, 0 in the rest), so the displays
// show the lowest level; otherwise nothing is written but *half.
//
// Not reentrant: it uses the program's own workspace (shared with
// analyseSingleBlock and analyseRunBlock); no call allocates. Threads that
// analyse at once use analyseBlockSpectra with a workspace each.
void ssftRestore(const double* block, double* re, double* im, int N, int n, int subBandHigh,
                 int subBandLow, double* spectrum, int* half, double noise);

// Converts a reference power spectrum and an SSFT spectrum into dB so that
// the SSFT values spread linearly over the reference's dynamic range
// 20*log10 M (M the reference's normalising maximum): the largest restored
// value maps to 0 dB; 0 and -1 entries get the lowest level present. For
// M <= 1 the whole restoredDb is 0 dB. ref and restored are normalised in
// place. Does nothing if an array is null or count <= 0. Reentrant.
void decibelPair(double* ref, double* refDb, double* restored, double* restoredDb, int count);

#include "analysis/sequences.h"
