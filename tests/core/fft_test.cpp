// Tests of the FFT and its tables. The transform's tests run once on
// every kernel this processor has (the whole process switched to it).
#include "analysis/fft.h"
#include "analysis/fft_detail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The reference DFT works in long double, so its pi needs more digits than kPi holds; a pi rounded
// to double would put an error into the expected values about as large as the tolerances they
// serve.
constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// Deterministic complex test data in [-1, 1).
void fillRandom(std::vector<double>& re, std::vector<double>& im, std::uint32_t seed)
{
    // The standard fixes the sequence of mt19937 for a given seed, so a failing size can be
    // reproduced with the same numbers.
    std::mt19937 gen(seed);
    for (std::size_t i = 0; i < re.size(); ++i) {
        // gen() yields 0 to 2^32-1, so the quotient stays below 1 and the result below 1 as well;
        // 2^31, for example, maps to 0. Real and imaginary parts are drawn in turn, and both
        // vectors must already have their final, equal size.
        re[i] = (static_cast<double>(gen()) / 4294967296.0) * 2.0 - 1.0;
        im[i] = (static_cast<double>(gen()) / 4294967296.0) * 2.0 - 1.0;
    }
}

// Naive DFT of one bin in long double, with the conventions of fft():
// forward scaled by 1/n with exp(-...), inverse unscaled with exp(+...).
// cosT / sinT hold cos and sin of 2*pi*j/n for j = 0 .. n-1.
std::complex<long double> naiveBin(const std::vector<double>& re, const std::vector<double>& im,
                                   int k, bool inverse, const std::vector<long double>& cosT,
                                   const std::vector<long double>& sinT)
{
    const std::int64_t n = static_cast<std::int64_t>(re.size());
    long double sr = 0.0L;
    long double si = 0.0L;
    for (std::int64_t t = 0; t < n; ++t) {
        // exp() repeats every n steps, so k*t can be reduced to an index into the tables. The
        // product needs 64 bits: k = 40000 and t = 65535 give 2621400000, beyond a 32-bit int.
        const std::int64_t j = (static_cast<std::int64_t>(k) * t) % n;
        const long double c = cosT[j];
        // cos is even and sin is odd, so the two directions share the same tables and differ only
        // in the sign of s.
        const long double s = inverse ? sinT[j] : -sinT[j];
        // (re + i im)(c + i s)
        sr += re[t] * c - im[t] * s;
        si += re[t] * s + im[t] * c;
    }
    if (!inverse) {
        sr /= n;
        si /= n;
    }
    return {sr, si};
}

// Fills the tables that naiveBin indexes. They must be rebuilt for each n before naiveBin is
// called, since entry j stands for the angle 2*pi*j/n of one size only.
void twiddles(int n, std::vector<long double>& cosT, std::vector<long double>& sinT)
{
    cosT.resize(n);
    sinT.resize(n);
    for (int j = 0; j < n; ++j) {
        // The product is already long double when it is divided by n, so no integer division takes
        // place.
        const long double x = 2.0L * kPiL * j / n;
        cosT[j] = std::cos(x);
        sinT[j] = std::sin(x);
    }
}

// The bins to compare for a size: all up to 1024, 64 random ones (plus the
// edges) above.
std::vector<int> binsFor(int n, std::uint32_t seed)
{
    // One naive bin costs n steps, so all bins cost n*n. At n = 32768 the 69 bins chosen below
    // take about 2.3 million steps instead of about 1.07 billion.
    std::vector<int> bins;
    if (n <= 1024) {
        for (int k = 0; k < n; ++k)
            bins.push_back(k);
        return bins;
    }
    bins = {0, 1, n / 4, n / 2, n - 1};
    std::mt19937 gen(seed);
    // Both bounds are inclusive, hence n - 1. A bin may be drawn twice or repeat one of the edges,
    // which merely checks it again.
    std::uniform_int_distribution<int> pick(0, n - 1);
    for (int i = 0; i < 64; ++i)
        bins.push_back(pick(gen));
    return bins;
}

// The transform tests, once per kernel: fft() runs the kernel while the
// test lives.
class Fft : public testing::TestWithParam<analysis_detail::FftKernel> {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so the switch below is not reached and the test body does
        // not run. TearDown still runs.
        if (!analysis_detail::fftKernelAvailable(GetParam()))
            GTEST_SKIP() << "kernel not available on this processor";
        // A fatal failure here also keeps the body from running, so a test cannot pass under a
        // kernel other than the one in its name.
        ASSERT_TRUE(analysis_detail::setProcessFftKernel(GetParam()));
    }
    void TearDown() override
    {
        // The kernel is a setting of the whole process, so it is put back for whatever test runs
        // next in the same process.
        analysis_detail::setProcessFftKernel(analysis_detail::FftKernel::Automatic);
    }
};

// GoogleTest appends this to the test's name, so the strings must be unique and made of letters,
// digits or underscores.
std::string kernelName(const testing::TestParamInfo<analysis_detail::FftKernel>& info)
{
    switch (info.param) {
    case analysis_detail::FftKernel::Baseline: return "Baseline";
    case analysis_detail::FftKernel::Avx2Fma: return "Avx2";
    case analysis_detail::FftKernel::Avx512: return "Avx512";
    default: return "Automatic";
    }
}

}  // namespace

// All three kernels are registered on every machine; SetUp decides at run time which are skipped,
// so a missing kernel shows up as skipped and not as absent.
INSTANTIATE_TEST_SUITE_P(EveryKernel, Fft,
                         testing::Values(analysis_detail::FftKernel::Baseline,
                                         analysis_detail::FftKernel::Avx2Fma,
                                         analysis_detail::FftKernel::Avx512),
                         kernelName);

TEST(FftTables, SineTableOfFourIsZeroOneZeroMinusOneZero)
{
    // The table holds n + n/4 entries, a full period plus a quarter, so 5 for n = 4. The caller
    // provides the space.
    double t[5];
    makeSinTable(4, t);
    const double expected[5] = {0.0, 1.0, 0.0, -1.0, 0.0};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(t[k], expected[k], 1e-15) << "k=" << k;
}

TEST(FftTables, SineTableMatchesSinForAllSizes)
{
    for (int n = 4; n <= 32768; n *= 2) {
        // The filler lies far outside [-1, 1], so an entry left unwritten shows as a huge error.
        std::vector<double> t(n + n / 4, 12345.0);
        makeSinTable(n, t.data());
        double worst = 0.0;
        for (int k = 0; k < n + n / 4; ++k)
            worst = std::max(worst, std::fabs(t[k] - std::sin(2.0 * kPi * k / n)));
        EXPECT_LT(worst, 1e-13) << "n=" << n;
        // The cosine of 2*pi*k/n is entry k + n/4.
        for (int k = 0; k < n; k += std::max(1, n / 64))
            EXPECT_NEAR(t[k + n / 4], std::cos(2.0 * kPi * k / n), 1e-13)
                << "n=" << n << " k=" << k;
        // These two entries are compared exactly, without the tolerance used above: the peak must
        // be 1.0 and the start 0.0.
        EXPECT_EQ(t[n / 4], 1.0);
        EXPECT_EQ(t[0], 0.0);
    }
}

TEST(FftTables, BitReverseOfEight)
{
    int t[8];
    makeBitReverse(8, t);
    // With three bits, 1 = 001 becomes 100 = 4, and 3 = 011 becomes 110 = 6.
    const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(t[i], expected[i]) << "i=" << i;
}

TEST(FftTables, BitReverseMatchesReversedBitsForAllSizes)
{
    for (int bits = 1; bits <= 15; ++bits) {
        const int n = 1 << bits;
        // -1 is no valid index, so an entry that was not written cannot match.
        std::vector<int> t(n, -1);
        makeBitReverse(n, t.data());
        for (int i = 0; i < n; ++i) {
            // Builds the reversal bit by bit, independently of the recurrence in the table code.
            // For bits = 3 and i = 6 (110), b = 1 sets 2 and b = 2 sets 1, giving 3.
            int r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (1 << b))
                    r |= 1 << (bits - 1 - b);
            ASSERT_EQ(t[i], r) << "n=" << n << " i=" << i;
        }
    }
}

TEST(FftTables, BitReverseEndsForSizesThatAreNotPowersOfTwo)
{
    // The plain recurrence would never end for n = 6; the guarded one does.
    std::vector<int> t(12, 0);
    // Returning at all is what counts here; the contents for these sizes are not compared. The 12
    // entries are enough for the largest n tried.
    makeBitReverse(6, t.data());
    makeBitReverse(12, t.data());
    makeBitReverse(3, t.data());
    // With n of zero or less nothing may be written, so a single variable can stand in for the
    // table and 77 must survive.
    int none = 77;
    makeBitReverse(0, &none);
    makeBitReverse(-4, &none);
    EXPECT_EQ(none, 77);
    double noneD = 77.0;
    makeSinTable(0, &noneD);
    makeSinTable(-8, &noneD);
    EXPECT_EQ(noneD, 77.0);
}

TEST_P(Fft, ImpulseOfFourGivesQuarterInEveryBin)
{
    double re[4] = {1.0, 0.0, 0.0, 0.0};
    double im[4] = {0.0, 0.0, 0.0, 0.0};
    // The sum for each bin is the lone 1.0, and the forward scale 1/n turns it into 0.25.
    ASSERT_EQ(fft(re, im, 4, kFftForward), 0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(re[k], 0.25, 1e-15);
        EXPECT_NEAR(im[k], 0.0, 1e-15);
    }
}

// Bin 0 sums n equal values and divides by n, which returns the value itself; in the other bins
// the exponentials cancel.
TEST_P(Fft, ConstantGivesItsValueInBinZero)
{
    for (int n : {4, 8, 512, 4096}) {
        const double a = -3.75;
        std::vector<double> re(n, a), im(n, 0.0);
        ASSERT_EQ(fft(re.data(), im.data(), n, kFftForward), 0);
        EXPECT_NEAR(re[0], a, 1e-13) << "n=" << n;
        EXPECT_NEAR(im[0], 0.0, 1e-13);
        for (int k = 1; k < n; ++k) {
            ASSERT_NEAR(re[k], 0.0, 1e-13) << "n=" << n << " k=" << k;
            ASSERT_NEAR(im[k], 0.0, 1e-13) << "n=" << n << " k=" << k;
        }
    }
}

TEST_P(Fft, CosineInExactBinGivesHalfInBinsK0AndNMinusK0)
{
    for (int n : {8, 64, 512, 4096, 32768}) {
        // Each k0 lies strictly between 0 and n/2, so k0 and n - k0 are different bins and each
        // gets half the amplitude. For n = 8 the list is 1, 3, 2, 3.
        for (int k0 : {1, 3, n / 4, n / 2 - 1}) {
            std::vector<double> re(n), im(n, 0.0);
            for (int t = 0; t < n; ++t)
                re[t] = std::cos(2.0 * kPi * ((static_cast<std::int64_t>(k0) * t) % n) / n);
            ASSERT_EQ(fft(re.data(), im.data(), n, kFftForward), 0);
            for (int k = 0; k < n; ++k) {
                const double want = (k == k0 || k == n - k0) ? 0.5 : 0.0;
                ASSERT_NEAR(re[k], want, 1e-12) << "n=" << n << " k0=" << k0 << " k=" << k;
                ASSERT_NEAR(im[k], 0.0, 1e-12) << "n=" << n << " k0=" << k0 << " k=" << k;
            }
        }
        // k0 = n/2 (Nyquist): both bins coincide, value 1.
        std::vector<double> re(n), im(n, 0.0);
        for (int t = 0; t < n; ++t)
            re[t] = (t % 2 == 0) ? 1.0 : -1.0;
        ASSERT_EQ(fft(re.data(), im.data(), n, kFftForward), 0);
        EXPECT_NEAR(re[n / 2], 1.0, 1e-13);
    }
}

TEST_P(Fft, ComplexExponentialPutsOneInItsBinAndInverseGivesUnitMagnitude)
{
    for (int n : {4, 16, 1024, 8192}) {
        // A complex exponential has no mirror bin, so k0 above n/2 is a case of its own; a swapped
        // direction would put the 1 into bin n - k0.
        for (int k0 : {0, 1, n / 2 + 1, n - 1}) {
            std::vector<double> re(n), im(n);
            for (int t = 0; t < n; ++t) {
                // Reducing modulo n first keeps the angle below 2*pi and its rounding small. For n
                // = 8192 and k0 = t = 8191 the product 67092481 reduces to 1.
                const double x = 2.0 * kPi * ((static_cast<std::int64_t>(k0) * t) % n) / n;
                re[t] = std::cos(x);
                im[t] = std::sin(x);
            }
            ASSERT_EQ(fft(re.data(), im.data(), n, kFftForward), 0);
            for (int k = 0; k < n; ++k) {
                ASSERT_NEAR(re[k], k == k0 ? 1.0 : 0.0, 1e-12) << n << " " << k0 << " " << k;
                ASSERT_NEAR(im[k], 0.0, 1e-12) << n << " " << k0 << " " << k;
            }

            std::vector<double> sr(n, 0.0), si(n, 0.0);
            // The unscaled inverse of a single 1 is the exponential itself, with magnitude 1 and
            // not 1/n.
            sr[k0] = 1.0;
            ASSERT_EQ(fft(sr.data(), si.data(), n, kFftInverse), 0);
            for (int t = 0; t < n; ++t) {
                const double x = 2.0 * kPi * ((static_cast<std::int64_t>(k0) * t) % n) / n;
                ASSERT_NEAR(std::hypot(sr[t], si[t]), 1.0, 1e-12);
                ASSERT_NEAR(sr[t], std::cos(x), 1e-12) << n << " " << k0 << " " << t;
                ASSERT_NEAR(si[t], std::sin(x), 1e-12) << n << " " << k0 << " " << t;
            }
        }
    }
}

TEST_P(Fft, ForwardMatchesNaiveLongDoubleDftForAllSizes)
{
    std::vector<long double> cosT, sinT;
    for (int n = 4; n <= 32768; n *= 2) {
        std::vector<double> re(n), im(n);
        fillRandom(re, im, 1000u + n);
        // fft() overwrites its arguments, so the naive DFT needs copies of the input.
        const std::vector<double> inRe = re, inIm = im;
        twiddles(n, cosT, sinT);
        ASSERT_EQ(fft(re.data(), im.data(), n, kFftForward), 0);
        double worst = 0.0;
        for (int k : binsFor(n, 7u + n)) {
            const std::complex<long double> x = naiveBin(inRe, inIm, k, false, cosT, sinT);
            worst = std::max(worst, static_cast<double>(std::fabs(re[k] - x.real())));
            worst = std::max(worst, static_cast<double>(std::fabs(im[k] - x.imag())));
        }
        // |X[k]| is about 0.8/sqrt(n); the error stays near the rounding of
        // the input, far below that.
        EXPECT_LT(worst, 2e-15) << "n=" << n;
    }
}

TEST_P(Fft, InverseMatchesNaiveLongDoubleDftForAllSizes)
{
    std::vector<long double> cosT, sinT;
    for (int n = 4; n <= 32768; n *= 2) {
        std::vector<double> re(n), im(n);
        fillRandom(re, im, 5000u + n);
        const std::vector<double> inRe = re, inIm = im;
        twiddles(n, cosT, sinT);
        ASSERT_EQ(fft(re.data(), im.data(), n, kFftInverse), 0);
        double worst = 0.0;
        for (int k : binsFor(n, 11u + n)) {
            const std::complex<long double> x = naiveBin(inRe, inIm, k, true, cosT, sinT);
            worst = std::max(worst, static_cast<double>(std::fabs(re[k] - x.real())));
            worst = std::max(worst, static_cast<double>(std::fabs(im[k] - x.imag())));
        }
        // Unscaled: values of about 0.8*sqrt(n).
        EXPECT_LT(worst, 2e-15 * n) << "n=" << n;
    }
}

TEST_P(Fft, ForwardThenInverseReproducesTheInput)
{
    for (int n = 4; n <= 32768; n *= 2) {
        std::vector<double> re(n), im(n);
        fillRandom(re, im, 42u + n);
        const std::vector<double> inRe = re, inIm = im;
        ASSERT_EQ(fft(re.data(), im.data(), n, kFftForward), 0);
        // Only the forward direction scales by 1/n, so the pair gives back the input with no
        // further factor.
        ASSERT_EQ(fft(re.data(), im.data(), n, kFftInverse), 0);
        double worst = 0.0;
        for (int t = 0; t < n; ++t) {
            worst = std::max(worst, std::fabs(re[t] - inRe[t]));
            worst = std::max(worst, std::fabs(im[t] - inIm[t]));
        }
        EXPECT_LT(worst, 1e-13) << "n=" << n;
    }
}

TEST_P(Fft, AnyNonZeroInverseFlagIsTheInverse)
{
    const int n = 64;
    std::vector<double> a(n), b(n);
    fillRandom(a, b, 3u);
    std::vector<double> a2 = a, b2 = b;
    ASSERT_EQ(fft(a.data(), b.data(), n, kFftInverse), 0);
    ASSERT_EQ(fft(a2.data(), b2.data(), n, -7), 0);
    // Both calls must take the same path, so the results are compared bit for bit; memcmp would
    // even tell 0.0 from -0.0.
    EXPECT_EQ(std::memcmp(a.data(), a2.data(), n * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(b.data(), b2.data(), n * sizeof(double)), 0);
}

TEST_P(Fft, RefusedSizesReturnTwoAndLeaveTheArraysUntouched)
{
    // Arrays larger than any n tried, so that a wrongly accepted n would
    // still not write outside them: the test checks "untouched", not
    // "no crash".
    std::vector<double> re(64), im(64);
    fillRandom(re, im, 9u);
    const std::vector<double> keepRe = re, keepIm = im;
    // 1 and 2 are powers of two but below the smallest size, 4. The last value is the lowest int,
    // written as a difference because 2147483648 does not fit an int; its two's complement pattern
    // has a single bit set, like a power of two.
    for (int n : {0, 1, 2, 3, 5, 6, 12, 24, 48, 63, -4, -8, -1, -2147483647 - 1}) {
        EXPECT_EQ(fft(re.data(), im.data(), n, kFftForward), 2) << "n=" << n;
        EXPECT_EQ(fft(re.data(), im.data(), n, kFftInverse), 2) << "n=" << n;
        // Checked after every n over all 64 entries, so a write is tied to the size that caused
        // it.
        ASSERT_EQ(std::memcmp(re.data(), keepRe.data(), re.size() * sizeof(double)), 0)
            << "n=" << n;
        ASSERT_EQ(std::memcmp(im.data(), keepIm.data(), im.size() * sizeof(double)), 0)
            << "n=" << n;
    }
}

TEST_P(Fft, NullArraysAreRefused)
{
    double a[4] = {1, 2, 3, 4};
    // The size 4 is valid, so the null pointer is the only reason to refuse; each array is tried
    // in turn.
    EXPECT_EQ(fft(nullptr, a, 4, kFftForward), 2);
    EXPECT_EQ(fft(a, nullptr, 4, kFftForward), 2);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[3], 4.0);
}

TEST_P(Fft, ConcurrentCallsGiveTheSameResultsAsOneThread)
{
    // Every size is first used by several threads at once (each test runs in
    // a process of its own), so the table cache is built under contention.
    auto runAll = [](std::vector<std::vector<double>>& out) {
        for (int n = 4; n <= 32768; n *= 2) {
            std::vector<double> re(n), im(n);
            fillRandom(re, im, 77u + n);
            fft(re.data(), im.data(), n, kFftForward);
            out.push_back(re);
            out.push_back(im);
        }
    };
    constexpr int kThreads = 4;
    // Sized before any thread starts, so the references handed out below stay valid and each
    // thread appends to its own element only.
    std::vector<std::vector<std::vector<double>>> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(runAll, std::ref(results[i]));
    // The results may be read only after every thread has been joined.
    for (auto& t : threads)
        t.join();
    std::vector<std::vector<double>> single;
    // The reference run comes last; running it first would build the tables before the threads
    // could compete for them.
    runAll(single);
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(results[i].size(), single.size());
        // Each run yields 28 vectors, a real and an imaginary one for each of 14 sizes. The same
        // seeds give the same input, so the outputs must agree bit for bit.
        for (std::size_t j = 0; j < single.size(); ++j)
            ASSERT_EQ(std::memcmp(results[i][j].data(), single[j].data(),
                                  single[j].size() * sizeof(double)),
                      0);
    }
}

TEST_P(Fft, SizesAboveTheCacheAreTransformedToo)
{
    // Twice the largest size used by the other tests.
    const int n = 65536;
    std::vector<double> re(n), im(n);
    fillRandom(re, im, 99u);
    const std::vector<double> inRe = re, inIm = im;
    ASSERT_EQ(fft(re.data(), im.data(), n, kFftForward), 0);
    std::vector<long double> cosT, sinT;
    twiddles(n, cosT, sinT);
    // Each naive bin takes 65536 steps, so a few are picked: both ends, the middle and some
    // between.
    for (int k : {0, 1, 17, 32768, 40000, 65535}) {
        const std::complex<long double> x = naiveBin(inRe, inIm, k, false, cosT, sinT);
        EXPECT_NEAR(re[k], static_cast<double>(x.real()), 2e-15) << k;
        EXPECT_NEAR(im[k], static_cast<double>(x.imag()), 2e-15) << k;
    }
    ASSERT_EQ(fft(re.data(), im.data(), n, kFftInverse), 0);
    // The stride is odd and therefore shares no factor with n, so the samples do not all fall on
    // one position within a power-of-two block.
    for (int t = 0; t < n; t += 97) {
        ASSERT_NEAR(re[t], inRe[t], 2e-13);
        ASSERT_NEAR(im[t], inIm[t], 2e-13);
    }
}
