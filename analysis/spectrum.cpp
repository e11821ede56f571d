// Spectrum helpers.
#include "analysis/spectrum.h"

#include "analysis/decibel_lanes.h"
#include "analysis/fft_detail.h"
#include "analysis/spectrum_wide.h"
#include "analysis/table_cache.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

// Hamming factor of position i of n, the expression applyWindow evaluates.
inline double hammingFactor(int i, double span)
{
    const double x = 2.0 * kPi * i / span;
    return 0.54 - 0.46 * std::cos(x);
}

// Hamming tables of the sizes up to 2^15, built once and never released.
struct WindowTable {
    std::unique_ptr<double[]> factors;
};
constexpr int kMaxWindowLog2 = 15;
analysis_detail::PublishOnceCache<WindowTable, kMaxWindowLog2> g_windows;

}  // namespace

void applyWindow(double* values, int n, int type)
{
    if (type != kWindowHamming && type != kWindowHann && type != kWindowBlackman)
        return;  // unknown type: nothing is touched
    if (!values || n <= 1)
        return;  // n == 1: the one-point window is 1 (value unchanged)
    const double span = static_cast<double>(n - 1);
    for (int i = 0; i < n; ++i) {
        const double x = 2.0 * kPi * i / span;
        double w;
        switch (type) {
        case kWindowHamming: w = hammingFactor(i, span); break;
        case kWindowHann: w = 0.5 - 0.5 * std::cos(x); break;
        default:  // kWindowBlackman
            w = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(4.0 * kPi * i / span);
            break;
        }
        values[i] = w * values[i];
    }
}

void powerPhase(const double* re, const double* im, double* power, double* phase, int n, int* half)
{
    if (half)
        *half = n / 2;
    if (!re || !im || !power || !phase)
        return;
    for (int i = 0; i < n; ++i) {
        const double a = re[i];
        const double b = im[i];
        const double p = a * a + b * b;
        power[i] = p;
        double ph;
        if (p <= 1e-16) {
            ph = 0.0;
        } else if (a > 0.0) {
            ph = std::atan(b / a);
        } else if (a < 0.0) {
            ph = std::atan(b / a) + kPi;
            if (ph > kPi)
                ph -= 2.0 * kPi;
        } else {
            // a == 0 and p > 1e-16, so b != 0.
            ph = b > 0.0 ? kPi / 2.0 : -kPi / 2.0;
        }
        phase[i] = ph;
    }
}

namespace analysis_detail {

const double* hammingTable(int n)
{
    if (n < 4 || !isPowerOfTwo(n) || n > (1 << kMaxWindowLog2))
        return nullptr;
    const WindowTable* table = g_windows.get(log2Of(n), [n] {
        std::unique_ptr<WindowTable> built(new (std::nothrow) WindowTable);
        if (!built)
            return built;
        built->factors.reset(new (std::nothrow) double[n]);
        if (!built->factors)
            return std::unique_ptr<WindowTable>();
        const double span = static_cast<double>(n - 1);
        for (int i = 0; i < n; ++i)
            built->factors[i] = hammingFactor(i, span);
        return built;
    });
    return table ? table->factors.get() : nullptr;
}

namespace {

// Folds the lanes of a vector step into the running values, as the scalar
// tests do.
inline void foldLanes(const double* t, const double* l, int lanes, double& top, double& least)
{
    for (int j = 0; j < lanes; ++j) {
        if (t[j] > top)
            top = t[j];
        if (l[j] < least)
            least = l[j];
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define QUORVEL_LEVELS_WIDE 1
// The largest value and the least positive one of v[0 .. n), from top and
// least, 8 (AVX2) or 16 (AVX-512) values a step in two pairs of lanes;
// returns the values done. max(x, top) is x > top ? x : top and the masked
// min c < least ? c : least, as the scalar tests (a NaN changes nothing),
// and the largest and the least are the same in any grouping, so every
// path gives the same two numbers.
__attribute__((target("avx2"))) std::int64_t gatherLevelsAvx2(const double* v, std::int64_t n,
                                                               double& top, double& least)
{
    __m256d vTop = _mm256_set1_pd(top), vTop2 = vTop;
    __m256d vLeast = _mm256_set1_pd(least), vLeast2 = vLeast;
    const __m256d zero = _mm256_setzero_pd();
    const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256d x = _mm256_loadu_pd(v + i);
        const __m256d y = _mm256_loadu_pd(v + i + 4);
        vTop = _mm256_max_pd(x, vTop);
        vTop2 = _mm256_max_pd(y, vTop2);
        vLeast = _mm256_min_pd(_mm256_blendv_pd(inf, x, _mm256_cmp_pd(x, zero, _CMP_GT_OQ)), vLeast);
        vLeast2 =
            _mm256_min_pd(_mm256_blendv_pd(inf, y, _mm256_cmp_pd(y, zero, _CMP_GT_OQ)), vLeast2);
    }
    double t[8], l[8];
    _mm256_storeu_pd(t, vTop);
    _mm256_storeu_pd(t + 4, vTop2);
    _mm256_storeu_pd(l, vLeast);
    _mm256_storeu_pd(l + 4, vLeast2);
    foldLanes(t, l, 8, top, least);
    return i;
}

__attribute__((target("avx512f"))) std::int64_t gatherLevelsAvx512(const double* v,
                                                                    std::int64_t n, double& top,
                                                                    double& least)
{
    __m512d vTop = _mm512_set1_pd(top), vTop2 = vTop;
    __m512d vLeast = _mm512_set1_pd(least), vLeast2 = vLeast;
    const __m512d zero = _mm512_setzero_pd();
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512d x = _mm512_loadu_pd(v + i);
        const __m512d y = _mm512_loadu_pd(v + i + 8);
        vTop = _mm512_mask_max_pd(vTop, 0xff, x, vTop);  // (unmasked; no undefined source)
        vTop2 = _mm512_mask_max_pd(vTop2, 0xff, y, vTop2);
        vLeast = _mm512_mask_min_pd(vLeast, _mm512_cmp_pd_mask(x, zero, _CMP_GT_OQ), x, vLeast);
        vLeast2 = _mm512_mask_min_pd(vLeast2, _mm512_cmp_pd_mask(y, zero, _CMP_GT_OQ), y, vLeast2);
    }
    double t[16], l[16];
    _mm512_storeu_pd(t, vTop);
    _mm512_storeu_pd(t + 8, vTop2);
    _mm512_storeu_pd(l, vLeast);
    _mm512_storeu_pd(l + 8, vLeast2);
    foldLanes(t, l, 16, top, least);
    return i;
}
#endif

}  // namespace

void gatherLevels(const double* v, std::int64_t n, double& largest, double& leastPositive)
{
    double top = largest;
    double least = leastPositive;
    std::int64_t i = 0;
#ifdef QUORVEL_LEVELS_WIDE
    // The transform's path decides, so that a process takes one path.
    switch (processFftKernel()) {
    case FftKernel::Avx512: i = gatherLevelsAvx512(v, n, top, least); break;
    case FftKernel::Avx2Fma: i = gatherLevelsAvx2(v, n, top, least); break;
    default: break;
    }
#endif
#if defined(__SSE2__)
    // Two values at a time: maxpd(x, top) is x > top ? x : top and
    // minpd(c, least) is c < least ? c : least, as the scalar tests below
    // (c is x where x > 0, else +infinity).
    // Two pairs of lanes side by side, so that consecutive steps do not
    // wait on each other; the largest and the least are the same in any
    // grouping.
    __m128d vTop = _mm_set1_pd(top);
    __m128d vLeast = _mm_set1_pd(least);
    __m128d vTop2 = vTop;
    __m128d vLeast2 = vLeast;
    const __m128d zero = _mm_setzero_pd();
    const __m128d inf = _mm_set1_pd(std::numeric_limits<double>::infinity());
    for (; i + 4 <= n; i += 4) {
        const __m128d x = _mm_loadu_pd(v + i);
        const __m128d y = _mm_loadu_pd(v + i + 2);
        vTop = _mm_max_pd(x, vTop);
        vTop2 = _mm_max_pd(y, vTop2);
        const __m128d px = _mm_cmpgt_pd(x, zero);
        const __m128d py = _mm_cmpgt_pd(y, zero);
        vLeast = _mm_min_pd(_mm_or_pd(_mm_and_pd(px, x), _mm_andnot_pd(px, inf)), vLeast);
        vLeast2 = _mm_min_pd(_mm_or_pd(_mm_and_pd(py, y), _mm_andnot_pd(py, inf)), vLeast2);
    }
    vTop = _mm_max_pd(vTop2, vTop);
    vLeast = _mm_min_pd(vLeast2, vLeast);
    for (; i + 2 <= n; i += 2) {
        const __m128d x = _mm_loadu_pd(v + i);
        vTop = _mm_max_pd(x, vTop);
        const __m128d positive = _mm_cmpgt_pd(x, zero);
        const __m128d c = _mm_or_pd(_mm_and_pd(positive, x), _mm_andnot_pd(positive, inf));
        vLeast = _mm_min_pd(c, vLeast);
    }
    double t[2], l[2];
    _mm_storeu_pd(t, vTop);
    _mm_storeu_pd(l, vLeast);
    foldLanes(t, l, 2, top, least);
#endif
    for (; i < n; ++i) {
        const double x = v[i];
        if (x > top)
            top = x;
        if (x > 0.0 && x < least)
            least = x;
    }
    largest = top;
    leastPositive = least;
}

DecibelScale decibelScale(double largest, double leastPositive)
{
    const double m = largest > 0.0 ? largest : 1.0;
    // Division by a positive number keeps the order of the values, so the
    // smallest positive normalised value is that of the smallest positive
    // value.
    double f = 1.0;
    const double q = leastPositive / m;
    if (q > 0.0 && q < f)
        f = q;
    return {m, levelDb(f)};
}

void toDecibelScaled(double* values, double* db, std::int64_t n, const DecibelScale& scale)
{
    // q = values[i] / m, db[i] = kDbPerNeper * ln q (levelDb(q), bit for
    // bit) where q > 0, the floor elsewhere.
    toDecibelLanes(values, db, n, scale.maximum, scale.floorDb);
}

double toDecibelWide(double* values, double* db, std::int64_t n)
{
    if (!values || !db || n <= 0)
        return 1.0;
    double largest = 0.0;
    double least = std::numeric_limits<double>::infinity();
    gatherLevels(values, n, largest, least);
    const DecibelScale scale = decibelScale(largest, least);
    toDecibelScaled(values, db, n, scale);
    return scale.maximum;
}

}  // namespace analysis_detail

void toDecibel(double* values, double* db, int n)
{
    analysis_detail::toDecibelWide(values, db, n);
}

void alignRowLevels(const double* refDb, double* targetDb, int rows, int rowLength)
{
    if (!refDb || !targetDb || rows <= 0 || rowLength <= 1)
        return;
    const std::int64_t L = rowLength;
    for (std::int64_t r = 0; r < rows; ++r) {
        const double* ref = refDb + r * L;
        double* target = targetDb + r * L;
        // The row means over columns 1 .. L-1, summed in eight fixed lanes:
        // the same sums on every path.
        const double st = analysis_detail::laneSum(target + 1, L - 1);
        const double sr = analysis_detail::laneSum(ref + 1, L - 1);
        const double count = static_cast<double>(L - 1);
        const double c = st / count - sr / count;
        for (std::int64_t j = 1; j < L; ++j) {
            const double v = target[j] - c;
            target[j] = v > 0.0 ? 0.0 : v;
        }
    }
}
