// Benchmarks of the analysis core against FFTW and against the
// straightforward per-call-table form of the same computation.
//
//   BM_Fft_*            one forward (scaled by 1/n) plus one inverse
//                       transform of n complex values, in place; the FFTW
//                       forms apply the 1/n scaling themselves, so every
//                       form computes the same pair
//   BM_*_Baseline       the same on the baseline transform kernel
//   BM_*_Avx2, _Avx512  the same on the AVX2 or the AVX-512 kernel (Ours runs
//                       the processor's choice: AVX-512 where it has it)
//   BM_Run_*            one background run: analyseRunBlock for the blocks
//                       0 .. 99 of a span with interval 64 (the load
//                       defaults at N = 4096: a span of 10432 samples)
//   BM_SingleBlock_*    the single-block analysis (the navigation step's
//                       computation, without the drawing)
//   BM_SsftRestore_*    ssftRestore alone
//   BM_Convert          the conversion of 16 rows of a run to dB on one
//                       path: the export's (rowFiguresOf and RunRowConverter
//                       row by row), the window's (convertRunRows), the
//                       levels modes' (levelsOf of the three estimates)
//   BM_Ln, BM_Exp       the dB conversions' logarithm / exponential of 4096
//                       values on one lane width, and glibc's scalar calls
//
// "Before" (bench/reference/before_packing.h) is the block analysis as it
// was before its two real transforms shared one complex transform and the
// restored signal came from a transform of N/2 values (four complex
// transforms of N values per block): the ratio Ours / Before of one run is
// the speed-up.
// "Yardstick" is the run built on FFTW plans (FFTW_MEASURE, interleaved,
// in place), with the restoration done without trigonometric calls
// (cos = a/|z|, sin = b/|z|) and the 4-point sub-transform written out: five
// transforms per block. "YardstickPacked" lets the two sub-band series share
// one transform, as the program does: four transforms per block.
// "Straight" is the analysis as it first was (tests/reference/straight_forms.h,
// the reference the tests compare the fast code with): the transform tables
// built at every call, the window evaluated with cos, the phases with atan
// and the restoration with cos and sin, every sub-transform through the
// general transform.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "analysis/fft.h"
#include "analysis/fft_detail.h"
#include "analysis/levels.h"
#include "analysis/sequences.h"
#include "analysis/spectrum.h"
#include "analysis/spectrum_wide.h"
#include "analysis/ssft.h"
#include "signal/work_memory.h"
#include "bench/reference/before_packing.h"
#include "tests/reference/straight_forms.h"

namespace {

using straight::kPi;
constexpr int kInterval = 64;
constexpr int kRepeat = 100;
constexpr float kNoise = 0.00001f;  // the load default

// ---------------------------------------------------------------------------
// The yardstick: the run's block on FFTW.
class Yardstick {
public:
    // packSubBands: the two sub-band series share one transform (real
    // part, imaginary part), as in the program, instead of one each.
    explicit Yardstick(int N, bool packSubBands = false)
        : N_(N), pack_(packSubBands), win_(N), power_(N), spec_(N / 2), y_(N)
    {
        buf_ = fftw_alloc_complex(N);
        fwd_ = fftw_plan_dft_1d(N, buf_, buf_, FFTW_FORWARD, FFTW_MEASURE);
        bwd_ = fftw_plan_dft_1d(N, buf_, buf_, FFTW_BACKWARD, FFTW_MEASURE);
        for (int i = 0; i < N; ++i)
            win_[i] = 0.54 - 0.46 * std::cos(2.0 * kPi * i / (N - 1));
    }
    ~Yardstick()
    {
        fftw_destroy_plan(fwd_);
        fftw_destroy_plan(bwd_);
        fftw_free(buf_);
    }
    Yardstick(const Yardstick&) = delete;
    Yardstick& operator=(const Yardstick&) = delete;

    void runBlock(CWorkMemory& work, int b, float noiseF)
    {
        const int N = N_;
        const int H = N / 2;
        const double inv = 1.0 / N;
        const double noise = noiseF;
        const double* block =
            work.m_execWave.get() + static_cast<std::int64_t>(b) * work.m_interval;
        const std::int64_t row = static_cast<std::int64_t>(b) * H;
        double* powerRow = work.m_powerRows.get() + row;
        double* ssftRow = work.m_ssftRows.get() + row;
        double* rawRow = work.m_rawPowerRows.get() + row;
        fftw_complex* z = buf_;

        // Hamming-windowed spectrum: power row, noise floor.
        for (int m = 0; m < N; ++m) {
            z[m][0] = block[m] * win_[m];
            z[m][1] = 0.0;
        }
        fftw_execute(fwd_);
        double pmax = 0.0;
        for (int k = 0; k < N; ++k) {
            const double a = z[k][0] * inv;
            const double c = z[k][1] * inv;
            z[k][0] = a;
            z[k][1] = c;
            const double p = a * a + c * c;
            power_[k] = p;
            if (k >= 1 && k < H && p > pmax)
                pmax = p;
        }
        powerRow[0] = 0.0;
        for (int k = 1; k < H; ++k)
            powerRow[k] = power_[k];

        const double lo = *std::min_element(block, block + N);
        const double hi = *std::max_element(block, block + N);
        if (hi - lo < 5.0) {
            ssftRow[0] = 0.0;
            for (int k = 1; k < H; ++k)
                ssftRow[k] = -1.0;
        } else {
            // Restoration without trigonometry: g*cos = a/sqrt(P+thr).
            const double thr = noise * pmax;
            z[0][0] = 0.0;
            z[0][1] = 0.0;
            for (int k = 1; k < N; ++k) {
                const double p = power_[k];
                if (p <= 1e-16) {
                    const double ratio = p / (p + thr);
                    z[k][0] = ratio > 0.0 ? std::sqrt(ratio) : 0.0;
                    z[k][1] = 0.0;
                } else {
                    const double s = 1.0 / std::sqrt(p + thr);
                    z[k][0] *= s;
                    z[k][1] *= s;
                }
            }
            fftw_execute(bwd_);
            for (int m = 0; m < N; ++m)
                y_[m] = z[m][0];
            // Sub-band 0 (moving mean) and 1 (quarter difference), written
            // out, windowed, transformed; weights 0.5 and 1.
            const double inv2 = inv * inv;
            if (pack_) {
                for (int m = 0; m < N; ++m) {
                    const double y0 = y_[m];
                    const double y1 = y_[std::min(m + 1, N - 1)];
                    const double y2 = y_[std::min(m + 2, N - 1)];
                    const double y3 = y_[std::min(m + 3, N - 1)];
                    z[m][0] = ((y0 + y2) + (y1 + y3)) * 0.25 * win_[m];
                    z[m][1] = (y0 - y2) * 0.25 * win_[m];
                }
                fftw_execute(fwd_);
                ssftRow[0] = 0.0;
                for (int k = 1; k < H; ++k) {
                    const double* a = z[k];
                    const double* b = z[N - k];
                    const double ur = (a[0] + b[0]) * 0.5, ui = (a[1] - b[1]) * 0.5;
                    const double vr = (a[1] + b[1]) * 0.5, vi = (b[0] - a[0]) * 0.5;
                    ssftRow[k] = (0.5 * (ur * ur + ui * ui) + (vr * vr + vi * vi)) * inv2;
                }
            } else {
                for (int m = 0; m < N; ++m) {
                    const double y0 = y_[m];
                    const double y1 = y_[std::min(m + 1, N - 1)];
                    const double y2 = y_[std::min(m + 2, N - 1)];
                    const double y3 = y_[std::min(m + 3, N - 1)];
                    z[m][0] = ((y0 + y2) + (y1 + y3)) * 0.25 * win_[m];
                    z[m][1] = 0.0;
                }
                fftw_execute(fwd_);
                for (int k = 0; k < H; ++k)
                    spec_[k] = 0.5 * (z[k][0] * z[k][0] + z[k][1] * z[k][1]) * inv2;
                for (int m = 0; m < N; ++m) {
                    const double y0 = y_[m];
                    const double y2 = y_[std::min(m + 2, N - 1)];
                    z[m][0] = (y0 - y2) * 0.25 * win_[m];
                    z[m][1] = 0.0;
                }
                fftw_execute(fwd_);
                ssftRow[0] = 0.0;
                for (int k = 1; k < H; ++k)
                    ssftRow[k] = spec_[k] + (z[k][0] * z[k][0] + z[k][1] * z[k][1]) * inv2;
            }
        }

        // Power spectrum without window.
        for (int m = 0; m < N; ++m) {
            z[m][0] = block[m];
            z[m][1] = 0.0;
        }
        fftw_execute(fwd_);
        const double inv2 = inv * inv;
        rawRow[0] = 0.0;
        for (int k = 1; k < H; ++k)
            rawRow[k] = (z[k][0] * z[k][0] + z[k][1] * z[k][1]) * inv2;
    }

private:
    int N_;
    bool pack_;
    std::vector<double> win_, power_, spec_, y_;
    fftw_complex* buf_;
    fftw_plan fwd_, bwd_;
};

// ---------------------------------------------------------------------------
// Test data.

// Sinusoids plus deterministic noise, rounded to 16-bit sample values.
std::vector<double> syntheticSignal(int length, std::uint32_t seed)
{
    std::vector<double> x(length);
    std::uint32_t s = seed;
    for (int t = 0; t < length; ++t) {
        s = s * 1664525u + 1013904223u;
        const double noise = (s >> 8) / 8388608.0 - 1.0;
        const double v = 3000.0 * std::sin(2.0 * kPi * 0.0501 * t) +
                         800.0 * std::sin(2.0 * kPi * 0.1733 * t + 0.3) +
                         150.0 * std::cos(2.0 * kPi * 0.3217 * t + 1.1) + 60.0 * noise;
        x[t] = std::round(v);
    }
    return x;
}

void fillRandom(double* re, double* im, int n, std::uint32_t seed)
{
    std::uint32_t s = seed;
    for (int i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        re[i] = (s >> 8) / 8388608.0 - 1.0;
        s = s * 1664525u + 1013904223u;
        im[i] = (s >> 8) / 8388608.0 - 1.0;
    }
}

// A work memory sized for a run of kRepeat blocks of N samples.
std::unique_ptr<CWorkMemory> makeWork(int N)
{
    std::unique_ptr<CWorkMemory> work(new CWorkMemory);
    const int span = N + kInterval * (kRepeat - 1);
    if (work->Init(N, span, 4, 1, 0, kInterval, kRepeat) != 0)
        return nullptr;
    const std::vector<double> x = syntheticSignal(span, 7u + N);
    std::copy(x.begin(), x.end(), work->m_execWave.get());
    return work;
}

// Largest deviation of a's rows from b's, relative to b's largest value.
double rowDeviation(const CWorkMemory& a, const CWorkMemory& b)
{
    const std::int64_t count = b.RowValueCount();
    double worst = 0.0;
    for (const auto member :
         {&CWorkMemory::m_powerRows, &CWorkMemory::m_ssftRows, &CWorkMemory::m_rawPowerRows}) {
        const double* x = (a.*member).get();
        const double* y = (b.*member).get();
        double top = 0.0;
        for (std::int64_t i = 0; i < count; ++i)
            top = std::max(top, std::fabs(y[i]));
        double d = 0.0;
        for (std::int64_t i = 0; i < count; ++i)
            d = std::max(d, std::fabs(x[i] - y[i]));
        worst = std::max(worst, d / (top > 0.0 ? top : 1.0));
    }
    return worst;
}

// ---------------------------------------------------------------------------
// Transforms.

void BM_Fft_Ours(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<double> re(n), im(n);
    fillRandom(re.data(), im.data(), n, 1u);
    fft(re.data(), im.data(), n, kFftForward);  // builds the tables
    fillRandom(re.data(), im.data(), n, 1u);
    for (auto _ : state) {
        fft(re.data(), im.data(), n, kFftForward);
        fft(re.data(), im.data(), n, kFftInverse);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// The same pair on one kernel (BM_Fft_Ours runs the processor's choice):
// the baseline (processors without AVX2 and FMA, or QUORVEL_FFT_BASELINE=1),
// AVX2 (QUORVEL_FFT_PATH=avx2 on an AVX-512 processor), AVX-512.
void timeFftKernel(benchmark::State& state, analysis_detail::FftKernel kernel)
{
    if (!analysis_detail::fftKernelAvailable(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    std::vector<double> re(n), im(n);
    fillRandom(re.data(), im.data(), n, 1u);
    for (auto _ : state) {
        analysis_detail::fftWithKernel(re.data(), im.data(), n, kFftForward, kernel);
        analysis_detail::fftWithKernel(re.data(), im.data(), n, kFftInverse, kernel);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_Fft_Baseline(benchmark::State& state)
{
    timeFftKernel(state, analysis_detail::FftKernel::Baseline);
}

void BM_Fft_Avx2(benchmark::State& state)
{
    timeFftKernel(state, analysis_detail::FftKernel::Avx2Fma);
}

void BM_Fft_Avx512(benchmark::State& state)
{
    timeFftKernel(state, analysis_detail::FftKernel::Avx512);
}

void BM_Fft_Straight(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<double> re(n), im(n);
    fillRandom(re.data(), im.data(), n, 1u);
    for (auto _ : state) {
        straight::fft(re.data(), im.data(), n, kFftForward);
        straight::fft(re.data(), im.data(), n, kFftInverse);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// FFTW on split arrays (guru interface), in place; the inverse swaps the
// real and imaginary arrays.
void BM_Fft_FftwSplit(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    double* re = fftw_alloc_real(n);
    double* im = fftw_alloc_real(n);
    fftw_iodim dim{n, 1, 1};
    fftw_plan fwd = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, re, im, re, im, FFTW_MEASURE);
    fftw_plan bwd = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, im, re, im, re, FFTW_MEASURE);
    fillRandom(re, im, n, 1u);
    const double scale = 1.0 / n;
    for (auto _ : state) {
        fftw_execute(fwd);
        for (int i = 0; i < n; ++i) {
            re[i] *= scale;
            im[i] *= scale;
        }
        fftw_execute(bwd);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2);
    fftw_destroy_plan(fwd);
    fftw_destroy_plan(bwd);
    fftw_free(re);
    fftw_free(im);
}

// FFTW on one interleaved array, in place.
void BM_Fft_FftwInterleaved(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    fftw_complex* z = fftw_alloc_complex(n);
    fftw_plan fwd = fftw_plan_dft_1d(n, z, z, FFTW_FORWARD, FFTW_MEASURE);
    fftw_plan bwd = fftw_plan_dft_1d(n, z, z, FFTW_BACKWARD, FFTW_MEASURE);
    std::vector<double> re(n), im(n);
    fillRandom(re.data(), im.data(), n, 1u);
    for (int i = 0; i < n; ++i) {
        z[i][0] = re[i];
        z[i][1] = im[i];
    }
    const double scale = 1.0 / n;
    for (auto _ : state) {
        fftw_execute(fwd);
        for (int i = 0; i < n; ++i) {
            z[i][0] *= scale;
            z[i][1] *= scale;
        }
        fftw_execute(bwd);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2);
    fftw_destroy_plan(fwd);
    fftw_destroy_plan(bwd);
    fftw_free(z);
}

BENCHMARK(BM_Fft_Ours)->RangeMultiplier(2)->Range(512, 32768);
BENCHMARK(BM_Fft_FftwSplit)->RangeMultiplier(2)->Range(512, 32768);
BENCHMARK(BM_Fft_FftwInterleaved)->RangeMultiplier(2)->Range(512, 32768);
BENCHMARK(BM_Fft_Baseline)->Arg(4096)->Arg(32768);
BENCHMARK(BM_Fft_Avx2)->Arg(4096)->Arg(32768);
BENCHMARK(BM_Fft_Avx512)->Arg(4096)->Arg(32768);
BENCHMARK(BM_Fft_Straight)->Arg(4096)->Arg(32768);

// ---------------------------------------------------------------------------
// One background run.

// Times the run's blocks 0 .. kRepeat - 1 through runBlock(work, b) and
// reports the time per block; with compareToStraight, also how far the rows
// lie from the straightforward form's.
template <typename RunBlock>
void timeRun(benchmark::State& state, RunBlock runBlock, bool compareToStraight)
{
    const int N = static_cast<int>(state.range(0));
    std::unique_ptr<CWorkMemory> work = makeWork(N);
    if (!work) {
        state.SkipWithError("work memory");
        return;
    }
    // One untimed pass first: the rows of a large run are tens of
    // megabytes, and the first touch of their pages would otherwise be
    // timed with the analysis.
    for (int b = 0; b < kRepeat; ++b)
        runBlock(*work, b);
    for (auto _ : state) {
        for (int b = 0; b < kRepeat; ++b)
            runBlock(*work, b);
        benchmark::ClobberMemory();
    }
    if (compareToStraight) {
        // The straight form's rows, computed once per size (not again for
        // every repetition).
        static std::map<int, std::unique_ptr<CWorkMemory>> refs;
        std::unique_ptr<CWorkMemory>& ref = refs[N];
        if (!ref) {
            ref = makeWork(N);
            for (int b = 0; b < kRepeat; ++b)
                straight::analyseRunBlock(*ref, b, kNoise);
        }
        state.counters["dev_vs_straight"] = rowDeviation(*work, *ref);
    }
    state.counters["ms_per_block"] = benchmark::Counter(
        static_cast<double>(kRepeat) / 1e3,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Run_Ours(benchmark::State& state)
{
    timeRun(
        state, [](CWorkMemory& work, int b) { analyseRunBlock(work, b, kNoise); }, true);
}

// The run with every transform of the process on one kernel.
void timeRunOnKernel(benchmark::State& state, analysis_detail::FftKernel kernel)
{
    if (!analysis_detail::setProcessFftKernel(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    timeRun(
        state, [](CWorkMemory& work, int b) { analyseRunBlock(work, b, kNoise); }, true);
    analysis_detail::setProcessFftKernel(analysis_detail::FftKernel::Automatic);
}

void BM_Run_Baseline(benchmark::State& state)
{
    timeRunOnKernel(state, analysis_detail::FftKernel::Baseline);
}

void BM_Run_Avx2(benchmark::State& state)
{
    timeRunOnKernel(state, analysis_detail::FftKernel::Avx2Fma);
}

void BM_Run_Before(benchmark::State& state)
{
    timeRun(
        state, [](CWorkMemory& work, int b) { before::analyseRunBlock(work, b, kNoise); }, false);
}

void BM_Run_Yardstick(benchmark::State& state)
{
    Yardstick y(static_cast<int>(state.range(0)));
    timeRun(
        state, [&y](CWorkMemory& work, int b) { y.runBlock(work, b, kNoise); }, true);
}

void BM_Run_YardstickPacked(benchmark::State& state)
{
    Yardstick y(static_cast<int>(state.range(0)), true);
    timeRun(
        state, [&y](CWorkMemory& work, int b) { y.runBlock(work, b, kNoise); }, true);
}

void BM_Run_Straight(benchmark::State& state)
{
    timeRun(
        state, [](CWorkMemory& work, int b) { straight::analyseRunBlock(work, b, kNoise); }, false);
}

BENCHMARK(BM_Run_Ours)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run_Baseline)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run_Avx2)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run_Before)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run_Yardstick)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run_YardstickPacked)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run_Straight)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---------------------------------------------------------------------------
// The single-block analysis and ssftRestore alone.

template <typename Analyse>
void timeSingleBlock(benchmark::State& state, Analyse analyse)
{
    const int N = static_cast<int>(state.range(0));
    std::unique_ptr<CWorkMemory> work = makeWork(N);
    if (!work) {
        state.SkipWithError("work memory");
        return;
    }
    for (auto _ : state) {
        analyse(*work);
        benchmark::ClobberMemory();
    }
}

void BM_SingleBlock_Ours(benchmark::State& state)
{
    timeSingleBlock(state, [](CWorkMemory& work) { analyseSingleBlock(work, kNoise); });
}

void BM_SingleBlock_Before(benchmark::State& state)
{
    timeSingleBlock(state, [](CWorkMemory& work) { before::analyseSingleBlock(work, kNoise); });
}

BENCHMARK(BM_SingleBlock_Ours)->Arg(4096)->Arg(32768)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SingleBlock_Before)->Arg(4096)->Arg(32768)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// The conversion to dB. The rows of a run's first 16 blocks (audio-like
// signal, the load defaults), made once per size; every repetition converts
// fresh copies of them (the copying untimed).

constexpr int kConvertRows = 16;

struct ConvertInput {
    std::vector<double> power, ssft, raw;
    RunLevels levels;
};

const ConvertInput& convertInput(int N)
{
    static std::map<int, std::unique_ptr<ConvertInput>> made;
    std::unique_ptr<ConvertInput>& in = made[N];
    if (!in) {
        in.reset(new ConvertInput);
        std::unique_ptr<CWorkMemory> work = makeWork(N);
        for (int b = 0; b < kConvertRows; ++b)
            analyseRunBlock(*work, b, kNoise);
        const std::size_t count = static_cast<std::size_t>(kConvertRows) * (N / 2);
        in->power.assign(work->m_powerRows.get(), work->m_powerRows.get() + count);
        in->ssft.assign(work->m_ssftRows.get(), work->m_ssftRows.get() + count);
        in->raw.assign(work->m_rawPowerRows.get(), work->m_rawPowerRows.get() + count);
        in->levels.add(in->power.data(), in->ssft.data(), in->raw.data(),
                       static_cast<std::int64_t>(count));
    }
    return *in;
}

// Args: N; path (0 baseline, 1 AVX2, 2 AVX-512); form (0 the export's row
// converter, 1 the window's convertRunRows, 2 levelsOf, the dbfs mode's).
void BM_Convert(benchmark::State& state)
{
    using analysis_detail::FftKernel;
    const int N = static_cast<int>(state.range(0));
    const FftKernel kernels[] = {FftKernel::Baseline, FftKernel::Avx2Fma, FftKernel::Avx512};
    if (!analysis_detail::setProcessFftKernel(kernels[state.range(1)])) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const int form = static_cast<int>(state.range(2));
    const ConvertInput& in = convertInput(N);
    const int H = N / 2;
    const std::size_t count = in.power.size();
    std::vector<double> power(count), ssft(count), raw(count), powerDb(count), ssftDb(count),
        rawDb(count);
    const RunRowConverter converter(in.levels);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(in.power.begin(), in.power.end(), power.begin());
        std::copy(in.ssft.begin(), in.ssft.end(), ssft.begin());
        std::copy(in.raw.begin(), in.raw.end(), raw.begin());
        state.ResumeTiming();
        if (form == 0) {
            for (int r = 0; r < kConvertRows; ++r) {
                const std::size_t at = static_cast<std::size_t>(r) * H;
                const RowFigures f = rowFiguresOf(power.data() + at, ssft.data() + at, H);
                converter.convert(f, H, 0, H, power.data() + at, ssft.data() + at,
                                  raw.data() + at, powerDb.data() + at, ssftDb.data() + at,
                                  rawDb.data() + at);
            }
        } else if (form == 1) {
            convertRunRows(in.levels, power.data(), ssft.data(), raw.data(), powerDb.data(),
                           ssftDb.data(), rawDb.data(), kConvertRows, H);
        } else {
            const auto n = static_cast<std::int64_t>(count);
            levelsOf(power.data(), powerDb.data(), n, 1e9);
            levelsOf(ssft.data(), ssftDb.data(), n, 2.0);
            levelsOf(raw.data(), rawDb.data(), n, 1e9);
        }
        benchmark::DoNotOptimize(ssftDb[1]);
        benchmark::ClobberMemory();
    }
    analysis_detail::setProcessFftKernel(FftKernel::Automatic);
    state.counters["ns_per_bin"] = benchmark::Counter(
        static_cast<double>(count) / 1e9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Convert)
    ->ArgNames({"N", "path", "form"})
    ->ArgsProduct({{4096}, {0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

#if __has_include("analysis/vector_math.h")
}  // namespace
#include "analysis/vector_math.h"
namespace {

// Arg: the lane width, 0 for glibc's std::log / std::exp one at a time.
// Values as a power spectrum's normalised ones (1e-20 .. 1) for ln, the
// pair conversion's spread exponents (0 .. 30) for exp.
template <bool Ln>
void timeLnExp(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    if (width != 0 && !analysis_detail::laneWidthAvailable(width)) {
        state.SkipWithError("width not available on this processor");
        return;
    }
    std::vector<double> in(4096), out(4096);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double u = static_cast<double>((i * 2654435761u) % 4096) / 4096.0;
        in[i] = Ln ? std::pow(10.0, -20.0 * u) : 30.0 * u;
    }
    for (auto _ : state) {
        if (width == 0) {
            for (std::size_t i = 0; i < in.size(); ++i)
                out[i] = Ln ? std::log(in[i]) : std::exp(in[i]);
        } else if (Ln) {
            analysis_detail::lnArray(in.data(), out.data(), 4096, width);
        } else {
            analysis_detail::expArray(in.data(), out.data(), 4096, width);
        }
        benchmark::DoNotOptimize(out[1]);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_value"] = benchmark::Counter(
        4096 / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Ln(benchmark::State& state)
{
    timeLnExp<true>(state);
}
void BM_Exp(benchmark::State& state)
{
    timeLnExp<false>(state);
}
BENCHMARK(BM_Ln)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_Exp)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8);
#endif

void BM_SsftRestore_Ours(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    const std::vector<double> block = syntheticSignal(N, 3u);
    std::vector<double> re(N), im(N), result(N);
    int half = 0;
    for (auto _ : state) {
        ssftRestore(block.data(), re.data(), im.data(), N, 4, 1, 0, result.data(), &half, kNoise);
        benchmark::ClobberMemory();
    }
}

void BM_SsftRestore_Straight(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    const std::vector<double> block = syntheticSignal(N, 3u);
    std::vector<double> re(N), im(N), result(N);
    for (auto _ : state) {
        straight::ssftRestore(block.data(), re.data(), im.data(), N, 4, 1, 0, result.data(),
                              kNoise);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_SsftRestore_Ours)->Arg(4096)->Arg(32768)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SsftRestore_Straight)->Arg(4096)->Arg(32768)->Unit(benchmark::kMicrosecond);

}  // namespace
