// The reassigned spectrogram (Auger & Flandrin 1995): the power of each
// bin of a Hann-windowed short-time spectrum moved to the time and the
// frequency its phase says it belongs to, and summed there on the grid of
// bins (and, for spectrograms, of blocks).
//
// Conventions (fft.h's forward transform, scaled by 1/N):
//   block      x[t], t = 0 .. N-1, N a power of two, 4 <= N <= kSsftMaxBlock;
//              its centre is t = N/2 (the block's time, t-hat measured from it);
//   h[t]       = 0.5 - 0.5 cos(2 pi t / N)         periodic Hann window;
//   th[t]      = (t - N/2) h[t]                    time-ramped window (samples);
//   dh[t]      = (pi / N) sin(2 pi t / N)          dh/dt per sample;
//   X_w[k]     = (1/N) sum_t w[t] x[t] exp(-2 pi i k t / N), k = 0 .. N/2-1;
//   energy     E[k] = |X_h[k]|^2 / (3/8), 3/8 = (1/N) sum h[t]^2, so that
//              the energies of a stationary sine of amplitude A add up to
//              A^2/4, the plain power spectrum's value at a bin centre
//              (levels.h: fullScaleValue of the reassigned estimate is
//              that of the plain one);
//   frequency  k-hat = k - (N / 2 pi) Im(X_dh conj X_h) / |X_h|^2   (bins);
//   time       t-hat = Re(X_th conj X_h) / |X_h|^2   (samples from the
//              block's centre; later for a positive value), clamped to
//              -N/2 .. N/2, the window's extent.
// Bins whose |X_h|^2 is at most kReassignFloor times the block's largest
// (or 0) keep their own place (k-hat = k, t-hat = 0): their ratios would be
// rounding.
// Energy goes to the nearest bin round(k-hat) (halves up) and, for
// spectrograms of blocks every `hop` samples, to the nearest block centre:
// block b + round(t-hat / hop). Energy whose bin falls outside 0 .. N/2-1,
// or whose block falls outside the rows kept, is left out.
//
// Reentrant: every call works on its caller's ReassignedWorkspace; the
// workspace allocates once in its constructor, calls never allocate.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

constexpr double kReassignFloor = 1e-14;

class ReassignedWorkspace {
public:
    // Storage for blocks of up to maxBlock samples (at most 32768). When
    // memory cannot be obtained or maxBlock < 4, ok() is false and every
    // call refuses. Never throws.
    explicit ReassignedWorkspace(int maxBlock = 32768);
    ~ReassignedWorkspace();
    ReassignedWorkspace(const ReassignedWorkspace&) = delete;
    ReassignedWorkspace& operator=(const ReassignedWorkspace&) = delete;

    bool ok() const { return maxBlock_ > 0; }
    // N a power of two, 4 <= N <= maxBlock.
    bool fits(int N) const;

    // After reassignBlock, bins 0 .. N/2-1: the energy, the reassigned
    // frequency in bins and the reassigned time in samples from the
    // block's centre (see above).
    int blockSize() const { return analysed_; }
    const double* energy() const { return energy_.get(); }
    const double* frequency() const { return frequency_.get(); }
    const double* time() const { return time_.get(); }

private:
    friend bool reassignBlock(const double* block, int N, ReassignedWorkspace& ws);
    bool prepare(int N);
    int maxBlock_ = 0;
    int windowSize_ = 0;  // the size the window tables hold
    int analysed_ = 0;    // N of the last block analysed, 0 if none
    std::unique_ptr<double[]> h_, th_, dh_, re1_, im1_, re2_, im2_;
    std::unique_ptr<double[]> energy_, frequency_, time_;
};

// Analyses one block of N samples into the workspace (energy, frequency,
// time of each bin). False (workspace's block size then 0) when N does not
// fit or block is null.
bool reassignBlock(const double* block, int N, ReassignedWorkspace& ws);

// The reassigned spectrum of one block: reassignBlock, then every bin's
// energy added to row[round(k-hat)] (N/2 values, cleared first); times are
// not used (one block, one row). False as reassignBlock (row then all 0
// when not null).
bool reassignedSpectrum(const double* block, int N, ReassignedWorkspace& ws, double* row);

// How many blocks away a block's energy can land: blocks b - reach .. b +
// reach receive energy of block b (hop >= 1).
int reassignedReach(int N, int hop);

// Where a bin's energy goes in a spectrogram of rowLength bins and blocks
// every hop samples: bin round(frequency) and shift blocks away,
// round(time / hop) clamped to -reach .. reach (rounding halves up). False
// for a bin outside 0 .. rowLength-1 (the energy is left out).
inline bool reassignedPlace(double frequency, double time, int rowLength, int hop, int reach,
                            std::int64_t& bin, std::int64_t& shift)
{
    // floor(x + 0.5) without a call: truncation, one down for a negative
    // non-integer; a value outside the int64 range (or NaN) places nothing.
    const auto nearest = [](double x, std::int64_t& out) {
        const double y = x + 0.5;
        if (!(y > -9.0e18 && y < 9.0e18))
            return false;
        std::int64_t i = static_cast<std::int64_t>(y);
        if (static_cast<double>(i) > y)
            --i;
        out = i;
        return true;
    };
    if (!nearest(frequency, bin) || bin < 0 || bin >= rowLength)
        return false;
    std::int64_t s = 0;
    if (!nearest(time / hop, s))
        s = time / hop > 0 ? reach : -reach;
    shift = std::clamp<std::int64_t>(s, -reach, reach);
    return true;
}

// The rows of a reassigned spectrogram of blocks every hop samples, summed
// over a ring of 2 * reach + 1 rows. Blocks are added in increasing order
// (gaps allowed); row r is complete once every block that can reach it,
// up to r + reach, has been added (or does not exist), and is then taken
// out. The usual loop over the rows lo .. hi-1 of a run of B blocks:
//   for b = max(0, lo - reach) .. min(B, hi + reach) - 1:
//       reassignBlock(block b); ring.add(b, ws);
//       if (b - reach >= lo && b - reach < hi) ring.take(b - reach, out row);
//   then take the rows not taken yet, in order.
// A row depends only on the blocks b - reach .. b + reach, so any split of
// the run into ranges of rows gives the same bytes. One ring per caller.
class ReassignedRowRing {
public:
    // N as reassignBlock takes it, hop >= 1. ok() false when memory is
    // short or the sizes are out of range.
    ReassignedRowRing(int N, int hop);
    bool ok() const { return rows_ != nullptr; }
    int reach() const { return reach_; }
    int rowLength() const { return H_; }

    // Adds the energies of block b as analysed in ws (ws.blockSize() must
    // be N): each to row b + round(t-hat / hop), bin round(k-hat). Blocks
    // must come in increasing order; energy for rows already taken is
    // left out. Rows below 0 are kept like any other and never taken by
    // the loop above.
    void add(std::int64_t block, const ReassignedWorkspace& ws);
    // The same from the H values of energy, frequency and time that
    // reassignBlock left in a workspace, copied elsewhere (blocks analysed
    // on other threads).
    void add(std::int64_t block, const double* energy, const double* frequency,
             const double* time);

    // Copies row r (H values; zeros if nothing reached it) to out and
    // frees its place. Call once per row, after add(r + reach) or when no
    // further block exists.
    void take(std::int64_t row, double* out);

private:
    double* slot(std::int64_t row);
    int N_ = 0, H_ = 0, hop_ = 1, reach_ = 0, slots_ = 0;
    std::int64_t lastBlock_ = -1;
    bool anyBlock_ = false;
    std::unique_ptr<double[]> rows_;
    std::unique_ptr<std::int64_t[]> owner_;  // the row each slot holds, or a free mark
};
