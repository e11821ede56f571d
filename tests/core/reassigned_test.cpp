// The reassigned spectrogram: the fast form against the DFT sums written out
// in long double (tests/reference/reassigned_reference.h) on single blocks
// and on runs of blocks, the frequency it gives an off-centre tone, the
// time it gives a click, and the ring's rows in any split of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/levels.h"
#include "analysis/reassigned.h"
#include "analysis/ssft.h"
#include "tests/reference/reassigned_reference.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Signal {
    const char* name;
    std::vector<double> samples;
};

// A tone off the bin grid, two tones of different levels, a chirp over a
// small DC offset.
std::vector<Signal> signals(int length, int N)
{
    std::vector<double> tone(length), two(length), chirp(length);
    for (int t = 0; t < length; ++t) {
        tone[t] = 9000.0 * std::cos(2.0 * kPi * 37.31 * t / N + 0.4);
        two[t] = 12000.0 * std::sin(2.0 * kPi * 20.2 * t / N) +
                 300.0 * std::cos(2.0 * kPi * 71.77 * t / N + 1.0);
        // Instantaneous frequency rising from 10 to 70 bins over the signal.
        chirp[t] = 15.0 + 8000.0 * std::sin(2.0 * kPi * (10.0 + 30.0 * t / length) * t / N);
    }
    return {{"tone", tone}, {"two tones", two}, {"chirp", chirp}};
}

// Fast and reference rows agree: every bin within 1e-9 of the row's
// largest value, and bins above 1e-3 of it within 1e-9 of themselves.
void expectRowsAgree(const std::vector<double>& fast, const std::vector<double>& ref)
{
    ASSERT_EQ(fast.size(), ref.size());
    const double top = *std::max_element(ref.begin(), ref.end());
    ASSERT_GT(top, 0.0);
    for (std::size_t k = 0; k < ref.size(); ++k) {
        EXPECT_NEAR(fast[k], ref[k], 1e-9 * top) << "bin " << k;
        if (ref[k] > 1e-3 * top) {
            EXPECT_NEAR(fast[k], ref[k], 1e-9 * ref[k]) << "bin " << k;
        }
    }
}

TEST(Reassigned, SingleBlockMatchesTheDftSums)
{
    const int N = 256;
    ReassignedWorkspace ws(N);
    for (const Signal& s : signals(N, N)) {
        SCOPED_TRACE(s.name);
        std::vector<double> row(N / 2);
        ASSERT_TRUE(reassignedSpectrum(s.samples.data(), N, ws, row.data()));
        expectRowsAgree(row, straight::reassignedSpectrum(s.samples.data(), N));
        // The bins' own figures too, where they carry energy.
        const std::vector<straight::ReassignedBin> bins =
            straight::reassignedBins(s.samples.data(), N);
        const double top = *std::max_element(row.begin(), row.end());
        for (int k = 0; k < N / 2; ++k) {
            if (bins[k].energy > 1e-6 * top) {
                EXPECT_NEAR(ws.frequency()[k], bins[k].frequency, 1e-9) << k;
                EXPECT_NEAR(ws.time()[k], bins[k].time, 1e-7) << k;
            }
        }
    }
}

// Runs of blocks through the ring, row by row as a run delivers them, and
// in two pieces split in the middle: the reference's rows, and the same
// bytes either way.
TEST(Reassigned, SpectrogramRowsMatchTheDftSumsInAnySplit)
{
    const int N = 128, hop = 32, blocks = 9;
    const int length = N + hop * (blocks - 1);
    ReassignedWorkspace ws(N);
    for (const Signal& s : signals(length, N)) {
        SCOPED_TRACE(s.name);
        const auto ref = straight::reassignedSpectrogram(s.samples.data(), N, hop, blocks);
        const auto rowsOf = [&](int lo, int hi) {
            ReassignedRowRing ring(N, hop);
            EXPECT_TRUE(ring.ok());
            const int reach = ring.reach();
            std::vector<std::vector<double>> rows;
            std::int64_t next = lo;
            const int first = std::max(0, lo - reach), end = std::min(blocks, hi + reach);
            for (int b = first; b < end; ++b) {
                EXPECT_TRUE(reassignBlock(s.samples.data() + b * hop, N, ws));
                ring.add(b, ws);
                if (b - reach >= lo && b - reach < hi) {
                    rows.emplace_back(N / 2);
                    ring.take(b - reach, rows.back().data());
                    ++next;
                }
            }
            for (; next < hi; ++next) {
                rows.emplace_back(N / 2);
                ring.take(next, rows.back().data());
            }
            return rows;
        };
        const auto whole = rowsOf(0, blocks);
        ASSERT_EQ(whole.size(), static_cast<std::size_t>(blocks));
        for (int r = 0; r < blocks; ++r) {
            SCOPED_TRACE(r);
            expectRowsAgree(whole[r], ref[r]);
        }
        auto pieces = rowsOf(0, 4);
        const auto rest = rowsOf(4, blocks);
        pieces.insert(pieces.end(), rest.begin(), rest.end());
        ASSERT_EQ(pieces.size(), whole.size());
        for (int r = 0; r < blocks; ++r)
            EXPECT_EQ(std::memcmp(pieces[r].data(), whole[r].data(), N / 2 * sizeof(double)), 0)
                << r;
    }
}

// An off-centre tone of 1234.5 Hz at 44.1 kHz, N 4096 (bin width 10.8 Hz):
// the strongest bin's reassigned frequency within 0.01 Hz, and the whole
// tone's energy (A^2/4) in one or two bins.
TEST(Reassigned, OffCentreToneFrequencyIsExact)
{
    const int N = 4096, rate = 44100;
    const double f0 = 1234.5, A = 10000.0;
    std::vector<double> x(N);
    for (int t = 0; t < N; ++t)
        x[t] = A * std::sin(2.0 * kPi * f0 * t / rate + 0.3);
    ReassignedWorkspace ws(N);
    std::vector<double> row(N / 2);
    ASSERT_TRUE(reassignedSpectrum(x.data(), N, ws, row.data()));
    int peak = 0;
    for (int k = 1; k < N / 2; ++k)
        if (ws.energy()[k] > ws.energy()[peak])
            peak = k;
    const double hz = ws.frequency()[peak] * rate / N;
    EXPECT_NEAR(hz, f0, 0.01);
    for (int k = peak - 3; k <= peak + 3; ++k)
        EXPECT_NEAR(ws.frequency()[k] * rate / N, f0, 0.05) << k;
    // 1234.5 Hz is bin 114.63: its energy lands in bin 115.
    const int home = static_cast<int>(std::floor(f0 * N / rate + 0.5));
    EXPECT_NEAR(row[home] / (A * A / 4.0), 1.0, 1e-3);
}

// A click at sample s0 of a run: the time reassignment moves the energy of
// every block whose window holds it to the block whose centre is nearest.
TEST(Reassigned, ClickGoesToTheNearestBlockCentre)
{
    const int N = 256, hop = 64, blocks = 12;
    const int length = N + hop * (blocks - 1);
    const int s0 = 5 * hop + N / 2 + 10;  // block 5's centre plus 10 samples
    std::vector<double> x(length, 0.0);
    x[s0] = 20000.0;
    ReassignedWorkspace ws(N);
    ReassignedRowRing ring(N, hop);
    std::vector<double> sums(blocks, 0.0), row(N / 2);
    int taken = 0;
    for (int b = 0; b < blocks; ++b) {
        ASSERT_TRUE(reassignBlock(x.data() + b * hop, N, ws));
        if (b >= 4 && b <= 7) {  // the blocks whose window holds the click
            // Every bin of a block that holds the click points at it.
            for (int k = 1; k < N / 2; ++k)
                EXPECT_NEAR(ws.time()[k], s0 - (b * hop + N / 2.0), 1e-6) << b << " " << k;
        }
        ring.add(b, ws);
        if (b - ring.reach() >= 0) {
            ring.take(taken, row.data());
            for (double v : row)
                sums[taken] += v;
            ++taken;
        }
    }
    for (; taken < blocks; ++taken) {
        ring.take(taken, row.data());
        for (double v : row)
            sums[taken] += v;
    }
    for (int r = 0; r < blocks; ++r) {
        if (r == 5)
            EXPECT_GT(sums[r], 0.0);
        else
            EXPECT_EQ(sums[r], 0.0) << r;
    }
}

TEST(Reassigned, RefusesSizesOutsideItsLimits)
{
    ReassignedWorkspace ws(1024);
    std::vector<double> x(4096, 1.0), row(2048, 5.0);
    EXPECT_FALSE(reassignedSpectrum(x.data(), 2048, ws, row.data()));
    EXPECT_EQ(row[0], 0.0);
    EXPECT_FALSE(reassignBlock(x.data(), 1000, ws));
    EXPECT_FALSE(reassignBlock(nullptr, 512, ws));
    EXPECT_EQ(ws.blockSize(), 0);
    EXPECT_FALSE(ReassignedWorkspace(2).ok());
    EXPECT_FALSE(ReassignedRowRing(100, 10).ok());
    EXPECT_FALSE(ReassignedRowRing(256, 0).ok());
    EXPECT_EQ(reassignedReach(4096, 64), 32);
    EXPECT_EQ(reassignedReach(4096, 4096), 1);
    EXPECT_EQ(reassignedReach(4096, 10000), 0);
}

// The widths of a 1234.5 Hz tone (N 4096, 44.1 kHz) at -3 and -20 dB below
// its peak, on the power scale (10*log10), for the four estimates; the
// crossings interpolated linearly in dB between bins. Printed for the
// record; the reassigned estimate must be the narrowest.
double widthHz(const std::vector<double>& db, double below, double binHz)
{
    const int peak = static_cast<int>(std::max_element(db.begin(), db.end()) - db.begin());
    const double level = db[peak] - below;
    double lo = peak, hi = peak;
    for (int k = peak; k > 0; --k) {
        if (db[k - 1] < level) {
            lo = k - (db[k] - level) / (db[k] - db[k - 1]);
            break;
        }
    }
    for (int k = peak; k + 1 < static_cast<int>(db.size()); ++k) {
        if (db[k + 1] < level) {
            hi = k + (db[k] - level) / (db[k] - db[k + 1]);
            break;
        }
    }
    return (hi - lo) * binHz;
}

TEST(Reassigned, ToneWidthsOfTheFourEstimates)
{
    const int N = 4096, H = N / 2, rate = 44100;
    std::vector<double> x(N);
    for (int t = 0; t < N; ++t)
        x[t] = 10000.0 * std::sin(2.0 * kPi * 1234.5 * t / rate);
    SsftWorkspace ssft(N, 4);
    BlockSettings s;
    s.blockSize = N;
    s.noise = static_cast<float>(0.00001);
    std::vector<double> plain(H), windowed(H), ss(H), re(H);
    ASSERT_TRUE(analyseBlockSpectra(x.data(), s, ssft, plain.data(), windowed.data(), ss.data()));
    ReassignedWorkspace ws(N);
    ASSERT_TRUE(reassignedSpectrum(x.data(), N, ws, re.data()));
    std::vector<double> db[4] = {std::vector<double>(H), std::vector<double>(H),
                                 std::vector<double>(H), std::vector<double>(H)};
    blockLevels(LevelsMode::Power, LevelsReferences{}, H, plain.data(), windowed.data(), ss.data(),
                re.data(), db[0].data(), db[1].data(), db[2].data(), db[3].data());
    const char* names[4] = {"plain", "hamming", "ssft (power scale)", "reassigned"};
    const double binHz = static_cast<double>(rate) / N;
    double w3[4], w20[4];
    for (int e = 0; e < 4; ++e) {
        w3[e] = widthHz(db[e], 3.0, binHz);
        w20[e] = widthHz(db[e], 20.0, binHz);
        std::printf("width of a 1234.5 Hz tone, %-20s -3 dB %7.2f Hz  -20 dB %7.2f Hz\n", names[e],
                    w3[e], w20[e]);
    }
    EXPECT_LT(w3[3], w3[1]);
    EXPECT_LT(w20[3], w20[1]);
    EXPECT_LE(w20[3], binHz);
}

}  // namespace
