// The levels modes: power and dbfs against 10*log10 written out in long
// double, the full-scale references against sines of known amplitude, the
// independence of a block's dbfs row from the rest of the run, and the
// window mode against the conversion the window uses today, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "analysis/levels.h"
#include "analysis/reassigned.h"
#include "analysis/spectrum.h"
#include "analysis/ssft.h"
#include "signal/work_memory.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> sine(int N, double amplitude, double bin, double phase)
{
    std::vector<double> x(N);
    for (int t = 0; t < N; ++t)
        x[t] = amplitude * std::cos(2.0 * kPi * bin * t / N + phase);
    return x;
}

BlockSettings settingsFor(int N)
{
    BlockSettings s;
    s.blockSize = N;
    s.subSize = 4;
    s.subBandHigh = 1;
    s.subBandLow = 0;
    s.noise = static_cast<float>(0.00001);
    return s;
}

double expectedLevel(double v, long double reference)
{
    if (!(v > 0.0) || !(reference > 0))
        return kLevelsFloorDb;
    const long double db = 10.0L * std::log10(static_cast<long double>(v) / reference);
    return db < kLevelsFloorDb ? kLevelsFloorDb : static_cast<double>(db);
}

// Raw rows that test the edges: every value 0 (a zero block), the SSFT's
// marker of a block without signal, huge values next to 0, values at the
// bottom of the double range, NaN.
struct RawCase {
    const char* name;
    std::vector<double> values;
};

std::vector<RawCase> rawCases()
{
    const double tiny = std::numeric_limits<double>::denorm_min();
    return {
        {"zero block", std::vector<double>(8, 0.0)},
        {"no-signal marker", {0.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0}},
        {"huge", {0.0, 1e300, 3e299, 1.7e308, 5.0, 1e-300, 0.0, 1e308}},
        {"bottom of the range", {tiny, 2 * tiny, 1e-310, 1e-200, 1e-20, 1.0, 0.0, -0.0}},
        {"NaN", {1.0, std::nan(""), 4.0, 0.25, 2.0, 0.0, 1e-3, 3.0}},
        {"one tone", {0.0, 1e-6, 1e-2, 268435456.0, 1e-2, 1e-6, 3e-9, 1e-12}},
    };
}

TEST(LevelsModes, PowerAndDbfsMatchTheDefinitionOnEdgeRows)
{
    for (const RawCase& c : rawCases()) {
        const std::vector<double>& v = c.values;
        const std::int64_t n = static_cast<std::int64_t>(v.size());
        long double largest = 0;
        for (double x : v)
            if (x > largest)
                largest = x;
        const std::vector<double> before = v;
        std::vector<double> db(v.size());
        levelsOf(v.data(), db.data(), n, largestValue(v.data(), n));
        EXPECT_EQ(std::memcmp(before.data(), v.data(), v.size() * sizeof(double)), 0) << c.name;
        for (std::size_t i = 0; i < v.size(); ++i) {
            SCOPED_TRACE(testing::Message() << c.name << " bin " << i);
            ASSERT_FALSE(std::isnan(db[i]));
            EXPECT_LE(db[i], 0.0);
            EXPECT_GE(db[i], kLevelsFloorDb);
            EXPECT_NEAR(db[i], expectedLevel(v[i], largest), 1e-12);
        }
        const double fs = fullScaleValue(Estimate::Plain, 4096);
        levelsOf(v.data(), db.data(), n, fs);
        for (std::size_t i = 0; i < v.size(); ++i) {
            SCOPED_TRACE(testing::Message() << c.name << " dbfs bin " << i);
            ASSERT_FALSE(std::isnan(db[i]));
            EXPECT_GE(db[i], kLevelsFloorDb);
            EXPECT_NEAR(db[i], expectedLevel(v[i], fs), 1e-12);
        }
    }
    // The same floor in every mode: a zero in a row of the window mode
    // gets the lowest level present there, in the others kLevelsFloorDb.
    EXPECT_EQ(levelOf(0.0, 1.0), kLevelsFloorDb);
    EXPECT_EQ(levelOf(-1.0, 1.0), kLevelsFloorDb);
    EXPECT_EQ(levelOf(1.0, 0.0), kLevelsFloorDb);
    EXPECT_EQ(levelOf(1e-50, 1.0), kLevelsFloorDb);  // -500 dB is below the floor
    EXPECT_EQ(levelOf(2.0, 2.0), 0.0);
}

TEST(LevelsModes, NamesAndDescriptorsRoundTrip)
{
    for (LevelsMode m : {LevelsMode::Window, LevelsMode::Power, LevelsMode::Dbfs}) {
        const LevelsDescriptor& d = levelsDescriptor(m);
        EXPECT_EQ(d.mode, m);
        LevelsMode back = LevelsMode::Window;
        ASSERT_TRUE(levelsModeFromName(d.name, back)) << d.name;
        EXPECT_EQ(back, m);
        EXPECT_GT(std::strlen(d.unit), 0u);
    }
    EXPECT_STREQ(levelsDescriptor(LevelsMode::Dbfs).unit, "dBFS");
    EXPECT_STREQ(levelsDescriptor(LevelsMode::Power).unit, "dB re run maximum (power)");
    LevelsMode m = LevelsMode::Power;
    EXPECT_FALSE(levelsModeFromName("DBFS", m));
    EXPECT_FALSE(levelsModeFromName("", m));
    EXPECT_EQ(m, LevelsMode::Power);
}

// A sine of the full-scale amplitude at a bin centre reads 0.00 dBFS at its
// bin in plain, Hamming and reassigned; half that amplitude -6.02; the
// largest 16-bit sine -0.0003.
TEST(LevelsModes, FullScaleSineAtBinCentreReadsZeroDbfs)
{
    const int N = 4096;
    const int H = N / 2;
    const int k = 300;
    SsftWorkspace ssft(N, 4);
    ReassignedWorkspace reassigned(N);
    const LevelsReferences refs = dbfsReferences(settingsFor(N), ssft);
    ASSERT_GT(refs.ssft, 0.0);
    struct Amplitude {
        double amplitude;
        double dbfs;
    };
    std::map<double, double> ssftPeak;
    for (const Amplitude& a :
         {Amplitude{32768.0, 0.0}, Amplitude{16384.0, -6.0206}, Amplitude{32767.0, -0.000265}}) {
        for (double phase : {0.0, 0.7, 2.1}) {
            SCOPED_TRACE(testing::Message() << "amplitude " << a.amplitude << " phase " << phase);
            const std::vector<double> x = sine(N, a.amplitude, k, phase);
            std::vector<double> plain(H), windowed(H), ss(H), re(H);
            ASSERT_TRUE(analyseBlockSpectra(x.data(), settingsFor(N), ssft, plain.data(),
                                            windowed.data(), ss.data()));
            ASSERT_TRUE(reassignedSpectrum(x.data(), N, reassigned, re.data()));
            std::vector<double> plainDb(H), hammingDb(H), ssftDb(H), reDb(H);
            blockLevels(LevelsMode::Dbfs, refs, H, plain.data(), windowed.data(), ss.data(),
                        re.data(), plainDb.data(), hammingDb.data(), ssftDb.data(), reDb.data());
            EXPECT_NEAR(plainDb[k], a.dbfs, 0.01);
            EXPECT_NEAR(hammingDb[k], a.dbfs, 0.01);
            EXPECT_NEAR(reDb[k], a.dbfs, 0.01);
            // Tighter than asked: no leakage into plain and reassigned at a
            // bin centre, below 1e-6 dB into the Hamming value here.
            EXPECT_NEAR(plainDb[k], a.dbfs, 1e-4);
            EXPECT_NEAR(reDb[k], a.dbfs, 1e-4);
            EXPECT_NEAR(hammingDb[k], a.dbfs, 1e-4);
            // The SSFT's dBFS carries no level: any amplitude reads the same.
            // (At this bin the sub-band selection weighs the tone +2.35 dB
            // above its weight at N/4, where the reference is taken.)
            if (a.amplitude == 32768.0)
                ssftPeak[phase] = ssftDb[k];
            EXPECT_NEAR(ssftDb[k], ssftPeak[phase], 1e-6);
            EXPECT_NEAR(ssftDb[k], 2.35, 0.01);
        }
    }
    // At bin N/4 a full-scale sine of the reference's phase reads 0 dBFS in
    // the SSFT as well.
    std::vector<double> x(N), plain(H), windowed(H), ss(H), ssDb(H);
    for (int t = 0; t < N; ++t)
        x[t] = 32768.0 * std::cos(kPi / 2.0 * (t % 4));
    ASSERT_TRUE(analyseBlockSpectra(x.data(), settingsFor(N), ssft, plain.data(), windowed.data(),
                                    ss.data()));
    blockLevels(LevelsMode::Dbfs, refs, H, nullptr, nullptr, ss.data(), nullptr, nullptr, nullptr,
                ssDb.data(), nullptr);
    EXPECT_EQ(ssDb[N / 4], 0.0);
}

TEST(LevelsModes, DbfsRowDoesNotDependOnTheRestOfTheRun)
{
    const int N = 1024;
    const int H = N / 2;
    SsftWorkspace ws(N, 4);
    const LevelsReferences dbfs = dbfsReferences(settingsFor(N), ws);
    struct Row {
        std::vector<double> plain, windowed, ssft;
    };
    const auto analyse = [&](const std::vector<double>& x) {
        Row r{std::vector<double>(H), std::vector<double>(H), std::vector<double>(H)};
        EXPECT_TRUE(analyseBlockSpectra(x.data(), settingsFor(N), ws, r.plain.data(),
                                        r.windowed.data(), r.ssft.data()));
        r.plain[0] = r.windowed[0] = 0.0;
        return r;
    };
    std::vector<double> quiet = sine(N, 30.0, 40.3, 0.2);
    for (int t = 0; t < N; ++t)
        quiet[t] += 5.0 * std::sin(0.37 * t * t / N);
    const Row mine = analyse(quiet);
    const Row loud = analyse(sine(N, 30000.0, 100.0, 0.0));
    const Row soft = analyse(sine(N, 10.0, 200.0, 0.0));

    const auto convert = [&](LevelsMode mode, const std::vector<const Row*>& run) {
        RunLevels levels;
        for (const Row* r : run)
            levels.add(r->windowed.data(), r->ssft.data(), r->plain.data(), H);
        const LevelsReferences refs =
            mode == LevelsMode::Dbfs ? dbfs : powerReferences(levels, 0.0);
        const LevelsRowConverter conv(mode, levels, refs);
        Row copy = mine;
        std::vector<double> out(3 * H);
        conv.convert(rowFiguresOf(copy.windowed.data(), copy.ssft.data(), H), H, 0, H,
                     copy.windowed.data(), copy.ssft.data(), copy.plain.data(), out.data(),
                     out.data() + H, out.data() + 2 * H);
        EXPECT_EQ(copy.plain, mine.plain);  // read only in this mode
        return out;
    };
    const std::vector<double> alone = convert(LevelsMode::Dbfs, {&mine});
    const std::vector<double> beside = convert(LevelsMode::Dbfs, {&soft, &mine, &loud});
    EXPECT_EQ(std::memcmp(alone.data(), beside.data(), alone.size() * sizeof(double)), 0);

    const std::vector<double> powerAlone = convert(LevelsMode::Power, {&mine});
    const std::vector<double> powerBeside = convert(LevelsMode::Power, {&mine, &loud});
    double mineMax = 0, loudMax = 0;
    for (int j = 0; j < H; ++j) {
        mineMax = std::max(mineMax, mine.plain[j]);
        loudMax = std::max(loudMax, loud.plain[j]);
    }
    const double shift = 10.0 * std::log10(loudMax / mineMax);
    EXPECT_GT(shift, 55.0);
    for (int j = 1; j < H; ++j) {
        if (powerAlone[2 * H + j] > kLevelsFloorDb + shift + 1.0) {
            EXPECT_NEAR(powerBeside[2 * H + j], powerAlone[2 * H + j] - shift, 1e-9) << j;
        }
    }
}

// The window mode is the conversion the window shows today: a block through
// blockLevels gives analyseSingleBlock's arrays, a run through
// LevelsRowConverter gives RunRowConverter's, byte for byte.
TEST(LevelsModes, WindowModeIsTodaysConversionByteForByte)
{
    constexpr int N = 512, H = N / 2, interval = 128, repeat = 5;
    constexpr int span = N + interval * (repeat - 1);
    CWorkMemory work;
    ASSERT_EQ(work.Init(N, span, 4, 1, 0, interval, repeat), 0);
    std::vector<double> signal(span);
    for (int t = 0; t < span; ++t)
        signal[t] = 20.0 + 2500.0 * std::sin(2.0 * kPi * (0.03 + 0.1 * t / span) * t) +
                    40.0 * std::sin(1.3 * t);
    std::copy(signal.begin(), signal.end(), work.m_execWave.get());
    const float noise = 0.001f;

    // One block.
    SsftWorkspace ws(N, 4);
    BlockSettings s = settingsFor(N);
    s.noise = noise;
    std::vector<double> plain(H), windowed(H), ssft(H);
    ASSERT_TRUE(
        analyseBlockSpectra(signal.data(), s, ws, plain.data(), windowed.data(), ssft.data()));
    analyseSingleBlock(work, noise);
    std::vector<double> plainDb(H), hammingDb(H), ssftDb(H);
    blockLevels(LevelsMode::Window, LevelsReferences{}, H, plain.data(), windowed.data(),
                ssft.data(), nullptr, plainDb.data(), hammingDb.data(), ssftDb.data(), nullptr);
    EXPECT_EQ(std::memcmp(plainDb.data(), work.m_rawPowerDb.get(), H * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(hammingDb.data(), work.m_powerDb.get(), H * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(ssftDb.data(), work.m_ssftDb.get(), H * sizeof(double)), 0);

    // A run.
    for (int b = 0; b < repeat; ++b)
        analyseRunBlock(work, b, noise);
    const std::size_t all = static_cast<std::size_t>(repeat) * H;
    std::vector<double> p(work.m_powerRows.get(), work.m_powerRows.get() + all);
    std::vector<double> q(work.m_ssftRows.get(), work.m_ssftRows.get() + all);
    std::vector<double> r(work.m_rawPowerRows.get(), work.m_rawPowerRows.get() + all);
    RunLevels levels;
    levels.add(p.data(), q.data(), r.data(), static_cast<std::int64_t>(all));
    const RunRowConverter today(levels);
    const LevelsRowConverter window(LevelsMode::Window, levels, LevelsReferences{});
    std::vector<double> p2 = p, q2 = q, r2 = r;
    std::vector<double> a(3 * all), b(3 * all);
    for (int row = 0; row < repeat; ++row) {
        const std::size_t o = static_cast<std::size_t>(row) * H;
        const RowFigures f = rowFiguresOf(p.data() + o, q.data() + o, H);
        today.convert(f, H, 0, H, p.data() + o, q.data() + o, r.data() + o, a.data() + o,
                      a.data() + all + o, a.data() + 2 * all + o);
        window.convert(f, H, 0, H, p2.data() + o, q2.data() + o, r2.data() + o, b.data() + o,
                       b.data() + all + o, b.data() + 2 * all + o);
    }
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(p.data(), p2.data(), all * sizeof(double)), 0);
    // And the window's own whole-run conversion agrees to its documented
    // 1e-9 dB (the SSFT row means come from the figures there).
    convertRunSpectrograms(work);
    for (std::size_t i = 0; i < all; ++i) {
        ASSERT_EQ(b[i], work.m_powerDbRows[i]) << i;
        ASSERT_EQ(b[2 * all + i], work.m_rawPowerDbRows[i]) << i;
        ASSERT_NEAR(b[all + i], work.m_ssftDbRows[i], 1e-9) << i;
    }
}

// The reassigned rows of a run: window mode as toDecibel over the whole
// run, power mode relative to the run's largest value, dbfs relative to the
// plain estimate's full-scale value.
TEST(LevelsModes, ReassignedRowsOfARun)
{
    const std::vector<double> rows = {0.0, 4.0, 1e-3, 0.0, 2.5e8, 7.0, 0.0, 1e-9};
    std::vector<double> copy = rows, want(rows.size());
    toDecibel(copy.data(), want.data(), static_cast<int>(rows.size()));
    double least = 1e300;
    for (double v : rows)
        if (v > 0.0)
            least = std::min(least, v);
    const double largest = largestValue(rows.data(), 8);
    for (LevelsMode mode : {LevelsMode::Window, LevelsMode::Power, LevelsMode::Dbfs}) {
        LevelsReferences refs;
        refs.reassigned =
            mode == LevelsMode::Power ? largest : fullScaleValue(Estimate::Reassigned, 1024);
        LevelsRowConverter conv(mode, RunLevels{}, refs);
        conv.setReassignedLevels(largest, least);
        std::vector<double> db(rows.size());
        conv.convertReassigned(rows.data(), 0, 4, db.data());          // row 0
        conv.convertReassigned(rows.data() + 4, 0, 4, db.data() + 4);  // row 1
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(testing::Message() << levelsDescriptor(mode).name << " " << i);
            if (mode == LevelsMode::Window)
                EXPECT_NEAR(db[i], want[i], 1e-12);
            else
                EXPECT_NEAR(db[i], expectedLevel(rows[i], refs.reassigned), 1e-12);
        }
    }
}

}  // namespace
