// The SSFT core: phase restoration and the sliding sub-band transform of one
// block, on a workspace of working storage.
#include "analysis/ssft.h"

#include "analysis/block_kernels.h"
#include "analysis/fft.h"
#include "analysis/fft_detail.h"
#include "analysis/fft_real.h"
#include "analysis/spectrum.h"
#include "analysis/spectrum_wide.h"
#include "analysis/ssft_detail.h"
#include "analysis/table_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdint>

using analysis_detail::BlockKernels;
using analysis_detail::blockKernels;
using analysis_detail::isPowerOfTwo;

namespace {

// spectrum[0 .. N/2-1] = -1, spectrum[N/2 .. N-1] = 0.
void markNoSignal(double* spectrum, int N)
{
    const int H = N / 2;
    for (int m = 0; m < N; ++m)
        spectrum[m] = m < H ? -1.0 : 0.0;
}

using analysis_detail::restorationGain;

// Largest of 0 and v[from .. to-1], taking a value only when it is greater
// than the largest so far (as the plain loop does). Four running maxima
// keep the comparisons from waiting for each other; the result is the
// same as the plain loop's.
double largestOfZeroAnd(const double* v, int from, int to)
{
    double m[4] = {0.0, 0.0, 0.0, 0.0};
    int k = from;
    for (; k + 4 <= to; k += 4)
        for (int j = 0; j < 4; ++j)
            if (v[k + j] > m[j])
                m[j] = v[k + j];
    for (; k < to; ++k)
        if (v[k] > m[0])
            m[0] = v[k];
    double top = m[0];
    for (int j = 1; j < 4; ++j)
        if (m[j] > top)
            top = m[j];
    return top;
}

// --- The fast forms ---------------------------------------------------------
//
// They give the results of the step-by-step forms to rounding:
//   - the Hamming window comes from a table holding the very factors
//     applyWindow computes;
//   - the restoration uses g*cos(phi) = a*g/|z| and g*sin(phi) = b*g/|z|,
//     that is a/sqrt(P + thr) and b/sqrt(P + thr), with the same rule as
//     powerPhase for bins whose power is at most 1e-16 (phase 0: the bin
//     becomes g + 0i);
//   - the rows of the 4-point sub-transform are written out; they equal the
//     transform's real parts exactly (its twiddles are 1, -1 and +-i):
//       row 0 = ((y0 + y2) + (y1 + y3)) / 4, row 1 = row 3 = (y0 - y2) / 4,
//       row 2 = ((y0 + y2) - (y1 + y3)) / 4,  with yo = y[min(m + o, N - 1)];
//   - two real sequences u, v share one transform: Z = DFT(u + iv) gives
//     U[k] = (Z[k] + conj Z[N-k]) / 2 and V[k] = (Z[k] - conj Z[N-k]) / 2i
//     (the windowed and the plain block; two sub-band series);
//   - the restored spectrum is conjugate-symmetric (a real gain on the
//     spectrum of a real block), so only bins 0 .. N/2 are restored and
//     the real restored signal comes from a transform of N/2 values
//     (realInverse).

constexpr double kPhaseFloor = 1e-16;  // powerPhase's "no phase" bound

// The restored bin for power p and spectrum value (a, b), on the general
// rule (any thr).
inline void restoreBinGeneral(double& a, double& b, double p, double thr)
{
    const double g = restorationGain(p, thr);
    if (p <= kPhaseFloor) {
        a = g;
        b = 0.0;
        return;
    }
    const double f = g / std::sqrt(p);
    a *= f;
    b *= f;
}

// Restoration of bins k = from .. to-1 of (re, im) in place, P[k] their
// power (P of bin 0 already set to 0 by the caller where it is in range).
void restoreBins(const analysis_detail::BlockKernels& loops, double* re, double* im,
                 const double* P, int from, int to, double thr)
{
    if (thr >= 0.0 && std::isfinite(thr)) {
        // P + thr >= P > 0 wherever P > 1e-16, so g*cos = a/sqrt(P + thr).
        loops.restoreBins(re, im, P, from, to, thr);
        return;
    }
    for (int k = from; k < to; ++k)
        restoreBinGeneral(re[k], im[k], P[k], thr);
}

double subBandWeight(int b)
{
    return b == 0 ? 0.5 : 1.0;
}

// The weighted power spectra of sub-bands bLow .. bHigh (within 0 .. 3) of
// the restored signal y into spectrum[0 .. N-1] (0 where there is none;
// bins above N/2 mirror those below where two sub-bands share a
// transform), then bin 0 set to 0. xr, xi are N-value work arrays other
// than y. The first sub-band's powers are added to 0 in the registers, as
// to a spectrum set to 0 before: the same values without a pass to clear
// it.
//
// With zr, zi not null, y is first made from them (interleave; they overlap
// none of y, xr, xi), in the pass of the first sub-band rows where those
// are a pair.
void addSubBandPowers(const analysis_detail::BlockKernels& loops, double* y, int N, int bLow,
                      int bHigh, const double* win, double* xr, double* xi, double* spectrum,
                      const double* zr = nullptr, const double* zi = nullptr)
{
    const int H = N / 2;
    if (zr && !(bLow + 1 <= bHigh))
        loops.interleave(zr, zi, H, y);
    if (bLow > bHigh)
        std::fill(spectrum, spectrum + N, 0.0);
    bool first = true;
    for (int b = bLow; b <= bHigh; b += 2) {
        const double w0 = subBandWeight(b);
        if (first && zr && b + 1 <= bHigh) {
            // The first pair of rows in the pass that makes y: rows b and
            // b+1 (row 2 with row 3, equal to row 1, for b = 1).
            if (b == 1)
                loops.interleaveRowPair(zr, zi, H, y, 2, win, xi, xr);
            else
                loops.interleaveRowPair(zr, zi, H, y, b, win, xr, xi);
            fft(xr, xi, N, kFftForward);
            loops.addPairPowers(xr, xi, N, w0, subBandWeight(b + 1), spectrum, first);
        } else if (b + 1 > bHigh) {
            // One sequence alone.
            loops.windowedRow(y, N, b, win, xr, xi);
            fft(xr, xi, N, kFftForward);
            loops.addPowers(xr, xi, N, w0, spectrum, first);
        } else if (b == 0 || b == 2) {
            // Two sequences in one transform: u = row b in xr, v = row b+1
            // in xi.
            loops.windowedRowPair(y, N, b, win, xr, xi);
            fft(xr, xi, N, kFftForward);
            loops.addPairPowers(xr, xi, N, w0, subBandWeight(b + 1), spectrum, first);
        } else {
            // Rows 1 and 2: row 2 into xi and beside it row 3, which is
            // row 1 value for value, into xr.
            loops.windowedRowPair(y, N, 2, win, xi, xr);
            fft(xr, xi, N, kFftForward);
            loops.addPairPowers(xr, xi, N, w0, subBandWeight(b + 1), spectrum, first);
        }
        first = false;
    }
    spectrum[0] = 0.0;
}

}  // namespace

SsftWorkspace::SsftWorkspace(int maxBlock, int maxSub)
{
    maxBlock = std::min(maxBlock, kSsftMaxBlock);
    maxSub = std::min(maxSub, kSsftMaxSub);
    if (maxBlock < 4 || maxSub < 4)
        return;
    const std::int64_t grid =
        std::min<std::int64_t>(static_cast<std::int64_t>(maxBlock) * maxSub, kSsftMaxGrid);
    auto get = [](std::int64_t n) {
        const std::size_t bytes = (static_cast<std::size_t>(n) * sizeof(double) + 63) / 64 * 64;
        return Array(static_cast<double*>(std::aligned_alloc(64, bytes)));
    };
    m_re = get(maxBlock);
    m_im = get(maxBlock);
    m_power = get(maxBlock);
    m_phase = get(maxBlock);
    m_plain = get(maxBlock);
    m_ssft = get(maxBlock);
    m_halfRe = get(maxBlock / 2 + 1);
    m_halfIm = get(maxBlock / 2 + 1);
    m_subRe = get(maxSub);
    m_subIm = get(maxSub);
    m_grid = get(grid);
    if (m_re && m_im && m_power && m_phase && m_plain && m_ssft && m_halfRe && m_halfIm &&
        m_subRe && m_subIm && m_grid) {
        m_maxBlock = maxBlock;
        m_maxSub = maxSub;
    }
}

SsftWorkspace::~SsftWorkspace() = default;

void SsftWorkspace::FreeArray::operator()(double* p) const
{
    std::free(p);
}

bool SsftWorkspace::fits(int N, int n) const
{
    return isPowerOfTwo(N) && N >= 4 && N <= m_maxBlock && isPowerOfTwo(n) && n >= 4 &&
           n <= m_maxSub && static_cast<std::int64_t>(n) * N <= kSsftMaxGrid;
}

namespace analysis_detail {

void windowedPowerPhase(const double* x, int N, double* re, double* im, double* power,
                        double* phase)
{
    for (int m = 0; m < N; ++m) {
        re[m] = x[m];
        im[m] = 0.0;
    }
    applyWindow(re, N, kWindowHamming);
    fft(re, im, N, kFftForward);
    powerPhase(re, im, power, phase, N, nullptr);
}

SsftWorkspace& programWorkspace()
{
    static SsftWorkspace workspace;
    return workspace;
}

// Largest minus smallest sample of the block (n >= 1), with W running
// extremes on the process's path (the comparisons do not wait for each
// other); the same value as the plain loop, NaN samples included (they are
// never taken).
double sampleRange(const double* x, int n)
{
    return blockKernels().sampleRange(x, n);
}

void ssftFromHalfSpectrum(double* ar, double* ai, int N, const double* win, int bLow, int bHigh,
                          double noise, double* spectrum, double* y, double* xr, double* xi,
                          SsftWorkspace& ws, const double* power, double powerLargest)
{
    const BlockKernels& loops = blockKernels();
    const int H = N / 2;
    // The noise floor is taken over bins 1 .. N/2-1; the DC bin is removed
    // before the restoration.
    double* P = SsftWorkspaceAccess::power(ws);
    double pmax = powerLargest;
    if (!power)
        pmax = loops.halfPower(ar, ai, H, P);
    const double thr = noise * pmax;
    // The restored spectrum Y, bins 0 .. N/2; the others are their
    // conjugates, so the restored signal is real.
    const double* c = nullptr;
    const double* s = nullptr;
    if (thr >= 0.0 && std::isfinite(thr) && N >= 8 && realInverseTable(N, c, s)) {
        // Bin 0 (power 0) and bin N/2 as restoreBins does them; bins 1 ..
        // N/2-1 on their powers, restored as the half-size inverse
        // takes them; the restored signal by the transform of N/2 values.
        ar[0] = restorationGain(0.0, thr);
        ai[0] = 0.0;
        const double pH = ar[H] * ar[H] + ai[H] * ai[H];
        loops.restoreBins(ar + H, ai + H, &pH, 0, 1, thr);
        if (power) {
            // The half-size transform in the workspace's power array (not
            // otherwise used here), so that the restored signal can be
            // made in the pass of the first sub-band rows.
            double* zr = P;
            double* zi = P + H;
            loops.restoreInverseTwiddle(ar, ai, power, H, thr, c, s, zr, zi);
            fft(zr, zi, H, kFftInverse);
            addSubBandPowers(loops, y, N, bLow, bHigh, win, xr, xi, spectrum, zr, zi);
            return;
        }
        double* zr = xr;
        double* zi = xr + H;
        loops.restoreInverseTwiddle(ar, ai, P, H, thr, c, s, zr, zi);
        fft(zr, zi, H, kFftInverse);
        loops.interleave(zr, zi, H, y);
    } else {
        if (power)
            loops.halfPower(ar, ai, H, P);
        P[0] = 0.0;
        restoreBins(loops, ar, ai, P, 0, H + 1, thr);
        realInverse(ar, ai, N, y, xr, xr + H);
    }
    // Sub-bands written out, two per transform (no grid).
    addSubBandPowers(loops, y, N, bLow, bHigh, win, xr, xi, spectrum);
}

void ssftWithWorkspace(const double* block, double* re, double* im, int N, int n, int subBandHigh,
                       int subBandLow, double* spectrum, double noise, SsftWorkspace& ws)
{
    double* P = SsftWorkspaceAccess::power(ws);
    double* phi = SsftWorkspaceAccess::phase(ws);
    double* subRe = SsftWorkspaceAccess::subRe(ws);
    double* subIm = SsftWorkspaceAccess::subIm(ws);
    double* grid = SsftWorkspaceAccess::grid(ws);
    const int H = N / 2;

    const double* win = n == 4 ? hammingTable(N) : nullptr;
    if (win) {
        const BlockKernels& loops = blockKernels();
        if (loops.sampleRange(block, N) < kFlatRange) {
            for (int m = 0; m < N; ++m) {
                spectrum[m] = m < H ? -1.0 : 0.0;
                re[m] = block[m];
                im[m] = 0.0;
            }
            return;
        }
        // The windowed block's spectrum, bins 0 .. N/2; the restored signal
        // y in re, im 0 (the imaginary part of the inverse of a conjugate-
        // symmetric spectrum) until the sub-bands use it.
        double* ar = SsftWorkspaceAccess::halfRe(ws);
        double* ai = SsftWorkspaceAccess::halfIm(ws);
        loops.windowReal(block, win, N, re, im);
        fft(re, im, N, kFftForward);
        loops.unpackTwoReal(re, im, N, ar, ai, nullptr, nullptr, nullptr);
        std::fill(im, im + N, 0.0);
        ssftFromHalfSpectrum(ar, ai, N, win, std::max(subBandLow, 0), std::min(subBandHigh, n - 1),
                             noise, spectrum, re, SsftWorkspaceAccess::phase(ws), im, ws);
        return;
    }

    for (int m = 0; m < N; ++m) {
        spectrum[m] = 0.0;
        re[m] = block[m];
        im[m] = 0.0;
    }
    if (sampleRange(block, N) < kFlatRange) {
        for (int m = 0; m < H; ++m)
            spectrum[m] = -1.0;
        return;
    }

    // The general sub-transform length (or no window table): every step as
    // the definition gives it.
    // The windowed block spectrum, its power and phase.
    windowedPowerPhase(block, N, re, im, P, phi);

    // Noise floor over bins 1 .. N/2-1; the DC bin removed.
    const double pmax = largestOfZeroAnd(P, 1, H);
    const double thr = noise * pmax;
    P[0] = 0.0;

    // Restoration, and the restored signal y = re.
    for (int k = 0; k < N; ++k) {
        const double g = restorationGain(P[k], thr);
        re[k] = g * std::cos(phi[k]);
        im[k] = g * std::sin(phi[k]);
    }
    fft(re, im, N, kFftInverse);

    // Sub-band grid: grid[o*N + m] = Re(bin o of the n-point transform of
    // y[m .. m+n-1]), the last sample repeated near the end.
    for (int m = 0; m < N; ++m) {
        for (int o = 0; o < n; ++o) {
            subRe[o] = re[std::min(m + o, N - 1)];
            subIm[o] = 0.0;
        }
        fft(subRe, subIm, n, kFftForward);
        for (int o = 0; o < n; ++o)
            grid[static_cast<std::int64_t>(o) * N + m] = subRe[o];
    }

    // Weighted sum of the power spectra of the selected sub-band series
    // (sub-bands that do not exist are skipped); bin 0 stays 0.
    const int bLow = std::max(subBandLow, 0);
    const int bHigh = std::min(subBandHigh, n - 1);
    for (int b = bLow; b <= bHigh; ++b) {
        windowedPowerPhase(grid + static_cast<std::int64_t>(b) * N, N, re, im, P, phi);
        P[0] = 0.0;
        const double w = subBandWeight(b);
        for (int m = 0; m < N; ++m)
            spectrum[m] = spectrum[m] + w * P[m];
    }
}

}  // namespace analysis_detail

void ssftRestore(const double* block, double* re, double* im, int N, int n, int subBandHigh,
                 int subBandLow, double* spectrum, int* half, double noise)
{
    if (half)
        *half = N / 2;
    SsftWorkspace& ws = analysis_detail::programWorkspace();
    if (!block || !re || !im || !spectrum || !ws.fits(N, n)) {
        if (spectrum && N > 0)
            markNoSignal(spectrum, N);
        return;
    }
    analysis_detail::ssftWithWorkspace(block, re, im, N, n, subBandHigh, subBandLow, spectrum,
                                       noise, ws);
}
