// Tests of the SSFT core, decibelPair and the shared analysis sequences.
// The reference computations below are written step by step on the
// building blocks (fft, applyWindow, powerPhase,
// toDecibel, alignRowLevels), which have tests of their own.
#include "analysis/ssft.h"

#include "analysis/fft.h"
#include "analysis/spectrum.h"
#include "signal/work_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// --- Reference SSFT, step by step  ---------------------------

struct RefSsft {
    std::vector<double> spectrum;  // N values
    std::vector<double> gain;      // |g| per bin (empty on the flat path)
    std::vector<double> restored;  // restored signal y (empty on the flat path)
};

// The steps run in a fixed order: marker test, windowed spectrum, gain, inverse transform,
// sub-band grid, weighted sum. The arrays re, im, P and phi are reused from step to step, so a
// step may not be moved past the one that overwrites its input. The rows low to high index the
// grid unchecked, so the caller must keep them within 0 .. n-1.
RefSsft referenceSsft(const std::vector<double>& block, int n, int high, int low, double noise)
{
    const int N = static_cast<int>(block.size());
    const int H = N / 2;
    RefSsft out;
    // The spectrum starts at 0.
    out.spectrum.assign(N, 0.0);
    // The block as a complex sequence.
    std::vector<double> re = block, im(N, 0.0);
    // A block without signal: -1 below N/2.
    const double range = *std::max_element(block.begin(), block.end()) -
                         *std::min_element(block.begin(), block.end());
    // The test is strict: a range of 4.999 ends here and one of exactly 5 goes on. No transform
    // has run yet, so gain and restored stay empty.
    if (range < 5.0) {
        for (int m = 0; m < H; ++m)
            out.spectrum[m] = -1.0;
        return out;
    }
    // Power and phase of the windowed block.
    std::vector<double> P(N), phi(N);
    int h = 0;
    applyWindow(re.data(), N, kWindowHamming);
    fft(re.data(), im.data(), N, kFftForward);
    powerPhase(re.data(), im.data(), P.data(), phi.data(), N, &h);
    // Noise floor from the largest power of bins 1 .. N/2-1.
    double pmax = 0.0;
    // Bins 0 and N/2 stay out of the search, so their own power does not set the noise floor. For
    // N = 512 it covers bins 1 .. 255.
    for (int k = 1; k <= N / 2 - 1; ++k)
        pmax = std::max(pmax, P[k]);
    const double thr = noise * pmax;
    // The DC bin takes no part in the restoration.
    P[0] = 0.0;
    // Restoration gain per bin (0 where P + thr = 0 or the ratio is
    // negative or not finite), applied along the phase.
    out.gain.assign(N, 0.0);
    // The loop covers the mirrored upper half too. Those bins have the same power and the opposite
    // phase, so the spectrum keeps its symmetry and the inverse transform is real up to rounding.
    for (int k = 0; k < N; ++k) {
        double g = 0.0;
        const double denom = P[k] + thr;
        // At DC with noise 0 both terms are 0, and this test avoids 0 / 0. A NaN threshold passes
        // it, but the ratio is then NaN and fails the comparison with 0, so g stays 0.
        if (denom != 0.0) {
            const double ratio = P[k] / denom;
            // With noise -0.5 a bin at a fifth of pmax has the ratio 0.2 / -0.3, whose root would
            // be NaN, so it gets 0. The bin at pmax has 1 / 0.5 = 2 and gets a gain of about 1.41.
            if (ratio >= 0.0 && std::isfinite(ratio))
                g = std::sqrt(ratio);
        }
        out.gain[k] = g;
        // The magnitude of the bin is replaced by g, not multiplied by it. With noise 0.01 the
        // strongest bin ends up at 0.995 and one with a hundredth of its power at 0.707.
        re[k] = g * std::cos(phi[k]);
        im[k] = g * std::sin(phi[k]);
    }
    // The restored signal y.
    fft(re.data(), im.data(), N, kFftInverse);
    out.restored = re;
    // The sub-band grid: the n-point transform at every position.
    std::vector<double> grid(static_cast<std::size_t>(n) * N);
    std::vector<double> sr(n), si(n);
    // The whole grid is filled before a row is analysed, since re still holds y here and becomes
    // the row buffer in the last step.
    for (int m = 0; m < N; ++m) {
        for (int o = 0; o < n; ++o) {
            // Past the end the last sample is repeated: with N = 512 and n = 4, position 510 reads
            // samples 510, 511, 511, 511.
            sr[o] = re[std::min(m + o, N - 1)];
            si[o] = 0.0;
        }
        fft(sr.data(), si.data(), n, kFftForward);
        // Just the real part of the short transform is kept. Sub-band o occupies N consecutive
        // values from o * N on.
        for (int o = 0; o < n; ++o)
            grid[static_cast<std::size_t>(o) * N + m] = sr[o];
    }
    // Weighted power spectra of the selected sub-band rows.
    for (int b = low; b <= high; ++b) {
        for (int m = 0; m < N; ++m) {
            re[m] = grid[static_cast<std::size_t>(b) * N + m];
            im[m] = 0.0;
        }
        applyWindow(re.data(), N, kWindowHamming);
        fft(re.data(), im.data(), N, kFftForward);
        powerPhase(re.data(), im.data(), P.data(), phi.data(), N, &h);
        // Cleared before it is added, so bin 0 of the sum is exactly 0. This tells the full path
        // from the marker path, which puts -1 there.
        P[0] = 0.0;
        // Sub-band 0 enters with half weight: for low = 0 and high = 1 the sum is 0.5 * P0 + P1.
        const double w = b == 0 ? 0.5 : 1.0;
        for (int m = 0; m < N; ++m)
            out.spectrum[m] += w * P[m];
    }
    return out;
}

// Reference decibelPair, written out.
void referenceDecibelPair(std::vector<double>& ref, std::vector<double>& refDb,
                          std::vector<double>& restored, std::vector<double>& restoredDb)
{
    // A positive restored value v becomes M^(v / mb), so its level after toDecibel is 20 *
    // log10(M) * (v / mb - 1), linear in v. With M = 100 and mb = 2, the value 1 becomes 10 and
    // ends at -20 dB.
    const std::size_t count = ref.size();
    double M = 0.0;
    for (double v : ref)
        M = std::max(M, v);
    if (M <= 0.0)
        M = 1.0;
    // M has to be read before this call, which divides ref by its maximum in place and leaves 1 as
    // the peak.
    toDecibel(ref.data(), refDb.data(), static_cast<int>(count));
    const double lambda = std::log(M);
    double mb = 0.0;
    for (double v : restored)
        mb = std::max(mb, v);
    if (mb <= 0.0)
        mb = 1.0;
    // Zeros and -1 markers are left alone here and in the next loop; toDecibel then gives them the
    // lowest level found among the positive values.
    for (double& v : restored)
        if (v > 0.0)
            v = lambda * v / mb;
    // For M = 1 the scaled values are 0 and for M < 1 they are negative, so this test skips them.
    // toDecibel then finds nothing positive and sets 0 dB throughout.
    for (double& v : restored)
        if (v > 0.0)
            v = std::exp(v);
    toDecibel(restored.data(), restoredDb.data(), static_cast<int>(count));
}

// --- Test data -------------------------------------------------------------

// Deterministic noise in [-1, 1).
struct Lcg {
    // The state wraps modulo 2^32, which unsigned arithmetic defines, so a given seed repeats the
    // same sequence.
    std::uint32_t s;
    double next()
    {
        s = s * 1664525u + 1013904223u;
        // The shift leaves 24 bits, 0 .. 16777215. Divided by 2^23 and lowered by 1, they run from
        // -1 to just under 1.
        return (s >> 8) / 8388608.0 - 1.0;
    }
};

// A few sinusoids plus deterministic noise, rounded to 16-bit sample values.
std::vector<double> syntheticSignal(int length, std::uint32_t seed)
{
    // A new generator per call makes the samples depend on the seed and the index alone. The
    // amplitudes add up to 4010, well inside the 16-bit range.
    Lcg lcg{seed};
    std::vector<double> x(length);
    for (int t = 0; t < length; ++t) {
        const double v = 3000.0 * std::sin(2.0 * kPi * 0.0501 * t) +
                         800.0 * std::sin(2.0 * kPi * 0.1733 * t + 0.3) +
                         150.0 * std::cos(2.0 * kPi * 0.3217 * t + 1.1) + 60.0 * lcg.next();
        x[t] = std::round(v);
    }
    return x;
}

bool close(double got, double want, double rel)
{
    // The tolerance is relative above magnitude 1 and absolute below it: with rel = 1e-10 a wanted
    // 1000 allows 1e-7 and a wanted 0.001 allows 1e-10. A NaN makes the comparison false and so
    // counts as a mismatch.
    return std::fabs(got - want) <= rel * std::max(1.0, std::fabs(want));
}

void expectArrayClose(const double* got, const std::vector<double>& want, double rel,
                      const char* what)
{
    // The length comes from want, so got must hold at least that many values, and what lies beyond
    // is not compared. ASSERT_TRUE ends this helper at the first mismatch, not the calling test.
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_TRUE(close(got[i], want[i], rel))
            << what << "[" << i << "] = " << got[i] << ", want " << want[i];
}

bool allFinite(const double* a, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        if (!std::isfinite(a[i]))
            return false;
    return true;
}

// Power spectrum of the Hamming-windowed block.
std::vector<double> hammingPower(const std::vector<double>& block)
{
    // DC and the upper half are kept as computed. Tests that compare with an SSFT spectrum have to
    // clear bin 0 themselves.
    const int N = static_cast<int>(block.size());
    std::vector<double> re = block, im(N, 0.0), P(N), phi(N);
    int h = 0;
    applyWindow(re.data(), N, kWindowHamming);
    fft(re.data(), im.data(), N, kFftForward);
    powerPhase(re.data(), im.data(), P.data(), phi.data(), N, &h);
    return P;
}

// Runs ssftRestore with an empty sub-band range (low > high), which leaves
// the restored signal y in re.
std::vector<double> restoredSignal(const std::vector<double>& block, double noise,
                                   std::vector<double>* imOut = nullptr)
{
    const int N = static_cast<int>(block.size());
    std::vector<double> re(N), im(N), result(N);
    int half = 0;
    // The arguments 0, 1 are high and low. The block needs a range of at least 5; otherwise the -1
    // markers fail the check below and re holds the block instead of y.
    ssftRestore(block.data(), re.data(), im.data(), N, 4, 0, 1, result.data(), &half, noise);
    for (int m = 0; m < N; ++m)
        EXPECT_EQ(result[m], 0.0);  // nothing summed
    if (imOut)
        *imOut = im;
    return re;
}

}  // namespace

// --- ssftRestore -----------------------------------------------------------

TEST(SsftRestore, MatchesTheWrittenOutSteps)
{
    struct Case {
        int N, n, high, low;
        double noise;
        double offset;   // DC offset: the noise floor must leave out bin 0
        double nyquist;  // amplitude of (-1)^t: ... and bin N/2
    };
    // 32768 first, so the later small sizes run on storage left dirty by it.
    const Case cases[] = {
        {32768, 4, 1, 0, 0.01, 0.0, 0.0},  {512, 4, 1, 0, 0.01, 0.0, 0.0},
        {512, 4, 0, 0, 0.05, 0.0, 0.0},    {1024, 4, 3, 1, 0.001, 0.0, 0.0},
        {512, 8, 5, 0, 0.02, 0.0, 0.0},    {256, 64, 63, 60, 0.01, 0.0, 0.0},
        {4096, 4, 1, 0, 0.0, 0.0, 0.0},    {512, 4, 1, 0, 0.01, 20000.0, 0.0},
        {512, 4, 1, 0, 0.01, 0.0, 9000.0},
    };
    for (const Case& c : cases) {
        std::vector<double> block = syntheticSignal(c.N, 17u + c.N);
        // The alternating term has its energy at bin N/2. It and the offset are added after the
        // rounding and leave the sinusoids as they are.
        for (int t = 0; t < c.N; ++t)
            block[t] += c.offset + (t % 2 == 0 ? c.nyquist : -c.nyquist);
        const RefSsft want = referenceSsft(block, c.n, c.high, c.low, c.noise);
        // The 9s act as leftovers from an earlier use. The spectrum is a sum over sub-bands, so a
        // call that did not clear result first would be off by 9.
        std::vector<double> re(c.N, 9.0), im(c.N, 9.0), result(c.N, 9.0);
        int half = 0;
        ssftRestore(block.data(), re.data(), im.data(), c.N, c.n, c.high, c.low, result.data(),
                    &half, c.noise);
        SCOPED_TRACE(testing::Message() << "N=" << c.N << " n=" << c.n);
        EXPECT_EQ(half, c.N / 2);
        EXPECT_EQ(result[0], 0.0);
        expectArrayClose(result.data(), want.spectrum, 1e-10, "spectrum");
        ASSERT_TRUE(allFinite(result.data(), c.N));
    }
}

TEST(SsftRestore, FlatBlockJustUnderFiveGivesMinusOneMarker)
{
    const int N = 512;
    std::vector<double> block(N);
    for (int m = 0; m < N; ++m)
        block[m] = 100.0 + (m % 7 == 0 ? 4.999 : 0.0);
    std::vector<double> re(N, 3.0), im(N, 3.0), result(N, 3.0);
    int half = 0;
    ssftRestore(block.data(), re.data(), im.data(), N, 4, 1, 0, result.data(), &half, 0.01);
    EXPECT_EQ(half, N / 2);  // also on the flat path
    for (int m = 0; m < N / 2; ++m)
        ASSERT_EQ(result[m], -1.0) << m;
    for (int m = N / 2; m < N; ++m)
        ASSERT_EQ(result[m], 0.0) << m;
    // On this path the call leaves the unwindowed block in re, with im cleared.
    for (int m = 0; m < N; ++m) {
        ASSERT_EQ(re[m], block[m]);
        ASSERT_EQ(im[m], 0.0);
    }
    // Silence and a constant too.
    for (double c : {0.0, -1234.0}) {
        // The range is 0 whatever the level, as the decision rests on maximum minus minimum and
        // not on amplitude.
        std::vector<double> flat(N, c);
        ssftRestore(flat.data(), re.data(), im.data(), N, 4, 1, 0, result.data(), &half, 0.01);
        EXPECT_EQ(result[0], -1.0);
        EXPECT_EQ(result[N / 2 - 1], -1.0);
        EXPECT_EQ(result[N / 2], 0.0);
    }
}

TEST(SsftRestore, RangeOfExactlyFiveTakesTheFullPath)
{
    const int N = 512;
    std::vector<double> block(N);
    for (int m = 0; m < N; ++m)
        block[m] = 100.0 + (m % 7 == 0 ? 5.0 : 0.0);
    std::vector<double> re(N), im(N), result(N);
    int half = 0;
    ssftRestore(block.data(), re.data(), im.data(), N, 4, 1, 0, result.data(), &half, 0.01);
    EXPECT_EQ(half, N / 2);
    // A 0 here and not -1 shows that the limit of 5 itself belongs to the full path.
    EXPECT_EQ(result[0], 0.0);
    double top = 0.0;
    for (int m = 0; m < N; ++m) {
        ASSERT_GE(result[m], 0.0) << m;
        top = std::max(top, result[m]);
    }
    // The checks for non-negative values would also accept a spectrum of zeros, so one positive
    // bin is required.
    EXPECT_GT(top, 0.0);
    const RefSsft want = referenceSsft(block, 4, 1, 0, 0.01);
    expectArrayClose(result.data(), want.spectrum, 1e-10, "spectrum");
}

TEST(SsftRestore, GainIsOneOverRootTwoAtThrAndRootHundredOver101AtHundredThr)
{
    const int N = 512;
    const int H = N / 2;
    const std::vector<double> block = syntheticSignal(N, 5u);
    // The gains are predicted from this power, so the window and the bins searched for pmax, 1 ..
    // H-1, must agree with those of ssftRestore.
    const std::vector<double> P = hammingPower(block);
    double pmax = 0.0;
    int kmax = 1;
    for (int k = 1; k < H; ++k)
        if (P[k] > pmax) {
            pmax = P[k];
            kmax = k;
        }
    // A bin of the second sinusoid (0.1733 * 512 = 88.7).
    const int k0 = 89;
    ASSERT_GT(P[k0], 0.0);
    ASSERT_NE(k0, kmax);

    struct Case {
        double noise;
        double want;
    };
    // The threshold is noise * pmax, so dividing by pmax puts it where it is wanted. At P[k0] the
    // ratio is P / 2P and the gain 0.7071; at a hundredth of it the ratio is 100 / 101 and the
    // gain 0.9950.
    const Case cases[] = {
        {P[k0] / pmax, 1.0 / std::sqrt(2.0)},                // P[k0] = thr
        {P[k0] / (100.0 * pmax), std::sqrt(100.0 / 101.0)},  // P[k0] = 100 thr
    };
    for (const Case& c : cases) {
        std::vector<double> im;
        std::vector<double> y = restoredSignal(block, c.noise, &im);
        // y is the unscaled inverse of g*exp(i*phi); the forward transform
        // (scaled by 1/N) gives g*exp(i*phi) back.
        fft(y.data(), im.data(), N, kFftForward);
        // The magnitude removes the phase and leaves the gain g that the restoration gave this
        // bin.
        EXPECT_NEAR(std::hypot(y[k0], im[k0]), c.want, 1e-12);
        // Every bin follows sqrt(P/(P+thr)); 0 at DC.
        const double thr = c.noise * pmax;
        EXPECT_NEAR(std::hypot(y[0], im[0]), 0.0, 1e-13);
        // The range takes in bin N/2 and the mirrored bins, which get a gain like the others
        // although they are not searched for pmax.
        for (int k = 1; k < N; ++k)
            ASSERT_NEAR(std::hypot(y[k], im[k]), std::sqrt(P[k] / (P[k] + thr)), 1e-12)
                << "k=" << k;
        // The strongest bin: sqrt(pmax / (pmax + thr)).
        EXPECT_NEAR(std::hypot(y[kmax], im[kmax]), std::sqrt(1.0 / (1.0 + c.noise)), 1e-12);
    }
}

TEST(SsftRestore, SubBandZeroIsHalfThePowerOfTheWindowedMovingMean)
{
    const int N = 1024;
    const double noise = 0.01;
    const std::vector<double> block = syntheticSignal(N, 23u);
    const std::vector<double> y = restoredSignal(block, noise);

    // 4-sample moving mean, last sample repeated, Hamming, power, DC removed,
    // times 0.5.
    std::vector<double> mean(N);
    // Row 0 of a 4-point forward transform scaled by 1/4 is the mean of its four samples. At m =
    // 1023 the repeated last sample makes the mean y[1023] itself.
    for (int m = 0; m < N; ++m) {
        double s = 0.0;
        for (int o = 0; o < 4; ++o)
            s += y[std::min(m + o, N - 1)];
        mean[m] = s / 4.0;
    }
    std::vector<double> want = hammingPower(mean);
    want[0] = 0.0;
    double top = 0.0;
    for (double& v : want) {
        v *= 0.5;
        top = std::max(top, v);
    }

    std::vector<double> re(N), im(N), result(N);
    int half = 0;
    ssftRestore(block.data(), re.data(), im.data(), N, 4, 0, 0, result.data(), &half, noise);
    // The tolerance is scaled by the peak, because weak bins carry rounding errors the size of
    // which is set by the strong ones.
    for (int m = 0; m < N; ++m)
        ASSERT_NEAR(result[m], want[m], 1e-12 * top) << m;
}

TEST(SsftRestore, SubBandOneIsThePowerOfTheWindowedQuarterDifference)
{
    const int N = 512;
    const double noise = 0.02;
    const std::vector<double> block = syntheticSignal(N, 29u);
    const std::vector<double> y = restoredSignal(block, noise);

    // Row 1 is (y[m] - y[m+2]) / 4 (weight 1 for sub-band 1).
    std::vector<double> row(N);
    // The cosine factors of sub-band 1 are 1, 0, -1, 0, so samples m+1 and m+3 drop out. They
    // would show in the imaginary part, which the grid does not keep.
    for (int m = 0; m < N; ++m)
        row[m] = (y[std::min(m, N - 1)] - y[std::min(m + 2, N - 1)]) / 4.0;
    std::vector<double> want = hammingPower(row);
    want[0] = 0.0;
    double top = *std::max_element(want.begin(), want.end());

    std::vector<double> re(N), im(N), result(N);
    int half = 0;
    ssftRestore(block.data(), re.data(), im.data(), N, 4, 1, 1, result.data(), &half, noise);
    for (int m = 0; m < N; ++m)
        ASSERT_NEAR(result[m], want[m], 1e-12 * top) << m;
}

TEST(SsftRestore, SubBandsOutsideTheTransformAreSkipped)
{
    const int N = 512;
    const std::vector<double> block = syntheticSignal(N, 31u);
    std::vector<double> re(N), im(N), all(N), wide(N);
    int half = 0;
    ssftRestore(block.data(), re.data(), im.data(), N, 4, 3, 0, all.data(), &half, 0.01);
    // The bounds are the largest and the smallest int; the latter is written as a subtraction
    // because 2147483648 does not fit an int. They have to be cut to 0 .. 3 before the loop, or an
    // int counter compared with the largest int would overflow.
    ssftRestore(block.data(), re.data(), im.data(), N, 4, 2147483647, -2147483647 - 1, wide.data(),
                &half, 0.01);
    // Exact equality is in order, as both calls should add the same rows in the same sequence.
    for (int m = 0; m < N; ++m)
        ASSERT_EQ(wide[m], all[m]) << m;
}

TEST(SsftRestore, NoNanForZeroNegativeNanOrInfiniteNoise)
{
    const int N = 512;
    const std::vector<double> block = syntheticSignal(N, 37u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The values reach different edges. With -1 the threshold is -pmax, so the strongest bin
    // divides by 0 and weaker ones get a negative ratio; with inf the ratio is P / inf = 0; NaN
    // spoils the ratio itself. The gain is 0 in these cases.
    for (double noise : {0.0, -0.0, -0.5, -1.0, -1e6, nan, inf, -inf, 1e300}) {
        std::vector<double> re(N), im(N), result(N);
        int half = 0;
        ssftRestore(block.data(), re.data(), im.data(), N, 4, 1, 0, result.data(), &half, noise);
        EXPECT_TRUE(allFinite(result.data(), N)) << "noise=" << noise;
        EXPECT_TRUE(allFinite(re.data(), N)) << "noise=" << noise;
        EXPECT_TRUE(allFinite(im.data(), N)) << "noise=" << noise;
        EXPECT_EQ(result[0], 0.0);
    }
    // Noise 0: the gain is 1 wherever P > 0 and 0 at DC (0/0 there).
    std::vector<double> im;
    std::vector<double> y = restoredSignal(block, 0.0, &im);
    fft(y.data(), im.data(), N, kFftForward);
    EXPECT_NEAR(std::hypot(y[0], im[0]), 0.0, 1e-13);
    // With a threshold of 0 the ratio is P / P = 1 whatever the power, so the magnitudes are flat
    // and the phase alone carries the signal.
    for (int k = 1; k < N; ++k)
        ASSERT_NEAR(std::hypot(y[k], im[k]), 1.0, 1e-12) << k;
    // NaN noise: every gain is 0, so the restored signal and spectrum are 0.
    std::vector<double> re(N), im2(N), result(N);
    int half = 0;
    ssftRestore(block.data(), re.data(), im2.data(), N, 4, 1, 0, result.data(), &half, nan);
    // No tolerance is needed, since transforms and powers of zeros add no rounding error.
    for (int m = 0; m < N; ++m)
        ASSERT_EQ(result[m], 0.0);
}

TEST(SsftRestore, LargestSizesStayInsideTheStorage)
{
    // N = 32768 with n = 64 fills the whole 2097152-value grid.
    const int N = 32768;
    const std::vector<double> block = syntheticSignal(N, 41u);
    std::vector<double> re(N), im(N), result(N);
    int half = 0;
    // The product n * N is 64 * 32768 = 2097152. With high = 63 the last row is read as well, so
    // the far end of the grid is both written and used.
    ssftRestore(block.data(), re.data(), im.data(), N, 64, 63, 0, result.data(), &half, 0.01);
    EXPECT_EQ(half, 16384);
    EXPECT_EQ(result[0], 0.0);
    EXPECT_TRUE(allFinite(result.data(), N));
    double top = *std::max_element(result.begin(), result.end());
    EXPECT_GT(top, 0.0);
}

TEST(SsftRestore, SizesOutsideTheLimitsAreMarkedAsWithoutSignal)
{
    struct Case {
        int N, n;
    };
    // The list steps outside the limits: 65536 and 128 are twice the largest N and n accepted in
    // these tests; 3, 6 and 1000 are not powers of two; 2, 1, 0 and -4 are too small for n; N = 2
    // is smaller than n.
    const Case cases[] = {
        {65536, 4}, {512, 128}, {512, 2}, {512, 3}, {512, 6},  {512, 1},
        {512, 0},   {512, -4},  {6, 4},   {2, 4},   {1000, 4}, {1, 4},
    };
    for (const Case& c : cases) {
        const std::vector<double> block = syntheticSignal(c.N, 3u);
        // The different fill values show that a refused size writes the marker to result but
        // leaves re and im untouched, unlike the flat path, which copies the block into them.
        std::vector<double> re(c.N, 7.0), im(c.N, 8.0), result(c.N, 9.0);
        int half = -5;
        ssftRestore(block.data(), re.data(), im.data(), c.N, c.n, 1, 0, result.data(), &half, 0.01);
        SCOPED_TRACE(testing::Message() << "N=" << c.N << " n=" << c.n);
        EXPECT_EQ(half, c.N / 2);
        for (int m = 0; m < c.N; ++m) {
            // For N = 1 the half is 0, so the single value is 0 and not -1.
            ASSERT_EQ(result[m], m < c.N / 2 ? -1.0 : 0.0) << m;
            ASSERT_EQ(re[m], 7.0);
            ASSERT_EQ(im[m], 8.0);
        }
    }
    // N <= 0: only *half. Null arrays: no transform; the spectrum (when
    // present) gets the marker.
    double block[4] = {0, 10, 0, 10};
    double re[4] = {5, 6, 7, 8}, im[4] = {5, 6, 7, 8}, result[4] = {9, 9, 9, 9};
    int half = -5;
    ssftRestore(block, re, im, 0, 4, 1, 0, result, &half, 0.01);
    EXPECT_EQ(half, 0);
    // *half is N / 2 even for a refused size, so -8 gives -4. A caller cannot read success from
    // it.
    ssftRestore(block, re, im, -8, 4, 1, 0, result, &half, 0.01);
    EXPECT_EQ(half, -4);
    EXPECT_EQ(result[0], 9.0);
    ssftRestore(block, re, im, 4, 4, 1, 0, nullptr, &half, 0.01);
    EXPECT_EQ(re[0], 5.0);
    // A missing input or scratch array is treated like a refused size: half is set, result gets
    // -1, -1, 0, 0, and the arrays that are present keep their values.
    ssftRestore(nullptr, re, im, 4, 4, 1, 0, result, &half, 0.01);
    ssftRestore(block, nullptr, im, 4, 4, 1, 0, result, &half, 0.01);
    ssftRestore(block, re, nullptr, 4, 4, 1, 0, result, &half, 0.01);
    EXPECT_EQ(half, 2);
    EXPECT_EQ(result[0], -1.0);
    EXPECT_EQ(result[1], -1.0);
    EXPECT_EQ(result[2], 0.0);
    EXPECT_EQ(result[3], 0.0);
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(re[m], 5.0 + m);
        EXPECT_EQ(im[m], 5.0 + m);
    }
    // A null half is allowed; a valid 4-sample call then goes through.
    ssftRestore(block, re, im, 4, 4, 1, 0, result, nullptr, 0.01);
    // The block has a range of 10 and now takes the full path, so bin 0 is 0 where the refused
    // calls left -1.
    EXPECT_EQ(result[0], 0.0);
    EXPECT_TRUE(allFinite(result, 4));
}

// --- decibelPair -----------------------------------------------------------

TEST(DecibelPair, KnownValues)
{
    // The peak of 100 sets a range of 40 dB. Restored levels are 40 * (r / 2 - 1), so 1 gives -20
    // and 0.5 gives -30. The zeros take the lowest level of their own array, -40 and -30.
    double ref[] = {0, 100, 10, 1};
    double restored[] = {0, 2, 1, 0.5};
    double refDb[4], restoredDb[4];
    decibelPair(ref, refDb, restored, restoredDb, 4);
    const double wantRef[] = {-40, 0, -20, -40};
    const double wantRes[] = {-30, 0, -20, -30};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(refDb[i], wantRef[i], 1e-12) << i;
        EXPECT_NEAR(restoredDb[i], wantRes[i], 1e-12) << i;
    }
    EXPECT_DOUBLE_EQ(ref[1], 1.0);  // normalised in place
}

TEST(DecibelPair, ReferenceAtMostOneGivesZeroDbEverywhere)
{
    // The logarithm of a peak up to 1 is 0 or negative, so no restored value stays positive after
    // scaling and the levels fall back to 0 dB. For top = 0 the substitute peak of 1 leads to the
    // same result.
    for (double top : {1.0, 0.5, 0.0}) {
        double ref[] = {0, top, top / 4, 0};
        double restored[] = {0, 2, 1, 0.5};
        double refDb[4], restoredDb[4];
        decibelPair(ref, refDb, restored, restoredDb, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(restoredDb[i], 0.0) << "top=" << top << " i=" << i;
    }
}

TEST(DecibelPair, MinusOneMarkersGetTheLowestLevelAndLinearSpread)
{
    // The value 1e-4 lies at -140 dB in refDb, yet the restored range stays at 60 dB, because it
    // follows from the maximum alone.
    double ref[] = {1e-4, 1000, 10, 1};  // M = 1000: 60 dB range
    double restored[] = {-1, 4, 1, -1};  // mb = 4
    double refDb[4], restoredDb[4];
    decibelPair(ref, refDb, restored, restoredDb, 4);
    // 60 * (r/mb - 1): 0 and -45 dB; the markers at the lowest, -45.
    EXPECT_NEAR(restoredDb[1], 0.0, 1e-12);
    EXPECT_NEAR(restoredDb[2], -45.0, 1e-12);
    EXPECT_NEAR(restoredDb[0], -45.0, 1e-12);
    EXPECT_NEAR(restoredDb[3], -45.0, 1e-12);
}

TEST(DecibelPair, NullArraysDoNothing)
{
    double a[2] = {5, 1}, b[2] = {7, 7}, c[2] = {3, 1}, d[2] = {7, 7};
    decibelPair(nullptr, b, c, d, 2);
    decibelPair(a, nullptr, c, d, 2);
    decibelPair(a, b, nullptr, d, 2);
    // Even when just the last array is absent, the others may not have been normalised before the
    // check.
    decibelPair(a, b, c, nullptr, 2);
    EXPECT_EQ(a[0], 5.0);
    EXPECT_EQ(b[0], 7.0);
    EXPECT_EQ(c[0], 3.0);
    EXPECT_EQ(d[0], 7.0);
}

// --- The sequences ---------------------------------------------------------

namespace {

constexpr int kN = 512;
constexpr int kH = kN / 2;
constexpr int kInterval = 100;
constexpr int kRepeat = 11;
// The last block starts at 1000 and ends at sample 1511, so the span holds the eleven blocks
// exactly. Neighbouring blocks share 412 samples.
constexpr int kSpan = kN + kInterval * (kRepeat - 1);  // 1512

// The span: sinusoids plus noise, with block 6 (samples 600 .. 1111) flat
// (range 2 < 5), so the run meets the -1 marker.
std::vector<double> syntheticSpan()
{
    // Blocks 5 and 7 each keep 100 samples of this signal outside the flat part, so block 6 is the
    // one that gets the marker.
    std::vector<double> span = syntheticSignal(kSpan, 101u);
    for (int t = 6 * kInterval; t < 6 * kInterval + kN; ++t)
        span[t] = 7.0 + (t % 3);
    return span;
}

void sizeWork(CWorkMemory& work, const std::vector<double>& span)
{
    // The values 4, 1, 0 match the n, high and low that the reference routines below pass as
    // literals, so they must be changed together. A failed assertion leaves this helper before the
    // copy, which needs m_excutionSize to equal the length of the span.
    ASSERT_EQ(work.Init(kN, 100000, 4, 1, 0, kInterval, kRepeat), 0);
    ASSERT_EQ(work.m_excutionSize, kSpan);
    std::copy(span.begin(), span.end(), work.m_execWave.get());
}

// The three linear rows end up normalised, since the dB conversion works in place; ssftRow has
// also been stretched to the range of powerRow.
struct SingleRef {
    std::vector<double> powerRow, powerDb, ssftRow, ssftDb, rawRow, rawDb;
};

// The single-block analysis, written out.
SingleRef referenceSingle(const std::vector<double>& span, float noiseF)
{
    const int N = kN;
    int H = N / 2;
    // The float is widened and not replaced by a double literal: 0.01f is about 0.0099999998, so a
    // threshold taken from 0.01 would differ from that of the analysis.
    const double noise = noiseF;
    std::vector<double> block(span.begin(), span.begin() + N);
    std::vector<double> re(N), im(N), power(N), phase(N), ssft(N);
    SingleRef r;
    // The block as a complex sequence.
    for (int m = 0; m < N; ++m) {
        im[m] = 0.0;
        re[m] = block[m];
    }
    // Hamming-windowed power spectrum.
    applyWindow(re.data(), N, kWindowHamming);
    fft(re.data(), im.data(), N, kFftForward);
    powerPhase(re.data(), im.data(), power.data(), phase.data(), N, &H);
    // Copied now because the transform without window overwrites power further down. Bin 0 stays
    // as computed, unlike in the run.
    r.powerRow.assign(power.begin(), power.begin() + H);
    // SSFT spectrum.
    ssftRestore(block.data(), re.data(), im.data(), N, 4, 1, 0, ssft.data(), &H, noise);
    // Bin 0 of the SSFT row is shown as 0.
    ssft[0] = 0.0;
    r.ssftRow.assign(ssft.begin(), ssft.begin() + H);
    // The windowed power and the SSFT spectrum in dB as a pair.
    r.powerDb.assign(H, 0.0);
    r.ssftDb.assign(H, 0.0);
    referenceDecibelPair(r.powerRow, r.powerDb, r.ssftRow, r.ssftDb);
    // Power spectrum without window.
    for (int m = 0; m < N; ++m) {
        // Both arrays must be loaded again, since ssftRestore has used them as scratch.
        im[m] = 0.0;
        re[m] = block[m];
    }
    fft(re.data(), im.data(), N, kFftForward);
    powerPhase(re.data(), im.data(), power.data(), phase.data(), N, &H);
    r.rawRow.assign(power.begin(), power.begin() + H);
    // ... in dB.
    r.rawDb.assign(H, 0.0);
    // The spectrum without window is scaled by its own maximum and takes no part in the pair.
    toDecibel(r.rawRow.data(), r.rawDb.data(), H);
    return r;
}

// The linear rows are kept in two states because the conversion normalises them in place and the
// test compares them before and after it.
struct RunRef {
    std::vector<double> powerRows, ssftRows, rawRows;        // before conversion
    std::vector<double> powerDbRows, ssftDbRows, rawDbRows;  // after
    std::vector<double> powerRowsN, ssftRowsN, rawRowsN;     // normalised
};

// The run's steps for every block, then the conversion of the whole
// run.
RunRef referenceRun(const std::vector<double>& span, float noiseF)
{
    const int N = kN, R = kRepeat, I = kInterval;
    int H = N / 2;
    const double noise = noiseF;
    RunRef r;
    r.powerRows.assign(static_cast<std::size_t>(R) * H, 0.0);
    r.ssftRows = r.powerRows;
    r.rawRows = r.powerRows;
    std::vector<double> re(N), im(N), power(N), phase(N), ssft(N);
    // Each turn loads its samples from span again, so a row does not depend on the one before. The
    // conversion after the loop is what ties the rows together.
    for (int b = 0; b < R; ++b) {
        // Block b.
        const double* block = span.data() + static_cast<std::size_t>(b) * I;
        // Hamming-windowed power spectrum.
        for (int m = 0; m < N; ++m) {
            im[m] = 0.0;
            re[m] = block[m];
        }
        applyWindow(re.data(), N, kWindowHamming);
        fft(re.data(), im.data(), N, kFftForward);
        powerPhase(re.data(), im.data(), power.data(), phase.data(), N, &H);
        // SSFT spectrum.
        ssftRestore(block, re.data(), im.data(), N, 4, 1, 0, ssft.data(), &H, noise);
        // The rows leave out bin 0.
        ssft[0] = 0.0;
        // Without this the DC power of one block could become the maximum that scales the whole
        // run.
        power[0] = 0.0;
        for (int k = 0; k < H; ++k) {
            // Row b starts at b * H. It has to be stored before the next transform, which reuses
            // power.
            r.powerRows[b * H + k] = power[k];
            r.ssftRows[b * H + k] = ssft[k];
        }
        // Power spectrum without window, bin 0 left out.
        for (int m = 0; m < N; ++m) {
            im[m] = 0.0;
            re[m] = block[m];
        }
        fft(re.data(), im.data(), N, kFftForward);
        powerPhase(re.data(), im.data(), power.data(), phase.data(), N, &H);
        power[0] = 0.0;
        for (int k = 0; k < H; ++k)
            r.rawRows[b * H + k] = power[k];
    }
    // The conversion after the last block.
    r.powerRowsN = r.powerRows;
    r.ssftRowsN = r.ssftRows;
    r.rawRowsN = r.rawRows;
    r.powerDbRows.assign(r.powerRows.size(), 0.0);
    r.ssftDbRows = r.powerDbRows;
    r.rawDbRows = r.powerDbRows;
    // The run is passed as one array, so one maximum serves the eleven rows and their levels stay
    // comparable.
    referenceDecibelPair(r.powerRowsN, r.powerDbRows, r.ssftRowsN, r.ssftDbRows);
    // This shifts levels in dB, so it must follow the conversion. It reads the power rows and
    // changes the SSFT rows, with column 0 left out.
    alignRowLevels(r.powerDbRows.data(), r.ssftDbRows.data(), R, H);
    toDecibel(r.rawRowsN.data(), r.rawDbRows.data(), R * H);
    return r;
}

void expectWorkFinite(const CWorkMemory& w)
{
    const std::int64_t N = w.m_ssftSize;
    // Eleven rows of 256 bins give 512 * 11 / 2 = 2816 values, computed in 64 bits because N is.
    const std::int64_t rows = N * w.m_repeatTimes / 2;
    EXPECT_TRUE(allFinite(w.m_execWave.get(), w.m_excutionSize));
    EXPECT_TRUE(allFinite(w.m_fftRe.get(), N));
    EXPECT_TRUE(allFinite(w.m_fftIm.get(), N));
    EXPECT_TRUE(allFinite(w.m_power.get(), N));
    EXPECT_TRUE(allFinite(w.m_phase.get(), N));
    EXPECT_TRUE(allFinite(w.m_ssftSpec.get(), N));
    EXPECT_TRUE(allFinite(w.m_powerDb.get(), N / 2));
    EXPECT_TRUE(allFinite(w.m_ssftDb.get(), N / 2));
    EXPECT_TRUE(allFinite(w.m_rawPowerDb.get(), N / 2));
    EXPECT_TRUE(allFinite(w.m_rawPowerRows.get(), rows));
    EXPECT_TRUE(allFinite(w.m_powerRows.get(), rows));
    EXPECT_TRUE(allFinite(w.m_ssftRows.get(), rows));
    EXPECT_TRUE(allFinite(w.m_powerDbRows.get(), rows));
    EXPECT_TRUE(allFinite(w.m_ssftDbRows.get(), rows));
    EXPECT_TRUE(allFinite(w.m_rawPowerDbRows.get(), rows));
}

// Fills every array with a value, so the finiteness checks never read
// uninitialised memory and a step that forgets to write shows.
void poison(CWorkMemory& w, double v)
{
    // The samples in m_execWave are left alone, so this may run after sizeWork has copied the
    // span.
    const std::int64_t N = w.m_ssftSize;
    const std::int64_t rows = N * w.m_repeatTimes / 2;
    for (auto* a : {&w.m_fftRe, &w.m_fftIm, &w.m_power, &w.m_phase, &w.m_ssftSpec, &w.m_powerDb,
                    &w.m_ssftDb, &w.m_rawPowerDb})
        std::fill(a->get(), a->get() + N, v);
    for (auto* a : {&w.m_rawPowerRows, &w.m_powerRows, &w.m_ssftRows, &w.m_powerDbRows,
                    &w.m_ssftDbRows, &w.m_rawPowerDbRows})
        std::fill(a->get(), a->get() + rows, v);
}

}  // namespace

TEST(AnalysisSequences, SingleBlockMatchesTheWrittenOutSteps)
{
    const std::vector<double> span = syntheticSpan();
    CWorkMemory work;
    sizeWork(work, span);
    poison(work, 0.5);
    const float noise = 0.01f;
    analyseSingleBlock(work, noise);
    const SingleRef want = referenceSingle(span, noise);
    expectArrayClose(work.m_powerDb.get(), want.powerDb, 1e-10, "m_powerDb");
    expectArrayClose(work.m_ssftDb.get(), want.ssftDb, 1e-10, "m_ssftDb");
    expectArrayClose(work.m_rawPowerDb.get(), want.rawDb, 1e-10, "m_rawPowerDb");
    // The rows are compared in normalised form, because the single-block analysis has already
    // converted them in place.
    expectArrayClose(work.m_powerRows.get(), want.powerRow, 1e-10, "m_powerRows");
    expectArrayClose(work.m_ssftRows.get(), want.ssftRow, 1e-10, "m_ssftRows");
    expectArrayClose(work.m_rawPowerRows.get(), want.rawRow, 1e-10, "m_rawPowerRows");
    // Bin 0 of the power spectra is kept as computed (not zeroed) here.
    EXPECT_GT(work.m_powerRows[0], 0.0);
    EXPECT_GT(work.m_rawPowerRows[0], 0.0);
    EXPECT_EQ(work.m_ssftSpec[0], 0.0);
    // Only row 0 was written.
    EXPECT_EQ(work.m_powerRows[kH], 0.5);
    // The levels of a single block go to m_powerDb, so the dB rows of the run must keep their fill
    // value.
    EXPECT_EQ(work.m_powerDbRows[0], 0.5);
    // The dB spectra peak at 0 dB.
    EXPECT_EQ(*std::max_element(work.m_powerDb.get(), work.m_powerDb.get() + kH), 0.0);
    EXPECT_EQ(*std::max_element(work.m_ssftDb.get(), work.m_ssftDb.get() + kH), 0.0);
    EXPECT_EQ(*std::max_element(work.m_rawPowerDb.get(), work.m_rawPowerDb.get() + kH), 0.0);
}

TEST(AnalysisSequences, RunBlocksAndConversionMatchTheWrittenOutSteps)
{
    const std::vector<double> span = syntheticSpan();
    CWorkMemory work;
    sizeWork(work, span);
    poison(work, 0.5);
    const float noise = 0.01f;
    // The blocks come before the conversion, which divides the rows in place. The unscaled rows
    // can therefore be compared only between the two steps.
    for (int b = 0; b < kRepeat; ++b)
        analyseRunBlock(work, b, noise);
    const RunRef want = referenceRun(span, noise);

    expectArrayClose(work.m_powerRows.get(), want.powerRows, 1e-10, "m_powerRows");
    expectArrayClose(work.m_ssftRows.get(), want.ssftRows, 1e-10, "m_ssftRows");
    expectArrayClose(work.m_rawPowerRows.get(), want.rawRows, 1e-10, "m_rawPowerRows");
    for (int b = 0; b < kRepeat; ++b) {
        EXPECT_EQ(work.m_powerRows[b * kH], 0.0) << b;
        EXPECT_EQ(work.m_rawPowerRows[b * kH], 0.0) << b;
        EXPECT_EQ(work.m_ssftRows[b * kH], 0.0) << b;
    }
    // Block 6 is flat: its SSFT row carries the -1 marker.
    for (int k = 1; k < kH; ++k)
        ASSERT_EQ(work.m_ssftRows[6 * kH + k], -1.0) << k;
    // Bin 26 is next to the strongest sinusoid (0.0501 * 512 = 25.7). Block 5 shares 412 samples
    // with the flat part but still gets a real spectrum.
    EXPECT_GT(work.m_ssftRows[5 * kH + 26], 0.0);

    convertRunSpectrograms(work);
    expectArrayClose(work.m_powerDbRows.get(), want.powerDbRows, 1e-10, "m_powerDbRows");
    expectArrayClose(work.m_ssftDbRows.get(), want.ssftDbRows, 1e-10, "m_ssftDbRows");
    expectArrayClose(work.m_rawPowerDbRows.get(), want.rawDbRows, 1e-10, "m_rawPowerDbRows");
    expectArrayClose(work.m_powerRows.get(), want.powerRowsN, 1e-10, "m_powerRows normalised");
    expectArrayClose(work.m_ssftRows.get(), want.ssftRowsN, 1e-10, "m_ssftRows normalised");
    expectArrayClose(work.m_rawPowerRows.get(), want.rawRowsN, 1e-10, "m_rawPowerRows normalised");
    const std::int64_t count = static_cast<std::int64_t>(kRepeat) * kH;
    // The limit has to hold even for the SSFT rows that alignRowLevels shifts upwards, since it
    // cuts at 0.
    for (std::int64_t i = 0; i < count; ++i) {
        ASSERT_LE(work.m_powerDbRows[i], 0.0);
        ASSERT_LE(work.m_ssftDbRows[i], 0.0);
        ASSERT_LE(work.m_rawPowerDbRows[i], 0.0);
    }
    expectWorkFinite(work);
}

TEST(AnalysisSequences, RunRowIsTheBlocksSpectraWithBinZeroCleared)
{
    // Row b of the run holds, before conversion, the block's SSFT spectrum
    // and its two power spectra with bin 0 set to 0; the single-block
    // analysis keeps bin 0 of the power spectra.
    const std::vector<double> span = syntheticSpan();
    CWorkMemory work;
    sizeWork(work, span);
    const int b = 3;
    analyseRunBlock(work, b, 0.01f);
    // Block 3 covers samples 300 .. 811.
    std::vector<double> block(span.begin() + b * kInterval, span.begin() + b * kInterval + kN);
    std::vector<double> re(kN), im(kN), result(kN);
    int half = 0;
    ssftRestore(block.data(), re.data(), im.data(), kN, 4, 1, 0, result.data(), &half,
                static_cast<double>(0.01f));
    const std::vector<double> windowed = hammingPower(block);
    EXPECT_GT(windowed[0], 0.0);
    for (int k = 0; k < kH; ++k) {
        ASSERT_TRUE(close(work.m_ssftRows[b * kH + k], k == 0 ? 0.0 : result[k], 1e-12)) << k;
        ASSERT_TRUE(close(work.m_powerRows[b * kH + k], k == 0 ? 0.0 : windowed[k], 1e-12)) << k;
    }
    EXPECT_EQ(work.m_rawPowerRows[b * kH], 0.0);

    // The same work memory now serves the single-block path, which writes row 0 and keeps its DC
    // bins.
    analyseSingleBlock(work, 0.01f);
    EXPECT_GT(work.m_powerRows[0], 0.0);
    EXPECT_GT(work.m_rawPowerRows[0], 0.0);
}

TEST(AnalysisSequences, NoiseZeroProducesNoNanAnywhere)
{
    const std::vector<double> span = syntheticSpan();
    for (float noise : {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        CWorkMemory work;
        sizeWork(work, span);
        poison(work, 0.25);
        analyseSingleBlock(work, noise);
        for (int b = 0; b < kRepeat; ++b)
            analyseRunBlock(work, b, noise);
        convertRunSpectrograms(work);
        SCOPED_TRACE(testing::Message() << "noise=" << noise);
        expectWorkFinite(work);
        // -0.0f compares equal to 0.0f, so both zeros are checked against the reference, while -1
        // and NaN get the finiteness check alone.
        if (noise == 0.0f) {
            const RunRef want = referenceRun(span, noise);
            expectArrayClose(work.m_ssftDbRows.get(), want.ssftDbRows, 1e-10, "m_ssftDbRows");
        }
    }
}

TEST(AnalysisSequences, FlatFirstBlockShowsZeroDbSsft)
{
    std::vector<double> span = syntheticSpan();
    // Exactly one block is overwritten, so block 0 has a range of 0 and takes the marker path.
    for (int t = 0; t < kN; ++t)
        span[t] = 3.0;
    CWorkMemory work;
    sizeWork(work, span);
    analyseSingleBlock(work, 0.01f);
    // -1 markers only (bin 0 set to 0): no positive value, all at 0 dB.
    for (int k = 0; k < kH; ++k)
        ASSERT_EQ(work.m_ssftDb[k], 0.0) << k;
    EXPECT_TRUE(allFinite(work.m_powerDb.get(), kH));
    EXPECT_TRUE(allFinite(work.m_rawPowerDb.get(), kH));
}

TEST(AnalysisSequences, EmptyWorkMemoryIsSkipped)
{
    CWorkMemory work;  // constructed: every array absent, integers 0
    // These three calls have to notice the absent arrays before they read or write through them.
    analyseSingleBlock(work, 0.01f);
    analyseRunBlock(work, 0, 0.01f);
    convertRunSpectrograms(work);
    EXPECT_FALSE(work.m_execWave);
    EXPECT_FALSE(work.m_powerDbRows);
}

TEST(AnalysisSequences, RunBlockOutsideTheRunChangesNothing)
{
    const std::vector<double> span = syntheticSpan();
    CWorkMemory work;
    sizeWork(work, span);
    poison(work, 0.75);
    // Blocks count from 0, so kRepeat is the first index past the end. The int limits matter
    // because b * kInterval would overflow an int if it were computed before the range check.
    for (int b : {-1, kRepeat, kRepeat + 5, -2147483647 - 1, 2147483647})
        analyseRunBlock(work, b, 0.01f);
    const std::int64_t rows = static_cast<std::int64_t>(kN) * kRepeat / 2;
    for (std::int64_t i = 0; i < rows; ++i) {
        ASSERT_EQ(work.m_powerRows[i], 0.75);
        ASSERT_EQ(work.m_ssftRows[i], 0.75);
        ASSERT_EQ(work.m_rawPowerRows[i], 0.75);
    }
    // The scratch arrays must stay as they were too: a refused block may not begin its transform.
    EXPECT_EQ(work.m_fftRe[0], 0.75);
}
