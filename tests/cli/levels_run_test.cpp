// The levels modes and the reassigned estimate in the spectrogram run: the
// reassigned rows against the ring of analysis/reassigned.h fed block by
// block (converted by the levels functions), the dBFS run's single pass,
// and the phases that refuse what they cannot convert.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/levels.h"
#include "analysis/reassigned.h"
#include "analysis/spectrogram_run.h"
#include "analysis/spectrum.h"
#include "signal/sample_source.h"

namespace {

using quorvel::FailureKind;
using quorvel::MemorySampleSource;
using quorvel::RunControl;
using quorvel::RunPlan;

constexpr int kN = 512;
constexpr int kH = kN / 2;
constexpr int kHop = 48;
constexpr int kBlocks = 60;

// Every delivered row of each kind, in block order (H values each).
struct Rows : quorvel::RowSink {
    std::vector<double> ssft, plain, hamming, reassigned;
    std::vector<std::int64_t> blocks, reassignedBlocks;
    bool reassignedRow(std::int64_t block, const double* db) override
    {
        reassignedBlocks.push_back(block);
        reassigned.insert(reassigned.end(), db, db + kH);
        return true;
    }
    bool row(std::int64_t block, const double* s, const double* p, const double* m) override
    {
        blocks.push_back(block);
        ssft.insert(ssft.end(), s, s + kH);
        plain.insert(plain.end(), p, p + kH);
        hamming.insert(hamming.end(), m, m + kH);
        return true;
    }
};

// The raw reassigned rows of blocks every hop samples from the core's
// ring, every block added in order: row b of the whole plan.
std::vector<double> ringRowsOf(const std::vector<short>& samples, int n, int hop, int blocks)
{
    const int h = n / 2;
    ReassignedWorkspace ws(n);
    ReassignedRowRing ring(n, hop);
    std::vector<double> rows(static_cast<std::size_t>(blocks) * h);
    std::vector<double> block(n);
    const int reach = ring.reach();
    for (int b = 0; b < blocks; ++b) {
        for (int t = 0; t < n; ++t)
            block[t] = samples[static_cast<std::size_t>(b) * hop + t];
        EXPECT_TRUE(reassignBlock(block.data(), n, ws));
        ring.add(b, ws);
        if (b - reach >= 0)
            ring.take(b - reach, rows.data() + static_cast<std::size_t>(b - reach) * h);
    }
    for (int r = std::max(0, blocks - reach); r < blocks; ++r)
        ring.take(r, rows.data() + static_cast<std::size_t>(r) * h);
    // The run leaves out bin 0, as of its plain and Hamming rows.
    for (int b = 0; b < blocks; ++b)
        rows[static_cast<std::size_t>(b) * h] = 0.0;
    return rows;
}

class LevelsRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int frames = (kBlocks - 1) * kHop + kN;
        samples_.resize(frames);
        for (int t = 0; t < frames; ++t) {
            // A tone, a sweep and a click: energy that moves in time and
            // frequency, so the reassignment crosses rows.
            const double s = 6000.0 * std::sin(0.3 * t) + 4000.0 * std::sin(0.0004 * t * t) +
                             (t == 1500 ? 20000.0 : 0.0) + 50.0 * ((t * 7919) % 13 - 6);
            samples_[t] = static_cast<short>(std::lround(s));
        }
        source_ = std::make_unique<MemorySampleSource>(samples_.data(), frames);
        plan_.start = 0;
        plan_.blocks = kBlocks;
        plan_.ssftSize = kN;
        plan_.interval = kHop;
    }

    std::vector<double> ringRows() const { return ringRowsOf(samples_, kN, kHop, kBlocks); }

    Rows run(LevelsMode mode, int threads, std::int64_t first = 0, std::int64_t count = kBlocks)
    {
        RunControl control;
        control.levels = mode;
        control.reassigned = true;
        control.threads = threads;
        Rows rows;
        EXPECT_TRUE(quorvel::runBlocks(*source_, plan_, first, count, control, rows).ok());
        return rows;
    }

    std::vector<short> samples_;
    std::unique_ptr<MemorySampleSource> source_;
    RunPlan plan_;
};

// Each mode's reassigned rows are the ring's rows converted by the levels
// functions: dbfs and power by levelOf with the full-scale value or the
// run's largest, window by toDecibel over all rows (the plain rule).
TEST_F(LevelsRun, ReassignedRowsAreTheRingsRowsInEachMode)
{
    const std::vector<double> raw = ringRows();
    const double largest = largestValue(raw.data(), static_cast<std::int64_t>(raw.size()));
    ASSERT_GT(largest, 0.0);
    std::vector<double> want(raw.size());

    const Rows dbfs = run(LevelsMode::Dbfs, 3);
    ASSERT_EQ(dbfs.reassigned.size(), raw.size());
    levelsOf(raw.data(), want.data(), static_cast<std::int64_t>(raw.size()),
             fullScaleValue(Estimate::Reassigned, kN));
    EXPECT_EQ(dbfs.reassigned, want);
    EXPECT_EQ(dbfs.reassignedBlocks, dbfs.blocks);

    const Rows power = run(LevelsMode::Power, 2);
    levelsOf(raw.data(), want.data(), static_cast<std::int64_t>(raw.size()), largest);
    EXPECT_EQ(power.reassigned, want);

    const Rows window = run(LevelsMode::Window, 1);
    std::vector<double> copy = raw;
    toDecibel(copy.data(), want.data(), static_cast<int>(copy.size()));
    EXPECT_EQ(window.reassigned, want);
    // The window mode's other rows are those of a run without levels set.
    RunControl plainControl;
    Rows before;
    ASSERT_TRUE(quorvel::runSpectrogram(*source_, plan_, plainControl, before).ok());
    EXPECT_EQ(window.ssft, before.ssft);
    EXPECT_EQ(window.plain, before.plain);
    EXPECT_EQ(window.hamming, before.hamming);
    EXPECT_TRUE(before.reassigned.empty());
}

// A range of blocks takes the energy of the plan's blocks beside it: its
// dBFS rows are those of the whole run, for any thread count.
TEST_F(LevelsRun, DbfsRowsOfARangeAreThoseOfTheWholeRun)
{
    const Rows whole = run(LevelsMode::Dbfs, 1);
    for (int threads : {1, 2, 4}) {
        const Rows part = run(LevelsMode::Dbfs, threads, 17, 25);
        const std::size_t at = static_cast<std::size_t>(17) * kH, n = 25u * kH;
        EXPECT_TRUE(std::equal(part.reassigned.begin(), part.reassigned.end(),
                               whole.reassigned.begin() + at) &&
                    part.reassigned.size() == n)
            << threads;
        EXPECT_TRUE(std::equal(part.plain.begin(), part.plain.end(), whole.plain.begin() + at))
            << threads;
        EXPECT_TRUE(std::equal(part.ssft.begin(), part.ssft.end(), whole.ssft.begin() + at))
            << threads;
    }
}

// A dBFS run analyses each block once and converts it at once: no row
// store is asked for and progress counts the blocks once. The power mode
// keeps the two passes.
TEST_F(LevelsRun, DbfsIsOnePassWithoutAStore)
{
    for (LevelsMode mode : {LevelsMode::Dbfs, LevelsMode::Power}) {
        RunControl control;
        control.levels = mode;
        bool asked = false;
        std::int64_t total = 0;
        control.rowStore = [&](int bins, std::int64_t blocks) {
            asked = true;
            return quorvel::makeMemoryRowStore(bins, blocks);
        };
        control.progress = [&](std::int64_t, std::int64_t all) {
            total = all;
        };
        Rows rows;
        ASSERT_TRUE(quorvel::runSpectrogram(*source_, plan_, control, rows).ok());
        EXPECT_EQ(asked, mode == LevelsMode::Power);
        EXPECT_EQ(total, mode == LevelsMode::Dbfs ? kBlocks : 2 * kBlocks);
    }
}

// The phases that only see part of a run cannot know its reassigned
// levels in the window and power modes, and say so; in dBFS they give the
// rows runBlocks gives.
TEST_F(LevelsRun, PhasesRefuseReassignedLevelsTheyCannotKnow)
{
    RunLevels levels;
    ASSERT_TRUE(quorvel::runLevels(*source_, plan_, 0, kBlocks, {}, levels).ok());
    for (LevelsMode mode : {LevelsMode::Window, LevelsMode::Power}) {
        RunControl control;
        control.levels = mode;
        control.reassigned = true;
        Rows rows;
        EXPECT_EQ(quorvel::convertBlocks(*source_, plan_, 0, kBlocks, levels, control, rows).kind,
                  FailureKind::Parameter);
        EXPECT_TRUE(rows.blocks.empty());
    }
    RunControl control;
    control.levels = LevelsMode::Dbfs;
    control.reassigned = true;
    Rows rows;
    ASSERT_TRUE(quorvel::convertBlocks(*source_, plan_, 5, 20, levels, control, rows).ok());
    const Rows whole = run(LevelsMode::Dbfs, 2);
    EXPECT_TRUE(std::equal(rows.reassigned.begin(), rows.reassigned.end(),
                           whole.reassigned.begin() + 5 * kH));
    EXPECT_TRUE(
        std::equal(rows.hamming.begin(), rows.hamming.end(), whole.hamming.begin() + 5 * kH));
    // The power mode of the three estimates with the merged levels is
    // levelOf with the run's largest values.
    RunControl power;
    power.levels = LevelsMode::Power;
    Rows p;
    ASSERT_TRUE(quorvel::convertBlocks(*source_, plan_, 0, kBlocks, levels, power, p).ok());
    double top = -1e300;
    for (double v : p.plain)
        top = std::max(top, v);
    EXPECT_EQ(top, 0.0);
}

// Long runs, whose reassigned rows are made a span at a time on several
// threads (a hop of 8 moves energy 32 blocks away, more than a group of
// rows; a hop longer than a block reaches no neighbour): the dBFS rows of
// every range are the ring's rows of those blocks, on any thread count, and
// so are the window mode's (two passes), wherever the run keeps its raw
// rows between them.
TEST(LevelsRunLong, ReassignedRowsAreTheRingsRowsAcrossSpans)
{
    struct Case {
        int hop, blocks;
    };
    for (const Case c : {Case{48, 700}, Case{8, 530}, Case{600, 40}}) {
        SCOPED_TRACE(testing::Message() << "hop " << c.hop);
        const int frames = (c.blocks - 1) * c.hop + kN;
        std::vector<short> samples(static_cast<std::size_t>(frames));
        for (int t = 0; t < frames; ++t)
            samples[t] = static_cast<short>(std::lround(
                7000.0 * std::sin(0.2 * t + 1e-6 * t * t) + (t % 2900 == 7 ? 15000.0 : 0.0) +
                40.0 * ((t * 7919) % 17 - 8)));
        const MemorySampleSource source(samples.data(), frames);
        RunPlan plan;
        plan.blocks = c.blocks;
        plan.ssftSize = kN;
        plan.interval = c.hop;
        const std::vector<double> raw = ringRowsOf(samples, kN, c.hop, c.blocks);
        const double fullScale = fullScaleValue(Estimate::Reassigned, kN);
        const auto run = [&](LevelsMode mode, int threads, std::int64_t first, std::int64_t count) {
            RunControl control;
            control.levels = mode;
            control.reassigned = true;
            control.threads = threads;
            Rows rows;
            const quorvel::Outcome done =
                quorvel::runBlocks(source, plan, first, count, control, rows);
            EXPECT_TRUE(done.ok()) << done.reason;
            return rows;
        };
        struct Range {
            std::int64_t first, count;
        };
        for (int threads : {1, 2, 5}) {
            for (const Range r : {Range{0, c.blocks}, Range{c.blocks / 5, c.blocks / 2}, Range{c.blocks - 9, 9}}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, from " << r.first);
                const Rows got = run(LevelsMode::Dbfs, threads, r.first, r.count);
                std::vector<double> want(static_cast<std::size_t>(r.count) * kH);
                levelsOf(raw.data() + static_cast<std::size_t>(r.first) * kH, want.data(),
                         static_cast<std::int64_t>(want.size()), fullScale);
                ASSERT_EQ(got.reassigned.size(), want.size());
                EXPECT_TRUE(got.reassigned == want);
            }
        }
        // The window mode with the raw rows in memory (the reassigned rows
        // kept beside them), in a spill file (the reassigned rows in a file
        // of their own, read back a batch at a time) and analysed twice
        // (the reassigned rows made again in the second pass).
        const auto window = [&](int threads, std::int64_t budget, bool spill) {
            RunControl control;
            control.reassigned = true;
            control.threads = threads;
            control.memoryBudget = budget;
            control.spill = spill;
            Rows rows;
            EXPECT_TRUE(quorvel::runBlocks(source, plan, 0, c.blocks, control, rows).ok());
            return rows;
        };
        std::vector<double> copy = raw, want(raw.size());
        toDecibel(copy.data(), want.data(), static_cast<int>(copy.size()));
        const Rows one = window(1, -1, true);
        EXPECT_TRUE(one.reassigned == want);
        for (const Rows& other : {window(5, -1, true), window(5, 0, true), window(3, -1, false)}) {
            EXPECT_TRUE(other.reassigned == want);
            EXPECT_TRUE(other.ssft == one.ssft);
        }
    }
}

}  // namespace
