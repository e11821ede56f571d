// The SSFT core: phase restoration and the sliding sub-band transform of one
// block, on a workspace of working storage.
#include "analysis/ssft.h"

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
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

using analysis_detail::isPowerOfTwo;

namespace {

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

#if defined(__GNUC__) && defined(__x86_64__)
#define QUORVEL_SSFT_WIDE 1
// re[k] *= f, im[k] *= f with f = 1 / sqrt(P[k] + thr) for k = from ..
// (four or eight bins at a time while they remain) on the AVX2 and AVX-512
// transform paths; returns the first bin not done. Square root and
// quotient are correctly rounded at every width, so the values are the
// scalar loop's.
__attribute__((target("avx2"))) int scaleBinsAvx2(double* re, double* im, const double* P,
                                                  int from, int to, double thr)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d t = _mm256_set1_pd(thr);
    int k = from;
    for (; k + 4 <= to; k += 4) {
        const __m256d f =
            _mm256_div_pd(one, _mm256_sqrt_pd(_mm256_add_pd(_mm256_loadu_pd(P + k), t)));
        _mm256_storeu_pd(re + k, _mm256_mul_pd(_mm256_loadu_pd(re + k), f));
        _mm256_storeu_pd(im + k, _mm256_mul_pd(_mm256_loadu_pd(im + k), f));
    }
    return k;
}

// GCC 12's _mm512_sqrt_pd passes an undefined vector as the unused merge
// source, which -Wmaybe-uninitialized reports.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) int scaleBinsAvx512(double* re, double* im, const double* P,
                                                       int from, int to, double thr)
{
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d t = _mm512_set1_pd(thr);
    int k = from;
    for (; k + 8 <= to; k += 8) {
        const __m512d f =
            _mm512_div_pd(one, _mm512_sqrt_pd(_mm512_add_pd(_mm512_loadu_pd(P + k), t)));
        _mm512_storeu_pd(re + k, _mm512_mul_pd(_mm512_loadu_pd(re + k), f));
        _mm512_storeu_pd(im + k, _mm512_mul_pd(_mm512_loadu_pd(im + k), f));
    }
    return k;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Restoration of bins k = from .. to-1 of (re, im) in place, P[k] their
// power (P of bin 0 already set to 0 by the caller where it is in range).
void restoreBins(double* re, double* im, const double* P, int from, int to, double thr)
{
    if (thr >= 0.0 && std::isfinite(thr)) {
        // P + thr >= P > 0 wherever P > 1e-16, so g*cos = a/sqrt(P + thr).
        int k = from;
#if defined(QUORVEL_SSFT_WIDE)
        // The wide forms where the process's transform path has the
        // instructions (the square roots and quotients wait on each other
        // two at a time otherwise).
        switch (analysis_detail::processFftKernel()) {
        case analysis_detail::FftKernel::Avx512:
            k = scaleBinsAvx512(re, im, P, k, to, thr);
            break;
        case analysis_detail::FftKernel::Avx2Fma: k = scaleBinsAvx2(re, im, P, k, to, thr); break;
        default: break;
        }
#endif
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

// Positions from .. N-1 of windowedSubBandRow, where the last sample
// stands in for those beyond the block.
void windowedSubBandTail(const double* y, int N, int b, const double* win, double* out, int from)
{
    for (int m = from; m < N; ++m) {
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

// Row b (0 .. 3) of the 4-point sub-transform of y, times the window:
// out[m] = win[m] * row_b[m] for m = 0 .. N-1.
void windowedSubBandRow(const double* y, int N, int b, const double* win, double* out)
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
    windowedSubBandTail(y, N, b, win, out, inner);
}

// Rows 0 and 1 of the 4-point sub-transform of y times the window, in one
// pass: the values of windowedSubBandRow for b = 0 into out0 and b = 1
// into out1.
void windowedRowsZeroAndOne(const double* y, int N, const double* win, double* out0, double* out1)
{
    const int inner = N - 3;
    int m = 0;
#if defined(__SSE2__)
    // Two positions at a time; multiplying by 0.25 gives exactly the
    // quotient by 4 (a power of two), so the values are the scalar loop's.
    const __m128d quarter = _mm_set1_pd(0.25);
    for (; m + 2 <= inner; m += 2) {
        const __m128d y0 = _mm_loadu_pd(y + m);
        const __m128d y1 = _mm_loadu_pd(y + m + 1);
        const __m128d y2 = _mm_loadu_pd(y + m + 2);
        const __m128d y3 = _mm_loadu_pd(y + m + 3);
        const __m128d w = _mm_loadu_pd(win + m);
        const __m128d sum = _mm_add_pd(_mm_add_pd(y0, y2), _mm_add_pd(y1, y3));
        _mm_storeu_pd(out0 + m, _mm_mul_pd(w, _mm_mul_pd(sum, quarter)));
        _mm_storeu_pd(out1 + m, _mm_mul_pd(w, _mm_mul_pd(_mm_sub_pd(y0, y2), quarter)));
    }
#endif
    for (; m < inner; ++m) {
        const double w = win[m];
        out0[m] = w * (((y[m] + y[m + 2]) + (y[m + 1] + y[m + 3])) / 4.0);
        out1[m] = w * ((y[m] - y[m + 2]) / 4.0);
    }
    const int from = inner > 0 ? inner : 0;
    windowedSubBandTail(y, N, 0, win, out0, from);
    windowedSubBandTail(y, N, 1, win, out1, from);
}

double subBandWeight(int b)
{
    return b == 0 ? 0.5 : 1.0;
}

// Adds the weighted power spectra of sub-bands bLow .. bHigh (within 0 .. 3)
// of the restored signal y to spectrum[0 .. count-1] (N/2 < count <= N;
// bins above N/2 mirror those below), then sets bin 0 to 0. xr, xi are
// N-value work arrays other than y.
void addSubBandPowers(const double* y, int N, int bLow, int bHigh, const double* win, double* xr,
                      double* xi, double* spectrum, int count)
{
    const int H = N / 2;
    for (int b = bLow; b <= bHigh; b += 2) {
        const double w0 = subBandWeight(b);
        if (b != 0 || b + 1 > bHigh)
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
        if (b == 0)
            windowedRowsZeroAndOne(y, N, win, xr, xi);
        else
            windowedSubBandRow(y, N, b + 1, win, xi);
        fft(xr, xi, N, kFftForward);
        auto one = [&](int k) {
            const int j = (N - k) & (N - 1);
            const double ur = (xr[k] + xr[j]) * 0.5;
            const double ui = (xi[k] - xi[j]) * 0.5;
            const double vr = (xi[k] + xi[j]) * 0.5;
            const double vi = (xr[j] - xr[k]) * 0.5;
            const double pu = ur * ur + ui * ui;
            const double pv = vr * vr + vi * vi;
            spectrum[k] = (spectrum[k] + w0 * pu) + w1 * pv;
        };
        const int last = std::min(H, count - 1);
        one(0);
        int k = 1;
#if defined(__SSE2__)
        // Bins k, k+1 against N-k, N-k-1 (a pair, swapped), as in
        // unpackTwoReal: the same operations two at a time.
        const __m128d half = _mm_set1_pd(0.5);
        const __m128d vw0 = _mm_set1_pd(w0), vw1 = _mm_set1_pd(w1);
        for (; k + 1 <= last && k + 1 < H; k += 2) {
            const __m128d rk = _mm_loadu_pd(xr + k);
            const __m128d ik = _mm_loadu_pd(xi + k);
            const __m128d rjp = _mm_loadu_pd(xr + N - k - 1);
            const __m128d ijp = _mm_loadu_pd(xi + N - k - 1);
            const __m128d rj = _mm_shuffle_pd(rjp, rjp, 1);
            const __m128d ij = _mm_shuffle_pd(ijp, ijp, 1);
            const __m128d ur = _mm_mul_pd(_mm_add_pd(rk, rj), half);
            const __m128d ui = _mm_mul_pd(_mm_sub_pd(ik, ij), half);
            const __m128d vr = _mm_mul_pd(_mm_add_pd(ik, ij), half);
            const __m128d vi = _mm_mul_pd(_mm_sub_pd(rj, rk), half);
            const __m128d pu = _mm_add_pd(_mm_mul_pd(ur, ur), _mm_mul_pd(ui, ui));
            const __m128d pv = _mm_add_pd(_mm_mul_pd(vr, vr), _mm_mul_pd(vi, vi));
            const __m128d sp = _mm_loadu_pd(spectrum + k);
            _mm_storeu_pd(spectrum + k,
                          _mm_add_pd(_mm_add_pd(sp, _mm_mul_pd(vw0, pu)), _mm_mul_pd(vw1, pv)));
        }
#endif
        for (; k <= last; ++k)
            one(k);
        for (int k = H + 1; k < count; ++k)
            spectrum[k] = spectrum[N - k];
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

// Largest minus smallest sample of the block (n >= 1), with four running
// extremes (the comparisons do not wait for each other); the same value as
// the plain loop, NaN samples included (they are never taken).
double sampleRange(const double* x, int n)
{
    int m = 1;
    double lo = x[0];
    double hi = x[0];
#if defined(__SSE2__)
    // Two pairs of running extremes. minpd(a, lo) is a < lo ? a : lo, as
    // std::min(lo, a); likewise maxpd.
    __m128d lo0 = _mm_set1_pd(x[0]), lo1 = lo0, hi0 = lo0, hi1 = lo0;
    for (; m + 4 <= n; m += 4) {
        const __m128d a = _mm_loadu_pd(x + m);
        const __m128d b = _mm_loadu_pd(x + m + 2);
        lo0 = _mm_min_pd(a, lo0);
        lo1 = _mm_min_pd(b, lo1);
        hi0 = _mm_max_pd(a, hi0);
        hi1 = _mm_max_pd(b, hi1);
    }
    double l[4], h[4];
    _mm_storeu_pd(l, lo0);
    _mm_storeu_pd(l + 2, lo1);
    _mm_storeu_pd(h, hi0);
    _mm_storeu_pd(h + 2, hi1);
    for (int j = 0; j < 4; ++j) {
        lo = std::min(lo, l[j]);
        hi = std::max(hi, h[j]);
    }
#endif
    for (; m < n; ++m) {
        lo = std::min(lo, x[m]);
        hi = std::max(hi, x[m]);
    }
    return hi - lo;
}

void ssftFromHalfSpectrum(double* ar, double* ai, int N, const double* win, int bLow, int bHigh,
                          double noise, double* spectrum, double* y, double* xr, double* xi,
                          SsftWorkspace& ws)
{
    double* P = SsftWorkspaceAccess::power(ws);
    const int H = N / 2;
    for (int k = 0; k <= H; ++k)
        P[k] = ar[k] * ar[k] + ai[k] * ai[k];
    // The noise floor is taken over bins 1 .. N/2-1; the DC bin is removed
    // before the restoration.
    const double pmax = largestOfZeroAnd(P, 1, H);
    const double thr = noise * pmax;
    P[0] = 0.0;
    // The restored spectrum Y, bins 0 .. N/2; the others are their
    // conjugates, so the restored signal is real.
    restoreBins(ar, ai, P, 0, H + 1, thr);
    realInverse(ar, ai, N, y, xr, xr + H);
    // Sub-bands written out, two per transform (no grid).
    if (bLow <= bHigh)
        addSubBandPowers(y, N, bLow, bHigh, win, xr, xi, spectrum, N);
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

    const double* win = n == 4 ? hammingTable(N) : nullptr;
    if (win) {
        // The windowed block's spectrum, bins 0 .. N/2; the restored signal
        // y in re, im 0 (the imaginary part of the inverse of a conjugate-
        // symmetric spectrum) until the sub-bands use it.
        double* ar = SsftWorkspaceAccess::halfRe(ws);
        double* ai = SsftWorkspaceAccess::halfIm(ws);
        for (int m = 0; m < N; ++m)
            re[m] = win[m] * re[m];
        fft(re, im, N, kFftForward);
        unpackTwoReal(re, im, N, ar, ai, nullptr);
        std::fill(im, im + N, 0.0);
        ssftFromHalfSpectrum(ar, ai, N, win, std::max(subBandLow, 0), std::min(subBandHigh, n - 1),
                             noise, spectrum, re, SsftWorkspaceAccess::phase(ws), im, ws);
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
