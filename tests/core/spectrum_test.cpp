// Tests of the spectrum helpers.
#include "analysis/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "analysis/fft_detail.h"
#include "analysis/spectrum_wide.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}

TEST(ApplyWindow, HammingOnOnesIsPointZeroEightAtTheEndsAndOneInTheMiddle)
{
    // The odd length puts a sample exactly at the centre: at index 256 of 0..512 the cosine is -1,
    // so the window is 0.54 + 0.46 = 1. At the ends it is 0.54 - 0.46 = 0.08.
    const int n = 513;
    std::vector<double> v(n, 1.0);
    applyWindow(v.data(), n, kWindowHamming);
    EXPECT_NEAR(v[0], 0.08, 1e-15);
    EXPECT_NEAR(v[n - 1], 0.08, 1e-15);
    EXPECT_NEAR(v[n / 2], 1.0, 1e-15);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(v[i], v[n - 1 - i], 1e-14) << i;  // symmetric over n - 1
        EXPECT_NEAR(v[i], 0.54 - 0.46 * std::cos(2.0 * kPi * i / (n - 1)), 1e-15);
    }
}

TEST(ApplyWindow, HannIsZeroAtBothEnds)
{
    const int n = 512;
    // A level of 3 rather than 1 shows that the window multiplies the samples in place instead of
    // overwriting them.
    std::vector<double> v(n, 3.0);
    applyWindow(v.data(), n, kWindowHann);
    EXPECT_NEAR(v[0], 0.0, 1e-15);
    EXPECT_NEAR(v[n - 1], 0.0, 1e-15);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(v[i], 3.0 * (0.5 - 0.5 * std::cos(2.0 * kPi * i / (n - 1))), 1e-14);
}

TEST(ApplyWindow, BlackmanIsZeroAtBothEndsToRounding)
{
    const int n = 1025;
    std::vector<double> v(n, 1.0);
    applyWindow(v.data(), n, kWindowBlackman);
    // The coefficients cancel at the ends, 0.42 - 0.5 + 0.08 = 0, but the rounded sum need not be
    // exactly zero, so a tolerance is used. At the centre they add up to 1.
    EXPECT_NEAR(v[0], 0.0, 1e-15);
    EXPECT_NEAR(v[n - 1], 0.0, 1e-15);
    EXPECT_NEAR(v[n / 2], 1.0, 1e-15);
    for (int i = 0; i < n; i += 7) {
        const double x = 2.0 * kPi * i / (n - 1);
        EXPECT_NEAR(v[i], 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x), 1e-14);
    }
}

TEST(ApplyWindow, UnknownTypesChangeNothing)
{
    std::vector<double> v = {1.5, -2.0, 3.25, 4.0, 5.0};
    const std::vector<double> keep = v;
    for (int type : {0, 4, 7, -1})
        applyWindow(v.data(), 5, type);
    // Compared exactly, since even a multiplication that only rounds differently would count as a
    // change.
    EXPECT_EQ(v, keep);
}

TEST(ApplyWindow, OnePointIsUnchangedAndEmptyOrNullIsHarmless)
{
    double one = 2.5;
    // With n = 1 the divisor n - 1 is 0 and the window formula would give 0/0, so a single sample
    // has to come back as it was.
    applyWindow(&one, 1, kWindowHamming);
    EXPECT_EQ(one, 2.5);
    applyWindow(&one, 0, kWindowHamming);
    applyWindow(&one, -3, kWindowHann);
    applyWindow(nullptr, 10, kWindowHamming);
    EXPECT_EQ(one, 2.5);
}

TEST(PowerPhase, KnownValues)
{
    // Read the two arrays in columns: (1,1), (-1,1), (-1,-1) and (-1,0), then both directions of
    // the imaginary axis, a tiny bin and an empty one.
    const double re[] = {1, -1, -1, -1, 0, 0, 1e-9, 0};
    const double im[] = {1, 1, -1, 0, 2, -2, 0, 0};
    const int n = 8;
    double power[n], phase[n];
    // Starts at a value no length of 8 can give, so the 4 checked below must have been stored by
    // the call.
    int half = -1;
    powerPhase(re, im, power, phase, n, &half);
    EXPECT_EQ(half, 4);
    EXPECT_DOUBLE_EQ(power[0], 2.0);
    EXPECT_NEAR(phase[0], kPi / 4, 1e-15);
    EXPECT_NEAR(phase[1], 3 * kPi / 4, 1e-15);
    EXPECT_NEAR(phase[2], -3 * kPi / 4, 1e-15);
    // The imaginary part is +0, which puts the angle on the closed end of the range, +pi and not
    // -pi.
    EXPECT_NEAR(phase[3], kPi, 1e-15);
    EXPECT_LE(phase[3], kPi);  // in (-pi, pi]
    EXPECT_NEAR(phase[4], kPi / 2, 1e-15);
    EXPECT_DOUBLE_EQ(power[4], 4.0);
    EXPECT_NEAR(phase[5], -kPi / 2, 1e-15);
    // The square of 1e-9 must survive; small bins are not flushed to zero.
    EXPECT_DOUBLE_EQ(power[6], 1e-18);
    EXPECT_EQ(phase[6], 0.0);
    EXPECT_EQ(power[7], 0.0);
    EXPECT_EQ(phase[7], 0.0);
}

TEST(PowerPhase, PhaseLiesInMinusPiToPiForAllQuadrants)
{
    const int n = 360;
    std::vector<double> re(n), im(n), p(n), ph(n);
    for (int i = 0; i < n; ++i) {
        // The half step keeps the angles off the axes and off the cut at pi: they run from -179.5
        // to 179.5 degrees, one degree apart.
        const double a = 2.0 * kPi * (i + 0.5) / n - kPi;
        re[i] = 3.0 * std::cos(a);
        im[i] = 3.0 * std::sin(a);
    }
    int half = 0;
    powerPhase(re.data(), im.data(), p.data(), ph.data(), n, &half);
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * (i + 0.5) / n - kPi;
        EXPECT_NEAR(ph[i], a, 1e-13) << i;
        EXPECT_GT(ph[i], -kPi);
        EXPECT_LE(ph[i], kPi);
        // Every point lies on a circle of radius 3, so the power is 9 whatever the angle.
        EXPECT_NEAR(p[i], 9.0, 1e-13);
    }
}

TEST(PowerPhase, OddLengthStoresTruncatedHalf)
{
    const int n = 4097;
    std::vector<double> re(n, 1.0), im(n, 0.0), p(n), ph(n);
    int half = 0;
    powerPhase(re.data(), im.data(), p.data(), ph.data(), n, &half);
    // 4097 / 2 is 2048.5, and the fraction is dropped.
    EXPECT_EQ(half, 2048);
}

TEST(ToDecibel, KnownValues)
{
    // The largest value, 4, becomes the 0 dB reference and v is divided by it in place, so even -1
    // turns into -0.25. Values that are not positive have no logarithm and take the level of the
    // least positive one: 1/4, about -12.04 dB.
    double v[] = {4, 2, 1, 0, -1};
    double db[5];
    toDecibel(v, db, 5);
    const double wantDb[] = {0, -6.0206, -12.0412, -12.0412, -12.0412};
    const double wantV[] = {1, 0.5, 0.25, 0, -0.25};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(db[i], wantDb[i], 1e-4) << i;
        EXPECT_DOUBLE_EQ(v[i], wantV[i]) << i;
    }
    EXPECT_EQ(db[0], 0.0);
    EXPECT_DOUBLE_EQ(db[1], 20.0 * std::log10(0.5));
    EXPECT_DOUBLE_EQ(db[3], 20.0 * std::log10(0.25));
}

TEST(ToDecibel, AllZerosGiveZeroDb)
{
    double v[4] = {0, 0, 0, 0};
    // Filled with 9 so that the zeros checked below must have been written by the call.
    double db[4] = {9, 9, 9, 9};
    toDecibel(v, db, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(db[i], 0.0);
        EXPECT_EQ(v[i], 0.0);
    }
}

TEST(ToDecibel, AllNegativeMarkersGiveZeroDbAndStayUnscaled)
{
    // With no positive value there is no reference to divide by. Dividing by the largest value,
    // -1, would turn the markers into +1.
    double v[3] = {-1, -1, -1};
    double db[3];
    toDecibel(v, db, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(db[i], 0.0);
        EXPECT_EQ(v[i], -1.0);
    }
}

TEST(ToDecibel, NeverAboveZeroAndTwentyDbPerDecade)
{
    // The largest value is not first, so it has to be found before any level is computed. Relative
    // to 100, the 10 is a ratio of 0.1 or -20 dB, and 1e-6 is a ratio of 1e-8 or -160 dB.
    double v[] = {1e-6, 10.0, 1e-3, 100.0, 0.1};
    double db[5];
    toDecibel(v, db, 5);
    EXPECT_DOUBLE_EQ(db[3], 0.0);
    EXPECT_NEAR(db[1], -20.0, 1e-12);
    EXPECT_NEAR(db[4], -60.0, 1e-12);
    EXPECT_NEAR(db[2], -100.0, 1e-12);
    EXPECT_NEAR(db[0], -160.0, 1e-12);
    for (double d : db)
        EXPECT_LE(d, 0.0);
}

TEST(ToDecibel, NullOrEmptyDoesNothing)
{
    double v[2] = {4, 2};
    double db[2] = {7, 7};
    toDecibel(nullptr, db, 2);
    // A missing output must also leave v unscaled, which the checks on v below confirm.
    toDecibel(v, nullptr, 2);
    toDecibel(v, db, 0);
    toDecibel(v, db, -5);
    EXPECT_EQ(v[0], 4.0);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(db[0], 7.0);
    EXPECT_EQ(db[1], 7.0);
}

TEST(AlignRowLevels, KnownValues)
{
    {
        const double ref[] = {0, -10, -20};
        // Means leave out column 0: -15 for the reference and -35 here, so the row moves up by 20.
        double target[] = {0, -30, -40};
        alignRowLevels(ref, target, 1, 3);
        EXPECT_DOUBLE_EQ(target[0], 0.0);
        EXPECT_DOUBLE_EQ(target[1], -10.0);
        EXPECT_DOUBLE_EQ(target[2], -20.0);
        EXPECT_EQ(ref[1], -10.0);
    }
    {
        const double ref[] = {0, 0, 0};
        // The mean of 10 and -50 is -20, so the shift is +20. The first value would reach 30 and
        // is capped at 0 dB, while the second becomes -30.
        double target[] = {0, 10, -50};
        alignRowLevels(ref, target, 1, 3);
        EXPECT_DOUBLE_EQ(target[0], 0.0);
        EXPECT_DOUBLE_EQ(target[1], 0.0);
        EXPECT_DOUBLE_EQ(target[2], -30.0);
    }
}

TEST(AlignRowLevels, EachRowSeparatelyAndColumnZeroKept)
{
    // Two rows of 4; column 0 holds values that must not move and must not
    // enter the means.
    const double ref[] = {-99, -10, -20, -30, /**/ 5, -1, -2, -3};
    // The first row needs a shift of +30 (means -20 and -50), the second +4 (means -2 and -6); one
    // shift shared by both rows would fail.
    double target[] = {-77, -40, -50, -60, /**/ 3, -5, -6, -7};
    alignRowLevels(ref, target, 2, 4);
    EXPECT_EQ(target[0], -77.0);
    EXPECT_DOUBLE_EQ(target[1], -10.0);
    EXPECT_DOUBLE_EQ(target[2], -20.0);
    EXPECT_DOUBLE_EQ(target[3], -30.0);
    // Column 0 escapes the cap at 0 dB as well as the shift.
    EXPECT_EQ(target[4], 3.0);
    EXPECT_DOUBLE_EQ(target[5], -1.0);
    EXPECT_DOUBLE_EQ(target[6], -2.0);
    EXPECT_DOUBLE_EQ(target[7], -3.0);
}

TEST(AlignRowLevels, NoRowsOrOneColumnChangeNothing)
{
    const double ref[] = {0, -10, -20};
    double target[] = {0, -30, -40};
    alignRowLevels(ref, target, 0, 3);
    alignRowLevels(ref, target, -1, 3);
    // With a single column nothing is left to average once column 0 is set aside.
    alignRowLevels(ref, target, 1, 1);
    alignRowLevels(ref, target, 1, 0);
    alignRowLevels(nullptr, target, 1, 3);
    alignRowLevels(ref, nullptr, 1, 3);
    EXPECT_EQ(target[1], -30.0);
    EXPECT_EQ(target[2], -40.0);
}

// The run's levels (the largest value and the least positive one) are
// gathered 16, 8 or 2 values a step on the AVX-512, AVX2 and baseline paths;
// every path gives the numbers of the plain scalar tests, from any start,
// over every length of tail, with NaN, infinities, zeros of both signs,
// negative and subnormal values among the bins.
TEST(GatherLevels, EveryPathGivesTheScalarLargestAndLeastPositive)
{
    using analysis_detail::FftKernel;
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values(2048 + 37);
    unsigned x = 2024;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Unsigned arithmetic wraps, so the fixed start value gives the same sequence on every
        // run.
        x = x * 1664525u + 1013904223u;
        values[i] = std::ldexp(static_cast<double>(x >> 8), -static_cast<int>(x % 60)) * 1e-3;
        switch (x % 23) {
        case 0: values[i] = 0.0; break;
        case 1: values[i] = -0.0; break;
        case 2: values[i] = -values[i]; break;
        case 3: values[i] = std::nan(""); break;
        case 4: values[i] = 4.9e-324 * static_cast<double>(x % 7 + 1); break;  // subnormal
        default: break;
        }
    }
    // A largest value and a least one placed late, where only a tail or a
    // single lane sees them.
    std::vector<double> late(values.begin(), values.begin() + 301);
    // 301 is 18 * 16 + 13, 37 * 8 + 5 and 150 * 2 + 1. Both values fall in the tail for steps of
    // 16 and 8; for steps of 2 the first sits in the last lane of a full step and the second in
    // the tail.
    late[299] = 1e300;
    late[300] = 1e-310;
    std::vector<double> infinite(values.begin(), values.begin() + 40);
    // +inf must become the largest value without replacing the least positive one, and -inf must
    // affect neither.
    infinite[17] = inf;
    infinite[18] = -inf;
    struct Case {
        const std::vector<double>* v;
        std::size_t n;
        double largest, least;
    };
    std::vector<Case> cases;
    // Lengths on both sides of 8, 16 and 32 cover empty input, tails alone, full steps alone and
    // full steps with a tail.
    for (std::size_t n : {0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 2048, 2048 + 37})
        cases.push_back({&values, n, 0.0, inf});
    cases.push_back({&values, values.size(), 1e308, 1e-320});  // the start wins
    cases.push_back({&late, late.size(), 0.0, inf});
    cases.push_back({&infinite, infinite.size(), 0.0, inf});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " from " << c.largest);
        // The reference begins from the same start values as the call, so an empty input must
        // return them unchanged. NaN fails both comparisons below, and zeros of either sign fail v
        // > 0.
        double want = c.largest, wantLeast = c.least;
        for (std::size_t i = 0; i < c.n; ++i) {
            const double v = (*c.v)[i];
            if (v > want)
                want = v;
            if (v > 0.0 && v < wantLeast)
                wantLeast = v;
        }
        for (FftKernel kernel : {FftKernel::Baseline, FftKernel::Avx2Fma, FftKernel::Avx512}) {
            if (!analysis_detail::fftKernelAvailable(kernel))
                continue;
            SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel));
            ASSERT_TRUE(analysis_detail::setProcessFftKernel(kernel));
            // Passed by reference as both start and result, so each path needs fresh copies.
            double largest = c.largest, least = c.least;
            analysis_detail::gatherLevels(c.v->data(), static_cast<std::int64_t>(c.n), largest,
                                          least);
            // Restored before the checks so that the forced path does not carry over into later
            // work in this process.
            analysis_detail::setProcessFftKernel(FftKernel::Automatic);
            // Comparing bytes also tells +0 from -0, which == treats as equal.
            EXPECT_EQ(std::memcmp(&largest, &want, sizeof want), 0) << largest << " " << want;
            EXPECT_EQ(std::memcmp(&least, &wantLeast, sizeof want), 0) << least << " " << wantLeast;
        }
    }
}
