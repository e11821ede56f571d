// The core's run on sample sources: the streaming file source against the
// whole-file import, runs split into block ranges against the whole run,
// concurrent calls against serial ones, and the plan of a run.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis/row_store.h"
#include "analysis/spectrogram_run.h"
#include "signal/audio_import.h"
#include "signal/sample_source.h"
#include "signal/wav_para.h"
#include "tests/cli/sound_files.h"
#include "tests/wav_fixture.h"
#include "tests/cli/collected_rows.h"

namespace {

using quorvel::FailureKind;
using quorvel::FileSampleSource;
using quorvel::MemorySampleSource;
using quorvel::Outcome;
using quorvel::RunPlan;


// Stereo recordings of one test signal (the first channel differs from the
// second) in the layouts the import treats differently.
class SourceFiles : public ::testing::Test {
protected:
    // The plans of the split test are sized to this length. The longest ends at frame 29801, so a
    // smaller value can push a plan past the end of the file.
    static constexpr int kFrames = 30011;
    void SetUp() override
    {
        ASSERT_TRUE(dir_.ok());
        const std::vector<std::int16_t> left = testsound::testSignal(kFrames, 44100, 5);
        const std::vector<std::int16_t> right = testsound::testSignal(kFrames, 44100, 9);
        std::vector<std::int16_t> both;
        std::vector<float> asFloat;
        for (int i = 0; i < kFrames; ++i) {
            both.push_back(left[static_cast<std::size_t>(i)]);
            both.push_back(right[static_cast<std::size_t>(i)]);
        }
        // Float values off the 16-bit grid and beyond full scale: the
        // conversion rounds and clips them.
        for (std::size_t i = 0; i < both.size(); ++i)
            asFloat.push_back(static_cast<float>(both[i]) / 32768.0f * 1.05f + 0.3f / 32768.0f);

        paths_.push_back(dir_.file("plain.wav"));  // the window's layout
        ASSERT_TRUE(testwav::writeFile(paths_.back(), testwav::makeWav(both, 44100, 2)));
        // The window's layout with what only its reader takes: a format
        // chunk id "fmtX", format tag 3, a data size of an odd number of
        // bytes and bytes after the data.
        testwav::WavHeader odd;
        odd.channels = 2;
        odd.fmt[3] = 'X';
        odd.formatTag = 3;
        odd.dataSizeGiven = true;
        std::vector<std::uint8_t> payload = testwav::sampleBytes(both);
        // The size is taken before the tail is appended. 30011 stereo frames of 4 bytes make
        // 120044 bytes, and 3 less gives 120041, which ends one byte into the last frame.
        odd.dataSize = static_cast<std::uint32_t>(payload.size() - 3);
        payload.insert(payload.end(), {'t', 'a', 'i', 'l'});
        paths_.push_back(dir_.file("odd.wav"));
        ASSERT_TRUE(testwav::writeFile(paths_.back(), testwav::buildWav(odd, payload)));
        paths_.push_back(dir_.file("float.wav"));
        ASSERT_TRUE(testsound::writeFloats(paths_.back(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2,
                                           44100, asFloat));
        paths_.push_back(dir_.file("take.flac"));
        ASSERT_TRUE(testsound::writeShorts(paths_.back(), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2,
                                           48000, both));
    }

    testwav::TempDir dir_;
    // The order matters, as other tests pick by index: 2 is the float WAV and 3 is the FLAC. Add
    // new layouts at the end.
    std::vector<std::string> paths_;
};

TEST_F(SourceFiles, StreamingSourceGivesTheImportsSamples)
{
    for (const std::string& path : paths_) {
        SCOPED_TRACE(path);
        CWavPara whole;
        AudioImportInfo info;
        std::string reason;
        ASSERT_EQ(importAudioFile(path.c_str(), whole, info, reason), 0) << reason;
        // The import above is the reference. The source must agree with it on length, rate and
        // format facts before any sample is compared.
        std::unique_ptr<FileSampleSource> source;
        const Outcome opened = FileSampleSource::open(path, source);
        ASSERT_TRUE(opened.ok()) << opened.reason;
        EXPECT_EQ(source->frames(), whole.m_totalLength);
        EXPECT_EQ(source->sampleRate(), whole.m_sampleFreq);
        EXPECT_EQ(source->info().formatName, info.formatName);
        EXPECT_EQ(source->info().narrowReadable, info.narrowReadable);
        EXPECT_EQ(source->info().frames, info.frames);

        // One value per frame, although the files are stereo: the import and the source both
        // deliver a single channel, so frames and samples count the same here.
        std::vector<short> all(static_cast<std::size_t>(source->frames()));
        ASSERT_TRUE(source->read(0, source->frames(), all.data()).ok());
        // This stops the test on a mismatch, since the threaded reads below compare with the same
        // imported samples and would only repeat the failure.
        ASSERT_EQ(std::memcmp(all.data(), whole.m_wavData, all.size() * sizeof(short)), 0);

        // Ranges in any order, from four threads at once (each decodes with
        // a handle of its own, seeking back and forth).
        std::vector<std::thread> threads;
        // Each thread writes its own element, so no lock is needed. Counting the mismatches leaves
        // the reporting to one check after the join instead of up to 240 messages from four
        // threads.
        std::vector<int> mismatches(4, 0);
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                // Fixed seeds, one per thread, give different ranges to the threads but the same
                // ones on every run, so a failure can be repeated.
                std::mt19937 rng(static_cast<unsigned>(t + 1));
                std::vector<short> got(5000);
                for (int k = 0; k < 60; ++k) {
                    // The count runs from 0 to 4999 and so fits the buffer of 5000. A count of 0
                    // can occur, and such a read must succeed as well.
                    const std::int64_t count = rng() % 5000;
                    // The + 1 lets a range touch the very end: of 30011 frames and a count of
                    // 4999, first goes up to 25012, and 25012 + 4999 = 30011. It also keeps the
                    // divisor above zero.
                    const std::int64_t first = rng() % (source->frames() - count + 1);
                    if (!source->read(first, count, got.data()).ok() ||
                        std::memcmp(got.data(), whole.m_wavData + first, count * sizeof(short)))
                        ++mismatches[static_cast<std::size_t>(t)];
                }
            });
        }
        // The threads use source, whole and mismatches by reference, so they must be joined before
        // the counts are read and before this pass of the loop destroys them.
        for (std::thread& th : threads)
            th.join();
        EXPECT_EQ(mismatches, std::vector<int>(4, 0));

        short one = 0;
        // Frame numbers run from 0 to frames() - 1, so this asks for the first one past the end.
        // The read must report it as an input failure, not shorten the range.
        const Outcome outside = source->read(source->frames(), 1, &one);
        EXPECT_EQ(outside.kind, FailureKind::Input);
        EXPECT_NE(outside.reason.find("do not lie inside"), std::string::npos) << outside.reason;
        EXPECT_EQ(source->read(-1, 1, &one).kind, FailureKind::Input);
    }
}

TEST_F(SourceFiles, UnreadableFilesAreRefusedWithTheImportsReason)
{
    const std::string text = dir_.file("notes.txt");
    ASSERT_TRUE(testwav::writeFile(text, {'h', 'e', 'l', 'l', 'o', '\n'}));
    const std::string empty = dir_.file("empty.wav");
    ASSERT_TRUE(testwav::writeFile(empty, {}));
    // Four ways to fail: no such file, a file that is not sound, a file of no bytes, and a folder.
    // The source must give the import's exact reason for each and leave the pointer null.
    for (const std::string& path : {dir_.file("missing.wav"), text, empty, dir_.path()}) {
        SCOPED_TRACE(path);
        CWavPara whole;
        AudioImportInfo info;
        std::string reason;
        ASSERT_NE(importAudioFile(path.c_str(), whole, info, reason), 0);
        std::unique_ptr<FileSampleSource> source;
        const Outcome opened = FileSampleSource::open(path, source);
        EXPECT_EQ(opened.kind, FailureKind::Input);
        EXPECT_EQ(opened.reason, reason);
        EXPECT_EQ(source, nullptr);
    }
}

// The rows of a run whose blocks are split into ranges (the levels of each
// range merged, then each range converted with the merged levels) are the
// bytes of the whole run, for every split and for the block-by-block reads
// of hops wider than a block.
TEST_F(SourceFiles, RangesOfBlocksGiveTheWholeRunsBytes)
{
    std::unique_ptr<FileSampleSource> source;
    ASSERT_TRUE(FileSampleSource::open(paths_[3], source).ok());
    struct Case {
        int ssftSize, interval;
        std::vector<std::int64_t> splits;  // range sizes, in order
    } cases[] = {
        {1024, 100, {1, 33, 17, 16, 120, 101}},
        {512, 512, {20, 37}},    // blocks touch
        {512, 1300, {5, 1, 16}}, // gaps between blocks: read block by block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("N " + std::to_string(c.ssftSize) + " interval " + std::to_string(c.interval));
        RunPlan plan;
        plan.start = 77;
        plan.ssftSize = c.ssftSize;
        plan.interval = c.interval;
        for (std::int64_t s : c.splits)
            plan.blocks += s;
        ASSERT_LE(quorvel::framesOfBlocks(plan, 0, plan.blocks).end, source->frames());
        const int h = c.ssftSize / 2;

        quorvel::RunControl control;
        control.threads = 2;
        Rows whole(h);
        ASSERT_TRUE(quorvel::runSpectrogram(*source, plan, control, whole).ok());

        // The run analyses each block once, its raw rows kept in memory
        // (within the budget) or in a temporary file (a budget of 0);
        // without either (turned off, or a folder where no file can be
        // made) it analyses each block twice: the same bytes.
        for (const char* folder : {"", "/nonexistent/folder"}) {
            for (bool spill : {true, false}) {
                for (std::int64_t budget : {std::int64_t{-1}, std::int64_t{0}}) {
                    SCOPED_TRACE(std::string("spill ") + (spill ? "on in '" : "off in '") + folder +
                                 "', memory budget " + std::to_string(budget));
                    quorvel::RunControl other = control;
                    other.threads = 1;
                    other.spill = spill;
                    other.spillDirectory = folder;
                    other.memoryBudget = budget;
                    std::int64_t lastDone = 0, lastTotal = 0;
                    other.progress = [&](std::int64_t done, std::int64_t total) {
                        lastDone = done;
                        lastTotal = total;
                    };
                    Rows again(h);
                    ASSERT_TRUE(quorvel::runSpectrogram(*source, plan, other, again).ok());
                    EXPECT_TRUE(again.bytes == whole.bytes);
                    EXPECT_EQ(lastDone, 2 * plan.blocks);
                    EXPECT_EQ(lastTotal, 2 * plan.blocks);
                }
            }
        }
        // Asked for bins 5 .. 30, the run fills at least those (widened to
        // 4 .. 32), with the whole run's bytes.
        {
            quorvel::RunControl ranged = control;
            ranged.binLow = 5;
            ranged.binHigh = 30;
            Rows part(h);
            ASSERT_TRUE(quorvel::runSpectrogram(*source, plan, ranged, part).ok());
            ASSERT_EQ(part.bytes.size(), whole.bytes.size());
            const std::size_t rowBytes = sizeof(double) * static_cast<std::size_t>(h);
            for (std::size_t row = 0; row < whole.bytes.size() / rowBytes; ++row)
                ASSERT_EQ(part.bytes.compare(row * rowBytes + 4 * sizeof(double),
                                             28 * sizeof(double), whole.bytes,
                                             row * rowBytes + 4 * sizeof(double),
                                             28 * sizeof(double)),
                          0)
                    << "row " << row;
        }

        RunLevels merged;
        std::int64_t first = 0;
        for (std::int64_t s : c.splits) {
            RunLevels part;
            ASSERT_TRUE(quorvel::runLevels(*source, plan, first, s, control, part).ok());
            merged.merge(part);
            first += s;
        }
        Rows pieces(h);
        first = 0;
        for (std::int64_t s : c.splits) {
            control.threads = s % 3 + 1;
            ASSERT_TRUE(
                quorvel::convertBlocks(*source, plan, first, s, merged, control, pieces).ok());
            first += s;
        }
        EXPECT_EQ(pieces.blocks, whole.blocks);
        EXPECT_TRUE(pieces.bytes == whole.bytes);

        // The same run over the samples in memory.
        CWavPara wave;
        AudioImportInfo info;
        std::string reason;
        ASSERT_EQ(importAudioFile(paths_[3].c_str(), wave, info, reason), 0);
        const MemorySampleSource memory(wave.m_wavData, wave.m_totalLength);
        Rows fromMemory(h);
        ASSERT_TRUE(quorvel::runSpectrogram(memory, plan, control, fromMemory).ok());
        EXPECT_TRUE(fromMemory.bytes == whole.bytes);
    }
}

// Bytes of a file, or "" when it cannot be read.
std::string fileBytes(const std::string& path)
{
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// Two chunks of a run, each analysed once with its raw rows kept in a
// named file, then converted from those files with the merged levels: the
// bytes of convertBlocks. A file that is not the one expected is refused.
TEST_F(SourceFiles, KeptRowsGiveTheBytesOfConvertBlocksAndOthersAreRefused)
{
    std::unique_ptr<FileSampleSource> source;
    ASSERT_TRUE(FileSampleSource::open(paths_[3], source).ok());
    RunPlan plan;
    plan.start = 31;
    plan.ssftSize = 1024;
    plan.interval = 100;
    plan.blocks = 280;
    const int h = plan.ssftSize / 2;
    const std::int64_t chunks[2][2] = {{0, 131}, {131, 149}};
    for (const auto& bins : {std::pair<int, int>{0, 0}, std::pair<int, int>{5, 30}}) {
        SCOPED_TRACE("bins " + std::to_string(bins.first) + " to " + std::to_string(bins.second));
        quorvel::RunControl control;
        control.threads = 3;
        control.binLow = bins.first;
        control.binHigh = bins.second;
        RunLevels merged;
        std::string paths[2];
        for (int k = 0; k < 2; ++k) {
            paths[k] = dir_.file("kept" + std::to_string(k));
            RunLevels kept, plain;
            ASSERT_TRUE(quorvel::runLevelsKept(*source, plan, chunks[k][0], chunks[k][1], control,
                                               paths[k], kept)
                            .ok());
            ASSERT_TRUE(
                quorvel::runLevels(*source, plan, chunks[k][0], chunks[k][1], control, plain).ok());
            EXPECT_EQ(std::memcmp(&kept, &plain, sizeof kept), 0);
            merged.merge(kept);
        }
        // Written again: the same bytes, and no temporary left beside.
        const std::string first = fileBytes(paths[0]);
        RunLevels again;
        quorvel::RunControl one = control;
        one.threads = 1;
        ASSERT_TRUE(
            quorvel::runLevelsKept(*source, plan, 0, 131, one, paths[0], again).ok());
        EXPECT_TRUE(fileBytes(paths[0]) == first);
        EXPECT_FALSE(first.empty());
        for (const std::string& name : [&] {
                 std::vector<std::string> names;
                 if (DIR* d = ::opendir(dir_.path().c_str())) {
                     while (dirent* e = ::readdir(d))
                         names.push_back(e->d_name);
                     ::closedir(d);
                 }
                 return names;
             }())
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

        Rows fromSamples(h), fromKept(h);
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(quorvel::convertBlocks(*source, plan, chunks[k][0], chunks[k][1], merged,
                                               control, fromSamples)
                            .ok());
            control.threads = 2 * k + 1;
            const Outcome o = quorvel::convertKept(paths[k], plan, chunks[k][0], chunks[k][1],
                                                   merged, control, fromKept);
            ASSERT_TRUE(o.ok()) << o.reason;
        }
        EXPECT_EQ(fromKept.blocks, fromSamples.blocks);
        EXPECT_TRUE(fromKept.bytes == fromSamples.bytes);

        // Refused, with the path named: another range, other bins, another
        // plan, a cut or lengthened file, a file of something else, none.
        struct Refusal {
            const char* what;
            std::string path;
            RunPlan plan;
            std::int64_t first, count;
            int low, high;
            const char* says;
        };
        RunPlan otherPlan = plan;
        otherPlan.interval = 101;
        const std::string cut = dir_.file("cut"), longer = dir_.file("longer"),
                          text = dir_.file("text");
        {
            std::ofstream(cut, std::ios::binary) << first.substr(0, first.size() - 8);
            std::ofstream(longer, std::ios::binary) << first << "x";
            std::ofstream(text, std::ios::binary) << std::string(4096, 'q');
        }
        const int otherLow = bins.first == 0 ? 8 : 0;
        const Refusal refusals[] = {
            {"other blocks", paths[0], plan, 1, 130, bins.first, bins.second, "holds the kept rows of blocks 0 to 131"},
            {"the other chunk", paths[1], plan, 0, 131, bins.first, bins.second, "holds the kept rows"},
            {"other bins", paths[0], plan, 0, 131, otherLow, 60, "holds the kept rows"},
            {"another plan", paths[0], otherPlan, 0, 131, bins.first, bins.second, "every 100"},
            {"cut", cut, plan, 0, 131, bins.first, bins.second, "bytes, not the"},
            {"longer", longer, plan, 0, 131, bins.first, bins.second, "bytes, not the"},
            {"text", text, plan, 0, 131, bins.first, bins.second, "not a file of kept rows"},
            {"missing", dir_.file("none"), plan, 0, 131, bins.first, bins.second, "No such file"},
        };
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.what);
            quorvel::RunControl c = control;
            c.binLow = r.low;
            c.binHigh = r.high;
            Rows none(h);
            const Outcome o = quorvel::convertKept(r.path, r.plan, r.first, r.count, merged, c, none);
            EXPECT_EQ(o.kind, FailureKind::Input);
            EXPECT_EQ(o.reason.rfind(r.path + ": ", 0), 0u) << o.reason;
            EXPECT_NE(o.reason.find(r.says), std::string::npos) << o.reason;
            EXPECT_TRUE(none.blocks.empty());
        }
    }
    // A file that cannot be written: Output naming it, the levels untouched.
    RunLevels untouched;
    untouched.powerLargest = 42.0;
    const std::string nowhere = dir_.file("no/such/folder/kept");
    const Outcome o =
        quorvel::runLevelsKept(*source, plan, 0, 10, {}, nowhere, untouched);
    EXPECT_EQ(o.kind, FailureKind::Output);
    EXPECT_EQ(o.reason.rfind(nowhere + ": ", 0), 0u) << o.reason;
    EXPECT_EQ(untouched.powerLargest, 42.0);
    // Cancelled: nothing at the name, no temporary.
    std::atomic<bool> cancel{true};
    quorvel::RunControl stopped;
    stopped.cancel = &cancel;
    RunLevels unused;
    EXPECT_EQ(quorvel::runLevelsKept(*source, plan, 0, 280, stopped, dir_.file("stopped"), unused)
                  .kind,
              FailureKind::Cancelled);
    struct stat st;
    EXPECT_NE(::stat(dir_.file("stopped").c_str(), &st), 0);
}

TEST_F(SourceFiles, ConcurrentCallsEqualSerialOnes)
{
    std::unique_ptr<FileSampleSource> source;
    ASSERT_TRUE(FileSampleSource::open(paths_[2], source).ok());
    quorvel::AnalysisOptions options;
    options.ssftSize = 1024;
    options.interval = 150;
    // The job returns false on failure because the ASSERT macros need a function returning void.
    // Each k starts elsewhere, so results that got mixed up between calls would differ: k = 0 has
    // 194 blocks and k = 3 has 174.
    const auto job = [&](int k, std::string& rows, quorvel::BlockSpectra& spectra) {
        RunPlan plan;
        if (!quorvel::planRun(source->frames(), options, 1000 * k, -1, 0, plan).ok())
            return false;
        quorvel::RunControl control;
        control.threads = 2;
        Rows sink(options.ssftSize / 2);
        if (!quorvel::runSpectrogram(*source, plan, control, sink).ok())
            return false;
        rows = sink.bytes;
        return quorvel::computeSpectra(*source, 3000 * k + 11, options, spectra).ok();
    };
    constexpr int kCalls = 4;
    std::vector<std::string> serial(kCalls), concurrent(kCalls);
    std::vector<quorvel::BlockSpectra> serialSpectra(kCalls), concurrentSpectra(kCalls);
    for (int k = 0; k < kCalls; ++k)
        ASSERT_TRUE(job(k, serial[k], serialSpectra[k]));
    std::vector<std::thread> threads;
    // Elements are char because vector<bool> packs its flags into shared words, and threads
    // setting neighbouring flags would then race.
    std::vector<char> ok(kCalls, 0);
    // k is copied into the lambda, since the loop changes it while the threads run. The result
    // vectors already have their full size, so no element moves.
    for (int k = 0; k < kCalls; ++k)
        threads.emplace_back([&, k] { ok[k] = job(k, concurrent[k], concurrentSpectra[k]); });
    for (std::thread& t : threads)
        t.join();
    for (int k = 0; k < kCalls; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(ok[k]);
        EXPECT_TRUE(concurrent[k] == serial[k]);
        EXPECT_EQ(concurrentSpectra[k].ssftDb, serialSpectra[k].ssftDb);
        EXPECT_EQ(concurrentSpectra[k].plainDb, serialSpectra[k].plainDb);
        EXPECT_EQ(concurrentSpectra[k].hammingDb, serialSpectra[k].hammingDb);
    }
}

TEST(RunPlanning, CoversTheRangeOrRefusesWithTheFact)
{
    quorvel::AnalysisOptions o;
    o.ssftSize = 4096;
    o.interval = 64;
    struct Case {
        // A stop of -1 means the end of the file, and a repeat of 0 means as many blocks as fit.
        // Another repeat asks for exactly that many, and the plan is refused rather than shortened
        // if they do not fit.
        std::int64_t frames, start, stop, repeat;
        // Without a repeat the count is (stop - start - size) / interval + 1, rounded down: 95904
        // / 64 gives 1498, so 1499 blocks. From sample 95840 two blocks end exactly at 100000, and
        // a third would need 100064.
        std::int64_t blocks;  // -1: refused
        const char* fact;
    } cases[] = {
        {100000, 0, -1, 0, (100000 - 4096) / 64 + 1, ""},
        {100000, 1000, 50000, 0, (50000 - 1000 - 4096) / 64 + 1, ""},
        {100000, 0, 4096, 0, 1, ""},
        {100000, 0, 200000, 0, (100000 - 4096) / 64 + 1, ""},  // stop beyond the end
        {100000, 0, -1, 10, 10, ""},
        {100000, 100000 - 4096 - 64, -1, 2, 2, ""},
        {100000, 100000 - 4096 - 64, -1, 3, -1,
         "3 blocks from sample 95840 need samples up to 100064, the file has 100000"},
        {100000, 0, -1, std::int64_t{1} << 62, -1, "need samples up to more than 2^63"},
        {100000, 0, 4095, 0, -1,
         "from sample 0 to 4095 there is no room for one block of 4096 samples"},
        {100000, 99000, 1000, 0, -1, "from sample 99000 to 1000 there is no room"},
        {3000, 0, -1, 0, -1, "no room for one block"},
        {100000, -5, -1, 0, -1, "the start must be 0 or more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.stop) + " " +
                     std::to_string(c.repeat));
        RunPlan plan;
        const Outcome r = quorvel::planRun(c.frames, o, c.start, c.stop, c.repeat, plan);
        if (c.blocks < 0) {
            EXPECT_FALSE(r.ok());
            EXPECT_NE(r.reason.find(c.fact), std::string::npos) << r.reason;
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(plan.blocks, c.blocks);
        EXPECT_EQ(plan.start, c.start);
        // Checked apart from the count, so that a plan with the expected number of blocks still
        // fails if its last block runs past the file.
        EXPECT_LE(quorvel::framesOfBlocks(plan, 0, plan.blocks).end, c.frames);
    }
    // The range has plenty of room here, so the refusal can come from the size alone, and its kind
    // must be Parameter.
    o.ssftSize = 1000;
    RunPlan plan;
    const Outcome wrong = quorvel::planRun(100000, o, 0, -1, 0, plan);
    EXPECT_EQ(wrong.kind, FailureKind::Parameter);
    EXPECT_NE(wrong.reason.find("[SsftSize] must be one of"), std::string::npos);
}

// Block ranges outside the plan or the source are refused, not read.
TEST(RunRanges, OutsideThePlanOrTheSamplesAreRefused)
{
    std::vector<short> samples(20000, 0);
    const MemorySampleSource source(samples.data(), static_cast<std::int64_t>(samples.size()));
    RunPlan plan;
    plan.ssftSize = 512;
    plan.interval = 100;
    plan.blocks = 10;
    quorvel::RunControl control;
    RunLevels levels;
    EXPECT_EQ(quorvel::runLevels(source, plan, 5, 6, control, levels).kind,
              FailureKind::Parameter);
    EXPECT_EQ(quorvel::runLevels(source, plan, -1, 2, control, levels).kind,
              FailureKind::Parameter);
    plan.blocks = 1000;  // beyond the samples
    EXPECT_EQ(quorvel::runLevels(source, plan, 0, 1000, control, levels).kind, FailureKind::Range);
    EXPECT_TRUE(quorvel::runLevels(source, plan, 0, 190, control, levels).ok());
    plan.ssftSize = 500;
    EXPECT_EQ(quorvel::runLevels(source, plan, 0, 1, control, levels).kind,
              FailureKind::Parameter);
}

// ---- Faults: a row store that fails, a sink or a source that throws ----

// Entries of a folder of /proc/self (fds, threads).
int entriesOf(const char* folder)
{
    int n = 0;
    if (DIR* d = ::opendir(folder)) {
        while (dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// A run of several chunks (512 blocks of N 512 each) over a test signal
// in memory.
struct FaultRun {
    static constexpr int kN = 512;
    static constexpr std::int64_t kBlocks = 1700;  // four chunks, the last short
    std::vector<std::int16_t> samples =
        testsound::testSignal(static_cast<int>(kN + 64 * (kBlocks - 1)), 44100, 3);
    MemorySampleSource source{samples.data(), static_cast<std::int64_t>(samples.size())};
    RunPlan plan = [] {
        RunPlan p;
        p.ssftSize = kN;
        p.interval = 64;
        p.blocks = kBlocks;
        return p;
    }();
    // The run's bytes analysed twice, without any store.
    std::string reference(int threads)
    {
        quorvel::RunControl c;
        c.threads = threads;
        c.spill = false;
        Rows rows(kN / 2);
        EXPECT_TRUE(quorvel::runSpectrogram(source, plan, c, rows).ok());
        return rows.bytes;
    }
};

// A store on a real file of the test's own whose second write fails, as a
// spill file on a file system that fills up does; it says when it is gone.
class FailingStore : public quorvel::RowStore {
public:
    FailingStore(const std::string& path, int bins, bool* gone)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
          bytes_(sizeof(double) * quorvel::rowRecordValues(bins)),
          gone_(gone)
    {
        ::unlink(path.c_str());
    }
    ~FailingStore() override
    {
        ::close(fd_);
        *gone_ = true;
    }
    bool write(std::int64_t at, int n, const double* r) override
    {
        if (writes_.fetch_add(1) >= 1)
            return false;
        return ::pwrite(fd_, r, bytes_ * n, static_cast<off_t>(bytes_ * at)) ==
               static_cast<ssize_t>(bytes_ * n);
    }
    bool read(std::int64_t at, int n, double* r) const override
    {
        return ::pread(fd_, r, bytes_ * n, static_cast<off_t>(bytes_ * at)) ==
               static_cast<ssize_t>(bytes_ * n);
    }
    int fd() const { return fd_; }

private:
    int fd_;
    std::size_t bytes_;
    std::atomic<int> writes_{0};
    bool* gone_;
};

// Notes, at the first row of the second pass, whether the failed store is
// still there.
class WatchingRows : public Rows {
public:
    WatchingRows(int h, const bool* gone) : Rows(h), gone_(gone) {}
    bool row(std::int64_t b, const double* s, const double* p, const double* m) override
    {
        if (blocks.empty()) {
            goneAtFirstRow = *gone_;
            fdsAtFirstRow = entriesOf("/proc/self/fd");
        }
        return Rows::row(b, s, p, m);
    }
    bool goneAtFirstRow = false;
    int fdsAtFirstRow = -1;

private:
    const bool* gone_;
};

TEST(RunFaults, AStoreThatFailsIsClosedBeforeTheSecondPassWhichGivesTheSameBytes)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    FaultRun run;
    for (int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const std::string want = run.reference(threads);
        bool gone = false;
        int fdsWithStore = -1;
        quorvel::RunControl control;
        control.threads = threads;
        control.rowStore = [&](int bins, std::int64_t blocks) {
            EXPECT_EQ(blocks, FaultRun::kBlocks);
            auto s = std::make_unique<FailingStore>(dir.file("spill"), bins, &gone);
            fdsWithStore = entriesOf("/proc/self/fd");
            EXPECT_GE(s->fd(), 0);
            return s;
        };
        WatchingRows rows(FaultRun::kN / 2, &gone);
        const Outcome o = quorvel::runSpectrogram(run.source, run.plan, control, rows);
        ASSERT_TRUE(o.ok()) << o.reason;
        EXPECT_TRUE(rows.bytes == want);
        EXPECT_TRUE(rows.goneAtFirstRow);
        EXPECT_EQ(rows.fdsAtFirstRow, fdsWithStore - 1);  // its descriptor closed
    }
    // A store that works: analysed once, the same bytes.
    quorvel::RunControl inMemory;
    inMemory.threads = 3;
    int made = 0;
    inMemory.rowStore = [&](int bins, std::int64_t blocks) {
        ++made;
        return quorvel::makeMemoryRowStore(bins, blocks);
    };
    Rows rows(FaultRun::kN / 2);
    ASSERT_TRUE(quorvel::runSpectrogram(run.source, run.plan, inMemory, rows).ok());
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(rows.bytes == run.reference(3));
}

// Throws from its nth row on.
class ThrowingRows : public quorvel::RowSink {
public:
    ThrowingRows(std::int64_t at, bool badAlloc) : at_(at), badAlloc_(badAlloc) {}
    bool row(std::int64_t block, const double*, const double*, const double*) override
    {
        if (block < at_)
            return true;
        if (badAlloc_)
            throw std::bad_alloc();
        throw std::runtime_error("the writer broke");
    }

private:
    std::int64_t at_;
    bool badAlloc_;
};

// Throws when a read reaches block `at`'s samples.
class ThrowingSource : public quorvel::SampleSource {
public:
    ThrowingSource(const quorvel::SampleSource& inner, std::int64_t at, bool badAlloc)
        : inner_(inner), at_(at), badAlloc_(badAlloc)
    {
    }
    std::int64_t frames() const override { return inner_.frames(); }
    int sampleRate() const override { return inner_.sampleRate(); }
    Outcome read(std::int64_t first, std::int64_t count, short* out) const override
    {
        if (first + count > at_) {
            if (badAlloc_)
                throw std::bad_alloc();
            throw std::runtime_error("the decoder broke");
        }
        return inner_.read(first, count, out);
    }

private:
    const quorvel::SampleSource& inner_;
    std::int64_t at_;
    bool badAlloc_;
};

// The memory store gives its memory back by whole regions, once every
// record in a region is released, whatever the order the chunks are
// released in (records straddle the regions): a record not yet released
// keeps its values, and once all are released the memory is gone (it reads
// as fresh zero pages).
TEST(RowStores, MemoryGoesBackOnlyOnceEveryRecordOfItsRegionIsReleased)
{
    const int bins = 468;  // records of 11,264 bytes, not a divisor of the regions
    const std::int64_t blocks = 1000;
    const int chunk = 64;
    std::unique_ptr<quorvel::RowStore> store = quorvel::makeMemoryRowStore(bins, blocks);
    ASSERT_TRUE(store);
    const std::size_t values = quorvel::rowRecordValues(bins);
    const auto value = [&](std::int64_t record, std::size_t i) {
        return static_cast<double>(record) + 1e-4 * static_cast<double>(i) + 1.0;
    };
    std::vector<double> record(values);
    for (std::int64_t b = 0; b < blocks; ++b) {
        for (std::size_t i = 0; i < values; ++i)
            record[i] = value(b, i);
        ASSERT_TRUE(store->write(b, 1, record.data()));
    }
    std::vector<std::int64_t> firsts;
    for (std::int64_t b = 0; b < blocks; b += chunk)
        firsts.push_back(b);
    std::mt19937 shuffle(34);
    std::shuffle(firsts.begin(), firsts.end(), shuffle);
    std::vector<bool> released(static_cast<std::size_t>(blocks), false);
    for (std::int64_t first : firsts) {
        const int n = static_cast<int>(std::min<std::int64_t>(chunk, blocks - first));
        store->release(first, n);
        for (int i = 0; i < n; ++i)
            released[static_cast<std::size_t>(first + i)] = true;
        for (std::int64_t b = 0; b < blocks; ++b) {
            if (released[static_cast<std::size_t>(b)])
                continue;
            ASSERT_TRUE(store->read(b, 1, record.data()));
            for (std::size_t i = 0; i < values; ++i)
                ASSERT_EQ(record[i], value(b, i)) << "record " << b << " after " << first;
        }
    }
    for (std::int64_t b = 0; b < blocks; ++b) {
        ASSERT_TRUE(store->read(b, 1, record.data()));
        for (std::size_t i = 0; i < values; ++i)
            ASSERT_EQ(record[i], 0.0) << "record " << b << " kept";
    }
}

// An exception in the sink, the progress callback or the source ends the
// call with a failure Outcome, its threads joined; the process goes on.
TEST(RunFaults, ExceptionsComeBackAsFailuresWithTheThreadsJoined)
{
    FaultRun run;
    const int threadsBefore = entriesOf("/proc/self/task");
    RunLevels levels;
    ASSERT_TRUE(quorvel::runLevels(run.source, run.plan, 0, FaultRun::kBlocks, {}, levels).ok());
    for (int threads : {1, 4}) {
        for (bool badAlloc : {true, false}) {
            SCOPED_TRACE(std::string(badAlloc ? "bad_alloc" : "runtime_error") + ", threads " +
                         std::to_string(threads));
            const FailureKind kind = badAlloc ? FailureKind::NoMemory : FailureKind::Output;
            quorvel::RunControl control;
            control.threads = threads;
            for (std::int64_t at : {std::int64_t{0}, std::int64_t{1100}}) {
                ThrowingRows sink(at, badAlloc);
                Outcome o = quorvel::runSpectrogram(run.source, run.plan, control, sink);
                EXPECT_EQ(o.kind, kind) << o.reason;
                o = quorvel::convertBlocks(run.source, run.plan, 0, FaultRun::kBlocks, levels,
                                           control, sink);
                EXPECT_EQ(o.kind, kind) << o.reason;
                if (!badAlloc) {
                    EXPECT_NE(o.reason.find("the writer broke"), std::string::npos) << o.reason;
                }
            }
            // The progress callback of the first pass.
            quorvel::RunControl reporting = control;
            reporting.progress = [&](std::int64_t done, std::int64_t) {
                if (done > 600) {
                    if (badAlloc)
                        throw std::bad_alloc();
                    throw std::runtime_error("the progress bar broke");
                }
            };
            Rows rows(FaultRun::kN / 2);
            EXPECT_EQ(quorvel::runSpectrogram(run.source, run.plan, reporting, rows).kind, kind);
            // The source, on a worker: NoMemory or Input.
            const ThrowingSource throwing(run.source, 64 * 900, badAlloc);
            const Outcome o = quorvel::runSpectrogram(throwing, run.plan, control, rows);
            EXPECT_EQ(o.kind, badAlloc ? FailureKind::NoMemory : FailureKind::Input) << o.reason;
            if (!badAlloc) {
                EXPECT_NE(o.reason.find("the decoder broke"), std::string::npos) << o.reason;
            }
            RunLevels unused;
            EXPECT_EQ(quorvel::runLevels(throwing, run.plan, 0, FaultRun::kBlocks, control, unused)
                          .kind,
                      badAlloc ? FailureKind::NoMemory : FailureKind::Input);
        }
    }
    EXPECT_EQ(entriesOf("/proc/self/task"), threadsBefore);
}

}  // namespace
