// The dB conversions four values at a time on AVX2 (decibel_avx2.h).
#include "analysis/decibel_avx2.h"

#include "analysis/fft_detail.h"
#include "analysis/spectrum_wide.h"

#if defined(QUORVEL_HAVE_LIBMVEC) && defined(__GNUC__) && defined(__x86_64__)
#define QUORVEL_DECIBEL_AVX2 1
#include <immintrin.h>

// glibc's vector logarithm and exponential of four doubles (x86-64 vector
// function ABI, AVX2 variant; libmvec, since glibc 2.22).
extern "C" __m256d _ZGVdN4v_log(__m256d);
extern "C" __m256d _ZGVdN4v_exp(__m256d);
#endif

namespace analysis_detail {

#ifdef QUORVEL_DECIBEL_AVX2

namespace {

bool avx2Path()
{
    return processFftKernel() == FftKernel::Avx2Fma;
}

}  // namespace

__attribute__((target("avx2,fma"))) std::int64_t toDecibelScaledAvx2(double* values, double* db,
                                                                     std::int64_t n, double maximum,
                                                                     double floorDb)
{
    if (!avx2Path())
        return 0;
    const __m256d m = _mm256_set1_pd(maximum);
    const __m256d perNeper = _mm256_set1_pd(kDbPerNeper);
    const __m256d floor = _mm256_set1_pd(floorDb);
    const __m256d zero = _mm256_setzero_pd();
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d q = _mm256_div_pd(_mm256_loadu_pd(values + i), m);
        _mm256_storeu_pd(values + i, q);
        const __m256d level = _mm256_mul_pd(perNeper, _ZGVdN4v_log(q));
        // q > 0 (false for NaN, as in the scalar test).
        const __m256d positive = _mm256_cmp_pd(q, zero, _CMP_GT_OQ);
        _mm256_storeu_pd(db + i, _mm256_blendv_pd(floor, level, positive));
    }
    return i;
}

__attribute__((target("avx2,fma"))) std::int64_t spreadToDecibelAvx2(double* restored,
                                                                     double* restoredDb,
                                                                     std::int64_t n, double lambda,
                                                                     double mb, double top,
                                                                     double xTop, double floorDb)
{
    if (!avx2Path())
        return 0;
    const __m256d vLambda = _mm256_set1_pd(lambda);
    const __m256d vMb = _mm256_set1_pd(mb);
    const __m256d vTop = _mm256_set1_pd(top);
    const __m256d vXTop = _mm256_set1_pd(xTop);
    const __m256d perNeper = _mm256_set1_pd(kDbPerNeper);
    const __m256d floor = _mm256_set1_pd(floorDb);
    const __m256d zero = _mm256_setzero_pd();
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d r = _mm256_loadu_pd(restored + i);
        const __m256d spread = _mm256_div_pd(_mm256_mul_pd(vLambda, r), vMb);
        const __m256d x = _mm256_blendv_pd(r, spread, _mm256_cmp_pd(r, zero, _CMP_GT_OQ));
        const __m256d s = _mm256_blendv_pd(x, _ZGVdN4v_exp(x), _mm256_cmp_pd(x, zero, _CMP_GT_OQ));
        const __m256d q = _mm256_div_pd(s, vTop);
        _mm256_storeu_pd(restored + i, q);
        const __m256d level = _mm256_mul_pd(perNeper, _mm256_sub_pd(x, vXTop));
        _mm256_storeu_pd(restoredDb + i,
                         _mm256_blendv_pd(floor, level, _mm256_cmp_pd(q, zero, _CMP_GT_OQ)));
    }
    return i;
}

namespace {

// Sum of v[0 .. n-1]: four lanes, two accumulators, the rest one by one.
__attribute__((target("avx2,fma"))) double sumAvx2(const double* v, std::int64_t n)
{
    __m256d a = _mm256_setzero_pd(), b = _mm256_setzero_pd();
    std::int64_t j = 0;
    for (; j + 8 <= n; j += 8) {
        a = _mm256_add_pd(a, _mm256_loadu_pd(v + j));
        b = _mm256_add_pd(b, _mm256_loadu_pd(v + j + 4));
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, _mm256_add_pd(a, b));
    double sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; j < n; ++j)
        sum += v[j];
    return sum;
}

}  // namespace

__attribute__((target("avx2,fma"))) bool alignRowLevelsAvx2(const double* refDb, double* targetDb,
                                                            std::int64_t rows,
                                                            std::int64_t rowLength)
{
    if (!avx2Path())
        return false;
    const std::int64_t L = rowLength;
    const double count = static_cast<double>(L - 1);
    const __m256d zero = _mm256_setzero_pd();
    for (std::int64_t r = 0; r < rows; ++r) {
        const double* ref = refDb + r * L;
        double* target = targetDb + r * L;
        // Columns 1 .. L-1.
        const double c = sumAvx2(target + 1, L - 1) / count - sumAvx2(ref + 1, L - 1) / count;
        const __m256d vc = _mm256_set1_pd(c);
        std::int64_t j = 1;
        for (; j + 4 <= L; j += 4) {
            const __m256d v = _mm256_sub_pd(_mm256_loadu_pd(target + j), vc);
            // 0 where v > 0; NaN stays, as in the scalar test.
            _mm256_storeu_pd(target + j,
                             _mm256_blendv_pd(v, zero, _mm256_cmp_pd(v, zero, _CMP_GT_OQ)));
        }
        for (; j < L; ++j) {
            const double v = target[j] - c;
            target[j] = v > 0.0 ? 0.0 : v;
        }
    }
    return true;
}

#else

bool alignRowLevelsAvx2(const double*, double*, std::int64_t, std::int64_t)
{
    return false;
}

std::int64_t toDecibelScaledAvx2(double*, double*, std::int64_t, double, double)
{
    return 0;
}

std::int64_t spreadToDecibelAvx2(double*, double*, std::int64_t, double, double, double, double,
                                 double)
{
    return 0;
}

#endif

}  // namespace analysis_detail
