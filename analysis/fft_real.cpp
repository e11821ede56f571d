// Transforms of real sequences on one complex transform: two real
// sequences unpacked from one spectrum, and the real inverse of a
// conjugate-symmetric spectrum by a transform of half the length.
#include "analysis/fft_real.h"

#include "analysis/block_kernels.h"
#include "analysis/fft.h"
#include "analysis/table_cache.h"

#include <algorithm>
#include <memory>
#include <new>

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
    const BlockKernels& loops = blockKernels();
    loops.inverseTwiddle(yr, yi, M, turn->cosines.get(), turn->sines.get(), zr, zi);
    fft(zr, zi, M, kFftInverse);
    loops.interleave(zr, zi, M, y);
}

bool realInverseTable(int N, const double*& cosines, const double*& sines)
{
    const HalfTurn* turn = halfTurn(N);
    if (!turn)
        return false;
    cosines = turn->cosines.get();
    sines = turn->sines.get();
    return true;
}

void unpackTwoReal(const double* re, const double* im, int N, double* ar, double* ai,
                   double* bPower)
{
    blockKernels().unpackTwoReal(re, im, N, ar, ai, bPower, nullptr, nullptr);
}

}  // namespace analysis_detail
