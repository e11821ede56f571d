// The fast analysis against the straightforward one.
//
// The namespace `straight` (tests/reference/straight_forms.h) holds the
// analysis in its first, plain form, kept as the reference: the radix-2
// transform with the recurrence sine table and the bit-reversal table built
// at every call, the window through cos, the phases through atan, the
// restoration through cos and sin, every 4-point sub-transform through the
// general transform, and the single-block, run-block and conversion
// sequences step by step.
//
// The fast forms must give the same results to rounding: every value within
// 1e-12 of the largest value of its array, every decibel value within
// 1e-9 dB. The 4-point transform must give exactly the table form's values,
// and every transform path the baseline's bytes: raw rows, dB rows, row
// figures and the row-by-row conversion alike.
#include "analysis/block_kernels.h"
#include "analysis/fft.h"
#include "analysis/fft_detail.h"
#include "analysis/levels.h"
#include "analysis/sequences.h"
#include "analysis/fft_real.h"
#include "analysis/spectrum.h"
#include "analysis/ssft.h"
#include "analysis/ssft_detail.h"
#include "signal/work_memory.h"
#include "tests/reference/straight_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// --- Data and comparisons ----------------------------------------------------

constexpr double kRel = 1e-12;  // of the largest value of the array
constexpr double kDb = 1e-9;    // dB

// Audio-like samples: sinusoids plus noise, rounded to 16-bit values.
std::vector<double> audioLike(int length, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> noise(-60.0, 60.0);
    std::uniform_real_distribution<double> freq(0.001, 0.45);
    const double f1 = freq(gen), f2 = freq(gen), f3 = freq(gen);
    std::vector<double> x(length);
    for (int t = 0; t < length; ++t) {
        const double v = 3000.0 * std::sin(2.0 * straight::kPi * f1 * t) +
                         800.0 * std::sin(2.0 * straight::kPi * f2 * t + 0.3) +
                         150.0 * std::cos(2.0 * straight::kPi * f3 * t + 1.1) + noise(gen);
        x[t] = std::round(v);
    }
    return x;
}

// White noise: random 16-bit sample values.
std::vector<double> whiteNoise(int length, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(-32768, 32767);
    std::vector<double> x(length);
    for (double& v : x)
        v = pick(gen);
    return x;
}

double largestMagnitude(const double* a, std::int64_t n)
{
    double top = 0.0;
    for (std::int64_t i = 0; i < n; ++i)
        top = std::max(top, std::fabs(a[i]));
    return top;
}

// Every got[i] within rel times the largest |want| of want[i].
void expectNear(const double* got, const double* want, std::int64_t n, double rel, const char* what)
{
    const double tol = rel * std::max(largestMagnitude(want, n), 1e-300);
    for (std::int64_t i = 0; i < n; ++i)
        ASSERT_LE(std::fabs(got[i] - want[i]), tol)
            << what << "[" << i << "] = " << got[i] << ", want " << want[i];
}

void expectDbNear(const double* got, const double* want, std::int64_t n, const char* what)
{
    for (std::int64_t i = 0; i < n; ++i)
        ASSERT_NEAR(got[i], want[i], kDb) << what << "[" << i << "] of " << n;
}

// The transform paths this processor can run (the baseline always).
std::vector<analysis_detail::FftKernel> availablePaths()
{
    using analysis_detail::FftKernel;
    std::vector<FftKernel> paths;
    for (FftKernel kernel : {FftKernel::Baseline, FftKernel::Avx2Fma, FftKernel::Avx512})
        if (analysis_detail::fftKernelAvailable(kernel))
            paths.push_back(kernel);
    return paths;
}

// Runs every transform of the process on one kernel while it lives, then
// gives the choice back to the processor.
class ProcessPath {
public:
    explicit ProcessPath(analysis_detail::FftKernel kernel)
    {
        EXPECT_TRUE(analysis_detail::setProcessFftKernel(kernel));
    }
    ~ProcessPath() { analysis_detail::setProcessFftKernel(analysis_detail::FftKernel::Automatic); }
    ProcessPath(const ProcessPath&) = delete;
    ProcessPath& operator=(const ProcessPath&) = delete;
};

std::vector<int> blockSizes()
{
    std::vector<int> sizes;
    for (int n = 512; n <= 32768; n *= 2)
        sizes.push_back(n);
    return sizes;
}

}  // namespace

// --- The transform -----------------------------------------------------------

TEST(FastEquivalence, FftMatchesTheRadix2TableFormForEverySize)
{
    std::vector<int> sizes = {8, 16, 32, 64, 128, 256};
    for (int n : blockSizes())
        sizes.push_back(n);
    sizes.push_back(1 << 16);
    sizes.push_back(1 << 20);
    std::mt19937 gen(2024);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n : sizes) {
        for (int inverse : {0, 1}) {
            std::vector<double> re(n), im(n);
            for (int i = 0; i < n; ++i) {
                re[i] = u(gen);
                im[i] = inverse ? u(gen) : 0.0;  // real input as well
            }
            std::vector<double> wantRe = re, wantIm = im;
            straight::fft(wantRe.data(), wantIm.data(), n, inverse);
            ASSERT_EQ(fft(re.data(), im.data(), n, inverse), 0);
            SCOPED_TRACE(testing::Message() << "n=" << n << " inverse=" << inverse);
            std::vector<double> want(wantRe), got(re);
            want.insert(want.end(), wantIm.begin(), wantIm.end());
            got.insert(got.end(), im.begin(), im.end());
            expectNear(got.data(), want.data(), 2 * static_cast<std::int64_t>(n), kRel, "bin");
        }
    }
}

TEST(FastEquivalence, EveryKernelMatchesTheRadix2TableForm)
{
    // fft() runs one kernel on this processor; the others must be right too.
    using analysis_detail::FftKernel;
    std::mt19937 gen(606);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (FftKernel kernel : availablePaths()) {
        for (int n = 4; n <= 65536; n *= 2) {
            for (int inverse : {0, 1}) {
                std::vector<double> re(n), im(n);
                for (int i = 0; i < n; ++i) {
                    re[i] = u(gen);
                    im[i] = u(gen);
                }
                std::vector<double> wantRe = re, wantIm = im;
                straight::fft(wantRe.data(), wantIm.data(), n, inverse);
                ASSERT_EQ(analysis_detail::fftWithKernel(re.data(), im.data(), n, inverse, kernel),
                          0);
                SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel)
                                                << " n=" << n << " inverse=" << inverse);
                std::vector<double> want(wantRe), got(re);
                want.insert(want.end(), wantIm.begin(), wantIm.end());
                got.insert(got.end(), im.begin(), im.end());
                expectNear(got.data(), want.data(), 2 * static_cast<std::int64_t>(n), kRel, "bin");
            }
        }
    }
    EXPECT_TRUE(analysis_detail::fftKernelAvailable(FftKernel::Baseline));
    EXPECT_TRUE(analysis_detail::fftKernelAvailable(FftKernel::Automatic));
}

TEST(FastEquivalence, EveryKernelGivesTheBaselinesBytes)
{
    // The kernels do the same operations in the same order on every value
    // (no fused multiply-add anywhere), so their results are the same bytes:
    // every size from 4 to 2^21, both directions, random values and values
    // spanning many magnitudes (with zeros and subnormals among them). The
    // kernels fuse passes differently (eight lanes fuse the stride-4 pair,
    // narrower ones nothing), which must not change a bit either. Each
    // other kernel also runs on arrays one double off a vector boundary (a
    // caller's arrays may lie anywhere): the same bytes again.
    using analysis_detail::FftKernel;
    const std::vector<FftKernel> paths = availablePaths();
    std::mt19937 gen(909);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-1074, 1000);
    for (int n = 4; n <= (1 << 21); n *= 2) {
        for (int inverse : {0, 1}) {
            for (bool wide : {false, true}) {
                if (wide && n > 65536)
                    continue;
                std::vector<double> re(n), im(n);
                for (int i = 0; i < n; ++i) {
                    re[i] = wide ? std::ldexp(u(gen), exponent(gen) / 8) : u(gen);
                    im[i] = wide ? (i % 7 == 0 ? 0.0 : std::ldexp(u(gen), -1070)) : u(gen);
                }
                std::vector<double> baseRe = re, baseIm = im;
                ASSERT_EQ(analysis_detail::fftWithKernel(baseRe.data(), baseIm.data(), n, inverse,
                                                         FftKernel::Baseline),
                          0);
                for (FftKernel kernel : paths) {
                    if (kernel == FftKernel::Baseline)
                        continue;
                    std::vector<double> gotRe = re, gotIm = im;
                    ASSERT_EQ(analysis_detail::fftWithKernel(gotRe.data(), gotIm.data(), n, inverse,
                                                             kernel),
                              0);
                    ASSERT_EQ(std::memcmp(gotRe.data(), baseRe.data(), n * sizeof(double)), 0)
                        << "kernel " << static_cast<int>(kernel) << " n=" << n
                        << " inverse=" << inverse << " wide=" << wide;
                    ASSERT_EQ(std::memcmp(gotIm.data(), baseIm.data(), n * sizeof(double)), 0)
                        << "kernel " << static_cast<int>(kernel) << " n=" << n
                        << " inverse=" << inverse << " wide=" << wide;
                    if (n > 65536)
                        continue;
                    // re and im at element 1 of one buffer, n + 1 apart.
                    std::vector<double> off(2 * n + 2);
                    std::copy(re.begin(), re.end(), off.begin() + 1);
                    std::copy(im.begin(), im.end(), off.begin() + n + 2);
                    ASSERT_EQ(analysis_detail::fftWithKernel(off.data() + 1, off.data() + n + 2, n,
                                                             inverse, kernel),
                              0);
                    ASSERT_EQ(std::memcmp(off.data() + 1, baseRe.data(), n * sizeof(double)), 0)
                        << "kernel " << static_cast<int>(kernel) << " n=" << n
                        << " inverse=" << inverse << " wide=" << wide << " (off a boundary)";
                    ASSERT_EQ(std::memcmp(off.data() + n + 2, baseIm.data(), n * sizeof(double)), 0)
                        << "kernel " << static_cast<int>(kernel) << " n=" << n
                        << " inverse=" << inverse << " wide=" << wide << " (off a boundary)";
                }
            }
        }
    }
}

TEST(FastEquivalence, FourPointTransformIsExactlyTheTableForm)
{
    std::mt19937 gen(77);
    std::uniform_real_distribution<double> u(-1e4, 1e4);
    for (int trial = 0; trial < 2000; ++trial) {
        for (int inverse : {0, 1}) {
            double re[4], im[4], wantRe[4], wantIm[4];
            const bool realInput = trial % 2 == 0;  // the sub-transform's case
            for (int i = 0; i < 4; ++i) {
                wantRe[i] = re[i] = u(gen);
                wantIm[i] = im[i] = realInput ? 0.0 : u(gen);
            }
            straight::fft(wantRe, wantIm, 4, inverse);
            ASSERT_EQ(fft(re, im, 4, inverse), 0);
            for (int i = 0; i < 4; ++i) {
                ASSERT_EQ(re[i], wantRe[i]) << "trial " << trial << " bin " << i;
                ASSERT_EQ(im[i], wantIm[i]) << "trial " << trial << " bin " << i;
            }
        }
    }
}

// --- The block's transforms --------------------------------------------------
//
// A block takes one complex transform for its two real spectra (windowed
// and plain), and its restored signal comes from a transform of N/2 values;
// both against the radix-2 reference on each sequence alone.

static std::vector<int> everyBlockSize()
{
    std::vector<int> sizes = {4, 8, 16, 32, 64, 128, 256};
    for (int n : blockSizes())
        sizes.push_back(n);
    return sizes;
}

TEST(FastEquivalence, PackedTransformGivesBothRealSpectra)
{
    std::mt19937 gen(77);
    std::uniform_real_distribution<double> u(-3000.0, 3000.0);
    for (int N : everyBlockSize()) {
        SCOPED_TRACE(testing::Message() << "N=" << N);
        const int H = N / 2;
        std::vector<double> a(N), b(N);
        for (int i = 0; i < N; ++i) {
            a[i] = u(gen);
            b[i] = u(gen) + 500.0;  // a DC level as in sound
        }
        std::vector<double> re = a, im = b;
        ASSERT_EQ(fft(re.data(), im.data(), N, kFftForward), kFftOk);
        std::vector<double> ar(H + 1), ai(H + 1), bPower(N);
        analysis_detail::unpackTwoReal(re.data(), im.data(), N, ar.data(), ai.data(),
                                       bPower.data());

        std::vector<double> wantAr = a, wantAi(N, 0.0), wantBr = b, wantBi(N, 0.0);
        straight::fft(wantAr.data(), wantAi.data(), N, kFftForward);
        straight::fft(wantBr.data(), wantBi.data(), N, kFftForward);
        std::vector<double> want(wantAr.begin(), wantAr.begin() + H + 1), got(ar);
        want.insert(want.end(), wantAi.begin(), wantAi.begin() + H + 1);
        got.insert(got.end(), ai.begin(), ai.end());
        expectNear(got.data(), want.data(), 2 * (H + 1), kRel, "A");
        std::vector<double> wantPower(N);
        for (int k = 0; k < N; ++k)
            wantPower[k] = wantBr[k] * wantBr[k] + wantBi[k] * wantBi[k];
        expectNear(bPower.data(), wantPower.data(), N, kRel, "|B|^2");
    }
}

TEST(FastEquivalence, HalfSizeInverseGivesTheRealSignalOfASymmetricSpectrum)
{
    std::mt19937 gen(78);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int N : everyBlockSize()) {
        SCOPED_TRACE(testing::Message() << "N=" << N);
        const int H = N / 2;
        std::vector<double> yr(H + 1), yi(H + 1);
        for (int k = 0; k <= H; ++k) {
            yr[k] = u(gen);
            yi[k] = (k == 0 || k == H) ? 0.0 : u(gen);
        }
        // The full spectrum, Y[N-k] = conj Y[k].
        std::vector<double> fr(N), fi(N);
        for (int k = 0; k <= H; ++k) {
            fr[k] = yr[k];
            fi[k] = yi[k];
            if (k > 0 && k < H) {
                fr[N - k] = yr[k];
                fi[N - k] = -yi[k];
            }
        }
        straight::fft(fr.data(), fi.data(), N, kFftInverse);
        std::vector<double> y(N), zr(H), zi(H);
        analysis_detail::realInverse(yr.data(), yi.data(), N, y.data(), zr.data(), zi.data());
        expectNear(y.data(), fr.data(), N, kRel, "y");
    }
}

// --- ssftRestore -------------------------------------------------------------

TEST(FastEquivalence, SsftRestoreMatchesTheStraightFormForEverySize)
{
    struct Case {
        int high, low;
        double noise;
        bool white;
    };
    const Case cases[] = {
        {1, 0, static_cast<double>(0.00001f), false},  // the load defaults
        {1, 0, 0.01, true},
        {3, 0, 0.001, false},
        {2, 2, 0.05, true},
        {2, 1, 0.001, false},  // rows 1 and 2 share a transform
        {3, 1, 0.01, true},
        {2, 0, 0.01, false},
    };
    for (int N : blockSizes()) {
        for (const Case& c : cases) {
            const std::vector<double> block =
                c.white ? whiteNoise(N, 5u + N) : audioLike(N, 11u + N);
            std::vector<double> wantRe(N), wantIm(N), want(N);
            straight::ssftRestore(block.data(), wantRe.data(), wantIm.data(), N, 4, c.high, c.low,
                                  want.data(), c.noise);
            std::vector<double> re(N, 3.0), im(N, 3.0), got(N, 3.0);
            int half = 0;
            ssftRestore(block.data(), re.data(), im.data(), N, 4, c.high, c.low, got.data(), &half,
                        c.noise);
            SCOPED_TRACE(testing::Message() << "N=" << N << " bands " << c.low << ".." << c.high
                                            << " noise=" << c.noise);
            EXPECT_EQ(half, N / 2);
            EXPECT_EQ(got[0], 0.0);
            expectNear(got.data(), want.data(), N, kRel, "spectrum");
        }
    }
}

TEST(FastEquivalence, SsftRestoreRestoredSignalAndUnusualCasesMatch)
{
    // Restored signal (empty band range leaves it in re), one band alone,
    // the general sub-transform length, and noise values that take the
    // general gain rule.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int N, n, high, low;
        double noise;
    };
    const Case cases[] = {
        {4096, 4, 0, 1, 0.00001}, {512, 4, 0, 0, 0.01}, {1024, 4, 1, 1, 0.01},
        {2048, 4, 3, 3, 0.01},    {512, 8, 5, 0, 0.02}, {256, 4, 1, 0, 0.0},
        {512, 4, 1, 0, -0.5},     {512, 4, 1, 0, nan},  {512, 4, 1, 0, 1e300},
        {16, 4, 1, 0, 0.01},      {8, 4, 1, 0, 0.01},   {32768, 4, 0, 1, 0.01},
    };
    for (const Case& c : cases) {
        const std::vector<double> block = audioLike(c.N, 3u + c.N);
        std::vector<double> wantRe(c.N), wantIm(c.N), want(c.N);
        straight::ssftRestore(block.data(), wantRe.data(), wantIm.data(), c.N, c.n, c.high, c.low,
                              want.data(), c.noise);
        std::vector<double> re(c.N), im(c.N), got(c.N);
        int half = 0;
        ssftRestore(block.data(), re.data(), im.data(), c.N, c.n, c.high, c.low, got.data(), &half,
                    c.noise);
        SCOPED_TRACE(testing::Message() << "N=" << c.N << " n=" << c.n << " bands " << c.low << ".."
                                        << c.high << " noise=" << c.noise);
        expectNear(got.data(), want.data(), c.N, kRel, "spectrum");
        if (c.low > c.high) {
            // The restored signal as one complex array: its imaginary part is
            // rounding noise, compared on the scale of the whole signal.
            std::vector<double> want2(wantRe), got2(re);
            want2.insert(want2.end(), wantIm.begin(), wantIm.end());
            got2.insert(got2.end(), im.begin(), im.end());
            expectNear(got2.data(), want2.data(), 2 * c.N, kRel, "restored signal");
        }
    }
}

TEST(FastEquivalence, BinsWithoutPhaseAreRestoredOnTheRealAxis)
{
    // A block whose windowed spectrum is a DC value and one cosine pair:
    // every other bin is rounding noise (power far below 1e-16), which
    // powerPhase gives phase 0. With noise 0 their gain is 1, so the rule
    // decides the whole restored signal: g + 0i, not g times the noise's
    // direction.
    for (int N : {512, 4096}) {
        std::vector<double> block(N);
        for (int t = 0; t < N; ++t) {
            const double w = 0.54 - 0.46 * std::cos(2.0 * straight::kPi * t / (N - 1));
            block[t] = (1000.0 + 100.0 * std::cos(2.0 * straight::kPi * 2.0 * t / N)) / w;
        }
        for (double noise : {0.0, 0.01}) {
            std::vector<double> wantRe(N), wantIm(N), want(N);
            straight::ssftRestore(block.data(), wantRe.data(), wantIm.data(), N, 4, 0, 1,
                                  want.data(), noise);
            std::vector<double> re(N), im(N), got(N);
            int half = 0;
            ssftRestore(block.data(), re.data(), im.data(), N, 4, 0, 1, got.data(), &half, noise);
            SCOPED_TRACE(testing::Message() << "N=" << N << " noise=" << noise);
            std::vector<double> want2(wantRe), got2(re);
            want2.insert(want2.end(), wantIm.begin(), wantIm.end());
            got2.insert(got2.end(), im.begin(), im.end());
            expectNear(got2.data(), want2.data(), 2 * N, kRel, "restored signal");
            ssftRestore(block.data(), re.data(), im.data(), N, 4, 1, 0, got.data(), &half, noise);
            straight::ssftRestore(block.data(), wantRe.data(), wantIm.data(), N, 4, 1, 0,
                                  want.data(), noise);
            expectNear(got.data(), want.data(), N, kRel, "spectrum");
        }
    }
}

TEST(FastEquivalence, FlatBlockIsMarkedAndLeavesTheBlockInRe)
{
    const int N = 1024;
    std::vector<double> block(N);
    for (int m = 0; m < N; ++m)
        block[m] = 100.0 + (m % 5);  // range 4 < 5
    std::vector<double> re(N), im(N, 7.0), got(N);
    int half = 0;
    ssftRestore(block.data(), re.data(), im.data(), N, 4, 1, 0, got.data(), &half, 0.01);
    for (int m = 0; m < N; ++m) {
        ASSERT_EQ(got[m], m < N / 2 ? -1.0 : 0.0) << m;
        ASSERT_EQ(re[m], block[m]) << m;
        ASSERT_EQ(im[m], 0.0) << m;
    }
}

// --- The sequences -----------------------------------------------------------

namespace {

constexpr int kInterval = 64;
constexpr int kRepeat = 5;

// Two work memories with the same span. With flatBlock, block 2 is a quiet
// stretch: samples 40 .. 44 at random (range below 5), so the run meets the
// -1 marker while every bin keeps a level well above the rounding floor.
void sizeBoth(CWorkMemory& a, CWorkMemory& b, int N, bool white, bool flatBlock)
{
    const int span = N + kInterval * (kRepeat - 1);
    std::vector<double> x = white ? whiteNoise(span, 91u + N) : audioLike(span, 19u + N);
    if (flatBlock) {
        std::mt19937 gen(5u + N);
        std::uniform_int_distribution<int> quiet(40, 44);
        for (int t = 2 * kInterval; t < 2 * kInterval + N; ++t)
            x[t] = quiet(gen);
    }
    for (CWorkMemory* w : {&a, &b}) {
        ASSERT_EQ(w->Init(N, span, 4, 1, 0, kInterval, kRepeat), 0);
        std::copy(x.begin(), x.end(), w->m_execWave.get());
    }
}

}  // namespace

TEST(FastEquivalence, SingleBlockSequenceMatchesTheStraightFormOnEveryPath)
{
    for (analysis_detail::FftKernel path : availablePaths()) {
        ProcessPath on(path);
        for (int N : blockSizes()) {
            for (bool white : {false, true}) {
                CWorkMemory fast, slow;
                sizeBoth(fast, slow, N, white, false);
                analyseSingleBlock(fast, 0.00001f);
                straight::analyseSingleBlock(slow, 0.00001f);
                SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << " N=" << N
                                                << (white ? " white" : " audio"));
                const int H = N / 2;
                expectNear(fast.m_powerRows.get(), slow.m_powerRows.get(), H, kRel, "m_powerRows");
                expectNear(fast.m_ssftRows.get(), slow.m_ssftRows.get(), H, kRel, "m_ssftRows");
                expectNear(fast.m_rawPowerRows.get(), slow.m_rawPowerRows.get(), H, kRel,
                           "m_rawPowerRows");
                expectDbNear(fast.m_powerDb.get(), slow.m_powerDb.get(), H, "m_powerDb");
                expectDbNear(fast.m_ssftDb.get(), slow.m_ssftDb.get(), H, "m_ssftDb");
                expectDbNear(fast.m_rawPowerDb.get(), slow.m_rawPowerDb.get(), H, "m_rawPowerDb");
            }
        }
    }
}

TEST(FastEquivalence, RunBlocksAndConversionMatchTheStraightFormOnEveryPath)
{
    for (analysis_detail::FftKernel path : availablePaths()) {
        ProcessPath on(path);
        for (int N : blockSizes()) {
            for (bool white : {false, true}) {
                CWorkMemory fast, slow;
                sizeBoth(fast, slow, N, white, !white);
                for (int b = 0; b < kRepeat; ++b) {
                    analyseRunBlock(fast, b, 0.00001f);
                    straight::analyseRunBlock(slow, b, 0.00001f);
                }
                SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << " N=" << N
                                                << (white ? " white" : " audio"));
                const std::int64_t count = fast.RowValueCount();
                expectNear(fast.m_powerRows.get(), slow.m_powerRows.get(), count, kRel,
                           "m_powerRows");
                expectNear(fast.m_ssftRows.get(), slow.m_ssftRows.get(), count, kRel, "m_ssftRows");
                expectNear(fast.m_rawPowerRows.get(), slow.m_rawPowerRows.get(), count, kRel,
                           "m_rawPowerRows");

                convertRunSpectrograms(fast);
                straight::convertRunSpectrograms(slow);
                expectDbNear(fast.m_powerDbRows.get(), slow.m_powerDbRows.get(), count,
                             "m_powerDbRows");
                expectDbNear(fast.m_ssftDbRows.get(), slow.m_ssftDbRows.get(), count,
                             "m_ssftDbRows");
                expectDbNear(fast.m_rawPowerDbRows.get(), slow.m_rawPowerDbRows.get(), count,
                             "m_rawPowerDbRows");
            }
        }
    }
}

namespace {

bool sameBytes(const double* a, const double* b, std::int64_t n)
{
    return std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(double)) == 0;
}

// Everything a run gives on the process's current path: the raw rows, the
// whole run's conversion, each row's figures and its row-by-row conversion
// (window levels and dbfs levels), the single block's spectra and levels.
struct PathOutputs {
    std::vector<double> rows[3];      // power, SSFT, raw
    std::vector<double> runDb[3];     // convertRunSpectrograms
    std::vector<RowFigures> figures;  // per row
    std::vector<double> rowDb[3];     // RunRowConverter, row by row
    std::vector<double> levelsDb;     // levelsOf, dbfs-like reference
    std::vector<double> single[6];    // analyseSingleBlock's arrays
};

PathOutputs outputsOnPath(analysis_detail::FftKernel path, int N, bool white)
{
    PathOutputs o;
    CWorkMemory work, single;
    sizeBoth(work, single, N, white, !white);
    {
        ProcessPath on(path);
        for (int b = 0; b < kRepeat; ++b)
            analyseRunBlock(work, b, 0.00001f);
        const std::int64_t count = work.RowValueCount();
        const int H = N / 2;
        double* rows[3] = {work.m_powerRows.get(), work.m_ssftRows.get(),
                           work.m_rawPowerRows.get()};
        for (int k = 0; k < 3; ++k)
            o.rows[k].assign(rows[k], rows[k] + count);
        RunLevels levels;
        levels.add(rows[0], rows[1], rows[2], count);
        const RunRowConverter converter(levels);
        for (int k = 0; k < 3; ++k)
            o.rowDb[k].assign(count, 7.0);
        std::vector<double> copy[3] = {o.rows[0], o.rows[1], o.rows[2]};
        for (int r = 0; r < kRepeat; ++r) {
            const std::int64_t at = static_cast<std::int64_t>(r) * H;
            o.figures.push_back(rowFiguresOf(copy[0].data() + at, copy[1].data() + at, H));
            converter.convert(o.figures.back(), H, 0, H, copy[0].data() + at,
                              copy[1].data() + at, copy[2].data() + at, o.rowDb[0].data() + at,
                              o.rowDb[1].data() + at, o.rowDb[2].data() + at);
        }
        o.levelsDb.assign(count, 7.0);
        levelsOf(o.rows[0].data(), o.levelsDb.data(), count, 1e9);
        convertRunSpectrograms(work);
        double* db[3] = {work.m_powerDbRows.get(), work.m_ssftDbRows.get(),
                         work.m_rawPowerDbRows.get()};
        for (int k = 0; k < 3; ++k)
            o.runDb[k].assign(db[k], db[k] + count);
        analyseSingleBlock(single, 0.00001f);
        double* s[6] = {single.m_powerRows.get(), single.m_ssftRows.get(),
                        single.m_rawPowerRows.get(), single.m_powerDb.get(),
                        single.m_ssftDb.get(), single.m_rawPowerDb.get()};
        for (int k = 0; k < 6; ++k)
            o.single[k].assign(s[k], s[k] + H);
    }
    return o;
}

}  // namespace

TEST(FastEquivalence, EveryPathGivesTheBaselinesBytesForRowsDecibelsAndFigures)
{
    // Each path against the baseline directly: the transforms do the same
    // operations on every path, and so do the dB conversions (one logarithm
    // and one exponential for every lane width) and the row sums (eight
    // fixed lanes), so everything is the same bytes.
    using analysis_detail::FftKernel;
    for (int N : {512, 4096, 32768}) {
        for (bool white : {false, true}) {
            const PathOutputs base = outputsOnPath(FftKernel::Baseline, N, white);
            for (FftKernel path : availablePaths()) {
                if (path == FftKernel::Baseline)
                    continue;
                SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << " N=" << N
                                                << (white ? " white" : " audio"));
                const PathOutputs got = outputsOnPath(path, N, white);
                const std::int64_t count = static_cast<std::int64_t>(base.rows[0].size());
                for (int k = 0; k < 3; ++k) {
                    SCOPED_TRACE(testing::Message() << "kind " << k);
                    EXPECT_TRUE(sameBytes(got.rows[k].data(), base.rows[k].data(), count));
                    EXPECT_TRUE(sameBytes(got.runDb[k].data(), base.runDb[k].data(), count));
                    EXPECT_TRUE(sameBytes(got.rowDb[k].data(), base.rowDb[k].data(), count));
                }
                EXPECT_TRUE(sameBytes(got.levelsDb.data(), base.levelsDb.data(), count));
                ASSERT_EQ(got.figures.size(), base.figures.size());
                for (std::size_t r = 0; r < base.figures.size(); ++r) {
                    EXPECT_EQ(std::memcmp(&got.figures[r].powerLevelSum,
                                          &base.figures[r].powerLevelSum, sizeof(double)),
                              0)
                        << "row " << r;
                    EXPECT_EQ(std::memcmp(&got.figures[r].ssftSum, &base.figures[r].ssftSum,
                                          sizeof(double)),
                              0)
                        << "row " << r;
                    EXPECT_EQ(got.figures[r].powerPositive, base.figures[r].powerPositive);
                    EXPECT_EQ(got.figures[r].ssftPositive, base.figures[r].ssftPositive);
                }
                for (int k = 0; k < 6; ++k)
                    EXPECT_TRUE(sameBytes(got.single[k].data(), base.single[k].data(), N / 2))
                        << "single-block array " << k;
            }
        }
    }
}

TEST(FastEquivalence, DecibelConversionsGiveTheSameBytesOnEveryPathAtEveryLength)
{
    // The conversions alone, at every length from 1 to 40 and at every
    // offset into a larger array (the tails that do not fill a register),
    // with zeros, negatives, NaN, subnormals and a wide range of values.
    using analysis_detail::FftKernel;
    std::mt19937 gen(4242);
    std::uniform_real_distribution<double> mant(0.5, 1.0);
    std::uniform_int_distribution<int> exponent(-1074, 60);
    std::vector<double> ref(64), res(64);
    for (std::size_t i = 0; i < ref.size(); ++i) {
        ref[i] = i % 11 == 3 ? 0.0 : std::ldexp(mant(gen), exponent(gen));
        res[i] = i % 13 == 5 ? -1.0 : i % 17 == 2 ? std::nan("") : mant(gen) * 3.0;
    }
    struct Out {
        std::vector<double> a, b, c, d;
    };
    const auto convert = [&](FftKernel path, int from, int n) {
        ProcessPath on(path);
        Out o{ref, std::vector<double>(64, 7.0), res, std::vector<double>(64, 7.0)};
        decibelPair(o.a.data() + from, o.b.data() + from, o.c.data() + from, o.d.data() + from, n);
        std::vector<double> raw = ref, rawDb(64, 7.0);
        toDecibel(raw.data() + from, rawDb.data() + from, n);
        o.a.insert(o.a.end(), raw.begin(), raw.end());
        o.b.insert(o.b.end(), rawDb.begin(), rawDb.end());
        return o;
    };
    for (int from = 0; from < 8; ++from) {
        for (int n = 1; n + from <= 48; ++n) {
            const Out base = convert(FftKernel::Baseline, from, n);
            for (FftKernel path : availablePaths()) {
                if (path == FftKernel::Baseline)
                    continue;
                const Out got = convert(path, from, n);
                SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path)
                                                << " from " << from << " n " << n);
                ASSERT_TRUE(sameBytes(got.a.data(), base.a.data(), 128));
                ASSERT_TRUE(sameBytes(got.b.data(), base.b.data(), 128));
                ASSERT_TRUE(sameBytes(got.c.data(), base.c.data(), 64));
                ASSERT_TRUE(sameBytes(got.d.data(), base.d.data(), 64));
            }
        }
    }
}

// Every path against the baseline on one block, byte for byte, over block
// sizes from the smallest (fewer bins than a vector has lanes) to the
// largest, every sub-band range, the general sub-transform length, noise
// values of both restoration rules, and blocks with many bins without
// phase, without signal or all at one value.
TEST(FastEquivalence, EveryPathGivesTheBaselinesBytesForEveryBlockSetting)
{
    using analysis_detail::FftKernel;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Bands {
        int low, high;
    };
    const Bands bands[] = {{0, 1}, {0, 3}, {2, 3}, {1, 2}, {0, 0}, {3, 3},
                           {0, 2}, {1, 3}, {2, 1}, {-1, 5}};
    const double noises[] = {0.0, 0.00001, 0.3, -0.5, nan};
    // The outputs of one path: analyseBlockSpectra's rows and the
    // workspace's full spectra, and ssftRestore's spectrum and restored
    // signal, for every case in order.
    auto run = [&](FftKernel path) {
        ProcessPath on(path);
        std::vector<double> out;
        for (int N : {4, 8, 16, 64, 512, 4096, 32768}) {
            for (int kind = 0; kind < 5; ++kind) {
                std::vector<double> x = kind == 1 ? whiteNoise(N, 3u + N) : audioLike(N, 7u + N);
                for (int t = 0; t < N; ++t) {
                    if (kind == 2)
                        x[t] = t % 2 ? 1000.0 : -1000.0;  // one bin: the others without phase
                    else if (kind == 3)
                        x[t] = 40.0 + t % 4;  // without signal
                    else if (kind == 4)
                        x[t] = t == N / 3 ? 30000.0 : 0.0;
                }
                for (int sub : {4, 8}) {
                    if (N > 4096 && (sub != 4 || kind > 1))
                        continue;
                    for (const Bands& b : bands) {
                        for (double noise : noises) {
                            if (N > 4096 && noise != noises[1] && noise == noise)
                                continue;  // the largest size: the usual noise and NaN
                            BlockSettings s;
                            s.blockSize = N;
                            s.subSize = sub;
                            s.subBandLow = b.low;
                            s.subBandHigh = b.high;
                            s.noise = noise;
                            SsftWorkspace ws(N, 8);
                            const int H = N / 2;
                            std::vector<double> rows(3 * H, 9.0);
                            EXPECT_TRUE(analyseBlockSpectra(x.data(), s, ws, rows.data(),
                                                            rows.data() + H, rows.data() + 2 * H));
                            out.insert(out.end(), rows.begin(), rows.end());
                            out.insert(out.end(), SsftWorkspaceAccess::plain(ws),
                                       SsftWorkspaceAccess::plain(ws) + N);
                            out.insert(out.end(), SsftWorkspaceAccess::ssft(ws),
                                       SsftWorkspaceAccess::ssft(ws) + N);
                            std::vector<double> re(N, 9.0), im(N, 9.0), spectrum(N, 9.0);
                            int half = 0;
                            ssftRestore(x.data(), re.data(), im.data(), N, sub, b.high, b.low,
                                        spectrum.data(), &half, noise);
                            out.insert(out.end(), spectrum.begin(), spectrum.end());
                            out.insert(out.end(), re.begin(), re.end());
                        }
                    }
                }
            }
        }
        return out;
    };
    const std::vector<double> base = run(FftKernel::Baseline);
    for (FftKernel path : availablePaths()) {
        if (path == FftKernel::Baseline)
            continue;
        const std::vector<double> other = run(path);
        SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path));
        ASSERT_EQ(other.size(), base.size());
        EXPECT_EQ(std::memcmp(other.data(), base.data(), base.size() * sizeof(double)), 0);
    }
}

// The sample range on every path, for lengths around the vector widths,
// against the plain loop; NaN samples are never taken, wherever they are.
TEST(FastEquivalence, SampleRangeIsThePlainLoopsOnEveryPath)
{
    using analysis_detail::FftKernel;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    for (FftKernel path : availablePaths()) {
        const analysis_detail::BlockKernels* loops = analysis_detail::blockKernelsFor(path);
        ASSERT_NE(loops, nullptr);
        for (int n = 1; n <= 40; ++n) {
            for (int nanAt = -1; nanAt < n; nanAt += 3) {
                std::vector<double> x(n);
                for (double& v : x)
                    v = value(gen);
                if (nanAt >= 0)
                    x[nanAt] = nan;
                double lo = x[0], hi = x[0];
                for (int m = 1; m < n; ++m) {
                    lo = std::min(lo, x[m]);
                    hi = std::max(hi, x[m]);
                }
                const double want = hi - lo;
                const double got = loops->sampleRange(x.data(), n);
                SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << " n=" << n
                                                << " NaN at " << nanAt);
                if (std::isnan(want))
                    EXPECT_TRUE(std::isnan(got));
                else
                    EXPECT_EQ(got, want);
            }
        }
    }
}

namespace {

// In a death-test child: one transform, then exit with the kernel it ran
// on: 0 the baseline, 2 AVX2/FMA, 3 AVX-512.
[[noreturn]] void exitWithTheKernelOfTheFirstTransform()
{
    double re[16] = {1.0};
    double im[16] = {};
    fft(re, im, 16, kFftForward);
    using analysis_detail::FftKernel;
    const FftKernel kernel = analysis_detail::processFftKernel();
    std::exit(kernel == FftKernel::Avx512 ? 3 : kernel == FftKernel::Avx2Fma ? 2 : 0);
}

}  // namespace

TEST(FastEquivalence, TheEnvironmentChoosesThePathForTheProcess)
{
    // A fresh process (the death-test child runs this test from its start)
    // reads QUORVEL_FFT_BASELINE and QUORVEL_FFT_PATH at its first
    // transform.
    using analysis_detail::FftKernel;
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const bool avx2 = analysis_detail::fftKernelAvailable(FftKernel::Avx2Fma);
    const bool avx512 = analysis_detail::fftKernelAvailable(FftKernel::Avx512);
    const int fastest = avx512 ? 3 : avx2 ? 2 : 0;
    struct Case {
        const char* baseline;  // null: unset
        const char* path;
        int code;
    };
    const Case cases[] = {
        {"1", nullptr, 0},
        {"yes", "avx512", 0},  // the baseline switch wins
        {"0", nullptr, fastest},
        {"", nullptr, fastest},
        {nullptr, "baseline", 0},
        {nullptr, "avx2", avx2 ? 2 : fastest},
        {nullptr, "avx512", avx512 ? 3 : fastest},
        {"0", "avx2", avx2 ? 2 : fastest},
        {nullptr, "AVX2", fastest},  // unknown names leave the choice
        {nullptr, "", fastest},
        {nullptr, nullptr, fastest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "QUORVEL_FFT_BASELINE=" << (c.baseline ? c.baseline : "unset")
                                        << " QUORVEL_FFT_PATH=" << (c.path ? c.path : "unset"));
        if (c.baseline)
            ASSERT_EQ(setenv("QUORVEL_FFT_BASELINE", c.baseline, 1), 0);
        else
            unsetenv("QUORVEL_FFT_BASELINE");
        if (c.path)
            ASSERT_EQ(setenv("QUORVEL_FFT_PATH", c.path, 1), 0);
        else
            unsetenv("QUORVEL_FFT_PATH");
        EXPECT_EXIT(exitWithTheKernelOfTheFirstTransform(), testing::ExitedWithCode(c.code), "");
    }
    unsetenv("QUORVEL_FFT_BASELINE");
    unsetenv("QUORVEL_FFT_PATH");
}
