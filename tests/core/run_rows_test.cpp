// The rows of the background run: analyseRunBlock for every block of the
// span, checked against the steps written out here, against the order in
// which the blocks are computed, and against the single-block analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/fft.h"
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
        s[t] = 40.0 + 3000.0 * std::sin(phase) + (static_cast<double>(seed >> 16) / 65536.0 - 0.5) * 20.0;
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
    applyWindow(re.data(), kN, 1);
    fft(re.data(), im.data(), kN, 0);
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
    fft(re.data(), im.data(), kN, 0);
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
    for (const auto& pair : {std::make_pair(&single.power, &run.power),
                             std::make_pair(&single.raw, &run.raw)}) {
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
