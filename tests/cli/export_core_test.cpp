// The exporter's computations against the window's own sequences: the
// single block's spectra, the run's rows for every thread count and for
// kept and streamed runs, the same spectra from every lossless format, the
// parameter block, the grey mapping, the bilinear rendering, the NPY header.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "analysis/sequences.h"
#include "analysis/ssft.h"
#include "cli/cli_common.h"
#include "cli/export_core.h"
#include "signal/audio_import.h"
#include "signal/param_block.h"
#include "signal/sample_source.h"
#include "signal/wav_para.h"
#include "signal/work_memory.h"
#include "tests/cli/sound_files.h"
#include "tests/test_support.h"
#include "tests/wav_fixture.h"

namespace {

using namespace qexport;

constexpr double kTolerance = 1e-9;

// A 16-bit mono WAV the window reads, loaded by the window's reader.
class WindowFile : public ::testing::Test {
protected:
    // Puts one recording in three places: samples_, the file, and wave_ as the window's reader
    // loads it. The silence is written into samples_ before the file is made, so all three hold
    // it. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.ok());
        samples_ = testsound::testSignal(40000, 44100, 3);
        // A stretch of digital silence: blocks without signal take the
        // marker path of the SSFT.
        for (int i = 20000; i < 26000; ++i)
            samples_[static_cast<std::size_t>(i)] = 0;
        path_ = dir_.file("plain.wav");
        ASSERT_TRUE(testwav::writeFile(path_, testwav::makeWav(samples_, 44100, 1)));
        ASSERT_EQ(wave_.ReadWaveFile(path_.c_str()), 0);
    }

    // The window's single-block analysis for a span at file position p.
    void windowSpectra(int p, const AnalysisOptions& o, BlockSpectra& out)
    {
        // Calls the window's sequence on a fresh work memory to give the values a test expects. A
        // failing ASSERT leaves only this helper, not the test; out then stays empty and the size
        // check of expectNear fails.
        CWorkMemory work;
        ASSERT_EQ(work.Init(o.ssftSize, wave_.m_totalLength - p, 4, 1, 0, o.interval, 1), 0);
        for (int i = 0; i < work.m_excutionSize; ++i)
            work.m_execWave[i] = wave_.m_wavData[p + i];
        analyseSingleBlock(work, static_cast<float>(o.noise));
        const int h = o.ssftSize / 2;
        // The names cross here: m_rawPowerDb is the plain spectrum and m_powerDb the Hamming one.
        out.ssftDb.assign(work.m_ssftDb.get(), work.m_ssftDb.get() + h);
        out.plainDb.assign(work.m_rawPowerDb.get(), work.m_rawPowerDb.get() + h);
        out.hammingDb.assign(work.m_powerDb.get(), work.m_powerDb.get() + h);
    }

    // The window's run of R blocks from file position p, converted.
    void windowRun(int p, int repeat, const AnalysisOptions& o, std::vector<double>& ssft,
                   std::vector<double>& plain, std::vector<double>& hamming)
    {
        CWorkMemory work;
        // The first block needs the SSFT size, each further one a hop more: 150 blocks of 1024 at
        // a hop of 200 span 1024 + 149 x 200 = 30824 samples.
        const int span = o.ssftSize + o.interval * (repeat - 1);
        ASSERT_EQ(work.Init(o.ssftSize, span, 4, 1, 0, o.interval, repeat), 0);
        for (int i = 0; i < span; ++i)
            work.m_execWave[i] = wave_.m_wavData[p + i];
        for (int b = 0; b < repeat; ++b)
            analyseRunBlock(work, b, static_cast<float>(o.noise));
        convertRunSpectrograms(work);
        const std::size_t n = static_cast<std::size_t>(repeat) * (o.ssftSize / 2);
        ssft.assign(work.m_ssftDbRows.get(), work.m_ssftDbRows.get() + n);
        plain.assign(work.m_rawPowerDbRows.get(), work.m_rawPowerDbRows.get() + n);
        hamming.assign(work.m_powerDbRows.get(), work.m_powerDbRows.get() + n);
    }

    testwav::TempDir dir_;
    std::vector<std::int16_t> samples_;
    std::string path_;
    CWavPara wave_;
};

// Sizes first: the loop goes by the length of got and would read past a shorter want. A NaN on
// either side fails too, since no comparison with it holds.
void expectNear(const std::vector<double>& got, const std::vector<double>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], kTolerance) << what << " value " << i;
}

// Collects every delivered row.
class CollectRows : public RowSink {
public:
    explicit CollectRows(int half) : h_(half) {}
    bool row(std::int64_t block, const double* s, const double* p, const double* m) override
    {
        // Blocks must come in order from 0 without a gap, even when several threads compute them;
        // rows_ is the number expected next. The rows are copied end to end, as windowRun lays out
        // its own.
        EXPECT_EQ(block, rows_);
        ++rows_;
        ssft.insert(ssft.end(), s, s + h_);
        plain.insert(plain.end(), p, p + h_);
        hamming.insert(hamming.end(), m, m + h_);
        return true;
    }
    std::vector<double> ssft, plain, hamming;

private:
    int h_;
    std::int64_t rows_ = 0;
};

TEST_F(WindowFile, SpectraEqualTheWindowsSingleBlock)
{
    // The block at 21000 takes samples up to 23047 and so lies wholly in the silence of 20000 to
    // 25999. The last case ends exactly at the end of the recording and has a noise value of zero.
    struct Case {
        int position;
        int ssftSize;
        double noise;
    } cases[] = {{0, 4096, 0.00001},
                 {12345, 4096, 0.00001},
                 {777, 1024, 0.001},
                 {21000, 2048, 0.00001} /* silence */,
                 {40000 - 512, 512, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position) + " N " + std::to_string(c.ssftSize));
        AnalysisOptions o;
        o.ssftSize = c.ssftSize;
        o.noise = c.noise;
        BlockSpectra got, want;
        std::string reason;
        ASSERT_TRUE(computeSpectra(wave_, c.position, o, got, reason)) << reason;
        windowSpectra(c.position, o, want);
        expectNear(got.ssftDb, want.ssftDb, "ssft");
        expectNear(got.plainDb, want.plainDb, "plain");
        expectNear(got.hammingDb, want.hammingDb, "hamming");
    }
}

TEST_F(WindowFile, SpectraRefuseABlockOutsideTheFile)
{
    AnalysisOptions o;
    BlockSpectra s;
    std::string reason;
    // The default block is 4096 long. From 35905 it would need sample 40000, one past the last;
    // from 35904, tried below, it just fits.
    EXPECT_FALSE(computeSpectra(wave_, 40000 - 4095, o, s, reason));
    EXPECT_NE(reason.find("does not lie inside"), std::string::npos) << reason;
    EXPECT_FALSE(computeSpectra(wave_, -1, o, s, reason));
    EXPECT_TRUE(computeSpectra(wave_, 40000 - 4096, o, s, reason)) << reason;
}

// The run's rows equal the window's run for 1, 2 and 4 threads (analysed
// twice: the levels first, then the rows), across the silent stretch.
TEST_F(WindowFile, SpectrogramEqualsTheWindowsRunForEveryThreadCount)
{
    AnalysisOptions o;
    o.ssftSize = 1024;
    o.interval = 200;
    // The run covers samples 3001 to 33824. Blocks 85 to 109 see nothing but silence (block 85
    // begins at 20001, block 109 ends at 25824), and those next to them see both silence and
    // signal.
    const int p = 3001;
    const int repeat = 150;
    std::vector<double> wantSsft, wantPlain, wantHamming;
    windowRun(p, repeat, o, wantSsft, wantPlain, wantHamming);

    RunPlan plan;
    plan.start = p;
    plan.blocks = repeat;
    plan.ssftSize = o.ssftSize;
    plan.interval = o.interval;
    plan.noise = static_cast<float>(o.noise);
    std::vector<double> first;
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        RunControl control;
        control.threads = threads;
        std::int64_t lastDone = 0, lastTotal = 0;
        // done may stay or grow but must not fall, whichever thread reports. Both passes count
        // every block, so the last report is 300 of 300 for 150 blocks.
        control.progress = [&](std::int64_t done, std::int64_t total) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
        };
        CollectRows rows(o.ssftSize / 2);
        ASSERT_EQ(runSpectrogram(wave_.m_wavData, plan, control, rows), RunResult::Done);
        EXPECT_EQ(lastDone, 2 * repeat);
        EXPECT_EQ(lastTotal, 2 * repeat);
        expectNear(rows.ssft, wantSsft, "ssft");
        expectNear(rows.plain, wantPlain, "plain");
        expectNear(rows.hamming, wantHamming, "hamming");
        // Byte for byte the same whatever the thread count.
        if (first.empty())
            first = rows.ssft;
        // Compares the bits: == would take 0.0 and -0.0 for equal. The run on one thread gives the
        // reference. The plain and Hamming rows are held only to the tolerance.
        EXPECT_TRUE(
            std::equal(first.begin(), first.end(), rows.ssft.begin(), rows.ssft.end(),
                       [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }));
    }
}

TEST_F(WindowFile, CancelledRunStopsAndSinkFailureIsReported)
{
    RunPlan plan;
    plan.blocks = 200;
    plan.ssftSize = 512;
    plan.interval = 100;
    std::atomic<bool> cancel{true};
    RunControl control;
    control.threads = 2;
    control.cancel = &cancel;
    CollectRows rows(256);
    EXPECT_EQ(runSpectrogram(wave_.m_wavData, plan, control, rows), RunResult::Cancelled);
    EXPECT_TRUE(rows.ssft.empty());

    class Refuse : public RowSink {
    public:
        bool row(std::int64_t, const double*, const double*, const double*) override
        {
            // Takes two rows and refuses the third. A count of exactly 3 afterwards shows that the
            // sink is not called again once it has refused, though two threads are asked for.
            return ++count < 3;
        }
        int count = 0;
    } refuse;
    control.cancel = nullptr;
    EXPECT_EQ(runSpectrogram(wave_.m_wavData, plan, control, refuse), RunResult::SinkFailed);
    EXPECT_EQ(refuse.count, 3);
}

// The same 16-bit samples in other containers give the same spectra.
TEST_F(WindowFile, LosslessFormatsGiveTheSameSpectra)
{
    AnalysisOptions o;
    BlockSpectra want;
    std::string reason;
    ASSERT_TRUE(computeSpectra(wave_, 5000, o, want, reason)) << reason;

    // Dividing by 32768 changes only the exponent, so a float holds each 16-bit sample exactly.
    std::vector<float> asFloat;
    for (std::int16_t v : samples_)
        asFloat.push_back(static_cast<float>(v) / 32768.0f);
    // Moves the sample to the top 16 bits of an int, the full scale the writer gets. Writing 24
    // bits drops 8 low bits that are zero. The smallest value, -32768 x 65536 = -2^31, still fits.
    std::vector<int> as24;
    for (std::int16_t v : samples_)
        as24.push_back(v * 65536);
    testwav::WavHeader listed;
    // A LIST chunk by its bytes: the name, the length 4 in little-endian order, and the four
    // letters INFO as the whole content. The samples of this file are the plain 16-bit ones; only
    // this chunk sets it apart.
    const char list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    listed.afterFmt.assign(list, list + sizeof(list));

    const std::string flac = dir_.file("same.flac");
    const std::string w24 = dir_.file("same24.wav");
    const std::string wf = dir_.file("samefloat.wav");
    const std::string wl = dir_.file("samelist.wav");
    ASSERT_TRUE(
        testsound::writeShorts(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, samples_));
    ASSERT_TRUE(testsound::writeInts(w24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 44100, as24));
    ASSERT_TRUE(testsound::writeFloats(wf, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, asFloat));
    ASSERT_TRUE(testwav::writeFile(wl, testwav::buildWav(listed, testwav::sampleBytes(samples_))));
    for (const std::string& path : {flac, w24, wf, wl}) {
        SCOPED_TRACE(path);
        CWavPara w;
        AudioImportInfo info;
        ASSERT_EQ(importAudioFile(path.c_str(), w, info, reason), 0) << reason;
        EXPECT_FALSE(info.narrowReadable);
        BlockSpectra got;
        ASSERT_TRUE(computeSpectra(w, 5000, o, got, reason)) << reason;
        // Exact equality: the import has to give back the same 16-bit samples, and the same
        // samples go through the same computation.
        EXPECT_EQ(got.ssftDb, want.ssftDb);
        EXPECT_EQ(got.plainDb, want.plainDb);
        EXPECT_EQ(got.hammingDb, want.hammingDb);
    }
}

TEST(ParameterBlock, TakesTheWindowsBlockAndNamesWrongValues)
{
    {
        AnalysisOptions o;
        o.ssftSize = 512;
        int repeat = 0;
        EXPECT_EQ(applyParameterBlock(testsupport::kExampleBlock, o, &repeat), "");
        EXPECT_EQ(o.ssftSize, 4096);
        EXPECT_EQ(o.interval, 64);
        EXPECT_EQ(repeat, 100);
        EXPECT_DOUBLE_EQ(o.noise, 0.00001);
        EXPECT_EQ(o.freqLow, 0);
        EXPECT_EQ(o.freqHigh, 5000);
        EXPECT_EQ(o.dbLow, -160.0);
        EXPECT_EQ(o.dbHigh, 0.0);
    }
    {
        AnalysisOptions o;
        // Entries may come in any order, with blanks and a line end around the values, and the
        // repeat count may be left out as an argument.
        EXPECT_EQ(applyParameterBlock("[dBRnage]=[-100.0,-10]  [SsftSize]=  2048\n", o), "");
        EXPECT_EQ(o.ssftSize, 2048);
        EXPECT_EQ(o.dbLow, -100.0);
        EXPECT_EQ(o.dbHigh, -10.0);
        EXPECT_EQ(o.interval, 64);  // not given: kept
    }
    // 1e39 is a finite double but lies beyond the largest float, about 3.4e38, and the noise is
    // used as a float. The odd spellings FreqrRnage and dBRnage are the real keys, so the
    // well-spelt FreqRange is the unknown one. A number that fails for its form (2048.0, 0x800)
    // gets another fact than one that fails for its value (1000).
    struct Case {
        const char* block;
        const char* fact;
    } cases[] = {
        {"[SsftSize]=1000", "[SsftSize] must be one of 512 1024 2048 4096 8192 16384 32768"},
        {"[SsftSize]=2048.0", "[SsftSize] is not a whole number"},
        {"[SsftSize]=0x800", "[SsftSize] is not a whole number"},
        {"[Interval]=6.4", "[Interval] is not a whole number"},
        {"[Interval]=0", "[Interval] must be at least 1"},
        {"[RepeatTimes]=x", "[RepeatTimes] is not a whole number"},
        {"[RepeatTimes]=0", "[RepeatTimes] must be at least 1"},
        {"[NoiseParameter]=1e-5x", "[NoiseParameter] is not a number"},
        {"[NoiseParameter]=nan", "[NoiseParameter] is not a number"},
        {"[NoiseParameter]=-1e-5", "[NoiseParameter] must be a finite number from 0"},
        {"[NoiseParameter]=1e39", "[NoiseParameter] must be a finite number from 0"},
        {"[FreqrRnage]=[0;5000]", "lower bound of [FreqrRnage]"},
        {"[FreqrRnage]=[0,5000.5]", "upper bound of [FreqrRnage]"},
        {"[dBRnage]=[low,0]", "lower bound of [dBRnage]"},
        {"[dBRnage]=[-160,]", "upper bound of [dBRnage]"},
        // Mistyped keys and text that is no entry.
        {"[FreqRange]=[0,1000]", "unknown entry [FreqRange]; did you mean [FreqrRnage]?"},
        {"[ssftsize]=2048", "unknown entry [ssftsize]; did you mean [SsftSize]?"},
        {"[SsftSize]=2048 [Colour]=red", "unknown entry [Colour]"},
        {"plain garbage", "\"plain garbage\" is not a [Key]=value entry"},
        {"size 2048 [SsftSize]=2048", "\"size 2048\" is not a [Key]=value entry"},
        // Ranges whose low bound is not below the high bound.
        {"[FreqrRnage]=[5000,100]", "[FreqrRnage] must have its low bound below its high bound, not [5000,100]"},
        {"[FreqrRnage]=[300,300]", "[FreqrRnage] must have its low bound below its high bound"},
        {"[dBRnage]=[0.0,-10.0]", "[dBRnage] must have its low bound below its high bound, not [0,-10]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        AnalysisOptions o;
        const AnalysisOptions before = o;
        const std::string fact = applyParameterBlock(c.block, o);
        EXPECT_NE(fact.find(c.fact), std::string::npos) << fact;
        // Entries are applied together or not at all. In the row with [Colour] a valid
        // [SsftSize]=2048 comes before the wrong entry and must still not be taken.
        EXPECT_EQ(o.ssftSize, before.ssftSize);  // nothing taken from a wrong block
        EXPECT_EQ(o.interval, before.interval);
    }
}

// Every entry the window's block shows is taken (or ignored, when it only
// informs), and blank text with the block's headings sets nothing.
TEST(ParameterBlock, TakesEveryKeyTheWindowsBlockShows)
{
    CWavPara wave;
    wave.m_sampleFreq = 22050;
    wave.m_quantBit = 16;
    wave.m_channelCount = 1;
    wave.m_totalLength = 30000;
    wave.m_noiseParameter = 0.001f;
    wave.m_freqLow = 100;
    wave.m_freqHigh = 4000;
    wave.m_dbLow = -90.0;
    wave.m_dbHigh = -5.0;
    CWorkMemory work;
    work.m_ssftSize = 1024;
    work.m_interval = 32;
    work.m_repeatTimes = 7;
    AnalysisOptions o;
    int repeat = 0;
    // A round trip: the block is printed from the values set above and read back. It fails if the
    // printer gains a key that the parser calls unknown.
    EXPECT_EQ(applyParameterBlock(formatParameterBlock(wave, work), o, &repeat), "");
    EXPECT_EQ(o.ssftSize, 1024);
    EXPECT_EQ(o.interval, 32);
    EXPECT_EQ(repeat, 7);
    EXPECT_EQ(o.freqLow, 100);
    EXPECT_EQ(o.dbHigh, -5.0);
    AnalysisOptions untouched;
    EXPECT_EQ(applyParameterBlock(std::string(kParamHeaderWave) + kParamHeaderExec + "  \n",
                                  untouched),
              "");
    EXPECT_EQ(untouched.ssftSize, quorvel::kLoadSsftSize);
}

TEST(BinRange, IsTheRangeTheWindowDraws)
{
    // Bins lie 44100 / 4096 = 10.77 Hz apart. Both limits are divided by that and rounded down:
    // 5000 gives 464.4 and so 464, 1000 gives 92.9 and so 92, 4000 gives 371.5 and so 371. high is
    // one past the last bin, hence 2048 for the full band.
    const BinRange r = binRange(44100, 2048, 0, 5000);
    EXPECT_EQ(r.low, 0);
    EXPECT_EQ(r.high, 464);
    const BinRange all = binRange(44100, 2048, 0, 22050);
    EXPECT_EQ(all.high, 2048);
    const BinRange mid = binRange(44100, 2048, 1000, 4000);
    EXPECT_EQ(mid.low, 92);
    EXPECT_EQ(mid.high, 371);
    EXPECT_DOUBLE_EQ(binFrequency(44100, 2048, 1), 10.7666015625);
}

TEST(GreyLevels, MapTheRangeFromBlackToWhite)
{
    EXPECT_EQ(greyOf(-160.0, -160.0, 0.0), 0);
    EXPECT_EQ(greyOf(0.0, -160.0, 0.0), 255);
    // The middle of the range is 127.5, cut to 127 and not rounded up.
    EXPECT_EQ(greyOf(-80.0, -160.0, 0.0), 127);
    EXPECT_EQ(greyOf(-200.0, -160.0, 0.0), 0);
    EXPECT_EQ(greyOf(10.0, -160.0, 0.0), 255);
    // NaN has no place in the range and converting it to an integer is undefined, so it needs a
    // grey of its own: black.
    EXPECT_EQ(greyOf(std::numeric_limits<double>::quiet_NaN(), -160.0, 0.0), 0);
    // A range of no width must not lead to a division by zero. It acts as a step: its own level is
    // black, a level above it white.
    EXPECT_EQ(greyOf(-1.0, -1.0, -1.0), 0);
    EXPECT_EQ(greyOf(-0.5, -1.0, -1.0), 255);
}

}  // namespace

namespace rangekind {

using quorvel::FailureKind;
using quorvel::Outcome;

// A position or a run outside the recording is a failure of its own kind,
// the same for samples in memory and for a file read piece by piece (the
// command line makes it status 2, Python a ValueError).
TEST(OutsideTheRecording, IsARangeFailureForMemoryAndFiles)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<std::int16_t> samples = testsound::testSignal(20000, 8000, 3);
    const std::string path = dir.file("s.wav");
    ASSERT_TRUE(testwav::writeFile(path, testwav::makeWav(samples, 8000, 1)));
    std::unique_ptr<quorvel::FileSampleSource> file;
    ASSERT_TRUE(quorvel::FileSampleSource::open(path, file).ok());
    const quorvel::MemorySampleSource memory(samples.data(), 20000);

    for (const quorvel::SampleSource* source :
         {static_cast<const quorvel::SampleSource*>(file.get()),
          static_cast<const quorvel::SampleSource*>(&memory)}) {
        AnalysisOptions o;
        BlockSpectra s;
        const Outcome block = quorvel::computeSpectra(*source, 20000 - 4095, o, s);
        EXPECT_EQ(block.kind, FailureKind::Range) << block.reason;
        EXPECT_NE(block.reason.find("does not lie inside the 20000 samples"), std::string::npos);

        RunPlan plan;
        // 1000 blocks of 4096 at a hop of 64 need 999 x 64 + 4096 = 68032 samples, and a start at
        // 19000 leaves 1000 for a block: neither fits into 20000.
        const Outcome many = quorvel::planRun(20000, o, 0, -1, 1000, plan);
        EXPECT_EQ(many.kind, FailureKind::Range) << many.reason;
        const Outcome late = quorvel::planRun(20000, o, 19000, -1, 0, plan);
        EXPECT_EQ(late.kind, FailureKind::Range) << late.reason;

        // A plan made for a longer recording, run on this one.
        ASSERT_TRUE(quorvel::planRun(40000, o, 30000, -1, 2, plan).ok());
        RunLevels levels;
        // The plan is valid in itself, ending at 30000 + 64 + 4096 = 34160 of 40000. runLevels
        // must therefore check it against the source it is given, not rely on planRun.
        const Outcome run = quorvel::runLevels(*source, plan, 0, 2, RunControl(), levels);
        EXPECT_EQ(run.kind, FailureKind::Range) << run.reason;
        EXPECT_NE(run.reason.find("do not lie inside"), std::string::npos) << run.reason;
    }
}

// Every kind's exit status; a range outside the recording is status 2, as
// every wrong parameter and unreadable input is.
TEST(ExitStatus, OfEveryFailureKind)
{
    // 130 for Cancelled is the code that the interrupted runs of the program end with.
    const std::pair<FailureKind, int> cases[] = {
        {FailureKind::None, 0},      {FailureKind::Usage, 1},     {FailureKind::Input, 2},
        {FailureKind::Parameter, 2}, {FailureKind::Range, 2},     {FailureKind::NoMemory, 2},
        {FailureKind::Output, 3},    {FailureKind::Cancelled, 130},
    };
    for (const auto& [kind, code] : cases)
        EXPECT_EQ(qexport::exitCodeOf(kind), code) << static_cast<int>(kind);
}

}  // namespace rangekind
