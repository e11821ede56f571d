// The audio import: formats, conversion to 16-bit samples, equality with the
// narrow reader, and refused inputs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "signal/audio_import.h"
#include "signal/sample_source.h"
#include "signal/wav_para.h"
#include "tests/cli/sound_files.h"
#include "tests/test_support.h"
#include "tests/wav_fixture.h"

namespace {

using testsound::testSignal;

// Copies one decoded channel out as a vector so that a mismatch prints sample values. Any `which`
// other than 1 selects the second channel, so ask for 2 only when the import filled two channels:
// the copy reads m_totalLength samples from the raw pointer without checking it.
std::vector<std::int16_t> channelOf(const CWavPara& w, int which)
{
    const short* p = which == 1 ? w.m_channel1.get() : w.m_channel2.get();
    return std::vector<std::int16_t>(p, p + w.m_totalLength);
}

// Pins the rounding rule at its ties: 0.5 / 32768 must give 1 and 1.5 / 32768 must give 2, which
// tells it apart from truncation (0 and 1) and, through the first of them, from rounding to even
// (0). Full scale is not symmetric: -1.0 is exactly -32768, while 1.0 would be 32768 and is held
// at 32767. NaN becomes silence.
TEST(SampleConversion, RoundsHalfAwayFromZeroAndClips)
{
    struct Case {
        double x;
        int want;
    } cases[] = {
        {0.0, 0},
        {1.0 / 32768, 1},
        {-1.0 / 32768, -1},
        {0.5 / 32768, 1},
        {-0.5 / 32768, -1},
        {0.49 / 32768, 0},
        {1.5 / 32768, 2},
        {100.4 / 32768, 100},
        {32767.0 / 32768, 32767},
        {-1.0, -32768},
        {1.0, 32767},
        {1.7, 32767},
        {-3.0, -32768},
        {std::numeric_limits<double>::infinity(), 32767},
        {-std::numeric_limits<double>::infinity(), -32768},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sampleFromNormalised(c.x), c.want) << "x = " << c.x;
}

// Exact comparison of doubles works here because scaling by 32768, a power of two, changes only
// the exponent: 0.49 / 32768 comes back as 0.49. Finite values past full scale keep their size,
// unlike in the 16-bit conversion, but infinities still become the 16-bit limits and NaN becomes
// 0.
TEST(SampleConversion, FullSamplesKeepTheScaleWithoutRounding)
{
    struct Case {
        double x;
        double want;
    } cases[] = {
        {0.0, 0.0},
        {1.0 / 32768, 1.0},
        {-32768.0 / 32768, -32768.0},
        {0.49 / 32768, 0.49},
        {1.0 / 8388608, 1.0 / 256},  // one 24-bit step
        {1.7, 1.7 * 32768},          // beyond full scale: kept
        {std::numeric_limits<double>::infinity(), 32767.0},
        {-std::numeric_limits<double>::infinity(), -32768.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fullFromNormalised(c.x), c.want) << "x = " << c.x;
    // Every 16-bit value is the same number in both conversions.
    for (int v = -32768; v <= 32767; ++v)
        ASSERT_EQ(fullFromNormalised(v / 32768.0), sampleFromNormalised(v / 32768.0));
}

// A file source's readFull gives libsndfile's whole-file decode * 32768 for
// every range, in any order and mixed with read(), for formats that seek
// and for one read forward (the decoders' remembered frames are kept per
// sample type); read() stays the 16-bit conversion of the same values.
TEST(AudioImport, FullSamplesAreTheWholeFileDecodeForEveryRange)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Long enough for every fixed range below to lie inside the file; the range starting at 20000
    // needs 24096 frames.
    const int frames = 40000;
    std::vector<float> values(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // The small second sine is at most about 0.03 of a 16-bit step but about 8 steps of a
        // 24-bit file, so it is detail that only the full-precision path can carry. Values are
        // interleaved, channel 1 at even indices.
        values[2 * i] = static_cast<float>(0.3 * std::sin(0.01 * i) + 1e-6 * std::sin(0.3 * i));
        values[2 * i + 1] = static_cast<float>(0.1 * std::cos(0.02 * i));
    }
    struct Case {
        const char* name;
        int format;
    } cases[] = {
        {"full24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"fullfloat.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"full24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"full16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"full.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(testsound::writeFloats(path, c.format, 2, 44100, values));
        SF_INFO sfi{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &sfi);
        ASSERT_NE(f, nullptr);
        // The reference is one uninterrupted decode made through a separate handle, so no seek can
        // influence it. sf_readf_double counts frames, not items, hence a buffer of frames times
        // channels.
        std::vector<double> whole(static_cast<std::size_t>(sfi.frames) * sfi.channels);
        ASSERT_EQ(sf_readf_double(f, whole.data(), sfi.frames), sfi.frames);
        sf_close(f);
        std::unique_ptr<quorvel::FileSampleSource> source;
        ASSERT_TRUE(quorvel::FileSampleSource::open(path, source).ok());
        ASSERT_EQ(source->frames(), sfi.frames);
        // Taken from the opened file rather than from the count written, so that the last two
        // ranges end exactly at the end the decoder reports.
        const std::int64_t n = sfi.frames;
        // The order forces each kind of movement: 4000 steps back into the range that ended at
        // 5000, 20000 jumps ahead from 13000, 1000 goes far back, and the last two reach the end
        // of the file. Reordering them would lose these transitions.
        const std::pair<std::int64_t, std::int64_t> ranges[] = {
            {0, 5000}, {4000, 9000}, {20000, 4096}, {1000, 300}, {n - 7000, 7000}, {0, n}};
        // Records whether any full sample differed from its rounded form, that is, had a fraction
        // or lay outside the 16-bit range. Without it the test would also pass if readFull merely
        // returned 16-bit values for a source with nothing finer in it.
        bool sawFiner = false;
        // The second pass starts with the source left at the end of the file, so its first range
        // is a rewind to frame 0. It also swaps which sample type is asked for first on each
        // range.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& [first, count] : ranges) {
                // One value per frame, although the files are stereo: the source delivers a single
                // channel here.
                std::vector<double> full(static_cast<std::size_t>(count));
                std::vector<short> rounded(static_cast<std::size_t>(count));
                // Alternating the two types on the same decoders.
                if (pass == 0) {
                    ASSERT_TRUE(source->readFull(first, count, full.data()).ok());
                    ASSERT_TRUE(source->read(first, count, rounded.data()).ok());
                } else {
                    ASSERT_TRUE(source->read(first, count, rounded.data()).ok());
                    ASSERT_TRUE(source->readFull(first, count, full.data()).ok());
                }
                for (std::int64_t i = 0; i < count; ++i) {
                    // Index times 2 picks channel 1 from the interleaved reference, which is the
                    // channel the source is expected to deliver.
                    const double x = whole[static_cast<std::size_t>(first + i) * 2];
                    ASSERT_EQ(full[i], x * 32768.0) << "frame " << first + i;
                    ASSERT_EQ(rounded[i], sampleFromNormalised(x)) << "frame " << first + i;
                    sawFiner = sawFiner || full[i] != rounded[i];
                }
            }
        }
        // A 16-bit file has nothing between the steps, so its flag must stay false; each of the
        // other formats must have shown at least one finer value. The mask strips the container
        // bits, leaving the sample encoding to compare.
        EXPECT_EQ(sawFiner, (c.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16);
    }
}

// The same 16-bit samples in every format that stores them without loss
// come out bit-identical, mono and stereo.
TEST(AudioImport, LosslessFormatsGiveTheSame16BitSamples)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const int frames = 3001;
    const std::vector<std::int16_t> left = testSignal(frames, 44100, 1);
    const std::vector<std::int16_t> right = testSignal(frames, 44100, 7);
    std::vector<std::int16_t> stereo;
    for (int i = 0; i < frames; ++i) {
        stereo.push_back(left[static_cast<std::size_t>(i)]);
        stereo.push_back(right[static_cast<std::size_t>(i)]);
    }
    // `bits` is the depth the import reports for the file, not that of the result, and `narrow`
    // tells whether the window's reader should take the file unconverted. ext16.wav holds 16-bit
    // PCM too, but its extensible format chunk is longer than the plain one, so it is not narrow.
    // `floating` picks the writer below.
    struct Case {
        const char* name;
        int format;
        int bits;
        bool narrow;
        bool floating = false;
    } cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, true},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, false},
        {"pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32, false},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32, false, true},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 64, false, true},
        {"ext16.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 16, false},
        {"pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, false},
        {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, false},
        {"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16, false},
        {"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 32, false, true},
    };
    for (const Case& c : cases) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " channels " + std::to_string(channels));
            // The channel count goes in front of the name, giving 1pcm16.wav and 2pcm16.wav, so
            // the mono and stereo runs do not overwrite each other.
            const std::string path = dir.file(std::to_string(channels) + c.name);
            const std::vector<std::int16_t>& samples = channels == 1 ? left : stereo;
            if (c.floating) {
                // Float files hold the usual -1 .. 1 scale: s / 32768.
                std::vector<float> scaled;
                // The division loses nothing: a 16-bit value fits a float's 24-bit significand and
                // 32768 is a power of two. The import's multiplication therefore gets the
                // identical integer back, and bit equality can be demanded.
                for (std::int16_t v : samples)
                    scaled.push_back(static_cast<float>(v) / 32768.0f);
                ASSERT_TRUE(testsound::writeFloats(path, c.format, channels, 22050, scaled));
            } else {
                ASSERT_TRUE(testsound::writeShorts(path, c.format, channels, 22050, samples));
            }
            CWavPara w;
            AudioImportInfo info;
            std::string reason;
            ASSERT_EQ(importAudioFile(path.c_str(), w, info, reason), 0) << reason;
            EXPECT_EQ(info.bitDepth, c.bits);
            EXPECT_EQ(info.channels, channels);
            EXPECT_EQ(info.frames, frames);
            EXPECT_EQ(info.sampleRate, 22050);
            EXPECT_EQ(info.narrowReadable, c.narrow) << info.narrowReason;
            EXPECT_EQ(w.m_channelCount, channels);
            EXPECT_EQ(w.m_sampleFreq, 22050);
            // Always 16 after an import, whatever info.bitDepth says about the file: the samples
            // held are the converted ones.
            EXPECT_EQ(w.m_quantBit, 16);
            EXPECT_EQ(w.m_totalLength, frames);
            // Equal to the total only because 3001 samples are below the load length;
            // NarrowFileEqualsTheWindowsReader covers a file beyond it, where the two differ.
            EXPECT_EQ(w.m_loadLength, frames);
            // m_wavData is the same pointer as channel 1, not a second buffer, so replacing or
            // releasing m_channel1 would leave it dangling unless it is updated as well.
            EXPECT_EQ(w.m_wavData, w.m_channel1.get());
            EXPECT_EQ(channelOf(w, 1), left);
            if (channels == 2) {
                EXPECT_EQ(channelOf(w, 2), right);
            }
            ASSERT_NE(w.m_fileName, nullptr);
            EXPECT_EQ(std::string(w.m_fileName.get()), path);
            // The stored size counts the terminating zero, hence the 1 added to the path length.
            EXPECT_EQ(w.m_fileNameSize, static_cast<int>(path.size()) + 1);
        }
    }
}

// Wider and narrower sources: 24- and 32-bit values round to the nearest
// 16-bit step (halves away from zero), 8-bit values are scaled by 256, float
// values by 32768 with clipping.
TEST(AudioImport, OtherDepthsConvertByScalingRoundingAndClipping)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());

    // The low byte decides the rounding, since one 16-bit step is 256 of these. 0x123480 is
    // exactly half way and goes up to 0x1235, its negative goes down to -0x1235, and 0x12347f
    // falls just short and gives 0x1234. 0x7fffff would round to 32768 and is clipped to 32767;
    // 0x80 alone is half a step and gives 1.
    const std::vector<int> v24 = {0x123480, -0x123480, 0x12347f, 0x7fffff, -0x800000, 0x000080};
    std::vector<int> left24;
    // libsndfile's int interface is left-justified, so a 24-bit value belongs in the upper three
    // bytes. The extremes still fit an int: -0x800000 * 256 is exactly -2^31.
    for (int v : v24)
        left24.push_back(v * 256);
    const std::string p24 = dir.file("v24.wav");
    ASSERT_TRUE(testsound::writeInts(p24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 8000, left24));
    CWavPara w24;
    AudioImportInfo info;
    std::string reason;
    ASSERT_EQ(importAudioFile(p24.c_str(), w24, info, reason), 0) << reason;
    EXPECT_EQ(channelOf(w24, 1),
              (std::vector<std::int16_t>{0x1235, -0x1235, 0x1234, 32767, -32768, 1}));

    // Again left-justified, with the 8-bit value in the top byte. The results are the value times
    // 256, so the highest is 127 * 256 = 32512 and not 32767: a narrow source is not stretched to
    // full scale.
    const std::vector<int> v8 = {-128 * (1 << 24), 0, 1 << 24, 127 * (1 << 24)};
    const std::string p8 = dir.file("v8.wav");
    ASSERT_TRUE(testsound::writeInts(p8, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, v8));
    CWavPara w8;
    ASSERT_EQ(importAudioFile(p8.c_str(), w8, info, reason), 0) << reason;
    EXPECT_EQ(info.bitDepth, 8);
    EXPECT_EQ(channelOf(w8, 1), (std::vector<std::int16_t>{-32768, 0, 256, 32512}));

    // Covers both clipping and rounding: 1.5 and -2.0 end at the limits, 0.25 is exactly 8192, and
    // the last two are ties that move away from zero, to 1 and -2.
    const std::vector<float> vf = {1.0f, -1.0f, 1.5f, -2.0f, 0.25f, 0.5f / 32768, -1.5f / 32768};
    const std::string pf = dir.file("vf.wav");
    ASSERT_TRUE(testsound::writeFloats(pf, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, vf));
    CWavPara wf;
    ASSERT_EQ(importAudioFile(pf.c_str(), wf, info, reason), 0) << reason;
    EXPECT_EQ(channelOf(wf, 1),
              (std::vector<std::int16_t>{32767, -32768, 32767, -32768, 8192, 1, -2}));
}

// A file the window reads as it is is held exactly as the window holds it;
// a mono file beyond the load length keeps the same lengths too.
TEST(AudioImport, NarrowFileEqualsTheWindowsReader)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    // More samples than the 100000 load length checked below, so that total and load length differ
    // and a mix-up of the two would show.
    const std::vector<std::int16_t> s = testSignal(150000);
    const std::string path = dir.file("plain.wav");
    ASSERT_TRUE(testwav::writeFile(path, testwav::makeWav(s, 44100, 1)));

    CWavPara byWindow;
    ASSERT_EQ(byWindow.ReadWaveFile(path.c_str()), 0);
    CWavPara imported;
    AudioImportInfo info;
    std::string reason;
    ASSERT_EQ(importAudioFile(path.c_str(), imported, info, reason), 0) << reason;
    EXPECT_TRUE(info.narrowReadable);
    EXPECT_EQ(imported.m_totalLength, byWindow.m_totalLength);
    EXPECT_EQ(imported.m_loadLength, byWindow.m_loadLength);
    // Stated as a number as well, because the comparison above would still hold if both readers
    // changed their load length together.
    EXPECT_EQ(imported.m_loadLength, 100000);
    EXPECT_EQ(imported.m_sampleFreq, byWindow.m_sampleFreq);
    EXPECT_EQ(imported.m_quantBit, byWindow.m_quantBit);
    EXPECT_EQ(imported.m_channelCount, byWindow.m_channelCount);
    EXPECT_EQ(channelOf(imported, 1), channelOf(byWindow, 1));

    // The same samples behind a LIST chunk: not for the narrow reader, the
    // same samples through the import.
    testwav::WavHeader h;
    // A complete 12-byte chunk: identifier, little-endian size 4, and the four bytes INFO. Being
    // an array of single characters it has no terminating zero, so sizeof gives exactly the
    // chunk's length. It pushes the samples from offset 44 to 56.
    const char list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    h.afterFmt.assign(list, list + sizeof(list));
    const std::string withList = dir.file("list.wav");
    ASSERT_TRUE(testwav::writeFile(withList, testwav::buildWav(h, testwav::sampleBytes(s))));
    CWavPara listed;
    ASSERT_EQ(importAudioFile(withList.c_str(), listed, info, reason), 0) << reason;
    EXPECT_FALSE(info.narrowReadable);
    EXPECT_FALSE(info.narrowReason.empty());
    EXPECT_EQ(channelOf(listed, 1), channelOf(byWindow, 1));
    EXPECT_EQ(listed.m_loadLength, 100000);
}

// A 44-byte header with a format tag libsndfile does not know: the window's
// reader takes it, so the description must too, with the frames and rate
// the import then reads (not "unreadable" for a file every command reads).
TEST(AudioImport, DescriptionFollowsTheWindowsReaderForUnknownFormatTags)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<std::int16_t> s = testSignal(3000);
    testwav::WavHeader h;
    h.formatTag = 0x0801;
    h.sampleRate = 8000;
    const std::string path = dir.file("tag.wav");
    ASSERT_TRUE(testwav::writeFile(path, testwav::buildWav(h, testwav::sampleBytes(s))));

    AudioImportInfo described;
    std::string reason;
    ASSERT_EQ(describeAudioFile(path.c_str(), described, reason), 0) << reason;
    CWavPara imported;
    AudioImportInfo info;
    ASSERT_EQ(importAudioFile(path.c_str(), imported, info, reason), 0) << reason;
    EXPECT_TRUE(described.narrowReadable);
    EXPECT_EQ(described.frames, 3000);
    // Description and import are separate calls, so the frame count is compared between them and
    // not just with the number written.
    EXPECT_EQ(described.frames, imported.m_totalLength);
    EXPECT_EQ(described.sampleRate, 8000);
    EXPECT_EQ(channelOf(imported, 1), s);
}

// Nine interleaved samples make three frames of three channels. Channel 1 collects 1, 4, -7 and
// channel 2 collects 2, 5, -8, while 3, 6, -9 are dropped. info.channels keeps the file's own
// count of 3, whereas m_channelCount tells how many channels are held.
TEST(AudioImport, MoreThanTwoChannelsKeepTheFirstTwo)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<std::int16_t> s = {1, 2, 3, 4, 5, 6, -7, -8, -9};
    const std::string path = dir.file("three.wav");
    ASSERT_TRUE(testsound::writeShorts(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 8000, s));
    CWavPara w;
    AudioImportInfo info;
    std::string reason;
    ASSERT_EQ(importAudioFile(path.c_str(), w, info, reason), 0) << reason;
    EXPECT_EQ(info.channels, 3);
    EXPECT_FALSE(info.narrowReadable);
    EXPECT_EQ(w.m_channelCount, 2);
    EXPECT_EQ(channelOf(w, 1), (std::vector<std::int16_t>{1, 4, -7}));
    EXPECT_EQ(channelOf(w, 2), (std::vector<std::int16_t>{2, 5, -8}));
}

// These encodings have no fixed sample size, so the bit depth is reported as 0. The frame count is
// only bounded from below, because a lossy codec may pad the end of a stream.
TEST(AudioImport, LossyFormatsAreDescribedAndDecoded)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    // 48000 Hz suits all three encoders; Opus in particular does not take 44100 Hz.
    const std::vector<std::int16_t> s = testSignal(48000, 48000);
    struct Case {
        const char* name;
        int format;
        const char* formatPart;
    } cases[] = {
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "OGG"},
        {"tone.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, "OGG"},
        {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(testsound::writeShorts(path, c.format, 1, 48000, s));
        CWavPara w;
        AudioImportInfo info;
        std::string reason;
        ASSERT_EQ(importAudioFile(path.c_str(), w, info, reason), 0) << reason;
        EXPECT_EQ(info.bitDepth, 0);
        EXPECT_NE(info.formatName.find(c.formatPart), std::string::npos) << info.formatName;
        EXPECT_FALSE(info.narrowReadable);
        EXPECT_EQ(w.m_sampleFreq, 48000);
        EXPECT_GE(w.m_totalLength, 48000);
        // Lossy, so only close: the loudest sample lies near the original's.
        EXPECT_GT(maxOfShorts(w.m_channel1.get(), w.m_totalLength), 16000);
    }
}

// Inputs that are refused: result 2, a reason, and the target untouched.
TEST(AudioImport, RefusedInputsLeaveTheTargetAsItWas)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string empty = dir.file("empty.wav");
    ASSERT_TRUE(testwav::writeFile(empty, {}));
    const std::string text = dir.file("notes.txt");
    const std::string words = "not a sound at all, just some words in a file\n";
    ASSERT_TRUE(testwav::writeFile(text, std::vector<std::uint8_t>(words.begin(), words.end())));
    const std::string flac = dir.file("cut.flac");
    ASSERT_TRUE(testsound::writeShorts(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100,
                                       testSignal(44100)));
    // The cut leaves the start of the stream intact, including the length of 44100 frames it
    // announces. The file therefore still opens, and the shortage appears only once decoding runs
    // out of data.
    ASSERT_EQ(::truncate(flac.c_str(), 20000), 0);
    // A plain 16-bit header the window's reader takes as it is, stating a
    // rate above 2^31-1 (found by the import's fuzz target).
    const std::string oddRate = dir.file("odd_rate.wav");
    testwav::WavHeader h;
    // This is 2^31 + 8000 = 2147491648, which would turn negative in a signed 32-bit int. The
    // reason expected below quotes the unsigned value, so the rate has to be checked before it is
    // narrowed.
    h.sampleRate = 0x80001f40u;
    // Two bytes for each sample at the rate above, wrapped to 32 bits: 2 * (2^31 + 8000) leaves
    // 16000.
    h.byteRate = 16000;
    ASSERT_TRUE(testwav::writeFile(oddRate, testwav::buildWav(h, std::vector<std::uint8_t>(400, 7))));

    struct Case {
        std::string path;
        const char* reasonPart;
    } cases[] = {
        {dir.file("missing.wav"), "No such file"},
        {dir.path(), "directory"},
        {empty, "empty"},
        {text, "not a sound file"},
        {flac, "ends after"},
        {oddRate, "the header states a sample rate of 2147491648 Hz, which is not usable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The file source refuses the same files when it opens them, but
        // for the cut one, whose end it meets when it reads there.
        std::unique_ptr<quorvel::FileSampleSource> source;
        const quorvel::Outcome opened = quorvel::FileSampleSource::open(c.path, source);
        if (c.path != flac) {
            EXPECT_EQ(opened.kind, quorvel::FailureKind::Input);
            EXPECT_NE(opened.reason.find(c.reasonPart), std::string::npos) << opened.reason;
        }
        // Fresh for each case, so "untouched" can be checked as the values of a new object: null
        // pointers and zero counts.
        CWavPara w;
        AudioImportInfo info;
        std::string reason;
        EXPECT_EQ(importAudioFile(c.path.c_str(), w, info, reason), 2);
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        EXPECT_EQ(w.m_channel1, nullptr);
        EXPECT_EQ(w.m_totalLength, 0);
        EXPECT_EQ(w.m_sampleFreq, 0);
        EXPECT_EQ(w.m_fileName, nullptr);
    }
}

// A plain WAV passes the check, and then the window's reader cannot obtain
// its data block: the import says so, not that the file changed, and keeps
// the reader's result 2.
TEST(AudioImportDeathStyle, NoMemoryForTheDataBlockIsToldAsSuch)
{
#if QV_SANITIZED
    GTEST_SKIP() << "address-space limits do not work with a sanitizer's shadow memory";
#else
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The statement runs in a child process, so the address-space limit never reaches the other
    // tests. The narrow check comes before the limit is set, which shows that the header itself is
    // acceptable and leaves memory as the cause. Each step is chained through `ok`, so a failed
    // preparation exits with 1 instead of passing. The pattern is anchored at both ends: the child
    // must print the reason and nothing else. 4294967280 is 0xFFFFFFF0.
    EXPECT_EXIT(
        {
            // A sparse file whose header announces 4 GiB of samples, all
            // of them present (as holes), read in a process limited to 2 GiB
            // of address space.
            testwav::TempDir dir;
            const std::string path = dir.file("huge.wav");
            testwav::WavHeader h;
            h.dataSizeGiven = true;
            h.dataSize = 0xFFFFFFF0u;
            bool ok = dir.ok() && testwav::writeFile(path, testwav::buildWav(h, {})) &&
                      ::truncate(path.c_str(), 44 + static_cast<off_t>(h.dataSize)) == 0;
            std::string why;
            ok = ok && narrowReaderAccepts(path.c_str(), why);
            struct rlimit lim {};
            lim.rlim_cur = 1ull << 31;
            lim.rlim_max = RLIM_INFINITY;
            ok = ok && ::setrlimit(RLIMIT_AS, &lim) == 0;
            CWavPara w;
            AudioImportInfo info;
            std::string reason;
            ok = ok && importAudioFile(path.c_str(), w, info, reason) == 2;
            std::fprintf(stderr, "%s\n", reason.c_str());
            ok = ok && w.m_channel1 == nullptr && w.m_totalLength == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^no memory for the data block of 4294967280 bytes\n$");
#endif
}

// Each file goes through both the check and the real reader, and the two must agree. The check is
// what the import relies on to call a file narrow, so a change to what ReadWaveFile accepts has to
// be matched there.
TEST(AudioImport, NarrowReaderCheckNamesWhatDiffers)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<std::int16_t> s = testSignal(100);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool accepted;
        const char* whyPart;
    };
    testwav::WavHeader bits24;
    bits24.bits = 24;
    testwav::WavHeader three;
    three.channels = 3;
    testwav::WavHeader tooLong;
    tooLong.dataSizeGiven = true;
    // The 100 samples take 200 bytes, so a stated size of 1000 claims data beyond the end of the
    // file.
    tooLong.dataSize = 1000;
    // Two things differ at once: the layout is named before the sample size
    // or channel count that precedes it in the file.
    testwav::WavHeader longFormat24;
    // The chunk states 18 bytes, and the two zeros set in afterFmt supply what follows the usual
    // 16. The data chunk thus starts two bytes late, which breaks the 44-byte layout independently
    // of the sample size.
    longFormat24.fmtSize = 18;
    longFormat24.bits = 24;
    longFormat24.afterFmt = {0, 0};
    testwav::WavHeader listSixChannels;
    listSixChannels.channels = 6;
    listSixChannels.afterFmt = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    // The first two rows are the accepted forms, mono and stereo; the others each name a fragment
    // of the reason expected. short.wav has only 20 bytes, less than a header, and must be refused
    // for lacking the RIFF mark.
    const Case cases[] = {
        {"plain.wav", testwav::makeWav(s), true, ""},
        {"stereo.wav", testwav::makeWav(s, 8000, 2), true, ""},
        {"b24.wav", testwav::buildWav(bits24, testwav::sampleBytes(s)), false, "16-bit"},
        {"c3.wav", testwav::buildWav(three, testwav::sampleBytes(s)), false, "channels"},
        {"long.wav", testwav::buildWav(tooLong, testwav::sampleBytes(s)), false, "larger"},
        {"short.wav", std::vector<std::uint8_t>(20, 'R'), false, "RIFF"},
        {"fmt18b24.wav", testwav::buildWav(longFormat24, testwav::sampleBytes(s)), false,
         "plain 44-byte layout"},
        {"listc6.wav", testwav::buildWav(listSixChannels, testwav::sampleBytes(s)), false,
         "plain 44-byte layout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(testwav::writeFile(path, c.bytes));
        std::string why;
        EXPECT_EQ(narrowReaderAccepts(path.c_str(), why), c.accepted);
        EXPECT_NE(why.find(c.whyPart), std::string::npos) << why;
        CWavPara w;
        // ReadWaveFile returns 0 for success, so the comparison turns its result into the same yes
        // or no as the check.
        EXPECT_EQ(w.ReadWaveFile(path.c_str()) == 0, c.accepted);
    }
}

}  // namespace
