// Complex FFT on split arrays. The transform is computed by radix-4
// self-sorting (Stockham) passes (fft_kernel.inc), so there is no
// bit-reversal pass; twiddle factors come from exact sines, rounded once;
// the passes are vectorised, with AVX2 or AVX-512 code chosen at run time
// where the processor has it; all kernels give the same bytes. Each size's
// twiddle table is built once and published through an atomic slot; each
// thread has its own work area.
#include "analysis/fft.h"

#include "analysis/fft_detail.h"
#include "analysis/table_cache.h"
#include "analysis/target_region.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QUORVEL_FFT_X86 1
#endif

#if defined(__clang__)
#define QV_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#define QV_SHUFFLE2(a, b, i, j) __builtin_shufflevector(a, b, i, j)
#else
#define QV_SHUFFLE(a, b, i, j, k, l) __builtin_shuffle(a, b, I4{i, j, k, l})
#define QV_SHUFFLE2(a, b, i, j) __builtin_shuffle(a, b, I2{i, j})
#endif

#if defined(__GNUC__) && !defined(__clang__)
// The 32-byte vector type never crosses a function boundary that is not
// inlined within this file, so the ABI note about it does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

// Largest n whose odd-log2 transform ends in a radix-8 pass.
constexpr int kRadix8Limit = 8192;
typedef long long I2 __attribute__((vector_size(16)));
typedef long long I4 __attribute__((vector_size(32)));

// The kernel for the baseline instruction set: two lanes, the width of
// SSE2's registers on x86-64 (four would need twice the registers, and the
// passes would spill).
namespace base {

#define QV_LANES 2
#include "analysis/lanes.inc"

static inline V vfmadd(V a, V b, V c)
{
    return a * b + c;
}
static inline V vfmsub(V a, V b, V c)
{
    return a * b - c;
}
// Lane j of yk to out[4*j + k].
static inline void transposeStore(V y0, V y1, V y2, V y3, double* out)
{
    vstore(out, QV_SHUFFLE2(y0, y1, 0, 2));
    vstore(out + 2, QV_SHUFFLE2(y2, y3, 0, 2));
    vstore(out + 4, QV_SHUFFLE2(y0, y1, 1, 3));
    vstore(out + 6, QV_SHUFFLE2(y2, y3, 1, 3));
}

#include "analysis/fft_kernel.inc"

}  // namespace base

#ifdef QUORVEL_FFT_X86
// The same kernel for AVX2, chosen at run time when the processor has AVX2
// and FMA (the check asks for FMA too, but the kernel does not fuse
// products and sums: vfmadd and vfmsub round twice, as on the baseline, so
// the results are the baseline's bytes; fft.cpp is compiled with
// -ffp-contract=off so that the compiler does not fuse them either).
QUORVEL_TARGET_BEGIN("avx2,fma")
namespace avx2 {

#define QV_LANES 4
#include "analysis/lanes.inc"

static inline V vfmadd(V a, V b, V c)
{
    return a * b + c;
}
static inline V vfmsub(V a, V b, V c)
{
    return a * b - c;
}
// Stores the 4x4 block whose row k is yk as columns: lane j of yk goes to
// out[4*j + k].
static inline void transposeStore(V y0, V y1, V y2, V y3, double* out)
{
    const V t0 = QV_SHUFFLE(y0, y1, 0, 4, 2, 6);
    const V t1 = QV_SHUFFLE(y0, y1, 1, 5, 3, 7);
    const V t2 = QV_SHUFFLE(y2, y3, 0, 4, 2, 6);
    const V t3 = QV_SHUFFLE(y2, y3, 1, 5, 3, 7);
    vstore(out, QV_SHUFFLE(t0, t2, 0, 1, 4, 5));
    vstore(out + 4, QV_SHUFFLE(t1, t3, 0, 1, 4, 5));
    vstore(out + 8, QV_SHUFFLE(t0, t2, 2, 3, 6, 7));
    vstore(out + 12, QV_SHUFFLE(t1, t3, 2, 3, 6, 7));
}

#include "analysis/fft_kernel.inc"

}  // namespace avx2
QUORVEL_TARGET_END

// The same kernel for AVX-512 (F, DQ, VL), eight lanes and 32 registers,
// chosen at run time when the processor has it. Passes with fewer than
// eight values per stride run on the AVX2 kernel, which does the same
// operations on each value.
// GCC 12's _mm512_castpd128_pd512 leaves the upper lanes undefined, which
// -Wmaybe-uninitialized reports where vsplat2 permutes them away.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
QUORVEL_TARGET_BEGIN("avx512f,avx512dq,avx512vl,avx2,fma")
namespace avx512 {

typedef long long I8 __attribute__((vector_size(64)));
#define QV_LANES 8
#include "analysis/lanes.inc"

static inline V vfmadd(V a, V b, V c)
{
    return a * b + c;
}
static inline V vfmsub(V a, V b, V c)
{
    return a * b - c;
}
#if defined(__clang__)
#define QV_SHUFFLE8(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define QV_SHUFFLE8(a, b, ...) __builtin_shuffle(a, b, I8{__VA_ARGS__})
#endif
// Lane j of yk to out[4*j + k]: two 4x4 blocks (lanes 0-3, lanes 4-7).
static inline void transposeStore(V y0, V y1, V y2, V y3, double* out)
{
    const V a01 = QV_SHUFFLE8(y0, y1, 0, 8, 1, 9, 2, 10, 3, 11);
    const V a23 = QV_SHUFFLE8(y2, y3, 0, 8, 1, 9, 2, 10, 3, 11);
    const V b01 = QV_SHUFFLE8(y0, y1, 4, 12, 5, 13, 6, 14, 7, 15);
    const V b23 = QV_SHUFFLE8(y2, y3, 4, 12, 5, 13, 6, 14, 7, 15);
    vstore(out, QV_SHUFFLE8(a01, a23, 0, 1, 8, 9, 2, 3, 10, 11));
    vstore(out + 8, QV_SHUFFLE8(a01, a23, 4, 5, 12, 13, 6, 7, 14, 15));
    vstore(out + 16, QV_SHUFFLE8(b01, b23, 0, 1, 8, 9, 2, 3, 10, 11));
    vstore(out + 24, QV_SHUFFLE8(b01, b23, 4, 5, 12, 13, 6, 7, 14, 15));
}
static inline V vsplat2(const double* p)
{
    const __m512i lanes = _mm512_set_epi64(1, 1, 1, 1, 0, 0, 0, 0);
    return reinterpret_cast<V>(
        _mm512_permutexvar_pd(lanes, _mm512_castpd128_pd512(_mm_loadu_pd(p))));
}
static inline void storeHalves(double* lo, double* hi, V a, V b)
{
    vstore(lo, QV_SHUFFLE8(a, b, 0, 1, 2, 3, 8, 9, 10, 11));
    vstore(hi, QV_SHUFFLE8(a, b, 4, 5, 6, 7, 12, 13, 14, 15));
}
#undef QV_SHUFFLE8

#define QV_NARROW avx2
#include "analysis/fft_kernel.inc"
#undef QV_NARROW

}  // namespace avx512
QUORVEL_TARGET_END
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

typedef void (*TransformFn)(double*, double*, int, const double*, double*, double);

bool hasAvx2Fma()
{
#ifdef QUORVEL_FFT_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// libgcc's check also asks the operating system whether it saves the
// 512-bit registers.
bool hasAvx512()
{
#ifdef QUORVEL_FFT_X86
    __builtin_cpu_init();
    return hasAvx2Fma() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

TransformFn kernelFn(analysis_detail::FftKernel kernel)
{
    using analysis_detail::FftKernel;
#ifdef QUORVEL_FFT_X86
    static const bool avx2 = hasAvx2Fma();
    static const bool avx512 = hasAvx512();
#endif
    switch (kernel) {
    case FftKernel::Baseline: return base::transform;
#ifdef QUORVEL_FFT_X86
    case FftKernel::Avx2Fma: return avx2 ? avx2::transform : nullptr;
    case FftKernel::Avx512: return avx512 ? avx512::transform : nullptr;
    case FftKernel::Automatic:
    default:
        return avx512 ? avx512::transform : avx2 ? avx2::transform : base::transform;
#else
    case FftKernel::Avx2Fma:
    case FftKernel::Avx512: return nullptr;
    case FftKernel::Automatic:
    default: return base::transform;
#endif
    }
}

struct FreeDeleter {
    void operator()(double* p) const { std::free(p); }
};
using DoubleBuffer = std::unique_ptr<double, FreeDeleter>;

// count doubles, 64-byte aligned; null if memory could not be obtained.
DoubleBuffer allocDoubles(std::size_t count)
{
    std::size_t bytes = count * sizeof(double);
    bytes = (bytes + 63) / 64 * 64;
    return DoubleBuffer(static_cast<double*>(std::aligned_alloc(64, bytes > 0 ? bytes : 64)));
}

// Number of twiddle values of size n: 6 * len/4 for every pass with
// len >= 8 (the last pass needs none; a len-8 pass may be the last).
std::size_t twiddleCount(int n)
{
    std::size_t count = 0;
    for (int len = n; len > 4; len /= 4)
        count += 6 * static_cast<std::size_t>(len / 4);
    return count;
}

void fillTwiddles(int n, double* tw)
{
    for (int len = n; len > 4; len /= 4) {
        const int l = len / 4;
        for (int p = 0; p < l; ++p) {
            for (int m = 1; m <= 3; ++m) {
                double c, s;
                analysis_detail::unitRoot(static_cast<long>(m) * p, len, c, s);
                tw[(2 * m - 2) * l + p] = c;   // Re w^(m p)
                tw[(2 * m - 1) * l + p] = -s;  // Im w^(m p), w = exp(-2 pi i/len)
            }
        }
        tw += 6 * l;
    }
}

// The twiddle table of one size.
struct FftPlan {
    DoubleBuffer twiddles;
};

FftPlan* buildPlan(int n)
{
    std::unique_ptr<FftPlan> plan(new (std::nothrow) FftPlan);
    if (!plan)
        return nullptr;
    plan->twiddles = allocDoubles(twiddleCount(n) + 1);
    if (!plan->twiddles)
        return nullptr;
    fillTwiddles(n, plan->twiddles.get());
    return plan.release();
}

// Plans of the sizes up to 2^20, built once on first use and never
// released (they stay reachable until exit); immutable once published.
constexpr int kMaxCachedLog2 = 20;
analysis_detail::PublishOnceCache<FftPlan, kMaxCachedLog2> g_plans;

const FftPlan* cachedPlan(int n)
{
    return g_plans.get(analysis_detail::log2Of(n),
                       [n] { return std::unique_ptr<FftPlan>(buildPlan(n)); });
}

// The work area of the calling thread (2n doubles), grown when a larger
// cached size is first met; one per thread, so calls on different threads
// never share it.
struct WorkArea {
    DoubleBuffer data;
    std::size_t size = 0;
};
thread_local WorkArea t_work;

double* threadWork(int n)
{
    const std::size_t need = 2 * static_cast<std::size_t>(n);
    if (t_work.size < need) {
        DoubleBuffer grown = allocDoubles(need);
        if (!grown)
            return nullptr;
        t_work.data = std::move(grown);
        t_work.size = need;
    }
    return t_work.data.get();
}

// Transforms of 4 and 8 values: the same passes on scalars.
void smallTransform(double* re, double* im, int n, double scale)
{
    if (n == 4) {
        const double apcR = re[0] + re[2], apcI = im[0] + im[2];
        const double amcR = re[0] - re[2], amcI = im[0] - im[2];
        const double bpdR = re[1] + re[3], bpdI = im[1] + im[3];
        const double bmdR = re[1] - re[3], bmdI = im[1] - im[3];
        re[0] = (apcR + bpdR) * scale;
        im[0] = (apcI + bpdI) * scale;
        re[1] = (amcR + bmdI) * scale;
        im[1] = (amcI - bmdR) * scale;
        re[2] = (apcR - bpdR) * scale;
        im[2] = (apcI - bpdI) * scale;
        re[3] = (amcR - bmdI) * scale;
        im[3] = (amcI + bmdR) * scale;
        return;
    }
    // n == 8: one radix-4 pass (len 8, s 1), then the radix-2 pass (s 4).
    const double h = std::sqrt(0.5);
    // w^p for p = 0, 1 and its square and cube; w = exp(-2 pi i/8).
    const double wr[2][3] = {{1.0, 1.0, 1.0}, {h, 0.0, -h}};
    const double wi[2][3] = {{0.0, 0.0, 0.0}, {-h, -1.0, -h}};
    double yr[8], yi[8];
    for (int p = 0; p < 2; ++p) {
        const double apcR = re[p] + re[p + 4], apcI = im[p] + im[p + 4];
        const double amcR = re[p] - re[p + 4], amcI = im[p] - im[p + 4];
        const double bpdR = re[p + 2] + re[p + 6], bpdI = im[p + 2] + im[p + 6];
        const double bmdR = re[p + 2] - re[p + 6], bmdI = im[p + 2] - im[p + 6];
        const double zr[3] = {amcR + bmdI, apcR - bpdR, amcR - bmdI};
        const double zi[3] = {amcI - bmdR, apcI - bpdI, amcI + bmdR};
        yr[4 * p] = apcR + bpdR;
        yi[4 * p] = apcI + bpdI;
        for (int m = 0; m < 3; ++m) {
            yr[4 * p + 1 + m] = zr[m] * wr[p][m] - zi[m] * wi[p][m];
            yi[4 * p + 1 + m] = zr[m] * wi[p][m] + zi[m] * wr[p][m];
        }
    }
    for (int q = 0; q < 4; ++q) {
        re[q] = (yr[q] + yr[q + 4]) * scale;
        im[q] = (yi[q] + yi[q + 4]) * scale;
        re[q + 4] = (yr[q] - yr[q + 4]) * scale;
        im[q + 4] = (yi[q] - yi[q + 4]) * scale;
    }
}

}  // namespace

void makeSinTable(int n, double* table)
{
    if (n < 1 || !table)
        return;
    const int hv = n / 2;
    const int q = n / 4;
    const int oc = n / 8;

    double t = std::sin(kPi / n);
    double dc = 2.0 * t * t;
    double ds = std::sqrt(dc * (2.0 - dc));
    t = 2.0 * dc;
    double c = 1.0;
    table[q] = 1.0;
    double s = 0.0;
    table[0] = 0.0;
    for (int i = 1; i < oc; ++i) {
        c -= dc;
        dc += t * c;
        s += ds;
        ds -= t * s;
        table[i] = s;
        table[q - i] = c;
    }
    if (oc != 0)
        table[oc] = std::sqrt(0.5);
    for (int i = 0; i < q; ++i)
        table[hv - i] = table[i];
    for (int i = 0; i < hv + q; ++i)
        table[i + hv] = -table[i];
}

void makeBitReverse(int n, int* table)
{
    if (n < 1 || !table)
        return;
    int j = 0;
    table[0] = 0;
    for (int i = 1; i < n; ++i) {
        int k = n / 2;
        // k > 0 never fails for a power of two; it only ends the loop for
        // other n, where the plain recurrence would not terminate.
        while (k > 0 && k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
        table[i] = j;
    }
}

namespace {

int transformWith(double* re, double* im, int n, int inverse, TransformFn kernel)
{
    if (!re || !im || n < 4 || !analysis_detail::isPowerOfTwo(n))
        return kFftRefused;

    // The inverse transform is the forward kernel on the swapped arrays:
    // sum_k X[k] e^(+2 pi i k t/n) = swap(DFT(swap(X))), where swap exchanges
    // real and imaginary parts.
    double* xr = inverse ? im : re;
    double* xi = inverse ? re : im;
    const double scale = inverse ? 1.0 : 1.0 / n;  // 1/n is exact: n = 2^k

    if (n < 16) {
        smallTransform(xr, xi, n, scale);
        return kFftOk;
    }

    const double* twiddles = nullptr;
    double* work = nullptr;
    DoubleBuffer ownTwiddles, ownWork;
    if (n <= (1 << kMaxCachedLog2)) {
        const FftPlan* plan = cachedPlan(n);
        work = threadWork(n);
        if (!plan || !work)
            return kFftNoMemory;
        twiddles = plan->twiddles.get();
    } else {
        // Sizes above the cache: tables and work area for this call only.
        ownTwiddles = allocDoubles(twiddleCount(n) + 1);
        ownWork = allocDoubles(2 * static_cast<std::size_t>(n));
        if (!ownTwiddles || !ownWork)
            return kFftNoMemory;
        fillTwiddles(n, ownTwiddles.get());
        twiddles = ownTwiddles.get();
        work = ownWork.get();
    }
    kernel(xr, xi, n, twiddles, work, scale);
    return kFftOk;
}

// The kernel of fft() for the process: null until the first transform
// (or setProcessFftKernel) chooses it. A function pointer, so relaxed
// loads suffice: there is no data behind it to publish.
std::atomic<TransformFn> g_processKernel{nullptr};

bool environmentForcesBaseline()
{
    const char* value = std::getenv("QUORVEL_FFT_BASELINE");
    return value && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// The kernel the environment asks for: QUORVEL_FFT_BASELINE (anything but
// "" or "0") forces the baseline; otherwise QUORVEL_FFT_PATH names one
// ("baseline", "avx2", "avx512"). A path this processor cannot run, an
// unknown name or neither variable leave the choice to the processor.
analysis_detail::FftKernel environmentKernel()
{
    using analysis_detail::FftKernel;
    if (environmentForcesBaseline())
        return FftKernel::Baseline;
    const char* path = std::getenv("QUORVEL_FFT_PATH");
    if (!path)
        return FftKernel::Automatic;
    FftKernel named = FftKernel::Automatic;
    if (std::strcmp(path, "baseline") == 0)
        named = FftKernel::Baseline;
    else if (std::strcmp(path, "avx2") == 0)
        named = FftKernel::Avx2Fma;
    else if (std::strcmp(path, "avx512") == 0)
        named = FftKernel::Avx512;
    return kernelFn(named) ? named : FftKernel::Automatic;
}

TransformFn processKernel()
{
    TransformFn kernel = g_processKernel.load(std::memory_order_relaxed);
    if (kernel)
        return kernel;
    TransformFn chosen = kernelFn(environmentKernel());
    // Two first calls racing choose the same kernel; the first store stays.
    if (g_processKernel.compare_exchange_strong(kernel, chosen, std::memory_order_relaxed))
        return chosen;
    return kernel;
}

}  // namespace

int fft(double* re, double* im, int n, int inverse)
{
    return transformWith(re, im, n, inverse, processKernel());
}

namespace analysis_detail {

bool fftKernelAvailable(FftKernel kernel)
{
    return kernelFn(kernel) != nullptr;
}

int fftWithKernel(double* re, double* im, int n, int inverse, FftKernel kernel)
{
    const TransformFn fn = kernelFn(kernel);
    if (!fn)
        return kFftKernelUnavailable;
    return transformWith(re, im, n, inverse, fn);
}

FftKernel processFftKernel()
{
    const TransformFn kernel = processKernel();
#ifdef QUORVEL_FFT_X86
    if (kernel == avx512::transform)
        return FftKernel::Avx512;
    if (kernel == avx2::transform)
        return FftKernel::Avx2Fma;
#endif
    (void)kernel;
    return FftKernel::Baseline;
}

bool setProcessFftKernel(FftKernel kernel)
{
    const TransformFn fn = kernelFn(kernel);
    if (!fn)
        return false;
    g_processKernel.store(fn, std::memory_order_relaxed);
    return true;
}

}  // namespace analysis_detail
