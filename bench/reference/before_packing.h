// The block analysis as it was before its two real transforms shared one
// complex transform and the restored signal came from a transform of N/2
// values: four complex transforms of N values per block. Kept, frozen, so
// that bench/analysis_bench measures the current form against it in the
// same run ("Before"). A copy: do not tune it, and do not use it anywhere
// else.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/fft.h"
#include "analysis/spectrum.h"
#include "analysis/spectrum_wide.h"
#include "analysis/ssft.h"
#include "signal/work_memory.h"

namespace before {

constexpr int kMaxBlock = 32768;
struct Storage {
    double power[kMaxBlock];
    double phase[kMaxBlock];
};
inline Storage g_storage;

inline bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// Restoration gain sqrt(P/(P+thr)), 0 where that is not a finite
// non-negative number (P + thr = 0, negative ratio, NaN noise).
inline double restorationGain(double p, double thr)
{
    const double ratio = p / (p + thr);
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return 0.0;
    return std::sqrt(ratio);
}

// Largest of 0 and v[from .. to-1], taking a value only when it is greater
// than the largest so far (as the plain loop does). Four running maxima
// keep the comparisons from waiting for each other; the result is the
// same as the plain loop's.
inline double largestOfZeroAnd(const double* v, int from, int to)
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

// Largest minus smallest sample of the block (n >= 1), with four running
// extremes as above; the same value as the plain loop.
inline double sampleRange(const double* x, int n)
{
    double lo[4] = {x[0], x[0], x[0], x[0]};
    double hi[4] = {x[0], x[0], x[0], x[0]};
    int m = 1;
    for (; m + 4 <= n; m += 4)
        for (int j = 0; j < 4; ++j) {
            lo[j] = std::min(lo[j], x[m + j]);
            hi[j] = std::max(hi[j], x[m + j]);
        }
    for (; m < n; ++m) {
        lo[0] = std::min(lo[0], x[m]);
        hi[0] = std::max(hi[0], x[m]);
    }
    for (int j = 1; j < 4; ++j) {
        lo[0] = std::min(lo[0], lo[j]);
        hi[0] = std::max(hi[0], hi[j]);
    }
    return hi[0] - lo[0];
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
//     U[k] = (Z[k] + conj Z[N-k]) / 2 and V[k] = (Z[k] - conj Z[N-k]) / 2i.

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
inline void restoreBins(double* re, double* im, const double* P, int from, int to, double thr)
{
    if (thr >= 0.0 && std::isfinite(thr)) {
        // P + thr >= P > 0 wherever P > 1e-16, so g*cos = a/sqrt(P + thr).
        int k = from;
#if defined(__SSE2__)
        // Two bins at a time (the compiler keeps a scalar sqrt for its
        // error reporting otherwise); the same IEEE operations.
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d t = _mm_set1_pd(thr);
        for (; k + 2 <= to; k += 2) {
            const __m128d f = _mm_div_pd(one, _mm_sqrt_pd(_mm_add_pd(_mm_loadu_pd(P + k), t)));
            _mm_storeu_pd(re + k, _mm_mul_pd(_mm_loadu_pd(re + k), f));
            _mm_storeu_pd(im + k, _mm_mul_pd(_mm_loadu_pd(im + k), f));
        }
#endif
        for (; k < to; ++k) {
            const double f = 1.0 / std::sqrt(P[k] + thr);
            re[k] *= f;
            im[k] *= f;
        }
        for (int k = from; k < to; ++k) {
            if (!(P[k] > kPhaseFloor)) {
                re[k] = restorationGain(P[k], thr);
                im[k] = 0.0;
            }
        }
        return;
    }
    for (int k = from; k < to; ++k)
        restoreBinGeneral(re[k], im[k], P[k], thr);
}

// Row b (0 .. 3) of the 4-point sub-transform of y, times the window:
// out[m] = win[m] * row_b[m] for m = 0 .. N-1.
inline void windowedSubBandRow(const double* y, int N, int b, const double* win, double* out)
{
    // Positions whose four samples lie inside the block, then the last
    // three with the last sample repeated.
    const int inner = N - 3;
    switch (b) {
    case 0:
        for (int m = 0; m < inner; ++m)
            out[m] = win[m] * (((y[m] + y[m + 2]) + (y[m + 1] + y[m + 3])) / 4.0);
        break;
    case 2:
        for (int m = 0; m < inner; ++m)
            out[m] = win[m] * (((y[m] + y[m + 2]) - (y[m + 1] + y[m + 3])) / 4.0);
        break;
    default:  // 1 and 3
        for (int m = 0; m < inner; ++m)
            out[m] = win[m] * ((y[m] - y[m + 2]) / 4.0);
        break;
    }
    for (int m = inner; m < N; ++m) {
        const double y0 = y[m];
        const double y1 = y[std::min(m + 1, N - 1)];
        const double y2 = y[std::min(m + 2, N - 1)];
        const double y3 = y[std::min(m + 3, N - 1)];
        double v;
        if (b == 0)
            v = ((y0 + y2) + (y1 + y3)) / 4.0;
        else if (b == 2)
            v = ((y0 + y2) - (y1 + y3)) / 4.0;
        else
            v = (y0 - y2) / 4.0;
        out[m] = win[m] * v;
    }
}

inline double subBandWeight(int b)
{
    return b == 0 ? 0.5 : 1.0;
}

// Adds the weighted power spectra of sub-bands bLow .. bHigh (within 0 .. 3)
// of the restored signal y to spectrum[0 .. count-1] (N/2 < count <= N;
// bins above N/2 mirror those below), then sets bin 0 to 0. xr, xi are
// N-value work arrays other than y.
inline void addSubBandPowers(const double* y, int N, int bLow, int bHigh, const double* win, double* xr,
                      double* xi, double* spectrum, int count)
{
    const int H = N / 2;
    for (int b = bLow; b <= bHigh; b += 2) {
        const double w0 = subBandWeight(b);
        windowedSubBandRow(y, N, b, win, xr);
        if (b + 1 > bHigh) {
            // One sequence alone.
            std::fill(xi, xi + N, 0.0);
            fft(xr, xi, N, kFftForward);
            for (int k = 0; k < count; ++k)
                spectrum[k] = spectrum[k] + w0 * (xr[k] * xr[k] + xi[k] * xi[k]);
            continue;
        }
        // Two sequences in one transform: u = row b in xr, v = row b+1 in xi.
        const double w1 = subBandWeight(b + 1);
        windowedSubBandRow(y, N, b + 1, win, xi);
        fft(xr, xi, N, kFftForward);
        for (int k = 0; k <= H && k < count; ++k) {
            const int j = (N - k) & (N - 1);
            const double ur = (xr[k] + xr[j]) * 0.5;
            const double ui = (xi[k] - xi[j]) * 0.5;
            const double vr = (xi[k] + xi[j]) * 0.5;
            const double vi = (xr[j] - xr[k]) * 0.5;
            const double pu = ur * ur + ui * ui;
            const double pv = vr * vr + vi * vi;
            spectrum[k] = (spectrum[k] + w0 * pu) + w1 * pv;
        }
        for (int k = H + 1; k < count; ++k)
            spectrum[k] = spectrum[N - k];
    }
    spectrum[0] = 0.0;
}

// The SSFT for the sub-transform length 4 from the windowed block spectrum
// in (re, im): the restoration in place, the restored signal, and the
// weighted powers of sub-bands bLow .. bHigh (within 0 .. 3) added to
// spectrum[0 .. N-1], which the caller has set to 0.
inline void ssftFromSpectrum(double* re, double* im, int N, const double* win, int bLow, int bHigh,
                      double noise, double* spectrum)
{
    double* P = g_storage.power;
    const int H = N / 2;
    for (int k = 0; k < N; ++k)
        P[k] = re[k] * re[k] + im[k] * im[k];
    // Noise floor over bins 1 .. N/2-1; DC removed.
    const double pmax = largestOfZeroAnd(P, 1, H);
    const double thr = noise * pmax;
    P[0] = 0.0;
    // Restoration and the restored signal y = re.
    restoreBins(re, im, P, 0, N, thr);
    fft(re, im, N, kFftInverse);
    // Sub-bands written out, two per transform (no grid).
    if (bLow <= bHigh)
        addSubBandPowers(re, N, bLow, bHigh, win, g_storage.phase, im, spectrum, N);
}

// The window table when the fast form applies to the sequences: the
// sub-transform length is 4 and N a power of two up to 32768.
inline const double* fastWindow(const CWorkMemory& work)
{
    const int N = work.m_ssftSize;
    if (work.m_subSize != 4 || !isPowerOfTwo(N) || N < 4 || N > kMaxBlock)
        return nullptr;
    return analysis_detail::hammingTable(N);
}

// The block's windowed power spectrum into powerRow (N/2 values, bin 0 as
// computed), its SSFT spectrum into m_ssftSpec (N values, as ssftRestore
// gives it), and its power spectrum without window into m_power (N values,
// bin 0 as computed). The same operations as applyWindow, fft, powerPhase
// and ssftRestore in sequence, so the same values, without computing the
// windowed spectrum twice, the phases or the sub-band grid.
inline void blockSpectraFast(CWorkMemory& work, const double* block, const double* win, double noise,
                      double* powerRow)
{
    const int N = work.m_ssftSize;
    const int H = N / 2;
    double* re = work.m_fftRe.get();
    double* im = work.m_fftIm.get();
    double* spectrum = work.m_ssftSpec.get();
    double* power = work.m_power.get();

    // Hamming-windowed power spectrum.
    for (int m = 0; m < N; ++m) {
        re[m] = win[m] * block[m];
        im[m] = 0.0;
    }
    fft(re, im, N, kFftForward);
    for (int k = 0; k < H; ++k)
        powerRow[k] = re[k] * re[k] + im[k] * im[k];

    // SSFT spectrum.
    for (int m = 0; m < N; ++m)
        spectrum[m] = 0.0;
    if (sampleRange(block, N) < 5.0) {
        for (int m = 0; m < H; ++m)
            spectrum[m] = -1.0;
    } else {
        ssftFromSpectrum(re, im, N, win, std::max(work.m_subBandLow, 0),
                         std::min(work.m_subBandHigh, 3), noise, spectrum);
    }

    // Power spectrum without window.
    for (int m = 0; m < N; ++m) {
        re[m] = block[m];
        im[m] = 0.0;
    }
    fft(re, im, N, kFftForward);
    for (int k = 0; k < N; ++k)
        power[k] = re[k] * re[k] + im[k] * im[k];
}

// The dB conversions as they were (20*log10 per value).
inline double toDecibelWide(double* values, double* db, std::int64_t n)
{
    if (!values || !db || n <= 0)
        return 1.0;
    // Normalising maximum.
    double m = 0.0;
    for (std::int64_t i = 0; i < n; ++i)
        if (values[i] > m)
            m = values[i];
    if (m <= 0.0)
        m = 1.0;
    // Normalise (negative values included).
    for (std::int64_t i = 0; i < n; ++i)
        values[i] = values[i] / m;
    // Lowest positive level, at most 1.
    double f = 1.0;
    for (std::int64_t i = 0; i < n; ++i)
        if (values[i] > 0.0 && values[i] < f)
            f = values[i];
    const double floorDb = 20.0 * std::log10(f);
    // Levels.
    for (std::int64_t i = 0; i < n; ++i)
        db[i] = values[i] > 0.0 ? 20.0 * std::log10(values[i]) : floorDb;
    return m;
}

inline void decibelPairWide(double* ref, double* refDb, double* restored, double* restoredDb,
                     std::int64_t count)
{
    if (!ref || !refDb || !restored || !restoredDb || count <= 0)
        return;
    // Reference in dB; M its normalising maximum.
    const double M = toDecibelWide(ref, refDb, count);
    const double lambda = std::log(M);
    double mb = 0.0;
    for (std::int64_t i = 0; i < count; ++i)
        if (restored[i] > mb)
            mb = restored[i];
    if (mb <= 0.0)
        mb = 1.0;
    for (std::int64_t i = 0; i < count; ++i)
        if (restored[i] > 0.0)
            restored[i] = lambda * restored[i] / mb;
    for (std::int64_t i = 0; i < count; ++i)
        if (restored[i] > 0.0)
            restored[i] = std::exp(restored[i]);
    toDecibelWide(restored, restoredDb, count);
}

inline void analyseRunBlock(CWorkMemory& work, int b, float noiseParameter)
{
    const int N = work.m_ssftSize;
    const std::int64_t offset = static_cast<std::int64_t>(b) * work.m_interval;
    const double* block = work.m_execWave.get() + offset;
    double* power = work.m_power.get();
    double* ssftSpec = work.m_ssftSpec.get();
    const int H = N / 2;
    const std::int64_t rowStart = static_cast<std::int64_t>(b) * H;
    const double* win = fastWindow(work);
    double* powerRow = work.m_powerRows.get() + rowStart;
    blockSpectraFast(work, block, win, noiseParameter, powerRow);
    ssftSpec[0] = 0.0;
    powerRow[0] = 0.0;
    power[0] = 0.0;
    for (int k = 0; k < H; ++k) {
        work.m_ssftRows[rowStart + k] = ssftSpec[k];
        work.m_rawPowerRows[rowStart + k] = power[k];
    }
}

inline void analyseSingleBlock(CWorkMemory& work, float noiseParameter)
{
    const int N = work.m_ssftSize;
    const int H = N / 2;
    double* power = work.m_power.get();
    double* ssftSpec = work.m_ssftSpec.get();
    blockSpectraFast(work, work.m_execWave.get(), fastWindow(work), noiseParameter,
                     work.m_powerRows.get());
    ssftSpec[0] = 0.0;
    for (int k = 0; k < H; ++k)
        work.m_ssftRows[k] = ssftSpec[k];
    decibelPairWide(work.m_powerRows.get(), work.m_powerDb.get(), work.m_ssftRows.get(),
                    work.m_ssftDb.get(), H);
    for (int k = 0; k < H; ++k)
        work.m_rawPowerRows[k] = power[k];
    toDecibelWide(work.m_rawPowerRows.get(), work.m_rawPowerDb.get(), H);
}

}  // namespace before
