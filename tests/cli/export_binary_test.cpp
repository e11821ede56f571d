// Runs the built quorvel-export: outputs of every subcommand read back,
// exit codes and messages of bad inputs and options, no file left behind
// by a failure or by Ctrl+C.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/export_core.h"
#include "signal/audio_import.h"
#include "signal/wav_para.h"
#include "tests/cli/export_runner.h"
#include "writers/npy_writer.h"
#include "tests/cli/sound_files.h"
#include "tests/wav_fixture.h"

#ifndef QUORVEL_EXPORT_BIN
#error "QUORVEL_EXPORT_BIN must name the built quorvel-export"
#endif

namespace {

using namespace qexport;
using namespace exportrun;
using quorvel::npyHeader;

using ExportBinary = ExportFixture;

TEST_F(ExportBinary, InfoDescribesTheFile)
{
    const Ran o = run({"info", flac_}, out_.path());
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("FLAC"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("rate:        22050 Hz"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("frames:      30000"), std::string::npos) << o.out;
    // 30000 frames at 22050 Hz last 1.36054 s, printed with three decimals.
    EXPECT_NE(o.out.find("seconds:     1.361"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("cannot open it"), std::string::npos) << o.out;
}

// info advises convert exactly where convert then writes a file: for a
// whole file, not for one whose data ends early.
TEST_F(ExportBinary, InfoAdvisesConvertOnlyWhereConvertWorks)
{
    const std::string cut = in_.file("cut.flac");
    ASSERT_TRUE(testsound::writeShorts(cut, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, samples_));
    // Keeps the first 15000 bytes: the file still begins as a FLAC, but its encoded samples break
    // off before the 30000 frames that were written.
    ASSERT_EQ(::truncate(cut.c_str(), 15000), 0);
    for (const std::string& input : {flac_, cut}) {
        SCOPED_TRACE(input);
        const Ran info = run({"info", input}, out_.path());
        const bool advised = info.out.find("use `quorvel-export convert`") != std::string::npos;
        const Ran convert = run({"convert", input, "-o", out_.file("c.wav")}, out_.path());
        EXPECT_EQ(advised, convert.code == 0) << info.out << convert.err;
        // The line above would also hold if info advised nothing and convert failed on both
        // inputs. This one fixes which input must get the advice.
        EXPECT_EQ(advised, input == flac_) << info.out;
        if (!advised) {
            EXPECT_NE(info.out.find("nor can `quorvel-export convert`"), std::string::npos)
                << info.out;
        }
        ::unlink(out_.file("c.wav").c_str());
    }
}

// The plain WAV header holds sizes in 32 bits: RIFF size 36 + data bytes
// must stay at most 2^32 - 1, data bytes = frames x kept channels x 2.
TEST(ConvertRefusal, FollowsThePlainWavSizeLimit)
{
    struct Case {
        std::int64_t frames;
        int channels;
        bool ok;
    };
    // The limit is tested from both sides. Two channels take 4 bytes a frame: 1073741814 frames
    // give 36 + 4294967256 = 4294967292, which fits, and one frame more gives 4294967296, one past
    // the limit. The six-channel rows have the same limit as the two-channel ones. The last two
    // rows are a count far beyond 32 bits and a negative one.
    const Case cases[] = {
        {0, 1, true},
        {30000, 1, true},
        {2147483629, 1, true},   // 36 + 4294967258 <= 4294967295
        {2147483630, 1, false},  // 36 + 4294967260 > 4294967295
        {1073741814, 2, true},
        {1073741815, 2, false},
        {1073741814, 6, true},  // the first two channels are kept
        {1073741815, 6, false},
        {std::int64_t{1} << 40, 1, false},
        {-1, 1, false},
    };
    for (const Case& c : cases) {
        const std::int64_t kept = c.channels >= 2 ? 2 : 1;
        // Checks the table against the formula before the function is asked, so that a mistyped
        // row stops the test here instead of looking like a wrong refusal. The product is taken in
        // 64 bits; 2^40 frames would not fit in 32.
        ASSERT_EQ(c.ok, c.frames >= 0 && 36 + c.frames * kept * 2 <= 0xffffffffLL) << c.frames;
        EXPECT_EQ(convertRefusal(c.frames, c.channels).empty(), c.ok)
            << c.frames << " x " << c.channels;
    }
}

TEST_F(ExportBinary, SpectraWritesOneLinePerBinOfTheRange)
{
    // The expected lines are computed in this process, from the same file, position and size that
    // the command line names.
    const std::string csv = out_.file("s.csv");
    const Ran o = run({"spectra", flac_, "-o", csv, "--at-sample", "1000", "--ssft-size",
                           "1024", "--freq", "0,5000"},
                          out_.path());
    ASSERT_EQ(o.code, 0) << o.err;
    std::istringstream lines(readText(csv));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "frequency_hz,ssft_db,plain_db,hamming_db");

    CWavPara w;
    AudioImportInfo info;
    std::string reason;
    ASSERT_EQ(importAudioFile(flac_.c_str(), w, info, reason), 0);
    AnalysisOptions opts;
    opts.ssftSize = 1024;
    BlockSpectra want;
    ASSERT_TRUE(computeSpectra(w, 1000, opts, want, reason));
    // 512 is the number of bins, half the SSFT size of 1024. low is the first bin written and high
    // is one past the last.
    const BinRange bins = binRange(22050, 512, 0, 5000);
    int k = bins.low;
    while (std::getline(lines, line)) {
        double f, s, p, h;
        char c1, c2, c3;
        std::istringstream fields(line);
        // The three chars swallow the commas. A line with a missing field or a word in place of a
        // number fails the extraction, and the test stops before comparing values that were not
        // read.
        ASSERT_TRUE(fields >> f >> c1 >> s >> c2 >> p >> c3 >> h) << line;
        EXPECT_EQ(f, binFrequency(22050, 512, k));
        EXPECT_EQ(s, want.ssftDb[k]);  // printed with round-trip digits
        EXPECT_EQ(p, want.plainDb[k]);
        EXPECT_EQ(h, want.hammingDb[k]);
        ++k;
    }
    // k has moved one bin per line. Equal to high, it shows that no line is missing at the end and
    // none is left over.
    EXPECT_EQ(k, bins.high);
    EXPECT_EQ(filesIn(out_.path()), std::vector<std::string>{"s.csv"});
}

// PNG size and greys, NPY header and values, against the run's rows.
TEST_F(ExportBinary, SpectrogramPicturesAndArraysHoldTheRunsRows)
{
    const std::string prefix = out_.file("g");
    // --from 0.1 at 22050 Hz is sample 2205, the start of the plan below. The 100 blocks end at
    // 2205 + 512 + 99 x 128 = 15389, inside the 30000 samples. The plan sets neither a noise value
    // nor a thread count, so its defaults must lead to the rows that the tool computes with its
    // own.
    const Ran o =
        run({"spectrogram", flac_, "-o", prefix, "--npy", "--ssft-size", "512", "--interval", "128",
             "--from", "0.1", "--repeat", "100", "--threads", "2", "--db", "-120,0"},
            out_.path());
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(o.err.empty()) << o.err;  // stderr is not a terminal: no progress

    CWavPara w;
    AudioImportInfo info;
    std::string reason;
    ASSERT_EQ(importAudioFile(flac_.c_str(), w, info, reason), 0);
    RunPlan plan;
    plan.start = 2205;
    plan.blocks = 100;
    plan.ssftSize = 512;
    plan.interval = 128;
    // Copies the 256 bins of each row behind those before, so that bin k of block b is found at b
    // * 256 + k in the vector of its kind: 0 ssft, 1 plain, 2 hamming, the order of kinds[] below.
    class Keep : public RowSink {
    public:
        bool row(std::int64_t, const double* s, const double* p, const double* h) override
        {
            rows[0].insert(rows[0].end(), s, s + 256);
            rows[1].insert(rows[1].end(), p, p + 256);
            rows[2].insert(rows[2].end(), h, h + 256);
            return true;
        }
        std::vector<double> rows[3];
    } keep;
    ASSERT_EQ(runSpectrogram(w.m_wavData, plan, RunControl{}, keep), RunResult::Done);
    const BinRange bins = binRange(22050, 256, 0, 5000);
    // Bins lie 22050 / 512 = 43.07 Hz apart, and 5000 / 43.07 = 116.1, which leaves bins 0 to 115.
    // The bin 115 probed below is the last one only while this count holds.
    ASSERT_EQ(bins.count(), 116);

    const char* kinds[3] = {"ssft", "plain", "hamming"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kinds[i]);
        int width = 0, height = 0;
        std::vector<unsigned char> px;
        ASSERT_TRUE(readGreyPng(prefix + "-" + kinds[i] + ".png", width, height, px));
        EXPECT_EQ(width, 100);
        EXPECT_EQ(height, bins.count());
        // Probes the first, an inner and the last column. Pixel row 0 is the top, so bin k sits in
        // row height - 1 - k: bin 0 in row 115, bin 115 in row 0. The grey limits must be those
        // given with --db.
        for (int b : {0, 37, 99})
            for (int k : {0, 1, 50, 115})  // low frequencies at the bottom
                EXPECT_EQ(px[static_cast<std::size_t>(height - 1 - k) * width + b],
                          greyOf(keep.rows[i][b * 256 + k], -120.0, 0.0))
                    << "block " << b << " bin " << k;

        const std::string npy = readText(prefix + "-" + kinds[i] + ".npy");
        const std::vector<std::uint8_t> header = npyHeader(100, bins.count());
        // 100 rows of 116 four-byte values make 46400 bytes after the header. The length is
        // asserted, since the loop below reads by offset up to the last value.
        ASSERT_EQ(npy.size(), header.size() + 100u * bins.count() * 4);
        EXPECT_EQ(npy.compare(0, header.size(), std::string(header.begin(), header.end())), 0);
        for (int b = 0; b < 100; ++b)
            for (int k = 0; k < bins.count(); ++k) {
                // Rows are blocks and columns are bins, counted from the lowest bin of the range.
                // Bin 5 of block 2 lies (2 x 116 + 5) x 4 = 948 bytes behind the header. The index
                // k fits the run's rows directly because this range begins at bin 0.
                const unsigned char* p = reinterpret_cast<const unsigned char*>(npy.data()) +
                                         header.size() +
                                         (static_cast<std::size_t>(b) * bins.count() + k) * 4;
                // Puts the value together from little-endian bytes, whatever the byte order of the
                // machine. The top byte is widened to unsigned first, as shifting an int of 128 or
                // more by 24 would leave the range of int.
                const std::uint32_t u =
                    p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
                float f;
                std::memcpy(&f, &u, 4);
                // The array holds the double rounded to float, and that rounding is the only
                // difference allowed.
                ASSERT_EQ(f, static_cast<float>(keep.rows[i][b * 256 + k])) << b << " " << k;
            }
    }
    EXPECT_EQ(filesIn(out_.path()).size(), 7u);  // and g.json
}

// The workers write the arrays' rows at their place and the pictures take
// the rows in order: the same bytes for every thread count, with sized
// pictures and with a column per block (at a hop of 8, 15 chunks of blocks,
// so that 8 threads all work).
TEST_F(ExportBinary, SameBytesForEveryThreadCount)
{
    struct Case {
        const char* interval;
        std::vector<std::string> picture;
    };
    // The reassigned estimate is written in order on the calling thread
    // beside the placed ones.
    const Case cases[] = {
        {"32", {"--size", "200x80"}},
        {"8", {}},
        {"32", {"--estimates", "ssft,plain,hamming,reassigned", "--levels", "power"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("interval ") + c.interval);
        std::vector<std::string> first;
        for (const char* threads : {"1", "2", "3", "4", "8"}) {
            // The number of extra options is part of the name because two cases share the hop of
            // 32: t1-32-2 and t1-32-4 keep their outputs apart.
            const std::string prefix = out_.file(std::string("t") + threads + "-" + c.interval +
                                                 "-" + std::to_string(c.picture.size()));
            std::vector<std::string> args = {"spectrogram", flac_,         "-o",   prefix,
                                             "--npy",       "--ssft-size", "1024", "--interval",
                                             c.interval,    "--threads",   threads};
            args.insert(args.end(), c.picture.begin(), c.picture.end());
            const Ran o = run(args, out_.path());
            ASSERT_EQ(o.code, 0) << o.err;
            std::vector<std::string> contents;
            std::vector<std::string> suffixes = {"-ssft.png", "-plain.png", "-hamming.png",
                                                 "-ssft.npy", "-plain.npy", "-hamming.npy"};
            if (c.picture.size() > 2) {
                suffixes.push_back("-reassigned.png");
                suffixes.push_back("-reassigned.npy");
            }
            for (const std::string& suffix : suffixes) {
                contents.push_back(readText(prefix + suffix));
                // Without this, runs that all wrote empty files would pass as equal.
                ASSERT_FALSE(contents.back().empty()) << prefix + suffix;
            }
            if (first.empty())
                first = contents;
            else
                EXPECT_TRUE(contents == first) << threads << " threads";
        }
    }
}

// Every transform path (QUORVEL_FFT_PATH; a path the processor lacks leaves
// the choice to the processor) gives the same bytes: the transforms, the dB
// conversions and the row shifts do the same operations on every path. The
// window's levels with all four estimates, the dbfs levels, and one
// block's spectra as CSV.
TEST_F(ExportBinary, SameBytesOnEveryTransformPath)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> suffixes;
    };
    const std::vector<std::string> all = {"-ssft.png", "-plain.png", "-hamming.png",
                                          "-reassigned.png", "-ssft.npy", "-plain.npy",
                                          "-hamming.npy", "-reassigned.npy"};
    const Case cases[] = {
        {{"spectrogram", "--npy", "--ssft-size", "1024", "--interval", "32", "--threads", "2",
          "--estimates", "ssft,plain,hamming,reassigned"},
         all},
        {{"spectrogram", "--npy", "--ssft-size", "2048", "--interval", "48", "--threads", "1",
          "--estimates", "ssft,plain,hamming,reassigned", "--levels", "dbfs"},
         all},
        {{"spectra", "--at", "0.5"}, {".csv"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " case " + std::to_string(n));
        std::vector<std::string> first;
        // baseline comes first and so becomes the reference for the other two. On a processor
        // without one of them, that turn compares the processor's own choice instead, so the test
        // must pass there too, with less covered.
        for (const char* path : {"baseline", "avx2", "avx512"}) {
            const std::string prefix = out_.file("p" + std::to_string(n) + "-" + path);
            std::vector<std::string> args = c.args;
            args.insert(args.begin() + 1, flac_);
            args.push_back("-o");
            args.push_back(c.args[0] == "spectra" ? prefix + ".csv" : prefix);
            // Set in this process for the child to inherit, and cleared before the first assertion
            // on the result. An ASSERT returns from the test at once, and a variable still set
            // would change the runs of the tests after it.
            ASSERT_EQ(::setenv("QUORVEL_FFT_PATH", path, 1), 0);
            const Ran o = run(args, out_.path());
            ::unsetenv("QUORVEL_FFT_PATH");
            ASSERT_EQ(o.code, 0) << o.err;
            std::vector<std::string> contents;
            for (const std::string& suffix : c.suffixes) {
                contents.push_back(readText(prefix + suffix));
                ASSERT_FALSE(contents.back().empty()) << prefix + suffix;
            }
            if (first.empty())
                first = contents;
            else
                for (std::size_t k = 0; k < contents.size(); ++k)
                    EXPECT_TRUE(contents[k] == first[k]) << path << " " << c.suffixes[k];
        }
        ++n;
    }
}

TEST_F(ExportBinary, ConvertIsReadByTheWindowsReader)
{
    // The second channel is minus half of the first, so swapped, doubled or mixed channels would
    // show. The sample is promoted to int before the minus, so even -32768 gives 16384 and fits.
    std::vector<std::int16_t> stereo;
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        stereo.push_back(samples_[i]);
        stereo.push_back(static_cast<std::int16_t>(-samples_[i] / 2));
    }
    const std::string aiff = in_.file("pair.aiff");
    // 24 bits hold each 16-bit sample exactly, so bringing the file back to 16 bits has to return
    // the same numbers. AIFF stores them in big-endian order, the reverse of WAV.
    ASSERT_TRUE(testsound::writeShorts(aiff, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 22050, stereo));
    const std::string wav = out_.file("pair.wav");
    const Ran o = run({"convert", aiff, "-o", wav}, out_.path());
    ASSERT_EQ(o.code, 0) << o.err;
    CWavPara w;
    ASSERT_EQ(w.ReadWaveFile(wav.c_str()), 0);
    EXPECT_EQ(w.m_channelCount, 2);
    EXPECT_EQ(w.m_sampleFreq, 22050);
    ASSERT_EQ(w.m_totalLength, 30000);
    // The plain header is 44 bytes and each frame takes 4, so 120044 bytes in all: no extra chunk
    // before or after the data.
    EXPECT_EQ(readText(wav).size(), 44u + 30000u * 4);
    for (int i = 0; i < 30000; ++i) {
        ASSERT_EQ(w.m_channel1[i], samples_[static_cast<std::size_t>(i)]) << i;
        ASSERT_EQ(w.m_channel2[i],
                  static_cast<std::int16_t>(-samples_[static_cast<std::size_t>(i)] / 2))
            << i;
    }
}

// Each bad input, option value or output place: exit code, one line
// naming the fact, no output file.
TEST_F(ExportBinary, FailuresExplainThemselvesAndLeaveNothing)
{
    const std::string empty = in_.file("empty.wav");
    ASSERT_TRUE(testwav::writeFile(empty, {}));
    const std::string text = in_.file("notes.txt");
    const std::string words = "just words\n";
    // The text file serves twice: as an input that is no sound, and as the middle of notDir, a
    // path that treats it as a directory.
    ASSERT_TRUE(testwav::writeFile(text, std::vector<std::uint8_t>(words.begin(), words.end())));
    const std::string cut = in_.file("cut.flac");
    ASSERT_TRUE(testsound::writeShorts(cut, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, samples_));
    ASSERT_EQ(::truncate(cut.c_str(), 15000), 0);
    // The cut file's one reason, the import's, whatever the threads: where
    // its decodable data ends, never the decoder's word for a failed seek.
    std::string cutReason;
    {
        CWavPara w;
        AudioImportInfo info;
        // Status 2 is the import's answer for this file. Its reason is taken from the import and
        // not written out here, so the table follows if the place where decoding stops changes.
        // The ASSERT on the next line makes sure that the reason is the one meant: rfind from
        // position 0 is a test of how the text begins.
        ASSERT_EQ(importAudioFile(cut.c_str(), w, info, cutReason), 2);
        ASSERT_EQ(cutReason.rfind("the file ends after ", 0), 0u) << cutReason;
    }
    const std::string missing = in_.file("missing.wav");
    const std::string csv = out_.file("x.csv");
    const std::string pre = out_.file("x");
    const std::string notDir = in_.file("notes.txt/x.csv");
    const std::string noDir = out_.file("nowhere/x.csv");

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // Code 1 is for a wrong command line, 2 for input or values that cannot be used, 3 for an
    // output that cannot be written. Rows without --ssft-size or --interval use 4096 and 64.
    // 3000000000 blocks thus reach sample 2999999999 x 64 + 4096 = 192000004032, and 1000 blocks
    // would need 68032 samples. --from 1.3 is sample 28665, which leaves 1335 samples for a block
    // of 4096. At 4096 points the bins lie 5.38 Hz apart, so none falls between 3000 and 3001 Hz.
    const std::vector<Case> cases = {
        {{}, 1, "A subcommand is required"},
        {{"spectra", flac_}, 1, "--output is required"},
        {{"spectra", flac_, "-o", csv, "--bogus"}, 1, "--bogus"},
        {{"spectra", flac_, "-o", csv, "--at", "1", "--at-sample", "2"}, 1, "excludes"},
        {{"spectrogram", flac_, "-o", pre, "--no-png"}, 1, "writes nothing"},
        {{"spectra", missing, "-o", csv}, 2, missing + ": No such file or directory"},
        {{"spectra", in_.path(), "-o", csv}, 2, in_.path() + ": Is a directory"},
        {{"spectra", empty, "-o", csv}, 2, empty + ": empty file"},
        {{"spectra", text, "-o", csv}, 2, text + ": not a sound file"},
        {{"spectrogram", cut, "-o", pre}, 2, cut + ": " + cutReason + "\n"},
        {{"spectrogram", cut, "-o", pre, "--threads", "1"}, 2, cut + ": " + cutReason + "\n"},
        {{"spectrogram", cut, "-o", pre, "--threads", "8"}, 2, cut + ": " + cutReason + "\n"},
        {{"spectra", cut, "-o", csv, "--at-sample", "20000"}, 2, cut + ": " + cutReason + "\n"},
        {{"convert", cut, "-o", out_.file("c.wav")}, 2, cut + ": " + cutReason + "\n"},
        {{"info", text}, 2, "not a sound file"},
        {{"spectra", flac_, "-o", csv, "--ssft-size", "1000"},
         2,
         flac_ + ": --ssft-size: [SsftSize] must be one of 512 1024 2048 4096 8192 16384 32768"},
        {{"spectra", flac_, "-o", csv, "--ssft-size", "4k"},
         2,
         "--ssft-size 4k: not a whole number"},
        {{"spectrogram", flac_, "-o", pre, "--interval", "0"}, 2, "[Interval] must be at least 1"},
        {{"spectra", flac_, "-o", csv, "--noise", "small"}, 2, "--noise small: not a number"},
        {{"spectrogram", flac_, "-o", pre, "--noise", "-1"},
         2,
         flac_ + ": --noise: [NoiseParameter] must be a finite number from 0"},
        {{"spectra", flac_, "-o", csv, "--params", "[NoiseParameter]=-0.00001"},
         2,
         "--params: [NoiseParameter] must be a finite number from 0"},
        {{"spectra", flac_, "-o", csv, "--freq", "100"}, 2, "--freq 100: not two whole numbers"},
        {{"spectra", flac_, "-o", csv, "--db", "-120;0"}, 2, "--db -120;0: not two numbers"},
        {{"spectra", flac_, "-o", csv, "--params", "[SsftSize]=2048.0"},
         2,
         "--params: [SsftSize] is not a whole number"},
        {{"spectra", flac_, "-o", csv, "--at", "-1"}, 2, "--at -1: not a time"},
        {{"spectra", flac_, "-o", csv, "--at-sample", "29000"}, 2, "does not lie inside"},
        // Positions and counts are 64-bit: beyond 2^31 they are read and
        // found outside this recording; beyond 2^63 they are not numbers.
        {{"spectra", flac_, "-o", csv, "--at-sample", "3000000000"},
         2,
         "at sample 3000000000 does not lie inside"},
        {{"spectra", flac_, "-o", csv, "--at-sample", "99999999999999999999"},
         2,
         "--at-sample 99999999999999999999: not a sample number"},
        {{"spectrogram", flac_, "-o", pre, "--repeat", "3000000000"},
         2,
         "3000000000 blocks from sample 0 need samples up to 192000004032, the file has 30000"},
        {{"spectrogram", flac_, "-o", pre, "--repeat", "9223372036854775807"},
         2,
         "need samples up to more than 2^63"},
        {{"spectrogram", flac_, "-o", pre, "--repeat", "9223372036854775808"},
         2,
         "--repeat 9223372036854775808: not a count"},
        {{"spectrogram", flac_, "-o", pre, "--repeat", "0"}, 2, "--repeat 0: not a count"},
        {{"spectrogram", flac_, "-o", pre, "--repeat", "1000"}, 2, "the file has 30000"},
        {{"spectrogram", flac_, "-o", pre, "--from", "1.3"}, 2, "no room for one block"},
        {{"spectrogram", flac_, "-o", pre, "--size", "100"}, 2, "--size 100: not a size"},
        {{"spectrogram", flac_, "-o", pre, "--threads", "0"}, 2, "--threads 0: not a count"},
        {{"spectrogram", flac_, "-o", pre, "--freq", "3000,3001"}, 2, "holds no bin"},
        // Ranges the window would rewrite (to the whole band, or to none)
        // are refused by spectra and spectrogram alike, with the Nyquist
        // frequency of this 22050 Hz file.
        {{"spectra", flac_, "-o", csv, "--freq", "12000,15000"},
         2,
         flac_ + ": the frequency range 12000,15000 Hz lies above the Nyquist frequency 11025 Hz"},
        {{"spectrogram", flac_, "-o", pre, "--freq", "12000,15000"},
         2,
         "the frequency range 12000,15000 Hz lies above the Nyquist frequency 11025 Hz"},
        {{"spectrogram", flac_, "-o", pre, "--params", "[FreqrRnage]=[11025,15000]"},
         2,
         "the frequency range 11025,15000 Hz holds no bin (the Nyquist frequency is 11025 Hz)"},
        {{"spectra", flac_, "-o", csv, "--freq", "11025,15000"}, 2, "holds no bin"},
        {{"spectra", flac_, "-o", csv, "--ssft-size", "1024", "--freq", "3000,3001"},
         2,
         "the frequency range 3000,3001 Hz holds no bin (the Nyquist frequency is 11025 Hz)"},
        {{"spectra", flac_, "-o", csv, "--freq", "-100,-5"}, 2, "holds no bin"},
        {{"spectra", flac_, "-o", notDir}, 3, notDir + ": Not a directory"},
        {{"spectra", flac_, "-o", noDir}, 3, noDir + ": No such file or directory"},
        {{"spectrogram", flac_, "-o", out_.file("nowhere/g")}, 3, "No such file or directory"},
        {{"convert", flac_, "-o", noDir}, 3, noDir + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const Ran o = run(c.args, out_.path());
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // A wrong command line is answered with the usage text as well, so these messages run over
        // several lines and the one-line rule is for the other codes.
        if (c.code == 1) {
            EXPECT_NE(o.err.find("Usage:"), std::string::npos) << o.err;
        } else {
            // One line: "quorvel-export: FILE: reason".
            EXPECT_EQ(o.err.rfind("quorvel-export: ", 0), 0u) << o.err;
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        }
        // Runs for each row, usage errors included. The names are put into the message only when
        // the check fails, so front() is not called on an empty list.
        EXPECT_TRUE(filesIn(out_.path()).empty()) << filesIn(out_.path()).front();
    }
}

// A disk without room for the arrays (here a file size limit, which fails
// the same allocations and writes with EFBIG): exit code 3, one line naming
// the array, nothing new left, and the outputs of an earlier run as they
// were, whatever the threads and whether the arrays are placed by the
// workers or written in order.
TEST_F(ExportBinary, AFullDiskFailsTheRunAndKeepsTheOutputsBefore)
{
    const std::string pre = out_.file("g");
    const Ran whole = run({"spectrogram", flac_, "-o", pre, "--npy", "--no-png"}, out_.path());
    ASSERT_EQ(whole.code, 0) << whole.err;
    std::vector<std::pair<std::string, std::string>> before;
    for (const std::string& n : filesIn(out_.path()))
        before.emplace_back(n, readText(out_.file(n)));
    const long long arrayBytes = static_cast<long long>(readText(pre + "-ssft.npy").size());
    // Makes sure that the two limits differ: 4096 bytes are passed early in an array, arrayBytes -
    // 1 only by its last byte.
    ASSERT_GT(arrayBytes, 8192);
    for (const long long limit : {4096ll, arrayBytes - 1}) {
        for (const char* threads : {"1", "4"}) {
            // With reassigned there is no array of that name from before, so here the run must
            // also leave no new one.
            for (const bool reassigned : {false, true}) {
                SCOPED_TRACE(testing::Message() << "limit " << limit << ", threads " << threads
                                                << (reassigned ? ", reassigned" : ""));
                std::vector<std::string> args = {"spectrogram", flac_, "-o", pre, "--npy",
                                                 "--no-png", "--threads", threads};
                if (reassigned)
                    args.insert(args.end(), {"--estimates", "reassigned", "--levels", "dbfs"});
                const Ran o = finish(start(args, out_.path(), limit), out_.path());
                EXPECT_EQ(o.code, 3) << o.err;
                EXPECT_NE(o.err.find(".npy: File too large"), std::string::npos) << o.err;
                EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
                std::vector<std::pair<std::string, std::string>> after;
                for (const std::string& n : filesIn(out_.path()))
                    after.emplace_back(n, readText(out_.file(n)));
                // Both lists are put in one order, since the comparison is of names and contents
                // and not of the order in which the directory lists them. Sorting before again in
                // later turns changes nothing.
                std::sort(before.begin(), before.end());
                std::sort(after.begin(), after.end());
                EXPECT_TRUE(after == before);
            }
        }
    }
}

// True once no signal `sig` waits for delivery to process pid (or the
// process is gone): its handler has been entered.
bool signalDelivered(pid_t pid, int sig)
{
    // Signals count from 1 and mask bits from 0: SIGINT, number 2, is mask 0x2, SIGTERM, number
    // 15, is 0x4000.
    const unsigned long long bit = 1ull << (sig - 1);
    // 2000 looks with 1 ms between them give the process at least two seconds before the answer is
    // false.
    for (int i = 0; i < 2000; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        if (!status)
            return true;
        // SigPnd lists what waits for the thread, ShdPnd what waits for the whole process, which
        // is where kill() puts a signal. Both labels are 7 characters long, so substr(7) leaves
        // the hexadecimal mask, and stoull skips the blank in front of it. A signal in either mask
        // is still waiting.
        unsigned long long pending = 0;
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                pending |= std::stoull(line.substr(7), nullptr, 16);
        if (!(pending & bit))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Ctrl+C, and SIGHUP (a dropped ssh session) and SIGTERM alike; a second
// Ctrl+C while the run stops (an impatient user) as the first.
TEST_F(ExportBinary, CtrlCRemovesTheTemporaries)
{
    // Long enough that the run is still going when the signal comes.
    const std::vector<std::int16_t> longer = testsound::testSignal(44100 * 60, 44100, 9);
    const std::string wav = in_.file("long.wav");
    ASSERT_TRUE(testwav::writeFile(wav, testwav::makeWav(longer, 44100, 1)));
    const std::vector<std::vector<int>> cases = {
        {SIGINT}, {SIGHUP}, {SIGTERM}, {SIGINT, SIGINT}, {SIGTERM, SIGINT}};
    for (const std::vector<int>& signals : cases) {
        SCOPED_TRACE(::testing::PrintToString(signals));
        // 60 s at 44100 Hz are 2646000 samples. At a hop of 16 that makes about 165000 blocks, all
        // on one thread, which keeps the run busy while the signals are sent.
        const pid_t pid = start({"spectrogram", wav, "-o", out_.file("g"), "--npy", "--no-png",
                                 "--interval", "16", "--threads", "1"},
                                in_.path());
        // Wait until the temporaries exist, then interrupt.
        bool seen = false;
        // Looks up to 400 times, 25 ms apart, so for about ten seconds. A signal sent before a
        // temporary exists would pass the test without showing that anything is removed.
        for (int i = 0; i < 400 && !seen; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            for (const std::string& n : filesIn(out_.path()))
                seen = seen || n.find(".part") != std::string::npos;
        }
        EXPECT_TRUE(seen);
        for (int sig : signals) {
            // Each one delivered on its own, not merged with the one before.
            ::kill(pid, sig);
            // Standard signals do not queue: a second SIGINT sent while the first is still pending
            // is lost. Waiting here is what makes the double cases two signals.
            EXPECT_TRUE(signalDelivered(pid, sig));
        }
        const Ran o = finish(pid, in_.path());
        // 130 is 128 + 2, the shell's value for SIGINT, and it is expected for SIGHUP and SIGTERM
        // as well.
        EXPECT_EQ(o.code, 130) << o.err;
        EXPECT_NE(o.err.find("interrupted"), std::string::npos) << o.err;
        EXPECT_TRUE(filesIn(out_.path()).empty()) << filesIn(out_.path()).front();
    }
}

TEST_F(ExportBinary, HelpDescribesEverySubcommand)
{
    // Help is no error: the code is 0 and the text comes on standard output, where a pager or a
    // pipe can take it.
    const Ran top = run({"--help"}, out_.path());
    EXPECT_EQ(top.code, 0);
    for (const char* word : {"info", "spectra", "spectrogram", "convert", "Exit status"})
        EXPECT_NE(top.out.find(word), std::string::npos) << word;
    const Ran sub = run({"spectrogram", "--help"}, out_.path());
    EXPECT_EQ(sub.code, 0);
    for (const char* word :
         {"--from", "--repeat", "--npy", "--size", "--threads", "--ssft-size", "--params", "--db"})
        EXPECT_NE(sub.out.find(word), std::string::npos) << word;
}

}  // namespace
