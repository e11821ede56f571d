// Internal to the analysis engine, its tests and benchmarks: the transform
// with a chosen kernel, and the kernel that fft() uses. fft() uses the
// AVX2/FMA kernel where the processor has those instructions and the
// baseline kernel elsewhere; the choice is made once, at the first
// transform of the process, so every transform of a process (on every
// thread) runs the same kernel and gives the same bits. The two kernels
// agree to rounding (FMA rounds once where the baseline rounds twice).
//
// The environment variable QUORVEL_FFT_BASELINE, set to anything but "" or
// "0" when the process starts, makes fft() use the baseline kernel on any
// processor.
#pragma once

namespace analysis_detail {

enum class FftKernel {
    Automatic,  // what fft() uses
    Baseline,   // the kernel for the baseline instruction set
    Avx2Fma,    // the AVX2/FMA kernel
};

// Whether this build and this processor can run the kernel.
bool fftKernelAvailable(FftKernel kernel);

// fft(re, im, n, inverse) on the given kernel; kFftKernelUnavailable
// (arrays untouched) when the kernel is not available.
constexpr int kFftKernelUnavailable = 3;
int fftWithKernel(double* re, double* im, int n, int inverse, FftKernel kernel);

// The kernel fft() uses (Baseline or Avx2Fma, never Automatic); the first
// call makes the choice if no transform has yet.
FftKernel processFftKernel();

// Makes fft(), and with it every analysis, use kernel from now on
// (Automatic: the processor's choice, whatever the environment says). For
// tests and benchmarks that compare the two paths in one process: call it
// while no transform runs. Returns false, changing nothing, when the kernel
// is not available.
bool setProcessFftKernel(FftKernel kernel);

}  // namespace analysis_detail
