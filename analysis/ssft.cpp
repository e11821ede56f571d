// SSFT with phase restoration and the shared analysis sequences (single
// block, run block, conversion of the run).
#include "analysis/ssft.h"

#include "analysis/fft.h"
#include "analysis/spectrum.h"
#include "analysis/spectrum_wide.h"
#include "signal/work_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kMaxBlock = 32768;   // largest N
constexpr int kMaxSub = 64;        // largest n
constexpr int kGridSize = 2097152; // largest n*N

// The fixed working storage of ssftRestore:
// allocated with the program (static storage, 16.5 MiB, pages touched only
// as far as used), shared by every call, never allocated per call.
struct SsftStorage {
    double power[kMaxBlock];
    double phase[kMaxBlock];
    double subRe[kMaxSub];
    double subIm[kMaxSub];
    double grid[kGridSize];
};
SsftStorage g_storage;

bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// spectrum[0 .. N/2-1] = -1, spectrum[N/2 .. N-1] = 0.
void markNoSignal(double* spectrum, int N)
{
    const int H = N / 2;
    for (int m = 0; m < N; ++m)
        spectrum[m] = m < H ? -1.0 : 0.0;
}

// Restoration gain sqrt(P/(P+thr)), 0 where that is not a finite
// non-negative number (P + thr = 0, negative ratio, NaN noise).
double restorationGain(double p, double thr)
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

// Largest minus smallest sample of the block (n >= 1), with four running
// extremes as above; the same value as the plain loop.
double sampleRange(const double* x, int n)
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

constexpr double kPhaseFloor = 1e-16; // powerPhase's "no phase" bound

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
void restoreBins(double* re, double* im, const double* P, int from, int to,
                 double thr)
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
void windowedSubBandRow(const double* y, int N, int b, const double* win,
                        double* out)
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
    default: // 1 and 3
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

double subBandWeight(int b)
{
    return b == 0 ? 0.5 : 1.0;
}

// Adds the weighted power spectra of sub-bands bLow .. bHigh (within 0 .. 3)
// of the restored signal y to spectrum[0 .. count-1] (N/2 < count <= N;
// bins above N/2 mirror those below), then sets bin 0 to 0. xr, xi are
// N-value work arrays other than y.
void addSubBandPowers(const double* y, int N, int bLow, int bHigh,
                      const double* win, double* xr, double* xi,
                      double* spectrum, int count)
{
    const int H = N / 2;
    for (int b = bLow; b <= bHigh; b += 2) {
        const double w0 = subBandWeight(b);
        windowedSubBandRow(y, N, b, win, xr);
        if (b + 1 > bHigh) {
            // One sequence alone.
            std::fill(xi, xi + N, 0.0);
            fft(xr, xi, N, 0);
            for (int k = 0; k < count; ++k)
                spectrum[k] = spectrum[k] + w0 * (xr[k] * xr[k] + xi[k] * xi[k]);
            continue;
        }
        // Two sequences in one transform: u = row b in xr, v = row b+1 in xi.
        const double w1 = subBandWeight(b + 1);
        windowedSubBandRow(y, N, b + 1, win, xi);
        fft(xr, xi, N, 0);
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

void decibelPairWide(double* ref, double* refDb, double* restored,
                     double* restoredDb, std::int64_t count)
{
    if (!ref || !refDb || !restored || !restoredDb || count <= 0)
        return;
    // 1. Reference in dB; M its normalising maximum.
    const double M = analysis_detail::toDecibelWide(ref, refDb, count);
    // 2.
    const double lambda = std::log(M);
    // 3.
    double mb = 0.0;
    for (std::int64_t i = 0; i < count; ++i)
        if (restored[i] > mb)
            mb = restored[i];
    if (mb <= 0.0)
        mb = 1.0;
    // 4.
    for (std::int64_t i = 0; i < count; ++i)
        if (restored[i] > 0.0)
            restored[i] = lambda * restored[i] / mb;
    // 5.
    for (std::int64_t i = 0; i < count; ++i)
        if (restored[i] > 0.0)
            restored[i] = std::exp(restored[i]);
    // 6.
    analysis_detail::toDecibelWide(restored, restoredDb, count);
}

// Every array the sequences use is present and the sizes allow one block
// and one row.
bool workUsable(const CWorkMemory& w)
{
    return w.m_execWave && w.m_fftRe && w.m_fftIm && w.m_power && w.m_phase
        && w.m_ssftSpec && w.m_rawPowerRows && w.m_rawPowerDb
        && w.m_powerRows && w.m_powerDb && w.m_ssftRows && w.m_ssftDb
        && w.m_ssftSize >= 1 && w.m_repeatTimes >= 1
        && w.m_excutionSize >= w.m_ssftSize;
}

// Steps 5-10 of ssftRestore for the sub-transform length 4, from the
// windowed block spectrum in (re, im): the restoration in place, the
// restored signal, and the weighted powers of sub-bands bLow .. bHigh
// (within 0 .. 3) added to spectrum[0 .. N-1], which the caller has set to
// 0. Uses the fixed storage.
void ssftFromSpectrum(double* re, double* im, int N, const double* win,
                      int bLow, int bHigh, double noise, double* spectrum)
{
    double* P = g_storage.power;
    const int H = N / 2;
    for (int k = 0; k < N; ++k)
        P[k] = re[k] * re[k] + im[k] * im[k];
    // 5-6. Noise floor over bins 1 .. N/2-1; DC removed.
    const double pmax = largestOfZeroAnd(P, 1, H);
    const double thr = noise * pmax;
    P[0] = 0.0;
    // 7-8. Restoration and the restored signal y = re.
    restoreBins(re, im, P, 0, N, thr);
    fft(re, im, N, 1);
    // 9-10. Sub-bands written out, two per transform (no grid).
    if (bLow <= bHigh)
        addSubBandPowers(re, N, bLow, bHigh, win, g_storage.phase, im, spectrum, N);
}

// The window table when the fast form applies to the sequences: the
// sub-transform length is 4 and N a power of two up to 32768.
const double* fastWindow(const CWorkMemory& work)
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
void blockSpectraFast(CWorkMemory& work, const double* block, const double* win,
                      double noise, double* powerRow)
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
    fft(re, im, N, 0);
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
    fft(re, im, N, 0);
    for (int k = 0; k < N; ++k)
        power[k] = re[k] * re[k] + im[k] * im[k];
}

} // namespace

void ssftRestore(const double* block, double* re, double* im, int N, int n,
                 int subBandHigh, int subBandLow, double* spectrum, int* half,
                 double noise)
{
    // 1 (first half). *half = N/2.
    if (half)
        *half = N / 2;

    const bool valid = block && re && im && spectrum
        && isPowerOfTwo(N) && N >= 4 && N <= kMaxBlock
        && isPowerOfTwo(n) && n >= 4 && n <= kMaxSub
        && static_cast<std::int64_t>(n) * N <= kGridSize;
    if (!valid) {
        if (spectrum && N > 0)
            markNoSignal(spectrum, N);
        return;
    }

    double* P = g_storage.power;
    double* phi = g_storage.phase;
    double* subRe = g_storage.subRe;
    double* subIm = g_storage.subIm;
    double* grid = g_storage.grid;
    const int H = N / 2;

    // 1. spectrum = 0.
    for (int m = 0; m < N; ++m)
        spectrum[m] = 0.0;

    // 2. re = block, im = 0.
    for (int m = 0; m < N; ++m) {
        re[m] = block[m];
        im[m] = 0.0;
    }

    // 3. Flat-block rule.
    if (sampleRange(block, N) < 5.0) {
        for (int m = 0; m < H; ++m)
            spectrum[m] = -1.0;
        return;
    }

    const double* win = n == 4 ? analysis_detail::hammingTable(N) : nullptr;
    if (win) {
        // 4. Block spectrum (re still holds the block), then steps 5-10.
        for (int m = 0; m < N; ++m)
            re[m] = win[m] * re[m];
        fft(re, im, N, 0);
        ssftFromSpectrum(re, im, N, win, std::max(subBandLow, 0),
                         std::min(subBandHigh, n - 1), noise, spectrum);
        return;
    }

    // The general sub-transform length: every step as written.
    // 4. Block spectrum.
    int h = 0;
    applyWindow(re, N, 1);
    fft(re, im, N, 0);
    powerPhase(re, im, P, phi, N, &h);

    // 5. Noise floor over bins 1 .. N/2-1.
    double pmax = 0.0;
    for (int k = 1; k < H; ++k)
        if (P[k] > pmax)
            pmax = P[k];
    const double thr = noise * pmax;

    // 6. DC removed.
    P[0] = 0.0;

    // 7. Restoration.
    for (int k = 0; k < N; ++k) {
        const double g = restorationGain(P[k], thr);
        re[k] = g * std::cos(phi[k]);
        im[k] = g * std::sin(phi[k]);
    }

    // 8. Restored signal y = re.
    fft(re, im, N, 1);

    // 9. Sub-band grid: grid[o*N + m] = Re(bin o of the n-point transform
    //    of y[m .. m+n-1]), the last sample repeated near the end.
    for (int m = 0; m < N; ++m) {
        for (int o = 0; o < n; ++o) {
            subRe[o] = re[std::min(m + o, N - 1)];
            subIm[o] = 0.0;
        }
        fft(subRe, subIm, n, 0);
        for (int o = 0; o < n; ++o)
            grid[static_cast<std::int64_t>(o) * N + m] = subRe[o];
    }

    // 10. Sum of the power spectra of the selected sub-band series
    //     (sub-bands that do not exist are skipped).
    const int bLow = std::max(subBandLow, 0);
    const int bHigh = std::min(subBandHigh, n - 1);
    for (int b = bLow; b <= bHigh; ++b) {
        const double* row = grid + static_cast<std::int64_t>(b) * N;
        for (int m = 0; m < N; ++m) {
            re[m] = row[m];
            im[m] = 0.0;
        }
        applyWindow(re, N, 1);
        fft(re, im, N, 0);
        powerPhase(re, im, P, phi, N, &h);
        P[0] = 0.0;
        const double w = b == 0 ? 0.5 : 1.0;
        for (int m = 0; m < N; ++m)
            spectrum[m] = spectrum[m] + w * P[m];
    }
    // 11. spectrum[0] is 0 on this path.
}

void decibelPair(double* ref, double* refDb, double* restored,
                 double* restoredDb, int count)
{
    decibelPairWide(ref, refDb, restored, restoredDb, count);
}

void analyseSingleBlock(CWorkMemory& work, float noiseParameter)
{
    if (!workUsable(work))
        return;
    const int N = work.m_ssftSize;
    const double* block = work.m_execWave.get();
    double* re = work.m_fftRe.get();
    double* im = work.m_fftIm.get();
    double* power = work.m_power.get();
    double* phase = work.m_phase.get();
    double* ssftSpec = work.m_ssftSpec.get();
    int H = N / 2;

    if (const double* win = fastWindow(work)) {
        // 1-4: the windowed power row, the SSFT spectrum, the raw power.
        blockSpectraFast(work, block, win, noiseParameter, work.m_powerRows.get());
        // 5-6.
        ssftSpec[0] = 0.0;
        for (int k = 0; k < H; ++k)
            work.m_ssftRows[k] = ssftSpec[k];
        decibelPair(work.m_powerRows.get(), work.m_powerDb.get(),
                    work.m_ssftRows.get(), work.m_ssftDb.get(), H);
        // 7-8.
        for (int k = 0; k < H; ++k)
            work.m_rawPowerRows[k] = power[k];
        toDecibel(work.m_rawPowerRows.get(), work.m_rawPowerDb.get(), H);
        return;
    }

    // The general form, step by step.
    // 1-2. Hamming-windowed power spectrum.
    for (int m = 0; m < N; ++m) {
        im[m] = 0.0;
        re[m] = block[m];
    }
    applyWindow(re, N, 1);
    fft(re, im, N, 0);
    powerPhase(re, im, power, phase, N, &H);
    // 3.
    for (int k = 0; k < H; ++k)
        work.m_powerRows[k] = power[k];
    // 4.
    ssftRestore(block, re, im, N, work.m_subSize, work.m_subBandHigh,
                work.m_subBandLow, ssftSpec, &H, noiseParameter);
    // 5.
    ssftSpec[0] = 0.0;
    for (int k = 0; k < H; ++k)
        work.m_ssftRows[k] = ssftSpec[k];
    // 6.
    decibelPair(work.m_powerRows.get(), work.m_powerDb.get(),
                work.m_ssftRows.get(), work.m_ssftDb.get(), H);
    // 7. Power spectrum without window.
    for (int m = 0; m < N; ++m) {
        im[m] = 0.0;
        re[m] = block[m];
    }
    fft(re, im, N, 0);
    powerPhase(re, im, power, phase, N, &H);
    for (int k = 0; k < H; ++k)
        work.m_rawPowerRows[k] = power[k];
    // 8.
    toDecibel(work.m_rawPowerRows.get(), work.m_rawPowerDb.get(), H);
}

void analyseRunBlock(CWorkMemory& work, int b, float noiseParameter)
{
    if (!workUsable(work))
        return;
    if (b < 0 || b >= work.m_repeatTimes)
        return;
    const int N = work.m_ssftSize;
    const std::int64_t offset = static_cast<std::int64_t>(b) * work.m_interval;
    if (offset < 0 || offset + N > work.m_excutionSize)
        return;

    // 2.2. The block.
    const double* block = work.m_execWave.get() + offset;
    double* re = work.m_fftRe.get();
    double* im = work.m_fftIm.get();
    double* power = work.m_power.get();
    double* phase = work.m_phase.get();
    double* ssftSpec = work.m_ssftSpec.get();
    int H = N / 2;
    const std::int64_t rowStart = static_cast<std::int64_t>(b) * H;

    if (const double* win = fastWindow(work)) {
        // 2.3-2.4, 2.7: the windowed power row, the SSFT spectrum, the raw
        // power.
        double* powerRow = work.m_powerRows.get() + rowStart;
        blockSpectraFast(work, block, win, noiseParameter, powerRow);
        // 2.5-2.6, 2.8: rows with bin 0 cleared.
        ssftSpec[0] = 0.0;
        powerRow[0] = 0.0;
        power[0] = 0.0;
        for (int k = 0; k < H; ++k) {
            work.m_ssftRows[rowStart + k] = ssftSpec[k];
            work.m_rawPowerRows[rowStart + k] = power[k];
        }
        return;
    }

    // The general form, step by step.

    // 2.3. Hamming-windowed power spectrum.
    for (int m = 0; m < N; ++m) {
        im[m] = 0.0;
        re[m] = block[m];
    }
    applyWindow(re, N, 1);
    fft(re, im, N, 0);
    powerPhase(re, im, power, phase, N, &H);
    // 2.4.
    ssftRestore(block, re, im, N, work.m_subSize, work.m_subBandHigh,
                work.m_subBandLow, ssftSpec, &H, noiseParameter);
    // 2.5.
    ssftSpec[0] = 0.0;
    power[0] = 0.0;
    // 2.6.
    for (int k = 0; k < H; ++k) {
        work.m_powerRows[rowStart + k] = power[k];
        work.m_ssftRows[rowStart + k] = ssftSpec[k];
    }
    // 2.7. Power spectrum without window.
    for (int m = 0; m < N; ++m) {
        im[m] = 0.0;
        re[m] = block[m];
    }
    fft(re, im, N, 0);
    powerPhase(re, im, power, phase, N, &H);
    power[0] = 0.0;
    // 2.8.
    for (int k = 0; k < H; ++k)
        work.m_rawPowerRows[rowStart + k] = power[k];
}

void convertRunSpectrograms(CWorkMemory& work)
{
    if (!work.m_powerRows || !work.m_powerDbRows || !work.m_ssftRows
        || !work.m_ssftDbRows || !work.m_rawPowerRows
        || !work.m_rawPowerDbRows)
        return;
    const int R = work.m_repeatTimes;
    const int H = work.m_ssftSize / 2;
    if (R < 1 || H < 1)
        return;
    const std::int64_t count = static_cast<std::int64_t>(R) * H;
    decibelPairWide(work.m_powerRows.get(), work.m_powerDbRows.get(),
                    work.m_ssftRows.get(), work.m_ssftDbRows.get(), count);
    alignRowLevels(work.m_powerDbRows.get(), work.m_ssftDbRows.get(), R, H);
    analysis_detail::toDecibelWide(work.m_rawPowerRows.get(),
                                   work.m_rawPowerDbRows.get(), count);
}
