// Transforms of real sequences on one complex transform: two real
// sequences unpacked from one spectrum, and the real inverse of a
// conjugate-symmetric spectrum by a transform of half the length.
#include "analysis/fft_real.h"

#include "analysis/fft.h"
#include "analysis/table_cache.h"

#include <algorithm>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// e^(2 pi i k / N) for k = 0 .. N/2-1 of the powers of two N up to
// kRealInverseMaxSize, computed in long double and rounded once; built once
// per size.
struct HalfTurn {
    std::unique_ptr<double[]> cosines, sines;
};
analysis_detail::PublishOnceCache<HalfTurn,
                                  analysis_detail::log2Of(analysis_detail::kRealInverseMaxSize)>
    g_halfTurns;

const HalfTurn* halfTurn(int N)
{
    return g_halfTurns.get(analysis_detail::log2Of(N), [N] {
        const int H = N / 2;
        std::unique_ptr<HalfTurn> t(new (std::nothrow) HalfTurn);
        if (!t)
            return t;
        t->cosines.reset(new (std::nothrow) double[H]);
        t->sines.reset(new (std::nothrow) double[H]);
        if (!t->cosines || !t->sines)
            return std::unique_ptr<HalfTurn>();
        for (int k = 0; k < H; ++k)
            analysis_detail::unitRoot(k, N, t->cosines[k], t->sines[k]);
        return t;
    });
}

}  // namespace

namespace analysis_detail {

// With M = N/2,
//   y[2t] + i y[2t+1] = sum_{k<M} (E[k] + i O[k]) e^(2 pi i k t / M),
//   E[k] = Y[k] + Y[k+M],  O[k] = (Y[k] - Y[k+M]) e^(2 pi i k / N),
// and Y[k+M] = conj Y[M-k].
void realInverse(const double* yr, const double* yi, int N, double* y, double* zr, double* zi)
{
    const int M = N / 2;
    if (M == 2) {
        // N = 4: the 2-point inverse written out (e^(2 pi i k / 4) = 1, i).
        const double e0r = yr[0] + yr[2], e0i = yi[0] - yi[2];
        const double d0r = yr[0] - yr[2], d0i = yi[0] + yi[2];
        const double e1r = yr[1] + yr[1], e1i = yi[1] - yi[1];
        const double d1r = yr[1] - yr[1], d1i = yi[1] + yi[1];
        // O[1] = D[1] * i.
        const double z0r = e0r - d0i, z0i = e0i + d0r;
        const double z1r = e1r - d1r, z1i = e1i - d1i;
        y[0] = z0r + z1r;
        y[1] = z0i + z1i;
        y[2] = z0r - z1r;
        y[3] = z0i - z1i;
        return;
    }
    const HalfTurn* turn = halfTurn(N);
    if (!turn) {
        std::fill(y, y + N, 0.0);
        return;
    }
    const double* c = turn->cosines.get();
    const double* s = turn->sines.get();
    auto one = [&](int k) {
        const double ar = yr[k], ai = yi[k];
        const double br = yr[M - k], bi = -yi[M - k];
        const double er = ar + br, ei = ai + bi;
        const double dr = ar - br, di = ai - bi;
        const double orr = dr * c[k] - di * s[k];
        const double oi = dr * s[k] + di * c[k];
        zr[k] = er - oi;
        zi[k] = ei + orr;
    };
    one(0);
    int k = 1;
#if defined(__SSE2__)
    // Bins k, k+1 against M-k, M-k-1 (a pair, swapped): the same operations
    // two at a time (bi = -yi is the sign flipped exactly, by xor).
    const __m128d sign = _mm_set1_pd(-0.0);
    for (; k + 2 <= M; k += 2) {
        const __m128d ar = _mm_loadu_pd(yr + k);
        const __m128d ai = _mm_loadu_pd(yi + k);
        const __m128d brp = _mm_loadu_pd(yr + M - k - 1);
        const __m128d bip = _mm_loadu_pd(yi + M - k - 1);
        const __m128d br = _mm_shuffle_pd(brp, brp, 1);
        const __m128d bi = _mm_xor_pd(_mm_shuffle_pd(bip, bip, 1), sign);
        const __m128d er = _mm_add_pd(ar, br), ei = _mm_add_pd(ai, bi);
        const __m128d dr = _mm_sub_pd(ar, br), di = _mm_sub_pd(ai, bi);
        const __m128d ck = _mm_loadu_pd(c + k), sk = _mm_loadu_pd(s + k);
        const __m128d orr = _mm_sub_pd(_mm_mul_pd(dr, ck), _mm_mul_pd(di, sk));
        const __m128d oi = _mm_add_pd(_mm_mul_pd(dr, sk), _mm_mul_pd(di, ck));
        _mm_storeu_pd(zr + k, _mm_sub_pd(er, oi));
        _mm_storeu_pd(zi + k, _mm_add_pd(ei, orr));
    }
#endif
    for (; k < M; ++k)
        one(k);
    fft(zr, zi, M, kFftInverse);
    int t = 0;
#if defined(__SSE2__)
    for (; t + 2 <= M; t += 2) {
        const __m128d a = _mm_loadu_pd(zr + t);
        const __m128d b = _mm_loadu_pd(zi + t);
        _mm_storeu_pd(y + 2 * t, _mm_unpacklo_pd(a, b));
        _mm_storeu_pd(y + 2 * t + 2, _mm_unpackhi_pd(a, b));
    }
#endif
    for (; t < M; ++t) {
        y[2 * t] = zr[t];
        y[2 * t + 1] = zi[t];
    }
}

void unpackTwoReal(const double* re, const double* im, int N, double* ar, double* ai,
                   double* bPower)
{
    const int H = N / 2;
    // Bin k pairs with bin j = N - k (bin 0 with itself).
    auto one = [&](int k) {
        const int j = (N - k) & (N - 1);
        ar[k] = (re[k] + re[j]) * 0.5;
        ai[k] = (im[k] - im[j]) * 0.5;
        if (bPower) {
            const double br = (im[k] + im[j]) * 0.5;
            const double bi = (re[j] - re[k]) * 0.5;
            bPower[k] = br * br + bi * bi;
        }
    };
    one(0);
    int k = 1;
#if defined(__SSE2__)
    // Bins k, k+1 against N-k, N-k-1 (loaded as a pair and swapped): the
    // same operations two at a time.
    const __m128d half = _mm_set1_pd(0.5);
    for (; k + 2 <= H; k += 2) {
        const __m128d rk = _mm_loadu_pd(re + k);
        const __m128d ik = _mm_loadu_pd(im + k);
        const __m128d rj =
            _mm_shuffle_pd(_mm_loadu_pd(re + N - k - 1), _mm_loadu_pd(re + N - k - 1), 1);
        const __m128d ij =
            _mm_shuffle_pd(_mm_loadu_pd(im + N - k - 1), _mm_loadu_pd(im + N - k - 1), 1);
        _mm_storeu_pd(ar + k, _mm_mul_pd(_mm_add_pd(rk, rj), half));
        _mm_storeu_pd(ai + k, _mm_mul_pd(_mm_sub_pd(ik, ij), half));
        if (bPower) {
            const __m128d br = _mm_mul_pd(_mm_add_pd(ik, ij), half);
            const __m128d bi = _mm_mul_pd(_mm_sub_pd(rj, rk), half);
            _mm_storeu_pd(bPower + k, _mm_add_pd(_mm_mul_pd(br, br), _mm_mul_pd(bi, bi)));
        }
    }
#endif
    for (; k <= H; ++k)
        one(k);
    if (!bPower)
        return;
    for (int m = H + 1; m < N; ++m)
        bPower[m] = bPower[N - m];
}

}  // namespace analysis_detail
