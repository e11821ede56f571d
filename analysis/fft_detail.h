// Internal to the analysis engine, its tests and benchmarks: the transform
// with a chosen kernel, and the kernel that fft() uses. fft() uses the
// AVX-512 kernel where the processor has AVX-512 F, DQ and VL, else the
// AVX2 one where it has AVX2 and FMA, else the baseline kernel; the choice
// is made once, at the first transform of the process, so every transform
// of a process (on every thread) runs the same kernel. The kernels do the
// same operations in the same order on every value (no fused multiply-add
// on any of them), so their results are the same bytes.
//
// The environment, as read at the first transform: QUORVEL_FFT_BASELINE set
// to anything but "" or "0" makes fft() use the baseline kernel on any
// processor; otherwise QUORVEL_FFT_PATH = "baseline", "avx2" or "avx512"
// names the kernel. A kernel the processor cannot run, or another name,
// leaves the choice to the processor.
#pragma once

namespace analysis_detail {

enum class FftKernel {
    Automatic,  // what fft() uses
    Baseline,   // the kernel for the baseline instruction set
    Avx2Fma,    // the AVX2/FMA kernel
    Avx512,     // the AVX-512 (F, DQ, VL) kernel
};

// Whether this build and this processor can run the kernel.
bool fftKernelAvailable(FftKernel kernel);

// fft(re, im, n, inverse) on the given kernel; kFftKernelUnavailable
// (arrays untouched) when the kernel is not available.
constexpr int kFftKernelUnavailable = 3;
int fftWithKernel(double* re, double* im, int n, int inverse, FftKernel kernel);

// The kernel fft() uses (never Automatic); the first call makes the choice
// if no transform has yet.
FftKernel processFftKernel();

// Makes fft(), and with it every analysis, use kernel from now on
// (Automatic: the processor's choice, whatever the environment says). For
// tests and benchmarks that compare the paths in one process: call it
// while no transform runs. Returns false, changing nothing, when the kernel
// is not available.
bool setProcessFftKernel(FftKernel kernel);

}  // namespace analysis_detail
