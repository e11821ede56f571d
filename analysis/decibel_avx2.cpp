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

#else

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
