// Every format the import reads, made by sox, ffmpeg and libsndfile: the
// file source gives the whole-file import's samples for random ranges read
// from several threads, the spectrogram of the file equals that of the
// imported samples byte for byte, and a cut file fails with one reason
// whatever the threads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analysis/spectrogram_run.h"
#include "signal/audio_import.h"
#include "signal/sample_source.h"
#include "signal/sound_decoder.h"
#include "signal/wav_para.h"
#include "tests/cli/sound_files.h"
#include "tests/wav_fixture.h"
#include "tests/cli/collected_rows.h"

namespace {

using quorvel::FileSampleSource;
using quorvel::MemorySampleSource;

// True when `tool` runs here (sox and ffmpeg come with scripts/common.sh).
bool haveTool(const char* tool)
{
    const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

bool runQuietly(const std::string& command)
{
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}


struct Format {
    const char* name;
    // How the file is made from the 16-bit mono source $IN (a WAV) into
    // $OUT: a shell command, or empty for libsndfile's writer with sfFormat.
    std::string command;
    int sfFormat;
    bool seeks;  // read by seeking (else forward)
};

// The table: every format the README lists, in the encodings users meet.
const std::vector<Format>& formats()
{
    static const std::vector<Format> table = {
        {"plain.wav", "sox $IN -b 16 $OUT", 0, true},  // the window's own layout
        {"list16.wav", "ffmpeg -y -i $IN -c:a pcm_s16le $OUT", 0, true},
        {"stereo24.wav", "sox $IN -b 24 -c 2 $OUT", 0, true},
        {"float.wav", "sox $IN -e floating-point -b 32 $OUT", 0, true},
        {"ima.wav", "sox $IN -e ima-adpcm $OUT", 0, true},
        {"pcm.w64", "sox $IN -b 24 $OUT", 0, true},
        {"pcm.aiff", "sox $IN $OUT", 0, true},
        {"pcm.flac", "sox $IN $OUT", 0, true},
        {"pcm24.flac", "ffmpeg -y -i $IN -c:a flac -sample_fmt s32 $OUT", 0, true},
        {"vorbis.ogg", "sox $IN $OUT", 0, false},
        {"stereo.ogg", "ffmpeg -y -i $IN -ac 2 -c:a libvorbis $OUT", 0, false},
        {"tone.opus", "ffmpeg -y -i $IN -c:a libopus -b:a 64k $OUT", 0, false},
        {"tone.mp3", "ffmpeg -y -i $IN -c:a libmp3lame -b:a 128k $OUT", 0, false},
        {"vbr.mp3", "ffmpeg -y -i $IN -c:a libmp3lame -q:a 4 $OUT", 0, false},
        // Written by libsndfile: the rest of the list of seeking encodings,
        // and one left out of it (read forward).
        {"ulaw.wav", "", SF_FORMAT_WAV | SF_FORMAT_ULAW, true},
        {"alaw.wav", "", SF_FORMAT_WAV | SF_FORMAT_ALAW, true},
        {"pcm.au", "", SF_FORMAT_AU | SF_FORMAT_PCM_16, true},
        {"float.caf", "", SF_FORMAT_CAF | SF_FORMAT_FLOAT, true},
        {"pcm.rf64", "", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, true},
        {"ext16.wav", "", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, true},
        {"double.wav", "", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, true},
        {"u8.wav", "", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},
        {"s8.aiff", "", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, true},
        {"s8.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, true},
        {"msadpcm.wav", "", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, true},
        {"gsm.wav", "", SF_FORMAT_WAV | SF_FORMAT_GSM610, false},
    };
    return table;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The files of the table, made once for the whole suite.
class FormatTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new testwav::TempDir();
        signal_ = new std::vector<std::int16_t>(testsound::testSignal(kFrames, 44100, 3));
        source_ = dir_->file("source.wav");
        testwav::writeFile(source_, testwav::makeWav(*signal_, 44100, 1));
        for (const Format& f : formats()) {
            const std::string out = dir_->file(f.name);
            if (f.command.empty()) {
                testsound::writeShorts(out, f.sfFormat, 1, 44100, *signal_);
            } else {
                const char* tool = f.command.rfind("sox", 0) == 0 ? "sox" : "ffmpeg";
                if (!haveTool(tool))
                    continue;
                runQuietly(replaceAll(replaceAll(f.command, "$IN", source_), "$OUT", out));
            }
        }
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        delete signal_;
        dir_ = nullptr;
        signal_ = nullptr;
    }

    // The path of a made file, or "" when it was not made (the caller fails on
    // "": REQUIRE_TOOLS() has already skipped where a tool is missing).
    static std::string pathOf(const Format& f)
    {
        const std::string p = dir_->file(f.name);
        return ::access(p.c_str(), R_OK) == 0 ? p : "";
    }

    static constexpr int kFrames = 44100 * 3;  // three seconds
    static testwav::TempDir* dir_;
    static std::vector<std::int16_t>* signal_;
    static std::string source_;
};

testwav::TempDir* FormatTable::dir_ = nullptr;
std::vector<std::int16_t>* FormatTable::signal_ = nullptr;
std::string FormatTable::source_;

bool toolsPresent()
{
    return haveTool("sox") && haveTool("ffmpeg");
}

#define REQUIRE_TOOLS()                                                                    \
    do {                                                                                   \
        if (!toolsPresent())                                                               \
            GTEST_SKIP() << "sox and ffmpeg are needed (scripts/common.sh installs them)"; \
    } while (0)

// The whole-file import's first channel.
std::vector<short> imported(const std::string& path)
{
    CWavPara w;
    AudioImportInfo info;
    std::string reason;
    EXPECT_EQ(importAudioFile(path.c_str(), w, info, reason), 0) << reason;
    if (!w.m_channel1)
        return {};
    return std::vector<short>(w.m_channel1.get(), w.m_channel1.get() + w.m_totalLength);
}

// Random ranges, and runs of overlapping block-like reads, from four
// threads at once through one source, each compared with the import.
TEST_F(FormatTable, RangesFromFourThreadsEqualTheImport)
{
    REQUIRE_TOOLS();
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        const std::string path = pathOf(f);
        ASSERT_FALSE(path.empty()) << "the file was not made";
        const std::vector<short> whole = imported(path);
        ASSERT_GE(whole.size(), static_cast<std::size_t>(kFrames) * 9 / 10);
        std::unique_ptr<FileSampleSource> source;
        const quorvel::Outcome opened = FileSampleSource::open(path, source);
        ASSERT_TRUE(opened.ok()) << opened.reason;
        ASSERT_EQ(source->frames(), static_cast<std::int64_t>(whole.size()));

        const std::int64_t frames = source->frames();
        std::vector<std::string> wrong(4);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937_64 random(1000 + t);
                std::vector<short> got;
                for (int i = 0; i < 24 && wrong[t].empty(); ++i) {
                    std::int64_t first = static_cast<std::int64_t>(random() % frames);
                    std::int64_t count =
                        1 + static_cast<std::int64_t>(
                                random() % std::min<std::int64_t>(30000, frames - first));
                    // Every third: a run of overlapping reads going forward.
                    const int steps = i % 3 == 0 ? 6 : 1;
                    for (int s = 0; s < steps && wrong[t].empty(); ++s) {
                        const std::int64_t at = std::min(first + s * 1500, frames - count);
                        got.assign(static_cast<std::size_t>(count), 0);
                        const quorvel::Outcome r = source->read(at, count, got.data());
                        if (!r.ok()) {
                            wrong[t] = r.reason;
                            break;
                        }
                        for (std::int64_t k = 0; k < count; ++k) {
                            if (got[k] != whole[at + k]) {
                                wrong[t] = "frame " + std::to_string(at + k) + " of the read at " +
                                           std::to_string(at) + " differs";
                                break;
                            }
                        }
                    }
                }
            });
        }
        for (std::thread& th : threads)
            th.join();
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(wrong[t], "") << "thread " << t;

        // The decoder's table says the same as this one.
        SF_INFO sfi{};
        SNDFILE* snd = sf_open(path.c_str(), SFM_READ, &sfi);
        ASSERT_NE(snd, nullptr);
        sf_close(snd);
        EXPECT_EQ(audio_import_detail::frameAccessOf(sfi) == audio_import_detail::FrameAccess::Seek,
                  f.seeks);
    }
}

// The spectrogram of the path equals that of the imported samples, byte
// for byte, on 1, 2 and 8 threads.
TEST_F(FormatTable, SpectrogramOfThePathEqualsThatOfTheSamples)
{
    REQUIRE_TOOLS();
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        const std::string path = pathOf(f);
        ASSERT_FALSE(path.empty()) << "the file was not made";
        const std::vector<short> whole = imported(path);
        ASSERT_FALSE(whole.empty());
        const MemorySampleSource memory(whole.data(), static_cast<std::int64_t>(whole.size()));
        quorvel::AnalysisOptions options;
        options.ssftSize = 2048;
        options.interval = 197;
        quorvel::RunPlan plan;
        ASSERT_TRUE(quorvel::planRun(memory.frames(), options, 0, -1, 0, plan).ok());
        quorvel::RunControl control;
        Rows want(options.ssftSize / 2);
        ASSERT_TRUE(quorvel::runSpectrogram(memory, plan, control, want).ok());
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            std::unique_ptr<FileSampleSource> source;
            ASSERT_TRUE(FileSampleSource::open(path, source).ok());
            control.threads = threads;
            Rows got(options.ssftSize / 2);
            const quorvel::Outcome ran = quorvel::runSpectrogram(*source, plan, control, got);
            ASSERT_TRUE(ran.ok()) << ran.reason;
            EXPECT_EQ(got.blocks, want.blocks);
            EXPECT_TRUE(got.bytes == want.bytes);
        }
    }
}

// A cut file: every run, on any number of threads, and every read beyond
// the decodable data give the import's one reason; reads before it give
// the import's samples of an intact copy.
TEST(CutFiles, OneReasonWhateverTheThreadsAndTheReads)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<std::int16_t> signal = testsound::testSignal(30000, 22050, 5);
    struct Case {
        const char* name;
        int format;
        off_t size;
    } cases[] = {
        {"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 15000},
        {"cut.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 5000},
        // Its last page gone, an Ogg file states no length: refused at
        // once, by the import and the source alike.
        {"cut.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string intact = dir.file(std::string("intact_") + c.name);
        const std::string cut = dir.file(c.name);
        ASSERT_TRUE(testsound::writeShorts(intact, c.format, 1, 22050, signal));
        ASSERT_TRUE(testsound::writeShorts(cut, c.format, 1, 22050, signal));
        ASSERT_EQ(::truncate(cut.c_str(), c.size), 0);

        CWavPara w;
        AudioImportInfo info;
        std::string importReason;
        ASSERT_EQ(importAudioFile(cut.c_str(), w, info, importReason), 2);
        if (std::string(c.name) != "cut.ogg") {
            EXPECT_EQ(importReason.rfind("the file ends after ", 0), 0u) << importReason;
        }
        const std::vector<short> reference = imported(intact);
        {
            std::unique_ptr<FileSampleSource> source;
            const quorvel::Outcome opened = FileSampleSource::open(cut, source);
            if (!opened.ok()) {
                EXPECT_EQ(opened.reason, importReason);
                EXPECT_EQ(std::string(c.name), "cut.ogg");
                continue;
            }
        }

        std::set<std::string> reasons;
        quorvel::AnalysisOptions options;
        options.ssftSize = 1024;
        options.interval = 64;
        for (int run = 0; run < 20; ++run) {
            std::unique_ptr<FileSampleSource> source;
            ASSERT_TRUE(FileSampleSource::open(cut, source).ok());
            quorvel::RunPlan plan;
            ASSERT_TRUE(quorvel::planRun(source->frames(), options, 0, -1, 0, plan).ok());
            quorvel::RunControl control;
            control.threads = run % 3 == 0 ? 1 : run % 3 == 1 ? 2 : 8;
            Rows rows(options.ssftSize / 2);
            const quorvel::Outcome ran = quorvel::runSpectrogram(*source, plan, control, rows);
            ASSERT_FALSE(ran.ok());
            EXPECT_EQ(ran.kind, quorvel::FailureKind::Input);
            reasons.insert(ran.reason);
        }
        EXPECT_EQ(reasons, std::set<std::string>{importReason});

        // Reads in any order: beyond the end the same reason, before it the
        // samples of the intact file.
        std::unique_ptr<FileSampleSource> source;
        ASSERT_TRUE(FileSampleSource::open(cut, source).ok());
        const std::int64_t frames = source->frames();
        std::vector<short> got(4096);
        ASSERT_FALSE(source->read(frames - 4096, 4096, got.data()).ok());
        std::mt19937 random(9);
        for (int i = 0; i < 40; ++i) {
            const std::int64_t at = static_cast<std::int64_t>(random() % (frames - 4096));
            const quorvel::Outcome r = source->read(at, 4096, got.data());
            if (r.ok()) {
                for (int k = 0; k < 4096; ++k)
                    ASSERT_EQ(got[k], reference[static_cast<std::size_t>(at + k)]) << at + k;
            } else {
                EXPECT_EQ(r.reason, importReason) << "at " << at;
            }
        }
    }
}

}  // namespace

namespace {

// An AU header stating data offset 0: libsndfile reads from the end of the
// header but seeks from offset 0. The open notices, and reads go forward.
TEST(SeekCheck, AHeaderWhoseSeeksDoNotLandIsReadForward)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<std::uint8_t> bytes = {'.', 's', 'n', 'd', 0, 0, 0,    0,    0, 0, 0x4e, 0x20,
                                       0,   0,   0,   3,   0, 0, 0x1f, 0x40, 0, 0, 0,    1};
    const std::vector<std::int16_t> signal = testsound::testSignal(10000, 8000, 2);
    for (std::int16_t v : signal) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v & 0xff));
    }
    const std::string path = dir.file("offset0.au");
    ASSERT_TRUE(testwav::writeFile(path, bytes));
    const std::vector<short> whole = imported(path);
    ASSERT_FALSE(whole.empty());
    std::unique_ptr<FileSampleSource> source;
    ASSERT_TRUE(FileSampleSource::open(path, source).ok());
    ASSERT_EQ(source->frames(), static_cast<std::int64_t>(whole.size()));
    std::vector<short> got(1000);
    for (std::int64_t at : {5000, 100, 7000, 2500}) {
        ASSERT_TRUE(source->read(at, 1000, got.data()).ok());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + at)) << "at " << at;
    }
}

}  // namespace
