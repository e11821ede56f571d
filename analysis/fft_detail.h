// Internal to the analysis engine and its tests: the transform with a
// chosen kernel. fft() uses the AVX2/FMA kernel where the processor has
// those instructions and the baseline kernel elsewhere; the tests run both
// where they can.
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

}  // namespace analysis_detail
