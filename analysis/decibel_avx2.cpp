// The dB conversions four values at a time on AVX2 (decibel_avx2.h).
#include "analysis/decibel_avx2.h"

#include "analysis/fft_detail.h"
#include "analysis/spectrum_wide.h"

#include <cmath>

#if defined(QUORVEL_HAVE_LIBMVEC) && defined(__GNUC__) && defined(__x86_64__)
// Four routines turn values into decibel levels or sum their logarithms, four doubles per step.
// Each one first asks avx2Path whether the process runs on a vector kernel, and touches no data
// when it does not. Three of them return the index they reached, so that the caller goes on from
// there for the last zero to three values. alignRowLevelsAvx2 finishes its rows itself and answers
// with a bool. Builds without the vector logarithm get stubs that give the same "nothing done"
// answers.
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

// Asked on every call, because setProcessFftKernel can change the kernel while the process runs.
// kernelFn hands out a vector kernel only after the processor check has passed, so a true answer
// also means that the AVX2 and FMA instructions exist here.
bool avx2Path()
{
    // The AVX-512 path has AVX2 as well and takes the same conversions.
    return processFftKernel() != FftKernel::Baseline;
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
    // With n = 10 the loop handles 0 to 7 and returns 8; the caller converts values 8 and 9.
    for (; i + 4 <= n; i += 4) {
        const __m256d q = _mm256_div_pd(_mm256_loadu_pd(values + i), m);
        _mm256_storeu_pd(values + i, q);
        // The logarithm is taken in all four lanes, also where q is zero or negative; the blend
        // below throws those results away.
        const __m256d level = _mm256_mul_pd(perNeper, _ZGVdN4v_log(q));
        // q > 0 (false for NaN, as in the scalar test).
        const __m256d positive = _mm256_cmp_pd(q, zero, _CMP_GT_OQ);
        // A positive q keeps its level even when that lies below floorDb: the floor replaces
        // missing levels and does not clamp low ones.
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
        // With lambda = 2, r = 3 and mb = 6, x is 1, so s becomes e and the level is kDbPerNeper *
        // (1 - xTop).
        const __m256d spread = _mm256_div_pd(_mm256_mul_pd(vLambda, r), vMb);
        const __m256d x = _mm256_blendv_pd(r, spread, _mm256_cmp_pd(r, zero, _CMP_GT_OQ));
        // The exponential also runs on lanes with x <= 0, whose results are dropped; those lanes
        // carry x itself on into q.
        const __m256d s = _mm256_blendv_pd(x, _ZGVdN4v_exp(x), _mm256_cmp_pd(x, zero, _CMP_GT_OQ));
        const __m256d q = _mm256_div_pd(s, vTop);
        _mm256_storeu_pd(restored + i, q);
        // The level comes from x, which is already the logarithm of s, so no second logarithm is
        // needed. It also stays finite where e^x overflows to infinity.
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
    // For n = 11 one step takes eight values and the last loop adds the other three.
    for (; j + 8 <= n; j += 8) {
        a = _mm256_add_pd(a, _mm256_loadu_pd(v + j));
        b = _mm256_add_pd(b, _mm256_loadu_pd(v + j + 4));
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, _mm256_add_pd(a, b));
    // Lane k holds the values whose index is k modulo 4. The grouping fixes the order of the
    // additions, and with it the rounding.
    double sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; j < n; ++j)
        sum += v[j];
    return sum;
}

}  // namespace

// Moves each target row so that its mean over columns 1 to L-1 equals that of the reference row,
// then caps the result at 0 dB. Column 0 takes no part in the means and is left as it is. With
// means of -25 in the target and -20 in the reference, c is -5, so -30 becomes -25 and -3 would
// become 2 and is stored as 0.
__attribute__((target("avx2,fma"))) bool alignRowLevelsAvx2(const double* refDb, double* targetDb,
                                                            std::int64_t rows,
                                                            std::int64_t rowLength)
{
    if (!avx2Path())
        return false;
    const std::int64_t L = rowLength;
    // For L = 1 this is 0 and c becomes NaN, but then neither column loop runs and the row is
    // unchanged.
    const double count = static_cast<double>(L - 1);
    const __m256d zero = _mm256_setzero_pd();
    for (std::int64_t r = 0; r < rows; ++r) {
        const double* ref = refDb + r * L;
        double* target = targetDb + r * L;
        // Columns 1 .. L-1.
        const double c = sumAvx2(target + 1, L - 1) / count - sumAvx2(ref + 1, L - 1) / count;
        const __m256d vc = _mm256_set1_pd(c);
        std::int64_t j = 1;
        // Starting at column 1, L = 10 gives vector steps at 1 and 5 and leaves column 9 to the
        // scalar loop.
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

__attribute__((target("avx2,fma"))) std::int64_t sumLogsAvx2(const double* v, std::int64_t n,
                                                             double& logs,
                                                             std::int64_t& exponents,
                                                             std::int64_t& positive)
{
    if (!avx2Path())
        return 0;
    // Masks that take a double apart: the low 52 bits are the fraction, and oneBits is the pattern
    // of 1.0, which puts a fraction into [1, 2). For 12 = 1.5 * 2^3, the product takes 1.5 and the
    // exponent total takes 3.
    const __m256i mantissaBits = _mm256_set1_epi64x(0x000fffffffffffffll);
    const __m256i oneBits = _mm256_set1_epi64x(0x3ff0000000000000ll);
    const __m256i bias = _mm256_set1_epi64x(1023);
    const __m256i zeroExp = _mm256_setzero_si256();
    const __m256i maxExp = _mm256_set1_epi64x(2047);
    const __m256d zero = _mm256_setzero_pd();
    std::int64_t i = 0;
    __m256i e = _mm256_setzero_si256();
    __m256i count = _mm256_setzero_si256();
    double sum = 0.0;
    while (i + 4 <= n) {
        // 32 steps of four lanes: each lane's product of 32 mantissas in
        // [1, 2) stays below 2^32.
        __m256d product = _mm256_set1_pd(1.0);
        for (int step = 0; step < 32 && i + 4 <= n; ++step, i += 4) {
            const __m256d x = _mm256_loadu_pd(v + i);
            const __m256i bits = _mm256_castpd_si256(x);
            const __m256i biased = _mm256_srli_epi64(bits, 52);  // sign and exponent
            // Normal positive numbers: 0 < biased < 2047 (a sign bit makes it larger).
            const __m256i normal = _mm256_and_si256(_mm256_cmpgt_epi64(biased, zeroExp),
                                                    _mm256_cmpgt_epi64(maxExp, biased));
            // A lane that is not normal has its fraction cleared and becomes exactly 1.0, so it
            // leaves the product unchanged; the same mask zeroes its exponent below.
            const __m256i m =
                _mm256_or_si256(_mm256_and_si256(_mm256_and_si256(bits, mantissaBits), normal), oneBits);
            product = _mm256_mul_pd(product, _mm256_castsi256_pd(m));
            e = _mm256_add_epi64(e, _mm256_and_si256(_mm256_sub_epi64(biased, bias), normal));
            const __m256d isPositive = _mm256_cmp_pd(x, zero, _CMP_GT_OQ);
            // A true comparison is all ones, which is -1 as an integer, so subtracting it adds
            // one. NaN, zero and negative values compare false and are not counted.
            count = _mm256_sub_epi64(count, _mm256_castpd_si256(isPositive));  // -(-1)
            // Positive values that are not normal (subnormal, infinite) are
            // rare: their logarithms one by one.
            const int odd = _mm256_movemask_pd(
                _mm256_andnot_pd(_mm256_castsi256_pd(normal), isPositive));
            // Bit l of odd stands for lane l, that is v[i + l]. One infinite value makes the whole
            // sum infinite.
            if (odd) {
                for (int l = 0; l < 4; ++l)
                    if (odd & (1 << l))
                        sum += std::log(v[i + l]);
            }
        }
        alignas(32) double p[4];
        _mm256_store_pd(p, product);
        // One logarithm per lane closes up to 128 values. A shorter last block works the same way,
        // since its product just has fewer factors.
        sum += (std::log(p[0]) + std::log(p[1])) + (std::log(p[2]) + std::log(p[3]));
    }
    alignas(32) std::int64_t es[4], cs[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(es), e);
    _mm256_store_si256(reinterpret_cast<__m256i*>(cs), count);
    // The caller's totals are added to and not reset, so they must be initialised before the first
    // call.
    logs += sum;
    exponents += (es[0] + es[1]) + (es[2] + es[3]);
    positive += (cs[0] + cs[1]) + (cs[2] + cs[3]);
    return i;
}

#else

// These stubs answer as the real routines do on the baseline path, so callers need no build switch
// of their own. The three totals are left untouched here.
std::int64_t sumLogsAvx2(const double*, std::int64_t, double&, std::int64_t&, std::int64_t&)
{
    return 0;
}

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
