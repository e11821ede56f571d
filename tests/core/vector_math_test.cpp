// The dB conversions' logarithm and exponential (analysis/vector_math.h):
// their accuracy against long double (glibc's logl / expl, 64-bit
// significands: an independent reference some 2^11 times finer than the
// values checked), their special values, and the same bits on every lane
// width.
#include "analysis/vector_math.h"
#include "analysis/decibel_lanes.h"
#include "analysis/fft_detail.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using analysis_detail::expArray;
using analysis_detail::expOf;
using analysis_detail::laneWidthAvailable;
using analysis_detail::lnArray;
using analysis_detail::lnOf;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTrueMin = std::numeric_limits<double>::denorm_min();

double fromBits(std::uint64_t u)
{
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

std::uint64_t bitsOf(double d)
{
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// The error of got against the exact value want, in units in the last
// place of the double nearest to want (on the subnormal grid below 2^-1022).
double ulpError(double got, long double want)
{
    const double nearest = static_cast<double>(want);
    const double a = std::fabs(nearest);
    double ulp = std::nextafter(a, kInf) - a;
    if (!(ulp > 0.0) || std::isinf(ulp))
        ulp = a - std::nextafter(a, 0.0);
    if (!(ulp > 0.0))
        ulp = kTrueMin;
    return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / ulp);
}

bool longDoubleIsFiner()
{
    return std::numeric_limits<long double>::digits >= 64;
}

// Positive doubles: every exponent (subnormals too) with random mantissas,
// values just around 1 and around the reduction's boundaries (sqrt(1/2),
// sqrt(2), powers of two), and the ends of the range.
std::vector<double> positiveTable()
{
    std::vector<double> v;
    std::mt19937_64 gen(34);
    std::uniform_int_distribution<std::uint64_t> bits(1, 0x7fefffffffffffffull);
    for (int i = 0; i < 400000; ++i)
        v.push_back(fromBits(bits(gen)));
    std::uniform_int_distribution<std::uint64_t> sub(1, 0x000fffffffffffffull);
    for (int i = 0; i < 20000; ++i)
        v.push_back(fromBits(sub(gen)));
    std::uniform_real_distribution<double> nearOne(-1e-3, 1e-3);
    for (int i = 0; i < 100000; ++i)
        v.push_back(1.0 + nearOne(gen));
    std::uniform_real_distribution<double> unit(0.5, 2.0);
    for (int i = 0; i < 100000; ++i)
        v.push_back(unit(gen));
    for (double c : {1.0, std::sqrt(0.5), std::sqrt(2.0), 2.0, 0.5}) {
        double up = c, down = c;
        for (int i = 0; i < 200; ++i) {
            v.push_back(up);
            v.push_back(down);
            up = std::nextafter(up, kInf);
            down = std::nextafter(down, 0.0);
        }
    }
    for (int e = -1074; e <= 1023; ++e)
        v.push_back(std::ldexp(1.0, e));
    for (double c : {kTrueMin, 2 * kTrueMin, DBL_MIN, std::nextafter(DBL_MIN, 0.0),
                     std::nextafter(DBL_MIN, kInf), DBL_MAX, std::nextafter(DBL_MAX, 0.0),
                     std::exp(1.0), 10.0, 0.1, 1e-300, 1e300, 4294967295.0})
        v.push_back(c);
    return v;
}

}  // namespace

TEST(VectorMath, LogarithmIsWithinOneUlpOverTheWholeRange)
{
    if (!longDoubleIsFiner())
        GTEST_SKIP() << "long double is no finer than double here";
    const std::vector<double> table = positiveTable();
    double worst = 0.0;
    double worstAt = 0.0;
    for (double x : table) {
        const double got = lnOf(x);
        const long double want = std::log(static_cast<long double>(x));
        const double e = ulpError(got, want);
        if (e > worst) {
            worst = e;
            worstAt = x;
        }
        const double nearest = static_cast<double>(want);
        // Within one step of the correctly rounded value.
        ASSERT_TRUE(got == nearest || got == std::nextafter(nearest, kInf) ||
                    got == std::nextafter(nearest, -kInf))
            << "ln(" << x << ") = " << got << ", nearest " << nearest;
    }
    EXPECT_LT(worst, 1.0) << "at x = " << worstAt;
    RecordProperty("worst_ulp", std::to_string(worst));
}

TEST(VectorMath, ExponentialIsWithinOneUlpOverTheWholeRange)
{
    if (!longDoubleIsFiner())
        GTEST_SKIP() << "long double is no finer than double here";
    std::vector<double> table;
    std::mt19937_64 gen(35);
    std::uniform_real_distribution<double> wide(-745.2, 709.78);
    for (int i = 0; i < 400000; ++i)
        table.push_back(wide(gen));
    std::uniform_real_distribution<double> small(-1.0, 1.0);
    for (int i = 0; i < 100000; ++i)
        table.push_back(small(gen) * std::ldexp(1.0, -static_cast<int>(i % 60)));
    // Around the multiples of ln 2 / 2, where the reduction changes k.
    for (int k = -2150; k <= 2047; ++k) {
        const double c = k * 0.34657359027997264;
        table.push_back(c);
        table.push_back(std::nextafter(c, kInf));
        table.push_back(std::nextafter(c, -kInf));
    }
    for (double c : {0.0, 1.0, -1.0, 709.78, 709.782712893384, -708.3964185322641, -708.4, -740.0,
                     -745.13, 1e-300, -1e-300, 5e-324})
        table.push_back(c);
    double worst = 0.0;
    double worstAt = 0.0;
    for (double x : table) {
        const double got = expOf(x);
        const long double want = std::exp(static_cast<long double>(x));
        const double nearest = static_cast<double>(want);
        if (std::isinf(nearest)) {
            ASSERT_EQ(got, kInf) << x;
            continue;
        }
        const double e = ulpError(got, want);
        if (e > worst) {
            worst = e;
            worstAt = x;
        }
        ASSERT_TRUE(got == nearest || got == std::nextafter(nearest, kInf) ||
                    got == std::nextafter(nearest, -kInf))
            << std::hexfloat << "exp(" << x << ") = " << got << ", nearest " << nearest;
    }
    EXPECT_LT(worst, 1.0) << "at x = " << worstAt;
    RecordProperty("worst_ulp", std::to_string(worst));
}

TEST(VectorMath, SpecialValuesAndExactCases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, ln, exp;
    };
    const Case cases[] = {
        {0.0, -kInf, 1.0},
        {-0.0, -kInf, 1.0},
        {1.0, 0.0, std::exp(1.0)},
        {-1.0, nan, 1.0 / std::exp(1.0)},
        {kInf, kInf, kInf},
        {-kInf, nan, 0.0},
        {nan, nan, nan},
        {-nan, nan, nan},
        {710.0, std::log(710.0), kInf},
        {1e10, std::log(1e10), kInf},
        {-746.0, nan, 0.0},
        {-1e10, nan, 0.0},
        {-DBL_MAX, nan, 0.0},
        {kTrueMin, -744.44007192138126, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x = " << c.x);
        const double ln = lnOf(c.x);
        const double ex = expOf(c.x);
        if (std::isnan(c.ln))
            EXPECT_EQ(bitsOf(ln), 0x7ff8000000000000ull);  // the default quiet NaN
        else if (c.ln == 0.0 || std::isinf(c.ln))
            EXPECT_EQ(bitsOf(ln), bitsOf(c.ln));
        else
            EXPECT_NEAR(ln, c.ln, 1e-15 * std::fabs(c.ln));
        if (std::isnan(c.exp))
            EXPECT_EQ(bitsOf(ex), 0x7ff8000000000000ull);
        else if (c.exp == 0.0 || c.exp == 1.0 || std::isinf(c.exp))
            EXPECT_EQ(bitsOf(ex), bitsOf(c.exp));
        else
            EXPECT_NEAR(ex, c.exp, 1e-15 * c.exp);
    }
    // ln 1 is +0, so a level of 1 is exactly 0 dB; exp(ln x) and ln(exp x)
    // come back to within a few ulps.
    EXPECT_EQ(bitsOf(analysis_detail::kDbPerNeper * lnOf(1.0)), 0u);
    for (double x : {1e-300, 1e-5, 0.3, 2.0, 1e5, 1e300})
        EXPECT_NEAR(expOf(lnOf(x)), x, 4e-16 * x * std::fabs(std::log(x)) + 4e-16 * x);
    // A subnormal result takes one rounding: exp(ln 2 * -1074) is the
    // smallest subnormal.
    EXPECT_EQ(expOf(-744.44007192138126), kTrueMin);
}

TEST(VectorMath, EveryWidthGivesTheBitsOfOneLaneOverTheWholeDoubleRange)
{
    // Random bit patterns (every sign, exponent, NaN payload, subnormal,
    // infinity), values in the exponential's working range and a few
    // special values, at a length that leaves a tail on every width.
    std::mt19937_64 gen(36);
    std::uniform_int_distribution<std::uint64_t> any;
    std::uniform_real_distribution<double> range(-800.0, 800.0);
    std::vector<double> in;
    for (int i = 0; i < 60000; ++i)
        in.push_back(fromBits(any(gen)));
    for (int i = 0; i < 60000; ++i)
        in.push_back(range(gen));
    for (double c : {0.0, -0.0, kInf, -kInf, std::numeric_limits<double>::quiet_NaN(), kTrueMin,
                     DBL_MIN, DBL_MAX, 1.0, -1.0, 709.8, -745.2})
        in.push_back(c);
    in.push_back(1.5);  // odd length
    const std::size_t n = in.size();
    std::vector<double> wantLn(n), wantExp(n);
    ASSERT_TRUE(lnArray(in.data(), wantLn.data(), n, 1));
    ASSERT_TRUE(expArray(in.data(), wantExp.data(), n, 1));
    for (std::size_t i = 0; i < n; i += 997) {
        ASSERT_EQ(bitsOf(wantLn[i]), bitsOf(lnOf(in[i])));
        ASSERT_EQ(bitsOf(wantExp[i]), bitsOf(expOf(in[i])));
    }
    int widths = 0;
    for (int width : {2, 4, 8}) {
        if (!laneWidthAvailable(width))
            continue;
        ++widths;
        SCOPED_TRACE(testing::Message() << "width " << width);
        std::vector<double> gotLn(n), gotExp(n);
        ASSERT_TRUE(lnArray(in.data(), gotLn.data(), n, width));
        ASSERT_TRUE(expArray(in.data(), gotExp.data(), n, width));
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(bitsOf(gotLn[i]), bitsOf(wantLn[i])) << std::hexfloat << "ln " << in[i];
            ASSERT_EQ(bitsOf(gotExp[i]), bitsOf(wantExp[i])) << std::hexfloat << "exp " << in[i];
        }
    }
    RecordProperty("widths_checked", widths);
    EXPECT_FALSE(laneWidthAvailable(3));
    std::vector<double> out(4, 7.0);
    EXPECT_FALSE(lnArray(in.data(), out.data(), 4, 16));
    EXPECT_EQ(out[0], 7.0);
}

namespace {

// Runs the conversions on one transform path while it lives.
class OnPath {
public:
    explicit OnPath(analysis_detail::FftKernel kernel)
    {
        ok_ = analysis_detail::setProcessFftKernel(kernel);
    }
    ~OnPath() { analysis_detail::setProcessFftKernel(analysis_detail::FftKernel::Automatic); }
    OnPath(const OnPath&) = delete;
    OnPath& operator=(const OnPath&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// Power-like values with zeros, negatives, NaN, subnormals and infinities
// among them.
std::vector<double> mixedValues(std::size_t n, std::uint32_t seed, bool withInfinity)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> mant(0.5, 1.0);
    std::uniform_int_distribution<int> exponent(-1080, 1020);
    std::uniform_int_distribution<int> kind(0, 99);
    std::vector<double> v(n);
    for (double& x : v) {
        const int k = kind(gen);
        if (k < 3)
            x = 0.0;
        else if (k < 5)
            x = -mant(gen);
        else if (k < 6)
            x = std::numeric_limits<double>::quiet_NaN();
        else if (k < 7 && withInfinity)
            x = kInf;
        else
            x = std::ldexp(mant(gen), exponent(gen));
    }
    return v;
}

}  // namespace

TEST(VectorMath, RowSumsAreTheSameBitsOnEveryPathAndRight)
{
    // sumLogs, laneSum and positiveSum at every length up to 600 (tails of every size,
    // several blocks of 256), on each path against the baseline, and
    // against a long double sum of the logarithms.
    using analysis_detail::FftKernel;
    for (bool withInfinity : {false, true}) {
        const std::vector<double> v = mixedValues(600, withInfinity ? 7u : 8u, withInfinity);
        // dB-like values for the plain sums, signed zeros among them (no
        // NaN: the sign of a NaN sum is not fixed by the order of the sums).
        std::mt19937 gen(9);
        std::uniform_real_distribution<double> level(-300.0, 0.0);
        std::vector<double> db(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            db[i] = i % 17 == 0 ? (i % 2 ? -0.0 : 0.0) : level(gen);
        // SSFT-like values: some not positive, NaN among them.
        std::vector<double> ssftLike(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            ssftLike[i] = std::isnan(v[i]) ? v[i] : db[i] / -100.0 - (i % 5 == 0 ? 2.0 : 0.0);
        std::vector<analysis_detail::LogSum> base(v.size() + 1);
        std::vector<double> baseSum(v.size() + 1), basePositive(v.size() + 1);
        std::vector<std::int64_t> basePositiveCount(v.size() + 1);
        {
            OnPath on(FftKernel::Baseline);
            ASSERT_TRUE(on.ok());
            for (std::size_t n = 0; n <= v.size(); ++n) {
                base[n] = analysis_detail::sumLogs(v.data(), n);
                baseSum[n] = analysis_detail::laneSum(db.data(), n);
                basePositive[n] =
                    analysis_detail::positiveSum(ssftLike.data(), n, basePositiveCount[n]);
            }
        }
        for (FftKernel path : {FftKernel::Avx2Fma, FftKernel::Avx512}) {
            OnPath on(path);
            if (!on.ok())
                continue;
            for (std::size_t n = 0; n <= v.size(); ++n) {
                const analysis_detail::LogSum s = analysis_detail::sumLogs(v.data(), n);
                ASSERT_EQ(bitsOf(s.logs), bitsOf(base[n].logs)) << n;
                ASSERT_EQ(s.exponents, base[n].exponents) << n;
                ASSERT_EQ(s.positive, base[n].positive) << n;
                ASSERT_EQ(bitsOf(analysis_detail::laneSum(db.data(), n)), bitsOf(baseSum[n])) << n;
                std::int64_t count = -1;
                const double positive = analysis_detail::positiveSum(ssftLike.data(), n, count);
                ASSERT_EQ(bitsOf(positive), bitsOf(basePositive[n])) << n;
                ASSERT_EQ(count, basePositiveCount[n]) << n;
            }
        }
        // The figures against the plain sum.
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{255},
                              std::size_t{256}, std::size_t{600}}) {
            long double want = 0.0L;
            long double plain = 0.0L;
            long double wantPositive = 0.0L;
            std::int64_t positiveCount = 0;
            std::int64_t positive = 0;
            bool infinite = false;
            for (std::size_t i = 0; i < n; ++i) {
                if (v[i] > 0.0) {
                    ++positive;
                    infinite = infinite || std::isinf(v[i]);
                    want += std::log(static_cast<long double>(v[i]));
                }
                plain += db[i];
                if (ssftLike[i] > 0.0) {
                    wantPositive += ssftLike[i];
                    ++positiveCount;
                }
            }
            const analysis_detail::LogSum s = base[n];
            EXPECT_EQ(s.positive, positive) << n;
            const double got = s.logs + static_cast<double>(s.exponents) * 0.69314718055994530942;
            if (infinite)
                EXPECT_EQ(got, kInf) << n;
            else
                EXPECT_NEAR(got, static_cast<double>(want), 1e-14 * (1.0 + n * 745.0)) << n;
            EXPECT_NEAR(baseSum[n], static_cast<double>(plain), 1e-13 * (1.0 + n * 300.0)) << n;
            EXPECT_EQ(basePositiveCount[n], positiveCount) << n;
            EXPECT_NEAR(basePositive[n], static_cast<double>(wantPositive), 1e-15 * (1.0 + n * 3.0))
                << n;
        }
    }
}
