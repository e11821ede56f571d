// Tests of the SDL2 playback layer (sound/sound_clip.*).
//
// Playback goes to SDL's "disk" driver: SDL_AUDIODRIVER=disk writes what the
// device plays, raw, in the opened format (S16 native-endian mono here), to
// SDL_DISKAUDIOFILE, which SDL reads and truncates at each device open;
// SDL_DISKAUDIODELAY=0 drops the real-time pacing, so a clip plays in
// microseconds. The tests set these with setenv before each Play.
//
// What the file holds for one device: silence while the device is still
// paused right after it opened (SDL's audio thread writes whole silent
// buffers until Play unpauses it; how many depends on timing), then what the
// device played, then silence from the moment the queue ran dry or Stop
// paused it. The test clips therefore use non-zero samples only, so that the
// first non-zero value marks the start of the sound unambiguously.
//
// The disk driver prints a "CRITICAL: You are using the SDL disk i/o audio
// driver!" banner on stderr at every open; that is expected.

#include "sound/sound_clip.h"
#include "signal/byte_order.h"
#include "tests/disk_audio.h"
#include "tests/wav_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace diskaudio;

using Clock = std::chrono::steady_clock;

// Polls `cond` every millisecond until it holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& cond,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    const auto end = Clock::now() + timeout;
    while (!cond()) {
        if (Clock::now() >= end)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool FileExists(const std::string& path)
{
    return FileSize(path) >= 0;
}

// How many samples of sound the file holds so far: from its first non-zero
// sample up to the next zero. A size alone says nothing: the silence of the
// paused start can be long when the test thread is slow (sanitizers).
std::size_t SoundedSamples(const std::string& path)
{
    const auto v = ReadSamples(path);
    const std::size_t start = FirstNonZero(v);
    return FirstZero(v, start) - start;
}

// Waits until a loop has put `count` samples of sound into the file.
bool WaitForSound(const std::string& path, std::size_t count)
{
    return WaitFor([&] { return SoundedSamples(path) >= count; });
}

// Non-zero samples; `count` not a power of two, so loops wrap in the middle
// of the device's buffers.
std::vector<std::int16_t> Ramp(std::size_t count, int start = 1, int step = 37)
{
    std::vector<std::int16_t> v(count);
    int x = start;
    for (auto& s : v) {
        s = static_cast<std::int16_t>(x);
        x += step;
        if (x > 32000)
            x -= 31999;
    }
    return v;
}

// True if the file's size stays put for `span` (polled; the device is closed
// after Stop, so nothing may write to it any more).
bool SizeStaysAt(const std::string& path, long size,
                 std::chrono::milliseconds span = std::chrono::milliseconds(30))
{
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        if (FileSize(path) != size)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return FileSize(path) == size;
}

// A RIFF image built chunk by chunk, for the malformed cases.
struct ImageBuilder {
    std::vector<std::uint8_t> b;
    ImageBuilder& tag(const char* t)
    {
        byteorder::appendTag(b, t);
        return *this;
    }
    ImageBuilder& u32(std::uint32_t v)
    {
        byteorder::appendLe32(b, v);
        return *this;
    }
    ImageBuilder& u16(std::uint16_t v)
    {
        byteorder::appendLe16(b, v);
        return *this;
    }
    ImageBuilder& bytes(std::size_t n, std::uint8_t v = 0xAB)
    {
        b.insert(b.end(), n, v);
        return *this;
    }
    ImageBuilder& fmt(std::uint16_t format = 1, std::uint16_t channels = 1,
                      std::uint32_t rate = 8000, std::uint16_t bits = 16,
                      std::uint32_t chunkSize = 16)
    {
        tag("fmt ").u32(chunkSize).u16(format).u16(channels).u32(rate);
        u32(rate * channels * bits / 8).u16(static_cast<std::uint16_t>(channels * bits / 8));
        u16(bits);
        if (chunkSize > 16)
            bytes(chunkSize - 16, 0);
        return *this;
    }
    ImageBuilder& data(const std::vector<std::int16_t>& s)
    {
        tag("data").u32(static_cast<std::uint32_t>(s.size() * 2));
        for (auto v : s)
            u16(static_cast<std::uint16_t>(v));
        return *this;
    }
    // "RIFF" <size> "WAVE" then the chunks built so far.
    std::vector<std::uint8_t> riff() const
    {
        std::vector<std::uint8_t> out;
        byteorder::appendTag(out, "RIFF");
        byteorder::appendLe32(out, static_cast<std::uint32_t>(4 + b.size()));
        byteorder::appendTag(out, "WAVE");
        out.insert(out.end(), b.begin(), b.end());
        return out;
    }
};

bool CreateFrom(SoundClip& clip, const std::vector<std::uint8_t>& image)
{
    return clip.Create(image.size(), image.empty() ? nullptr : image.data());
}

// Every test plays into files of its own temporary folder, through the disk
// driver without pacing, and leaves nothing playing.
class SoundClipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/sound_clip_test.XXXXXX";
        const char* dir = ::mkdtemp(tmpl);
        ASSERT_NE(dir, nullptr);
        m_dir = dir;
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIODELAY", "0", 1);
        UseFile("out.raw");
    }

    void TearDown() override
    {
        SoundClip::Stop();
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        for (const auto& f : m_files)
            std::remove(f.c_str());
        ::rmdir(m_dir.c_str());
    }

    // Points SDL_DISKAUDIOFILE at a file of this test's folder; read at the
    // next device open.
    std::string UseFile(const std::string& name)
    {
        const std::string path = m_dir + "/" + name;
        ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        m_files.push_back(path);
        return path;
    }

    std::string m_dir;
    std::vector<std::string> m_files;
};

// --- Create ---------------------------------------------------------------

TEST(SoundClipCreate, NewClipIsNotOk)
{
    SoundClip clip;
    EXPECT_FALSE(clip.IsOk());
    EXPECT_EQ(clip.SampleRate(), 0);
    EXPECT_TRUE(clip.Samples().empty());
}

TEST(SoundClipCreate, AcceptsCanonicalImage)
{
    const std::vector<std::int16_t> s = {1, -2, 32767, -32768, 0, 256, -256};
    const auto image = testwav::makeWav(s, 22050);
    ASSERT_EQ(image.size(), 44u + 2 * s.size());
    SoundClip clip;
    EXPECT_TRUE(CreateFrom(clip, image));
    EXPECT_TRUE(clip.IsOk());
    EXPECT_EQ(clip.SampleRate(), 22050);
    EXPECT_EQ(clip.Samples(), s);
}

// The image the frame builds for the default span at 44100 Hz: L = 10432,
// 20908 bytes.
TEST(SoundClipCreate, AcceptsDefaultSpanImage)
{
    const auto s = Ramp(10432);
    const auto image = testwav::makeWav(s, 44100);
    ASSERT_EQ(image.size(), 20908u);
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, image));
    EXPECT_EQ(clip.SampleRate(), 44100);
    EXPECT_EQ(clip.Samples(), s);
}

TEST(SoundClipCreate, AcceptsExtraChunksAndLongFormatChunk)
{
    const std::vector<std::int16_t> s = {10, 20, 30};
    ImageBuilder b;
    b.fmt(1, 1, 11025, 16, 18)  // WAVEFORMATEX with cbSize
        .tag("LIST")
        .u32(5)
        .bytes(5)
        .bytes(1, 0)  // odd size: one pad byte
        .tag("fact")
        .u32(4)
        .u32(3)
        .data(s);
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, b.riff()));
    EXPECT_EQ(clip.SampleRate(), 11025);
    EXPECT_EQ(clip.Samples(), s);
}

TEST(SoundClipCreate, AcceptsDataBeforeFormatAndTrailingBytes)
{
    const std::vector<std::int16_t> s = {-7, 7};
    ImageBuilder b;
    b.data(s).fmt(1, 1, 8000).bytes(3);  // trailing junk after the chunks
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, b.riff()));
    EXPECT_EQ(clip.Samples(), s);
}

TEST(SoundClipCreate, AcceptsEmptyDataChunk)
{
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, testwav::makeWav({}, 8000)));
    EXPECT_TRUE(clip.IsOk());
    EXPECT_TRUE(clip.Samples().empty());
}

TEST(SoundClipCreate, IgnoresOddTrailingDataByte)
{
    ImageBuilder b;
    b.fmt().tag("data").u32(5).u16(1).u16(2).bytes(1, 9).bytes(1, 0);
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, b.riff()));
    EXPECT_EQ(clip.Samples(), (std::vector<std::int16_t>{1, 2}));
}

TEST(SoundClipCreate, RejectsBadImages)
{
    const std::vector<std::int16_t> s = {1, 2, 3, 4};
    const auto good = testwav::makeWav(s, 8000);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
    };
    std::vector<Case> cases;
    {
        auto v = good;
        v[0] = 'X';
        cases.push_back({"wrong RIFF magic", v});
    }
    {
        auto v = good;
        v[8] = 'X';
        cases.push_back({"wrong WAVE magic", v});
    }
    cases.push_back({"stereo", testwav::makeWav(s, 8000, 2, 16)});
    cases.push_back({"8-bit", testwav::makeWav(s, 8000, 1, 8)});
    cases.push_back({"rate 0", testwav::makeWav(s, 0)});
    cases.push_back({"float format", ImageBuilder().fmt(3).data(s).riff()});
    cases.push_back({"extensible format", ImageBuilder().fmt(0xFFFE).data(s).riff()});
    {
        auto v = ImageBuilder().fmt().data(s).riff();
        v[32] = 4;  // block align 4 for 16-bit mono
        cases.push_back({"wrong block align", v});
    }
    cases.push_back({"rate above INT_MAX", ImageBuilder().fmt(1, 1, 0x80000000u).data(s).riff()});
    {
        auto v = good;
        v[40] = 10;  // data size 10 bytes, only 8 present
        cases.push_back({"data chunk past the end", v});
    }
    {
        auto v = good;
        v[40] = 0xFF;
        v[41] = 0xFF;
        v[42] = 0xFF;
        v[43] = 0xFF;
        cases.push_back({"data size 0xFFFFFFFF", v});
    }
    cases.push_back({"truncated header (20 bytes)",
                     std::vector<std::uint8_t>(good.begin(), good.begin() + 20)});
    cases.push_back({"truncated header (11 bytes)",
                     std::vector<std::uint8_t>(good.begin(), good.begin() + 11)});
    cases.push_back({"header only, data chunk header cut",
                     std::vector<std::uint8_t>(good.begin(), good.begin() + 40)});
    cases.push_back({"size 0", {}});
    cases.push_back({"RIFF WAVE without chunks", ImageBuilder().riff()});
    cases.push_back({"no data chunk", ImageBuilder().fmt().riff()});
    cases.push_back({"no fmt chunk", ImageBuilder().data(s).riff()});
    cases.push_back({"fmt chunk of 14 bytes", ImageBuilder()
                                                  .tag("fmt ")
                                                  .u32(14)
                                                  .u16(1)
                                                  .u16(1)
                                                  .u32(8000)
                                                  .u32(16000)
                                                  .u16(2)
                                                  .data(s)
                                                  .riff()});
    cases.push_back({"huge chunk before data",
                     ImageBuilder().fmt().tag("LIST").u32(0xFFFFFFF0u).data(s).riff()});
    cases.push_back({"two fmt chunks", ImageBuilder().fmt().fmt().data(s).riff()});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundClip clip;
        EXPECT_FALSE(CreateFrom(clip, c.image));
        EXPECT_FALSE(clip.IsOk());
        EXPECT_EQ(clip.SampleRate(), 0);
        EXPECT_TRUE(clip.Samples().empty());
    }
}

TEST(SoundClipCreate, NullPointerWithSizeIsRejected)
{
    SoundClip clip;
    EXPECT_FALSE(clip.Create(44, nullptr));
    EXPECT_FALSE(clip.IsOk());
}

TEST(SoundClipCreate, FailedCreateClearsEarlierImage)
{
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, testwav::makeWav({1, 2, 3}, 8000)));
    EXPECT_FALSE(CreateFrom(clip, testwav::makeWav({1, 2, 3}, 8000, 2)));
    EXPECT_FALSE(clip.IsOk());
    EXPECT_EQ(clip.SampleRate(), 0);
    EXPECT_TRUE(clip.Samples().empty());
}

// Create copies: the caller's buffer may change at once (the frame rebuilds
// its image buffer for every play).
TEST(SoundClipCreate, CopiesTheImage)
{
    auto image = testwav::makeWav({5, 6}, 8000);
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, image));
    std::fill(image.begin(), image.end(), 0);
    EXPECT_EQ(clip.Samples(), (std::vector<std::int16_t>{5, 6}));
}

// --- Play, Stop, IsPlaying --------------------------------------------------

TEST_F(SoundClipTest, StopWhenNothingPlaysIsHarmless)
{
    SoundClip::Stop();
    SoundClip::Stop();
    EXPECT_FALSE(SoundClip::IsPlaying());
    SoundClip::Stop();
    EXPECT_FALSE(SoundClip::IsPlaying());
}

TEST_F(SoundClipTest, OnceWritesSamplesThenOnlySilence)
{
    const std::string file = UseFile("once.raw");
    const auto s = Ramp(3001);
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(s, 44100)));
    ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC)) << SoundClip::LastError();
    EXPECT_EQ(OpenDeviceCount(), 1);
    ASSERT_TRUE(WaitFor([] { return !SoundClip::IsPlaying(); }));
    SoundClip::Stop();  // closes the device, so the file is complete
    EXPECT_EQ(OpenDeviceCount(), 0);

    const auto out = ReadSamples(file);
    const std::size_t start = FirstNonZero(out);
    ASSERT_LE(start + s.size(), out.size());
    EXPECT_TRUE(std::equal(s.begin(), s.end(), out.begin() + static_cast<long>(start)));
    EXPECT_TRUE(AllZeroFrom(out, start + s.size()));
    EXPECT_FALSE(SoundClip::IsPlaying());
}

TEST_F(SoundClipTest, OnceAtAnotherRateIsGrantedUnchanged)
{
    const std::string file = UseFile("once8k.raw");
    const auto s = Ramp(777, -5000, 13);  // crosses zero: check the exact values
    std::vector<std::int16_t> nz;
    for (auto v : s)
        nz.push_back(v == 0 ? 1 : v);
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(nz, 8000)));
    ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC)) << SoundClip::LastError();
    ASSERT_TRUE(WaitFor([] { return !SoundClip::IsPlaying(); }));
    SoundClip::Stop();
    const auto out = ReadSamples(file);
    const std::size_t start = FirstNonZero(out);
    ASSERT_LE(start + nz.size(), out.size());
    EXPECT_TRUE(std::equal(nz.begin(), nz.end(), out.begin() + static_cast<long>(start)));
    EXPECT_TRUE(AllZeroFrom(out, start + nz.size()));
}

TEST_F(SoundClipTest, LoopRepeatsSamplesUntilStop)
{
    const std::string file = UseFile("loop.raw");
    const auto s = Ramp(997);
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(s, 44100)));
    ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP)) << SoundClip::LastError();
    EXPECT_TRUE(SoundClip::IsPlaying());

    // Wait until the file holds the clip several times over.
    ASSERT_TRUE(WaitForSound(file, 3 * s.size()));
    EXPECT_TRUE(SoundClip::IsPlaying());
    SoundClip::Stop();
    EXPECT_FALSE(SoundClip::IsPlaying());
    EXPECT_EQ(OpenDeviceCount(), 0);

    // Stop ends it: the file does not grow any more.
    const long size = FileSize(file);
    EXPECT_TRUE(SizeStaysAt(file, size));

    const auto out = ReadSamples(file);
    const std::size_t start = FirstNonZero(out);
    const std::size_t end = FirstZero(out, start);
    ASSERT_GE(end - start, 2 * s.size()) << "the sequence should be there at least twice";
    for (std::size_t i = start; i < end; ++i)
        ASSERT_EQ(out[i], s[(i - start) % s.size()]) << "at sample " << i - start;
    EXPECT_TRUE(AllZeroFrom(out, end));
}

TEST_F(SoundClipTest, LoopOfOneSample)
{
    const std::string file = UseFile("loop1.raw");
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, testwav::makeWav({-3}, 8000)));
    ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP)) << SoundClip::LastError();
    ASSERT_TRUE(WaitForSound(file, 2048));
    SoundClip::Stop();
    const auto out = ReadSamples(file);
    const std::size_t start = FirstNonZero(out);
    const std::size_t end = FirstZero(out, start);
    ASSERT_GE(end - start, 2u);
    for (std::size_t i = start; i < end; ++i)
        ASSERT_EQ(out[i], -3);
    EXPECT_TRUE(AllZeroFrom(out, end));
}

TEST_F(SoundClipTest, ClipMayBeDestroyedWhileItsLoopPlays)
{
    const std::string file = UseFile("orphan.raw");
    const auto s = Ramp(501, 100, 3);
    {
        SoundClip clip;
        ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(s, 16000)));
        ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP)) << SoundClip::LastError();
    }
    ASSERT_TRUE(WaitForSound(file, 3 * s.size()));
    EXPECT_TRUE(SoundClip::IsPlaying());
    SoundClip::Stop();
    const auto out = ReadSamples(file);
    const std::size_t start = FirstNonZero(out);
    const std::size_t end = FirstZero(out, start);
    ASSERT_GE(end - start, 2 * s.size());
    for (std::size_t i = start; i < end; ++i)
        ASSERT_EQ(out[i], s[(i - start) % s.size()]) << "at sample " << i - start;
}

TEST_F(SoundClipTest, ClipMayBeDestroyedWhileItPlaysOnce)
{
    const std::string file = UseFile("orphan1.raw");
    const auto s = Ramp(2049);
    {
        SoundClip clip;
        ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(s, 44100)));
        ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC)) << SoundClip::LastError();
    }
    ASSERT_TRUE(WaitFor([] { return !SoundClip::IsPlaying(); }));
    SoundClip::Stop();
    const auto out = ReadSamples(file);
    const std::size_t start = FirstNonZero(out);
    ASSERT_LE(start + s.size(), out.size());
    EXPECT_TRUE(std::equal(s.begin(), s.end(), out.begin() + static_cast<long>(start)));
    EXPECT_TRUE(AllZeroFrom(out, start + s.size()));
}

// Pressing Play twice with Repeat ticked leaves exactly one
// looping sound.
TEST_F(SoundClipTest, PlayingTwiceLeavesOneLoop)
{
    const auto s1 = Ramp(301, 1, 1);  // positive values
    const auto s2 = Ramp(403, 1, 1);
    std::vector<std::int16_t> n2;
    for (auto v : s2)
        n2.push_back(static_cast<std::int16_t>(-v));  // negative values

    SoundClip first, second;
    ASSERT_TRUE(CreateFrom(first, testwav::makeWav(s1, 22050)));
    ASSERT_TRUE(CreateFrom(second, testwav::makeWav(n2, 22050)));

    const std::string fileA = UseFile("a.raw");
    ASSERT_TRUE(first.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP)) << SoundClip::LastError();
    ASSERT_TRUE(WaitForSound(fileA, 2 * s1.size()));

    const std::string fileB = UseFile("b.raw");
    ASSERT_TRUE(second.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP)) << SoundClip::LastError();
    EXPECT_EQ(OpenDeviceCount(), 1);
    EXPECT_TRUE(SoundClip::IsPlaying());

    // The first device is closed: its file is final.
    EXPECT_TRUE(SizeStaysAt(fileA, FileSize(fileA)));
    ASSERT_TRUE(WaitForSound(fileB, 3 * n2.size()));
    SoundClip::Stop();
    EXPECT_EQ(OpenDeviceCount(), 0);
    EXPECT_FALSE(SoundClip::IsPlaying());

    // File A: the first loop, then only silence.
    const auto outA = ReadSamples(fileA);
    const std::size_t startA = FirstNonZero(outA);
    const std::size_t endA = FirstZero(outA, startA);
    ASSERT_GE(endA - startA, 2 * s1.size());
    for (std::size_t i = startA; i < endA; ++i)
        ASSERT_EQ(outA[i], s1[(i - startA) % s1.size()]) << "at sample " << i - startA;
    EXPECT_TRUE(AllZeroFrom(outA, endA));

    const auto outB = ReadSamples(fileB);
    const std::size_t start = FirstNonZero(outB);
    const std::size_t end = FirstZero(outB, start);
    ASSERT_GE(end - start, 2 * n2.size());
    for (std::size_t i = start; i < end; ++i)
        ASSERT_EQ(outB[i], n2[(i - start) % n2.size()]) << "at sample " << i - start;
    EXPECT_TRUE(AllZeroFrom(outB, end));
}

TEST_F(SoundClipTest, OnceAfterLoopReplacesIt)
{
    const auto loop = Ramp(211);
    const auto once = Ramp(1500, -1, -3);
    SoundClip a, b;
    ASSERT_TRUE(CreateFrom(a, testwav::makeWav(loop, 44100)));
    ASSERT_TRUE(CreateFrom(b, testwav::makeWav(once, 44100)));

    const std::string fileA = UseFile("loop.raw");
    ASSERT_TRUE(a.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP)) << SoundClip::LastError();
    const std::string fileB = UseFile("once.raw");
    ASSERT_TRUE(b.Play(SOUNDCLIP_ASYNC)) << SoundClip::LastError();
    EXPECT_EQ(OpenDeviceCount(), 1);
    EXPECT_TRUE(SizeStaysAt(fileA, FileSize(fileA)));

    ASSERT_TRUE(WaitFor([] { return !SoundClip::IsPlaying(); }));
    SoundClip::Stop();
    const auto out = ReadSamples(fileB);
    const std::size_t start = FirstNonZero(out);
    ASSERT_LE(start + once.size(), out.size());
    EXPECT_TRUE(std::equal(once.begin(), once.end(), out.begin() + static_cast<long>(start)));
    EXPECT_TRUE(AllZeroFrom(out, start + once.size()));
}

TEST_F(SoundClipTest, EmptyClipPlaysNothingAndStopsThePreviousSound)
{
    SoundClip loop;
    ASSERT_TRUE(CreateFrom(loop, testwav::makeWav(Ramp(100), 8000)));
    const std::string fileA = UseFile("a.raw");
    ASSERT_TRUE(loop.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP)) << SoundClip::LastError();

    const std::string fileB = UseFile("b.raw");
    SoundClip empty;
    ASSERT_TRUE(CreateFrom(empty, testwav::makeWav({}, 8000)));
    EXPECT_TRUE(empty.Play(SOUNDCLIP_ASYNC));
    EXPECT_TRUE(empty.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP));
    EXPECT_FALSE(SoundClip::IsPlaying());
    EXPECT_EQ(OpenDeviceCount(), 0);
    EXPECT_FALSE(FileExists(fileB)) << "no device may be opened for an empty clip";
    EXPECT_TRUE(SizeStaysAt(fileA, FileSize(fileA)));
}

TEST_F(SoundClipTest, InvalidClipDoesNotPlay)
{
    const std::string file = UseFile("never.raw");
    SoundClip clip;
    EXPECT_FALSE(clip.Play(SOUNDCLIP_ASYNC));
    EXPECT_FALSE(SoundClip::LastError().empty());
    EXPECT_FALSE(SoundClip::IsPlaying());
    EXPECT_FALSE(FileExists(file));
}

TEST_F(SoundClipTest, LoopWithoutAsyncIsRefused)
{
    const std::string file = UseFile("never.raw");
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(Ramp(10), 8000)));
    EXPECT_FALSE(clip.Play(SOUNDCLIP_LOOP));
    EXPECT_NE(SoundClip::LastError().find("loop"), std::string::npos) << SoundClip::LastError();
    EXPECT_FALSE(SoundClip::IsPlaying());
    EXPECT_FALSE(FileExists(file));
}

TEST_F(SoundClipTest, SynchronousPlayReturnsWhenDone)
{
    const std::string file = UseFile("sync.raw");
    const auto s = Ramp(4000);
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(s, 44100)));
    ASSERT_TRUE(clip.Play(0)) << SoundClip::LastError();
    EXPECT_FALSE(SoundClip::IsPlaying());
    EXPECT_EQ(OpenDeviceCount(), 0) << "a synchronous play closes its device";
    const auto out = ReadSamples(file);
    const std::size_t start = FirstNonZero(out);
    ASSERT_LE(start + s.size(), out.size());
    EXPECT_TRUE(std::equal(s.begin(), s.end(), out.begin() + static_cast<long>(start)));
    EXPECT_TRUE(AllZeroFrom(out, start + s.size()));
}

// An audio driver that does not exist: SDL's audio init fails. The layer
// brings SDL audio down and up again when SDL_AUDIODRIVER changes, so the
// failure shows even after earlier plays, and a later play with a working
// driver succeeds again.
TEST_F(SoundClipTest, UnknownDriverFailsWithReason)
{
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(Ramp(50), 8000)));
    ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC)) << SoundClip::LastError();  // SDL up with "disk"
    SoundClip::Stop();

    ::setenv("SDL_AUDIODRIVER", "quorvel_no_such_driver", 1);
    EXPECT_FALSE(clip.Play(SOUNDCLIP_ASYNC));
    EXPECT_FALSE(clip.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP));
    const std::string err = SoundClip::LastError();
    EXPECT_NE(err.find("quorvel_no_such_driver"), std::string::npos) << err;
    EXPECT_NE(err.find("SDL_InitSubSystem"), std::string::npos) << err;
    EXPECT_FALSE(SoundClip::IsPlaying());
    EXPECT_EQ(OpenDeviceCount(), 0);
    SoundClip::Stop();  // still harmless

    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    const std::string file = UseFile("again.raw");
    ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC)) << SoundClip::LastError();
    ASSERT_TRUE(WaitFor([] { return !SoundClip::IsPlaying(); }));
    SoundClip::Stop();
    const auto out = ReadSamples(file);
    const std::size_t start = FirstNonZero(out);
    ASSERT_LE(start + 50, out.size());
    EXPECT_EQ(out[start], clip.Samples()[0]);
}

// The driver is there but its device cannot be opened (the disk driver's
// output file lies in a folder that does not exist): Play fails at
// SDL_OpenAudioDevice, names it and SDL's reason, and a previous sound is
// stopped all the same.
TEST_F(SoundClipTest, UnopenableDeviceFailsWithReason)
{
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(Ramp(50), 8000)));
    const std::string fileA = UseFile("a.raw");
    ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP)) << SoundClip::LastError();

    const std::string bad = m_dir + "/no_such_folder/out.raw";
    ::setenv("SDL_DISKAUDIOFILE", bad.c_str(), 1);
    EXPECT_FALSE(clip.Play(SOUNDCLIP_ASYNC));
    const std::string err = SoundClip::LastError();
    EXPECT_NE(err.find("SDL_OpenAudioDevice"), std::string::npos) << err;
    EXPECT_NE(err.find("no_such_folder"), std::string::npos) << err;
    EXPECT_FALSE(SoundClip::IsPlaying());
    EXPECT_EQ(OpenDeviceCount(), 0);
    EXPECT_TRUE(SizeStaysAt(fileA, FileSize(fileA)));

    UseFile("b.raw");
    EXPECT_TRUE(clip.Play(SOUNDCLIP_ASYNC)) << SoundClip::LastError();
}

// SDL's audio brings its event subsystem along, which by default installs
// SIGINT and SIGTERM handlers of its own; the layer keeps the program's.
TEST_F(SoundClipTest, LeavesSignalHandlersAlone)
{
    struct sigaction intBefore, termBefore, intAfter, termAfter;
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &intBefore), 0);
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &termBefore), 0);
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(Ramp(10), 8000)));
    ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC)) << SoundClip::LastError();
    SoundClip::Stop();
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &intAfter), 0);
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &termAfter), 0);
    EXPECT_EQ(intAfter.sa_handler, intBefore.sa_handler);
    EXPECT_EQ(termAfter.sa_handler, termBefore.sa_handler);
}

// Play, Stop and IsPlaying from several threads while SDL's audio thread
// runs the loop callback (for the sanitizer builds, ThreadSanitizer above
// all).
TEST_F(SoundClipTest, ConcurrentCallsAreSafe)
{
    UseFile("race.raw");
    SoundClip a, b;
    ASSERT_TRUE(CreateFrom(a, testwav::makeWav(Ramp(333), 44100)));
    ASSERT_TRUE(CreateFrom(b, testwav::makeWav(Ramp(444), 44100)));

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread poller([&] {
        while (!done.load()) {
            (void)SoundClip::IsPlaying();
            (void)SoundClip::LastError();
            std::this_thread::yield();
        }
    });
    std::thread stopper([&] {
        for (int i = 0; i < 25; ++i) {
            SoundClip::Stop();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int i = 0; i < 25; ++i) {
        SoundClip& c = (i % 2) ? a : b;
        if (!c.Play(SOUNDCLIP_ASYNC | ((i % 3) ? SOUNDCLIP_LOOP : 0u)))
            failures.fetch_add(1);
    }
    stopper.join();
    done.store(true);
    poller.join();
    SoundClip::Stop();
    EXPECT_EQ(failures.load(), 0) << SoundClip::LastError();
    EXPECT_FALSE(SoundClip::IsPlaying());
    EXPECT_EQ(OpenDeviceCount(), 0);
}

// --- rates ------------------------------------------------------------------
//
// A clip below 8000 Hz plays through a device at a whole multiple of its
// rate; the disk file then holds `factor` frames per clip sample, the clip's
// samples unchanged on every factor-th frame and interpolated frames between.

// Device frames per clip sample for the slow rates the tests use.
int FactorFor(int rate)
{
    return (8000 + rate - 1) / rate;
}

TEST(SoundClipRate, PlayableRatesAndRefusals)
{
    for (long long rate : {1LL, 2LL, 100LL, 1000LL, 7999LL, 8000LL, 44100LL, 384000LL, 4000000LL})
        EXPECT_EQ(SoundClip::RateRefusal(rate), "") << rate;
    for (long long rate : {0LL, -1LL, -2147483648LL, 4194303LL, 2147483647LL, 1LL << 40}) {
        const std::string reason = SoundClip::RateRefusal(rate);
        EXPECT_NE(reason.find(std::to_string(rate)), std::string::npos) << rate << ": " << reason;
    }
}

// A clip whose rate is refused fails with the reason and leaves the sound
// that plays alone.
TEST_F(SoundClipTest, RefusedRateTouchesNothing)
{
    const std::string file = UseFile("playing.raw");
    SoundClip playing;
    ASSERT_TRUE(CreateFrom(playing, testwav::makeWav(Ramp(300), 8000)));
    ASSERT_TRUE(playing.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP)) << SoundClip::LastError();

    SoundClip fast;
    ASSERT_TRUE(CreateFrom(fast, testwav::makeWav(Ramp(300), 4194303)));
    UseFile("never.raw");
    EXPECT_FALSE(fast.Play(SOUNDCLIP_ASYNC));
    EXPECT_NE(SoundClip::LastError().find("4194303"), std::string::npos) << SoundClip::LastError();
    EXPECT_TRUE(SoundClip::IsPlaying());
    EXPECT_EQ(OpenDeviceCount(), 1);
    EXPECT_TRUE(WaitForSound(file, 3000)) << "the loop goes on";
}

// Once-only at slow rates: length, the clip's samples on every factor-th
// frame, nothing after the end, and interpolated frames that stay within
// their neighbours' range (with a little band-limited overshoot).
TEST_F(SoundClipTest, SlowRatesPlayTheSameSamplesOverTheSameDuration)
{
    struct Case {
        int rate;
        std::size_t count;
    };
    for (const Case c :
         {Case{1, 6}, Case{3, 40}, Case{100, 300}, Case{1000, 2000}, Case{7999, 3001}}) {
        SCOPED_TRACE(c.rate);
        const std::string file = UseFile("slow" + std::to_string(c.rate) + ".raw");
        const auto s = Ramp(c.count, -9000, 4111);  // large jumps: the hardest to interpolate
        std::vector<std::int16_t> nz;
        for (auto v : s)
            nz.push_back(v == 0 ? 1 : v);
        SoundClip clip;
        ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(nz, c.rate)));
        ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC)) << SoundClip::LastError();
        ASSERT_TRUE(WaitFor([] { return !SoundClip::IsPlaying(); }));
        SoundClip::Stop();

        const std::size_t k = static_cast<std::size_t>(FactorFor(c.rate));
        const std::size_t frames = nz.size() * k;
        const auto out = ReadSamples(file);
        const std::size_t start = FirstNonZero(out);
        ASSERT_LE(start + frames, out.size());
        EXPECT_TRUE(AllZeroFrom(out, start + frames)) << "the clip lasts " << frames << " frames";
        int badSamples = 0;
        // Overshoot beyond the two samples around a frame, as a share of the
        // largest jump between neighbouring samples nearby (a band-limited
        // step overshoots by about 9 % of its height).
        double worst = 0.0;
        const auto at = [&](std::ptrdiff_t i) {
            return i < 0 || i >= static_cast<std::ptrdiff_t>(nz.size())
                       ? 0
                       : static_cast<int>(nz[static_cast<std::size_t>(i)]);
        };
        for (std::size_t i = 0; i < nz.size(); ++i) {
            badSamples += out[start + i * k] != nz[i];
            const auto p = static_cast<std::ptrdiff_t>(i);
            int jump = 1;
            for (std::ptrdiff_t q = p - 4; q <= p + 4; ++q)
                jump = std::max(jump, std::abs(at(q + 1) - at(q)));
            const int lo = std::min(at(p), at(p + 1));
            const int hi = std::max(at(p), at(p + 1));
            for (std::size_t m = 1; m < k; ++m) {
                const int v = out[start + i * k + m];
                const double beyond = v < lo ? lo - v : v > hi ? v - hi : 0;
                worst = std::max(worst, beyond / jump);
            }
        }
        EXPECT_EQ(badSamples, 0);
        EXPECT_LT(worst, 0.15);
    }
}

// The interpolation is band-limited: a sine at a tenth of a 100 Hz rate
// comes out as the same sine at the device rate, away from the edges where
// the clip starts from and ends in silence.
TEST_F(SoundClipTest, SlowSineStaysASine)
{
    const std::string file = UseFile("sine.raw");
    const int rate = 100;
    const double amplitude = 12000.0;
    const double pi = 3.14159265358979323846;
    std::vector<std::int16_t> s(400);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(std::lround(amplitude * std::cos(2.0 * pi * 0.1 * i)));
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(s, rate)));
    ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC)) << SoundClip::LastError();
    ASSERT_TRUE(WaitFor([] { return !SoundClip::IsPlaying(); }));
    SoundClip::Stop();

    const std::size_t k = static_cast<std::size_t>(FactorFor(rate));
    const auto out = ReadSamples(file);
    const std::size_t start = FirstNonZero(out);
    ASSERT_LE(start + s.size() * k, out.size());
    double worst = 0.0;
    for (std::size_t j = 40 * k; j < (s.size() - 40) * k; ++j) {
        const double want = amplitude * std::cos(2.0 * pi * 0.1 * static_cast<double>(j) / k);
        worst = std::max(worst, std::fabs(out[start + j] - want));
    }
    EXPECT_LT(worst, 0.01 * amplitude);
}

// A slow loop repeats the clip with its period: factor x count frames.
TEST_F(SoundClipTest, SlowLoopRepeatsWithTheClipsPeriod)
{
    const std::string file = UseFile("slowloop.raw");
    const auto s = Ramp(7, 3000, 2500);
    SoundClip clip;
    ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(s, 100)));
    ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP)) << SoundClip::LastError();
    const std::size_t period = s.size() * static_cast<std::size_t>(FactorFor(100));
    ASSERT_TRUE(WaitFor([&] { return FileSize(file) > static_cast<long>(2 * 8 * period); }));
    SoundClip::Stop();
    const auto out = ReadSamples(file);
    const std::size_t start = FirstNonZero(out);
    ASSERT_LE(start + 3 * period, out.size());
    int bad = 0;
    for (std::size_t j = start + period; j < start + 3 * period; ++j)
        bad += out[j] != out[j - period];
    EXPECT_EQ(bad, 0);
    for (std::size_t i = 0; i < 3 * s.size(); ++i)
        EXPECT_EQ(out[start + i * static_cast<std::size_t>(FactorFor(100))], s[i % s.size()]);
}

// Stop at slow rates returns within a bound far above the goal (about
// 50 ms) and far below what a device opened at the clip's own rate made it
// wait (two buffers of 256 frames: 512 s at 1 Hz, 5.1 s at 100 Hz, 0.5 s
// at 1000 Hz), both with the disk driver writing as fast as it can and
// with its real-time pacing. Such a wait is there at every Stop, so the
// quickest of three is checked: a machine busy with other work may hold up
// any single one.
TEST_F(SoundClipTest, StopIsQuickAtEveryRate)
{
    for (const char* delay : {"0", ""}) {
        if (*delay)
            ::setenv("SDL_DISKAUDIODELAY", delay, 1);
        else
            ::unsetenv("SDL_DISKAUDIODELAY");
        for (int rate : {1, 100, 1000, 384000}) {
            SCOPED_TRACE(std::string("rate ") + std::to_string(rate) + ", delay '" + delay + "'");
            SoundClip clip;
            ASSERT_TRUE(CreateFrom(clip, testwav::makeWav(Ramp(500), rate)));
            long long quickest = -1;
            std::string all;
            for (int attempt = 0; attempt < 3; ++attempt) {
                const std::string file = UseFile("stop.raw");
                ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP)) << SoundClip::LastError();
                ASSERT_TRUE(WaitFor([&] { return FileSize(file) > 1024; }));
                const auto t0 = Clock::now();
                SoundClip::Stop();
                const long long ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0)
                        .count();
                quickest = quickest < 0 ? ms : std::min(quickest, ms);
                all += " " + std::to_string(ms);
                EXPECT_EQ(OpenDeviceCount(), 0);
            }
            std::printf("Stop at %d Hz (SDL_DISKAUDIODELAY '%s'):%s ms\n", rate, delay,
                        all.c_str());
            EXPECT_LT(quickest, 250);
        }
    }
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
}

}  // namespace
