// The logarithm, the exponential and the dB conversions on every lane
// width (vector_math.h, decibel_lanes.h). The lane code is
// vector_math_lanes.inc, included once per width; this file is compiled
// with -ffp-contract=off, so that no width fuses a product and a sum.
#include "analysis/decibel_lanes.h"

#include "analysis/fft_detail.h"
#include "analysis/target_region.h"
#include "analysis/vector_math.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
// Conversions and sums run on the widest lanes the process's kernel allows, through the same code
// compiled in a namespace per width. Each namespace first supplies the types V and U and a few
// helpers, then includes the shared loops. QUORVEL_ON_WIDTH picks the namespace at run time. The
// conversions let the wide loop report how far it came and finish with the one-lane form; the sums
// instead gather into eight slots, whatever the width, and add those in one fixed order.
#define QUORVEL_LANES_X86 1
#include <immintrin.h>
#endif

#if defined(__GNUC__) && !defined(__clang__)
// The vector types cross no function boundary outside this file.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// The logarithm and the exponential inlined into every loop of their width.
#if defined(__GNUC__)
#define QUORVEL_LANE_INLINE inline __attribute__((always_inline))
#else
#define QUORVEL_LANE_INLINE inline
#endif

namespace {

using analysis_detail::kDbPerNeper;
using analysis_detail::kDbPerNeperHalf;

// One value at a time: the reference form, and the last values of every
// width's loops.
namespace one {

// What the shared code expects from each width: V holds the values, U their bit patterns in lanes
// of the same size, and W the number of lanes.
typedef double V;
typedef std::uint64_t U;
constexpr int W = 1;

inline V splat(double c)
{
    return c;
}
inline U bitsOf(V v)
{
    U u;
    // Copying the bytes reinterprets the double without breaking the aliasing rules; a plain cast
    // would convert the number.
    std::memcpy(&u, &v, sizeof u);
    return u;
}
inline V fromBits(U u)
{
    V v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}
inline V load(const double* p)
{
    return *p;
}
inline void store(double* p, V v)
{
    *p = v;
}
inline U laneOf(U u, int)
{
    // The lane index is ignored because there is a single lane.
    return u;
}
inline bool allLanes(bool m)
{
    return m;
}
inline V lookup(const double* table, U j)
{
    // There is no range check on any width, so j must lie inside the table.
    return table[j];
}
inline U maskOf(bool m)
{
    // Vector comparisons give all ones or all zeros per lane; this gives a bool the same form, so
    // that shared code can combine it bitwise with U.
    return m ? ~U(0) : U(0);
}

#include "analysis/vector_math_lanes.inc"

}  // namespace one

#ifdef QUORVEL_LANES_X86

// The names vector_math_lanes.inc uses, on the primitives of lanes.inc,
// and the bit casts between V and U.
#define QUORVEL_LANE_HELPERS                \
    inline V splat(double c)                \
    {                                       \
        return vsplat(c);                   \
    }                                       \
    inline U bitsOf(V v)                    \
    {                                       \
        return (U)v;                        \
    }                                       \
    inline V fromBits(U u)                  \
    {                                       \
        return (V)u;                        \
    }                                       \
    inline V load(const double* p)          \
    {                                       \
        return vload(p);                    \
    }                                       \
    inline void store(double* p, V v)       \
    {                                       \
        vstore(p, v);                       \
    }                                       \
    inline std::uint64_t laneOf(U u, int l) \
    {                                       \
        return u[l];                        \
    }                                       \
    template <class M>                      \
    inline U maskOf(M m)                    \
    {                                       \
        return (U)m;                        \
    }

// Two lanes: SSE2, part of every x86-64 processor.
namespace sse2 {

// The lane count must be set before lanes.inc is included, as V and the primitives depend on it.
#define QV_LANES 2
#include "analysis/lanes.inc"
// U has the byte size of V, so the casts in the helpers keep the bits and do not convert the
// numbers.
typedef unsigned long long U __attribute__((vector_size(16)));
QUORVEL_LANE_HELPERS
template <class M>
inline bool allLanes(M m)
{
    // Collects the sign bit of each lane. M must be a comparison mask, in which a true lane has
    // all its bits set.
    return _mm_movemask_pd((__m128d)m) == 0x3;
}
inline V lookup(const double* table, U j)
{
    const __m128i i = (__m128i)j;
    const long long j0 = _mm_cvtsi128_si64(i);
    // The upper index is moved down first, since the conversion reads the low half of the
    // register.
    const long long j1 = _mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i));
    return (V)_mm_loadh_pd(_mm_load_sd(table + j0), table + j1);
}
#include "analysis/vector_math_lanes.inc"

}  // namespace sse2

// The target region has to enclose the include, so that the shared loops are compiled for AVX2
// here while the rest of the file stays on the baseline instructions.
QUORVEL_TARGET_BEGIN("avx2")
namespace avx2 {

#define QV_LANES 4
#include "analysis/lanes.inc"
typedef unsigned long long U __attribute__((vector_size(32)));
QUORVEL_LANE_HELPERS
template <class M>
inline bool allLanes(M m)
{
    return _mm256_movemask_pd((__m256d)m) == 0xf;
}
// Four loads (faster than a gather here).
inline V lookup(const double* table, U j)
{
    const __m256i i = (__m256i)j;
    // The lower half holds the indices of lanes 0 and 1, the upper half those of lanes 2 and 3.
    const __m128i a = _mm256_castsi256_si128(i);
    const __m128i b = _mm256_extracti128_si256(i, 1);
    const __m128d low =
        _mm_loadh_pd(_mm_load_sd(table + _mm_cvtsi128_si64(a)), table + _mm_extract_epi64(a, 1));
    const __m128d high =
        _mm_loadh_pd(_mm_load_sd(table + _mm_cvtsi128_si64(b)), table + _mm_extract_epi64(b, 1));
    // The upper half is the first argument of this intrinsic.
    return (V)_mm256_set_m128d(high, low);
}
#include "analysis/vector_math_lanes.inc"

}  // namespace avx2
QUORVEL_TARGET_END

QUORVEL_TARGET_BEGIN("avx512f,avx512dq,avx2")
namespace avx512 {

#define QV_LANES 8
#include "analysis/lanes.inc"
typedef unsigned long long U __attribute__((vector_size(64)));
QUORVEL_LANE_HELPERS
template <class M>
inline bool allLanes(M m)
{
    return _mm512_movepi64_mask((__m512i)m) == 0xff;
}
// A table of 32: two permutes of its halves, the fifth bit choosing.
inline V lookup(const double* table, U j)
{
    // Each permute looks at the low four bits of an index and ignores the rest. For j = 21 these
    // give 5, so low gets table[5] and high gets table[21]; the bit worth 16 is set, so high is
    // taken. All 32 entries are read on every call, whatever the indices.
    const __m512i i = (__m512i)j;
    const __m512d low =
        _mm512_permutex2var_pd(_mm512_loadu_pd(table), i, _mm512_loadu_pd(table + 8));
    const __m512d high =
        _mm512_permutex2var_pd(_mm512_loadu_pd(table + 16), i, _mm512_loadu_pd(table + 24));
    const __mmask8 upper = _mm512_test_epi64_mask(i, _mm512_set1_epi64(16));
    return (V)_mm512_mask_blend_pd(upper, low, high);
}
#include "analysis/vector_math_lanes.inc"

}  // namespace avx512
QUORVEL_TARGET_END

#undef QUORVEL_LANE_HELPERS

#endif  // QUORVEL_LANES_X86

#ifdef QUORVEL_LANES_X86
constexpr int kBaselineWidth = 2;
#else
constexpr int kBaselineWidth = 1;
#endif

// lhs fn args on the given width's lanes (lhs: nothing or "x ="), fallback
// on one lane.
#ifdef QUORVEL_LANES_X86
#define QUORVEL_ON_WIDTH(width, lhs, fn, args, fallback) \
    switch (width) {                                     \
    case 8: lhs avx512::fn args; break;                  \
    case 4: lhs avx2::fn args; break;                    \
    case 2: lhs sse2::fn args; break;                    \
    default: fallback; break;                            \
    }
#else
// Without the x86 namespaces every call comes down to its fallback, and width is evaluated just to
// keep it from counting as unused.
#define QUORVEL_ON_WIDTH(width, lhs, fn, args, fallback) \
    do {                                                 \
        (void)(width);                                   \
        fallback;                                        \
    } while (false)
#endif

// The eight lanes of a sum added in one fixed tree.
double addLanes(const double* parts)
{
    // Floating-point addition is not associative: another grouping could change the last bits, so
    // the parentheses are part of the result.
    return ((parts[0] + parts[1]) + (parts[2] + parts[3])) +
           ((parts[4] + parts[5]) + (parts[6] + parts[7]));
}

}  // namespace

namespace analysis_detail {

// Tells whether a width is both compiled in and supported by this processor. Any number other than
// 1, 2, 4 or 8 is refused, as are 4 and 8 in builds without the x86 lanes.
bool laneWidthAvailable(int width)
{
    switch (width) {
    case 1: return true;
    case 2: return kBaselineWidth == 2;
#ifdef QUORVEL_LANES_X86
    case 4: return __builtin_cpu_supports("avx2");
    case 8: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
#endif
    default: return false;
    }
}

// Needs no check with laneWidthAvailable, because a vector kernel is chosen only after its
// processor features were found.
int processLaneWidth()
{
    switch (processFftKernel()) {
    case FftKernel::Avx512: return 8;
    case FftKernel::Avx2Fma: return 4;
    default: return kBaselineWidth;
    }
}

double lnOf(double x)
{
    return one::lnLanes(x);
}

double expOf(double x)
{
    return one::expLanes(x);
}

// The caller names the width here, so it is checked first; on false, out has not been written.
bool lnArray(const double* in, double* out, std::int64_t n, int width)
{
    if (!laneWidthAvailable(width))
        return false;
    std::int64_t i = 0;
    // The wide loop returns the number of values it converted. Width 1 falls to the default case,
    // which does nothing and leaves i at 0, so the next call takes the whole array.
    QUORVEL_ON_WIDTH(width, i =, lnRun, (in, out, n), (void)0);
    one::lnRun(in + i, out + i, n - i);
    return true;
}

bool expArray(const double* in, double* out, std::int64_t n, int width)
{
    if (!laneWidthAvailable(width))
        return false;
    std::int64_t i = 0;
    // The same split as in lnArray: whole registers first, then the rest from index i.
    QUORVEL_ON_WIDTH(width, i =, expRun, (in, out, n), (void)0);
    one::expRun(in + i, out + i, n - i);
    return true;
}

// Uses the process's own width, so unlike lnArray it has no failure to report.
void toDecibelLanes(double* values, double* db, std::int64_t n, double maximum, double floorDb)
{
    std::int64_t i = 0;
    QUORVEL_ON_WIDTH(processLaneWidth(), i =, toDecibelRun, (values, db, n, maximum, floorDb),
                     (void)0);
    one::toDecibelRun(values + i, db + i, n - i, maximum, floorDb);
}

void spreadToDecibelLanes(double* restored, double* restoredDb, std::int64_t n, double lambda,
                          double mb, double top, double xTop, double floorDb)
{
    std::int64_t i = 0;
    QUORVEL_ON_WIDTH(processLaneWidth(), i =, spreadToDecibelRun,
                     (restored, restoredDb, n, lambda, mb, top, xTop, floorDb), (void)0);
    // The scalar parameters go unchanged to both loops, so where the split falls has no effect on
    // a value.
    one::spreadToDecibelRun(restored + i, restoredDb + i, n - i, lambda, mb, top, xTop, floorDb);
}

void levelsLanes(const double* values, double* db, std::int64_t n, double reference, double floorDb)
{
    std::int64_t i = 0;
    QUORVEL_ON_WIDTH(processLaneWidth(), i =, levelsRun, (values, db, n, reference, floorDb),
                     (void)0);
    one::levelsRun(values + i, db + i, n - i, reference, floorDb);
}

void gatherLevelsLanes(const double* v, std::int64_t n, double& largest, double& leastPositive)
{
    // The caller's values seed the search, so several arrays can be scanned in turn. With no
    // values they come back unchanged.
    double top = largest, least = leastPositive;
    std::int64_t i = 0;
    QUORVEL_ON_WIDTH(processLaneWidth(), i =, gatherLevelsRun, (v, n, top, least), (void)0);
    for (; i < n; ++i) {
        const double x = v[i];
        // NaN fails this comparison and both tests below, so it changes neither result.
        if (x > top)
            top = x;
        if (x > 0.0 && x < least)
            least = x;
    }
    largest = top;
    leastPositive = least;
}

double laneSum(const double* v, std::int64_t n)
{
    // One slot per lane of the sum, aligned to the 64 bytes of a full AVX-512 register.
    alignas(64) double parts[8] = {};
    if (n <= 0)
        return 0.0;
    const std::int64_t groups = n / 8;
    // The fallback must be a real call here: the loop below covers only the values after the last
    // full group of eight.
    QUORVEL_ON_WIDTH(processLaneWidth(), , laneSums, (v, groups, parts),
                     one::laneSums(v, groups, parts));
    // For n = 19 there are two groups, and values 16, 17 and 18 go into slots 0, 1 and 2, where a
    // third group would have put them.
    for (std::int64_t i = 8 * groups; i < n; ++i)
        parts[i % 8] = parts[i % 8] + v[i];
    return addLanes(parts);
}

double positiveSum(const double* v, std::int64_t n, std::int64_t& positive)
{
    alignas(64) double parts[8] = {};
    // The count is set afresh, not added to, also when there are no values.
    positive = 0;
    if (n <= 0)
        return 0.0;
    const std::int64_t groups = n / 8;
    QUORVEL_ON_WIDTH(processLaneWidth(), , positiveLaneSums, (v, groups, parts, positive),
                     one::positiveLaneSums(v, groups, parts, positive));
    for (std::int64_t i = 8 * groups; i < n; ++i) {
        const double r = v[i];
        // NaN fails the test too, so it adds 0 and is not counted.
        parts[i % 8] = parts[i % 8] + (r > 0.0 ? r : 0.0);
        positive += r > 0.0;
    }
    return addLanes(parts);
}

LogSum sumLogs(const double* v, std::int64_t n)
{
    alignas(64) double products[8] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    alignas(64) double sums[8] = {};
    LogSum total;
    bool infinite = false;
    // Read once, so all blocks of this call use the same width even if the process's kernel is
    // changed meanwhile.
    const int width = processLaneWidth();
    // A block of 256 values gives each lane 32 mantissas below 2, so a lane's product stays below
    // 2^32 and cannot overflow. For n = 300 the blocks have 256 and 44 values; the second makes
    // five groups and leaves four values over.
    for (std::int64_t start = 0; start < n; start += 256) {
        const std::int64_t length = std::min<std::int64_t>(256, n - start);
        const std::int64_t groups = length / 8;
        const double* block = v + start;
        QUORVEL_ON_WIDTH(
            width, , logGroups,
            (block, groups, products, total.exponents, total.positive, infinite),
            one::logGroups(block, groups, products, total.exponents, total.positive, infinite));
        // Since 256 is a multiple of 8, only the last block can leave a rest.
        const std::int64_t rest = length - 8 * groups;
        if (rest > 0) {
            // The last values of the row in a group of their own, padded
            // with zeros (which take no part).
            alignas(64) double last[8] = {};
            std::copy(block + 8 * groups, block + length, last);
            QUORVEL_ON_WIDTH(
                width, , logGroups, (last, 1, products, total.exponents, total.positive, infinite),
                one::logGroups(last, 1, products, total.exponents, total.positive, infinite));
        }
        // Has to come after the padded group, whose mantissas belong to the same products.
        QUORVEL_ON_WIDTH(width, , closeLogGroups, (products, sums),
                         one::closeLogGroups(products, sums));
    }
    // Infinite values are reported through the flag, which overrides the summed logarithms. With n
    // <= 0 no block runs and all three totals are 0.
    total.logs = infinite ? one::kInf : addLanes(sums);
    return total;
}

}  // namespace analysis_detail
