// The rows of the background run: analyseRunBlock for every block of the
// span, checked against the steps written out here, against the order in
// which the blocks are computed, and against the single-block analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/fft.h"
#include "analysis/fft_detail.h"
#include "analysis/spectrum.h"
#include "analysis/ssft.h"
#include "signal/work_memory.h"

namespace {

constexpr int kN = 512;
constexpr int kH = kN / 2;
constexpr int kInterval = 128;
constexpr int kRepeat = 6;
constexpr int kSpan = kN + kInterval * (kRepeat - 1);  // 1152
constexpr float kNoise = 0.001f;

// A rising tone over a small DC offset plus a little deterministic noise:
// every block has its own spectrum, a clearly positive bin 0 that is not
// the largest bin, and no block is flat.
std::vector<double> Span()
{
    std::vector<double> s(kSpan);
    std::uint32_t seed = 7u;
    double phase = 0.0;
    for (int t = 0; t < kSpan; ++t) {
        phase += 2.0 * M_PI * (0.02 + 0.15 * t / kSpan);
        seed = seed * 1664525u + 1013904223u;
        s[t] = 40.0 + 3000.0 * std::sin(phase) +
               (static_cast<double>(seed >> 16) / 65536.0 - 0.5) * 20.0;
    }
    return s;
}

void Size(CWorkMemory& work, const std::vector<double>& span)
{
    ASSERT_EQ(work.Init(kN, kSpan, 4, 1, 0, kInterval, kRepeat), 0);
    std::copy(span.begin(), span.end(), work.m_execWave.get());
}

struct Rows {
    std::vector<double> power, ssft, raw;  // kH values each
};

// One block of the run, written out step by step on arrays of its own.
Rows BlockWrittenOut(const std::vector<double>& span, int b)
{
    const double* block = span.data() + static_cast<std::size_t>(b) * kInterval;
    std::vector<double> re(kN), im(kN), power(kN), phase(kN), ssft(kN);
    int half = 0;
    // Hamming-windowed power spectrum.
    for (int m = 0; m < kN; ++m) {
        re[m] = block[m];
        im[m] = 0.0;
    }
    applyWindow(re.data(), kN, kWindowHamming);
    fft(re.data(), im.data(), kN, kFftForward);
    powerPhase(re.data(), im.data(), power.data(), phase.data(), kN, &half);
    // SSFT spectrum with the noise parameter widened to double.
    ssftRestore(block, re.data(), im.data(), kN, 4, 1, 0, ssft.data(), &half,
                static_cast<double>(kNoise));
    ssft[0] = 0.0;
    power[0] = 0.0;
    Rows r;
    r.power.assign(power.begin(), power.begin() + kH);
    r.ssft.assign(ssft.begin(), ssft.begin() + kH);
    // Power spectrum without window.
    for (int m = 0; m < kN; ++m) {
        re[m] = block[m];
        im[m] = 0.0;
    }
    fft(re.data(), im.data(), kN, kFftForward);
    powerPhase(re.data(), im.data(), power.data(), phase.data(), kN, &half);
    power[0] = 0.0;
    r.raw.assign(power.begin(), power.begin() + kH);
    return r;
}

Rows RowOf(const CWorkMemory& work, int b)
{
    const std::size_t from = static_cast<std::size_t>(b) * kH;
    Rows r;
    r.power.assign(work.m_powerRows.get() + from, work.m_powerRows.get() + from + kH);
    r.ssft.assign(work.m_ssftRows.get() + from, work.m_ssftRows.get() + from + kH);
    r.raw.assign(work.m_rawPowerRows.get() + from, work.m_rawPowerRows.get() + from + kH);
    return r;
}

double Largest(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

// Equal up to rounding: the transforms may take differently vectorised
// paths for differently aligned arrays, so allow a few units in the last
// place of the row's largest value.
void ExpectRowClose(const std::vector<double>& got, const std::vector<double>& want,
                    const char* what)
{
    ASSERT_EQ(got.size(), want.size());
    const double tol = 1e-12 * Largest(want);
    for (std::size_t k = 0; k < want.size(); ++k)
        ASSERT_NEAR(got[k], want[k], tol) << what << " bin " << k;
}

void ExpectRowsEqual(const Rows& got, const Rows& want)
{
    ExpectRowClose(got.power, want.power, "power");
    ExpectRowClose(got.ssft, want.ssft, "ssft");
    ExpectRowClose(got.raw, want.raw, "raw");
}

}  // namespace

TEST(RunRows, EveryBlockOfTheRunEqualsTheStepsWrittenOut)
{
    const std::vector<double> span = Span();
    CWorkMemory work;
    Size(work, span);
    for (int b = 0; b < kRepeat; ++b)
        analyseRunBlock(work, b, kNoise);

    // Block 0 and a later block, whose samples start b * interval into the
    // span and whose row starts b * H into the arrays.
    for (int b : {0, 4}) {
        SCOPED_TRACE(testing::Message() << "block " << b);
        ExpectRowsEqual(RowOf(work, b), BlockWrittenOut(span, b));
    }
    // The blocks differ, so a wrong offset could not pass unnoticed.
    EXPECT_NE(RowOf(work, 0).power, RowOf(work, 4).power);
}

TEST(RunRows, RowsDoNotDependOnTheOrderOfTheBlocks)
{
    // The blocks share the work arrays and the SSFT core's storage: nothing
    // of one block may leak into the next.
    const std::vector<double> span = Span();
    CWorkMemory forward;
    Size(forward, span);
    for (int b = 0; b < kRepeat; ++b)
        analyseRunBlock(forward, b, kNoise);
    CWorkMemory backward;
    Size(backward, span);
    for (int b = kRepeat - 1; b >= 0; --b)
        analyseRunBlock(backward, b, kNoise);
    for (int b = 0; b < kRepeat; ++b) {
        SCOPED_TRACE(testing::Message() << "block " << b);
        ExpectRowsEqual(RowOf(backward, b), RowOf(forward, b));
    }
}

TEST(RunRows, FirstRowDiffersFromTheSingleBlockOnlyInBinZeroOfThePowers)
{
    const std::vector<double> span = Span();
    CWorkMemory work;
    Size(work, span);
    analyseRunBlock(work, 0, kNoise);
    const Rows run = RowOf(work, 0);

    // The single-block analysis of the same first block keeps bin 0 of both
    // power spectra, leaves its SSFT spectrum in m_ssftSpec and normalises
    // its power rows in place by their largest bin (which the DC bin is
    // not), so scaling them back by the run's largest bin compares them.
    analyseSingleBlock(work, kNoise);
    const Rows single = RowOf(work, 0);
    const std::vector<double> ssft(work.m_ssftSpec.get(), work.m_ssftSpec.get() + kH);

    ExpectRowClose(ssft, run.ssft, "ssft");  // bin 0 is 0 in both
    EXPECT_EQ(run.power[0], 0.0);
    EXPECT_EQ(run.raw[0], 0.0);
    for (const auto& pair :
         {std::make_pair(&single.power, &run.power), std::make_pair(&single.raw, &run.raw)}) {
        const std::vector<double>& normalised = *pair.first;
        const std::vector<double>& fromRun = *pair.second;
        EXPECT_GT(normalised[0], 0.0);
        EXPECT_LT(normalised[0], 1.0);
        const double largest = Largest(fromRun);
        std::vector<double> scaled(normalised);
        for (double& v : scaled)
            v *= largest;
        scaled[0] = 0.0;
        ExpectRowClose(scaled, fromRun, "power");
    }
}

// --- The block routine and the conversion in slices -------------------------

TEST(RunRows, BlockRoutineOnSeveralThreadsGivesTheRunRows)
{
    // Each thread analyses every block with a workspace of its own, all
    // threads at once; with bin 0 of the power spectra cleared, every
    // thread's rows are those the run stores.
    const std::vector<double> span = Span();
    CWorkMemory work;
    Size(work, span);
    for (int b = 0; b < kRepeat; ++b)
        analyseRunBlock(work, b, kNoise);

    BlockSettings settings;
    settings.blockSize = kN;
    settings.noise = kNoise;
    constexpr int kThreads = 3;
    std::vector<Rows> got(static_cast<std::size_t>(kThreads) * kRepeat);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            SsftWorkspace ws(kN, 4);
            for (int b = 0; b < kRepeat; ++b) {
                Rows& r = got[static_cast<std::size_t>(t) * kRepeat + b];
                r.power.resize(kH);
                r.ssft.resize(kH);
                r.raw.resize(kH);
                analyseBlockSpectra(span.data() + static_cast<std::size_t>(b) * kInterval, settings,
                                    ws, r.raw.data(), r.power.data(), r.ssft.data());
                r.power[0] = 0.0;
                r.raw[0] = 0.0;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int b = 0; b < kRepeat; ++b) {
            SCOPED_TRACE(testing::Message() << "thread " << t << " block " << b);
            const Rows want = RowOf(work, b);
            const Rows& r = got[static_cast<std::size_t>(t) * kRepeat + b];
            EXPECT_EQ(r.power, want.power);
            EXPECT_EQ(r.ssft, want.ssft);
            EXPECT_EQ(r.raw, want.raw);
        }
    }
}

TEST(RunRows, BlockRoutineRefusesSizesItsWorkspaceDoesNotFit)
{
    const std::vector<double> span = Span();
    SsftWorkspace small(256, 4);
    ASSERT_TRUE(small.ok());
    BlockSettings settings;
    settings.blockSize = kN;
    std::vector<double> plain(kH, 7.0), windowed(kH, 7.0), ssft(kH, 7.0);
    EXPECT_FALSE(analyseBlockSpectra(span.data(), settings, small, plain.data(), windowed.data(),
                                     ssft.data()));
    // Shown like a block without signal.
    for (int k = 0; k < kH; ++k) {
        ASSERT_EQ(plain[k], 0.0) << k;
        ASSERT_EQ(windowed[k], 0.0) << k;
        ASSERT_EQ(ssft[k], k == 0 ? 0.0 : -1.0) << k;
    }
    SsftWorkspace ws(kN, 4);
    settings.subSize = 3;  // not a power of two
    EXPECT_FALSE(
        analyseBlockSpectra(span.data(), settings, ws, plain.data(), windowed.data(), ssft.data()));
    EXPECT_FALSE(SsftWorkspace(2, 4).ok());
}

TEST(RunRows, ConversionInSlicesEqualsTheWholeRunsConversion)
{
    // A flat block (the -1 marker) and blocks of signal; levels gathered in
    // two pieces and merged, rows converted two at a time.
    std::vector<double> span = Span();
    for (int t = 2 * kInterval; t < 2 * kInterval + kN; ++t)
        span[t] = 3.0;
    CWorkMemory work;
    Size(work, span);
    for (int b = 0; b < kRepeat; ++b)
        analyseRunBlock(work, b, kNoise);
    const std::size_t count = static_cast<std::size_t>(kRepeat) * kH;
    std::vector<double> power(work.m_powerRows.get(), work.m_powerRows.get() + count);
    std::vector<double> ssft(work.m_ssftRows.get(), work.m_ssftRows.get() + count);
    std::vector<double> raw(work.m_rawPowerRows.get(), work.m_rawPowerRows.get() + count);
    ASSERT_EQ(ssft[2 * kH + 1], -1.0);
    convertRunSpectrograms(work);

    RunLevels first, second;
    const std::size_t cut = 4 * kH + 17;  // not at a row boundary
    first.add(power.data(), ssft.data(), raw.data(), cut);
    second.add(power.data() + cut, ssft.data() + cut, raw.data() + cut, count - cut);
    second.merge(first);
    std::vector<double> powerDb(count), ssftDb(count), rawDb(count);
    for (int r = 0; r < kRepeat; r += 2) {
        const std::size_t at = static_cast<std::size_t>(r) * kH;
        convertRunRows(second, power.data() + at, ssft.data() + at, raw.data() + at,
                       powerDb.data() + at, ssftDb.data() + at, rawDb.data() + at, 2, kH);
    }
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(powerDb[i], work.m_powerDbRows[i]) << i;
        ASSERT_EQ(ssftDb[i], work.m_ssftDbRows[i]) << i;
        ASSERT_EQ(rawDb[i], work.m_rawPowerDbRows[i]) << i;
        ASSERT_EQ(ssft[i], work.m_ssftRows[i]) << i;
    }
}

TEST(RunRows, RowByRowConversionEqualsTheWholeRunsConversion)
{
    // Each row converted alone from its figures, for all bins and for a
    // range: the power rows are the whole-run conversion's bytes, the SSFT
    // rows within 1e-9 dB (their alignment sums are taken in another
    // order), and a range gives the same bytes as the whole row.
    struct Case {
        const char* name;
        int flatFrom, flatTo;  // samples set to `flat`
        double flat;
    } cases[] = {
        {"signal with a flat block", 2 * kInterval, 2 * kInterval + kN, 3.0},
        {"signal with a silent block", 3 * kInterval, 3 * kInterval + kN, 0.0},
        {"silence throughout", 0, kSpan, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> span = Span();
        for (int t = c.flatFrom; t < c.flatTo; ++t)
            span[t] = c.flat;
        CWorkMemory work;
        Size(work, span);
        for (int b = 0; b < kRepeat; ++b)
            analyseRunBlock(work, b, kNoise);
        const std::size_t count = static_cast<std::size_t>(kRepeat) * kH;
        const std::vector<double> power(work.m_powerRows.get(), work.m_powerRows.get() + count);
        const std::vector<double> ssft(work.m_ssftRows.get(), work.m_ssftRows.get() + count);
        const std::vector<double> raw(work.m_rawPowerRows.get(),
                                      work.m_rawPowerRows.get() + count);
        convertRunSpectrograms(work);

        RunLevels levels;
        levels.add(power.data(), ssft.data(), raw.data(), static_cast<std::int64_t>(count));
        const RunRowConverter converter(levels);
        for (int r = 0; r < kRepeat; ++r) {
            SCOPED_TRACE(testing::Message() << "row " << r);
            const std::size_t at = static_cast<std::size_t>(r) * kH;
            const RowFigures figures = rowFiguresOf(power.data() + at, ssft.data() + at, kH);
            Rows whole, part;
            Rows* both[] = {&whole, &part};
            std::vector<double> db[2][3];
            const int ranges[2][2] = {{0, kH}, {37, 101}};
            for (int k = 0; k < 2; ++k) {
                Rows& in = *both[k];
                in.power.assign(power.begin() + at, power.begin() + at + kH);
                in.ssft.assign(ssft.begin() + at, ssft.begin() + at + kH);
                in.raw.assign(raw.begin() + at, raw.begin() + at + kH);
                for (auto& d : db[k])
                    d.assign(kH, 7.0);
                converter.convert(figures, kH, ranges[k][0], ranges[k][1], in.power.data(),
                                  in.ssft.data(), in.raw.data(), db[k][0].data(), db[k][1].data(),
                                  db[k][2].data());
            }
            for (int j = 0; j < kH; ++j) {
                ASSERT_EQ(db[0][0][j], work.m_powerDbRows[at + j]) << j;
                ASSERT_EQ(db[0][2][j], work.m_rawPowerDbRows[at + j]) << j;
                ASSERT_NEAR(db[0][1][j], work.m_ssftDbRows[at + j], 1e-9) << j;
            }
            // The range [37, 101) widens to [36, 104): those bins, and no other.
            for (int j = 0; j < kH; ++j) {
                const bool inside = j >= 36 && j < 104;
                for (int kind = 0; kind < 3; ++kind) {
                    if (inside)
                        ASSERT_EQ(db[1][kind][j], db[0][kind][j]) << kind << " bin " << j;
                    else
                        ASSERT_EQ(db[1][kind][j], 7.0) << kind << " bin " << j;
                }
            }
        }
    }
}

TEST(RunRows, RowFiguresSumTheLevelsOfThePositiveValuesOnEveryPath)
{
    // The level sum takes logarithms of products of mantissas in eight
    // fixed lanes on every path: zeros, negatives, NaN, subnormal and huge
    // values among ordinary ones, at every offset and a length that leaves
    // a tail, against the sum of the logarithms one by one, and every path
    // gives the baseline's bytes.
    using analysis_detail::FftKernel;
    constexpr int kLength = 517;  // bins 1 .. 516
    std::vector<double> power(kLength), ssft(kLength);
    std::uint32_t seed = 11u;
    for (int j = 0; j < kLength; ++j) {
        seed = seed * 1664525u + 1013904223u;
        const double u = static_cast<double>(seed >> 8) / 16777216.0;
        power[j] = std::pow(10.0, 30.0 * u - 10.0);
        ssft[j] = u - 0.3;  // some of them not positive
    }
    const double odd[] = {0.0, -0.0, -5.0, std::nan(""), 4.9e-324, 1e-310, 1e300, 1e-300};
    for (int k = 0; k < 8; ++k)
        power[1 + 37 * k + k % 4] = odd[k];
    double want = 0.0, wantSsft = 0.0;
    std::int64_t wantPositive = 0, wantSsftPositive = 0;
    for (int j = 1; j < kLength; ++j) {
        if (power[j] > 0.0) {
            want += 8.6858896380650365530 * std::log(power[j]);
            ++wantPositive;
        }
        if (ssft[j] > 0.0) {
            wantSsft += ssft[j];
            ++wantSsftPositive;
        }
    }
    RowFigures base;
    for (FftKernel kernel : {FftKernel::Baseline, FftKernel::Avx2Fma, FftKernel::Avx512}) {
        if (!analysis_detail::fftKernelAvailable(kernel))
            continue;
        SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel));
        ASSERT_TRUE(analysis_detail::setProcessFftKernel(kernel));
        const RowFigures f = rowFiguresOf(power.data(), ssft.data(), kLength);
        analysis_detail::setProcessFftKernel(FftKernel::Automatic);
        if (kernel == FftKernel::Baseline)
            base = f;
        EXPECT_EQ(std::memcmp(&f.powerLevelSum, &base.powerLevelSum, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&f.ssftSum, &base.ssftSum, sizeof(double)), 0);
        EXPECT_EQ(f.powerPositive, wantPositive);
        EXPECT_NEAR(f.powerLevelSum, want, 1e-12 * std::abs(want));
        EXPECT_EQ(f.ssftPositive, wantSsftPositive);
        EXPECT_NEAR(f.ssftSum, wantSsft, 1e-12 * wantSsft);
    }
}
