// The per-bin loops of one block on two, four and eight lanes: the loops of
// block_kernel.inc compiled for the baseline instruction set (SSE2 on
// x86-64), for AVX2 and for AVX-512, the set chosen by the process's
// transform path. No fused multiply-add anywhere (this file is compiled
// with -ffp-contract=off): every path gives the baseline's bytes.
#include "analysis/block_kernels.h"

#include "analysis/reassigned.h"
#include "analysis/target_region.h"

#include <cmath>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QUORVEL_BLOCK_X86 1
#endif

#if defined(__GNUC__) && !defined(__clang__)
// The vector types never cross a function boundary that is not inlined
// within this file, so the ABI note about them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#if defined(__clang__)
#define QV_SHUFFLE(a, b, T, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define QV_SHUFFLE(a, b, T, ...) __builtin_shuffle(a, b, T{__VA_ARGS__})
#endif

namespace analysis_detail {

double restorationGain(double p, double thr)
{
    const double ratio = p / (p + thr);
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return 0.0;
    return std::sqrt(ratio);
}

}  // namespace analysis_detail

namespace {

// Two lanes: the width of SSE2's registers on x86-64.
namespace base {

typedef long long I __attribute__((vector_size(16)));
#define QV_LANES 2
#include "analysis/lanes.inc"

static inline V vreverse(V v)
{
    return QV_SHUFFLE(v, v, I, 1, 0);
}
static inline void vzip(V a, V b, V& lo, V& hi)
{
    lo = QV_SHUFFLE(a, b, I, 0, 2);
    hi = QV_SHUFFLE(a, b, I, 1, 3);
}
static inline V vshift1(V a, V b, V)
{
    return QV_SHUFFLE(a, b, I, 1, 2);
}
static inline V vshift2(V, V b, V)
{
    return b;
}
static inline V vshift3(V, V b, V c)
{
    return QV_SHUFFLE(b, c, I, 1, 2);
}

#include "analysis/block_kernel.inc"

}  // namespace base

#ifdef QUORVEL_BLOCK_X86
QUORVEL_TARGET_BEGIN("avx2,fma")
namespace avx2 {

typedef long long I __attribute__((vector_size(32)));
#define QV_LANES 4
#include "analysis/lanes.inc"

static inline V vreverse(V v)
{
    return reinterpret_cast<V>(_mm256_permute4x64_pd(reinterpret_cast<__m256d>(v), 0x1b));
}
static inline void vzip(V a, V b, V& lo, V& hi)
{
    lo = QV_SHUFFLE(a, b, I, 0, 4, 1, 5);
    hi = QV_SHUFFLE(a, b, I, 2, 6, 3, 7);
}
static inline V vshift1(V a, V b, V)
{
    return QV_SHUFFLE(a, b, I, 1, 2, 3, 4);
}
static inline V vshift2(V a, V b, V)
{
    return QV_SHUFFLE(a, b, I, 2, 3, 4, 5);
}
static inline V vshift3(V a, V b, V)
{
    return QV_SHUFFLE(a, b, I, 3, 4, 5, 6);
}

#include "analysis/block_kernel.inc"

}  // namespace avx2
QUORVEL_TARGET_END

// GCC 12's _mm512_sqrt_pd passes an undefined vector as the unused merge
// source, which -Wmaybe-uninitialized reports.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
QUORVEL_TARGET_BEGIN("avx512f,avx512dq,avx512vl,avx2,fma")
namespace avx512 {

typedef long long I __attribute__((vector_size(64)));
#define QV_LANES 8
#include "analysis/lanes.inc"

static inline V vreverse(V v)
{
    return QV_SHUFFLE(v, v, I, 7, 6, 5, 4, 3, 2, 1, 0);
}
static inline void vzip(V a, V b, V& lo, V& hi)
{
    lo = QV_SHUFFLE(a, b, I, 0, 8, 1, 9, 2, 10, 3, 11);
    hi = QV_SHUFFLE(a, b, I, 4, 12, 5, 13, 6, 14, 7, 15);
}
static inline V vshift1(V a, V b, V)
{
    return QV_SHUFFLE(a, b, I, 1, 2, 3, 4, 5, 6, 7, 8);
}
static inline V vshift2(V a, V b, V)
{
    return QV_SHUFFLE(a, b, I, 2, 3, 4, 5, 6, 7, 8, 9);
}
static inline V vshift3(V a, V b, V)
{
    return QV_SHUFFLE(a, b, I, 3, 4, 5, 6, 7, 8, 9, 10);
}

#include "analysis/block_kernel.inc"

}  // namespace avx512
QUORVEL_TARGET_END
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

namespace analysis_detail {

const BlockKernels* blockKernelsFor(FftKernel kernel)
{
    if (kernel == FftKernel::Automatic)
        kernel = processFftKernel();
    if (!fftKernelAvailable(kernel))
        return nullptr;
    switch (kernel) {
#ifdef QUORVEL_BLOCK_X86
    case FftKernel::Avx512: return &avx512::kernels;
    case FftKernel::Avx2Fma: return &avx2::kernels;
#endif
    case FftKernel::Baseline: return &base::kernels;
    default: return nullptr;
    }
}

const BlockKernels& blockKernels()
{
    switch (processFftKernel()) {
#ifdef QUORVEL_BLOCK_X86
    case FftKernel::Avx512: return avx512::kernels;
    case FftKernel::Avx2Fma: return avx2::kernels;
#endif
    default: return base::kernels;
    }
}

}  // namespace analysis_detail
