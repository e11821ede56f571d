// Playback: the WAV image built from the playback range, and what "Play",
// "Stop" and the moves do to the sound output.
//
// The sound goes to SDL's disk driver (SDL_AUDIODRIVER=disk), which writes
// what the device plays, raw S16 mono, into SDL_DISKAUDIOFILE; every device
// open truncates the file, and SDL_DISKAUDIODELAY=0 removes the real-time
// pacing. While a device is still paused right after its open, the driver
// writes silence, so the fixture has no zero sample: the first non-zero
// value marks the start of the sound.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "signal/byte_order.h"
#include "sound/sound_clip.h"
#include "tests/disk_audio.h"
#include "tests/gui/gui_support.h"
#include "tests/wav_fixture.h"

namespace {

using namespace diskaudio;

constexpr int kSpan = 10432;  // span of the load defaults
constexpr int kTotal = 250000;

short SampleAt(long i)
{
    int v = static_cast<int>((i * 7919L) % 65521L) - 32760;
    return static_cast<short>(v == 0 ? 1 : v);
}

std::string WriteOnce(const std::string& name, const std::vector<std::int16_t>& samples,
                      int rate, int channels)
{
    const std::string path = gui::tempDir() + "/" + name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        testwav::writeFile(path, testwav::makeWav(samples, rate, channels));
    return path;
}

std::string MonoFixture()
{
    std::vector<std::int16_t> s(kTotal);
    for (int i = 0; i < kTotal; ++i)
        s[static_cast<std::size_t>(i)] = SampleAt(i);
    return WriteOnce("play_mono.wav", s, 44100, 1);
}

// Left channel SampleAt(i), right channel its negation.
std::string StereoFixture(int frames)
{
    std::vector<std::int16_t> s;
    for (int i = 0; i < frames; ++i) {
        s.push_back(SampleAt(i));
        s.push_back(static_cast<std::int16_t>(-SampleAt(i)));
    }
    return WriteOnce("play_stereo.wav", s, 22050, 2);
}

std::uint32_t Le32(const std::uint8_t* p, std::size_t at)
{
    return byteorder::getLe32(p + at);
}

std::uint16_t Le16(const std::uint8_t* p, std::size_t at)
{
    return byteorder::getLe16(p + at);
}

std::string Tag(const std::uint8_t* p, std::size_t at)
{
    return std::string(reinterpret_cast<const char*>(p + at), 4);
}

// The file no longer grows: its device is closed.
bool SizeStaysPut(const std::string& path)
{
    const long size = FileSize(path);
    gui::pump(40);
    return FileSize(path) == size;
}

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        f = gui::frame();
        ASSERT_NE(f, nullptr);
        SoundClip::Stop();
        const char* file = std::getenv("SDL_DISKAUDIOFILE");
        m_savedFile = file ? file : "";
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIODELAY", "0", 1);
        f->m_jumptext->SetValue(wxT("100000"));
        ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(MonoFixture().c_str())));
    }

    void TearDown() override
    {
        SoundClip::Stop();
        f->m_playRepeat->SetValue(true);
        if (m_savedFile.empty())
            ::unsetenv("SDL_DISKAUDIOFILE");
        else
            ::setenv("SDL_DISKAUDIOFILE", m_savedFile.c_str(), 1);
        for (const auto& p : m_outputs)
            std::remove(p.c_str());
    }

    // Sends the next device's output to a fresh file.
    std::string Output(const std::string& name)
    {
        const std::string path = gui::tempDir() + "/" + name;
        std::remove(path.c_str());
        ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        m_outputs.push_back(path);
        return path;
    }

    long FilePosition() const
    {
        return static_cast<long>(f->m_wavePara->m_loadStart) + f->m_wavePara->m_execOffset;
    }

    // Builds the image into a clip of the test's own and returns its bytes.
    std::vector<std::uint8_t> Image(SoundClip& clip)
    {
        f->BuildWaveImage(&clip);
        std::size_t size = 0;
        const std::uint8_t* p = MyFrame::LastWaveImage(&size);
        return std::vector<std::uint8_t>(p, p + size);
    }

    // The output holds, after the silence of the paused start, exactly
    // `count` samples of the file from `from`, then only silence.
    void ExpectPlayedOnce(const std::string& path, long from, int count)
    {
        const auto out = ReadSamples(path);
        const std::size_t start = FirstNonZero(out);
        ASSERT_LE(start + static_cast<std::size_t>(count), out.size());
        int bad = 0;
        for (int i = 0; i < count; ++i)
            bad += out[start + static_cast<std::size_t>(i)] != SampleAt(from + i);
        EXPECT_EQ(bad, 0) << "played samples differ from the file at " << from;
        EXPECT_TRUE(AllZeroFrom(out, start + static_cast<std::size_t>(count)));
    }

    // The output repeats the file's samples from..from+count-1 at least
    // twice without a gap, then only silence.
    void ExpectLooped(const std::string& path, long from, int count)
    {
        const auto out = ReadSamples(path);
        const std::size_t start = FirstNonZero(out);
        const std::size_t end = FirstZero(out, start);
        ASSERT_GE(end - start, 2u * static_cast<std::size_t>(count));
        int bad = 0;
        for (std::size_t i = start; i < end; ++i)
            bad += out[i] != SampleAt(from + static_cast<long>((i - start) % count));
        EXPECT_EQ(bad, 0);
        EXPECT_TRUE(AllZeroFrom(out, end));
    }

    void PlayLoopUntil(const std::string& path, int count)
    {
        f->m_playRepeat->SetValue(true);
        gui::clickButton(ID_PLAY);
        const long enough = 2L * count * 5 + 64 * 1024;
        ASSERT_TRUE(gui::pumpUntil([&] { return FileSize(path) >= enough; }));
        ASSERT_TRUE(SoundClip::IsPlaying());
    }

    MyFrame* f = nullptr;
    std::string m_savedFile;
    std::vector<std::string> m_outputs;
};

using Lines = std::vector<std::string>;

// --- the image -------------------------------------------------------------

TEST_F(PlaybackTest, ImageOfTheWholeSpan)
{
    gui::clickButton(ID_JUMP_RIGHT);
    f->StepExecOffset(1234);
    const long p = FilePosition();
    ASSERT_EQ(p, 101234);
    ASSERT_EQ(f->m_canvasPanelUp->m_playStart, 0);
    ASSERT_EQ(f->m_canvasPanelUp->m_playLength, kSpan);

    SoundClip clip;
    const auto img = Image(clip);
    ASSERT_EQ(img.size(), 20908u);
    const std::uint8_t* b = img.data();
    EXPECT_EQ(Tag(b, 0), "RIFF");
    EXPECT_EQ(Le32(b, 4), 20900u);
    EXPECT_EQ(Tag(b, 8), "WAVE");
    EXPECT_EQ(Tag(b, 12), "fmt ");
    EXPECT_EQ(Le32(b, 16), 16u);
    EXPECT_EQ(Le16(b, 20), 1u);
    EXPECT_EQ(Le16(b, 22), 1u);
    EXPECT_EQ(Le32(b, 24), 44100u);
    EXPECT_EQ(Le32(b, 28), 88200u);
    EXPECT_EQ(Le16(b, 32), 2u);
    EXPECT_EQ(Le16(b, 34), 16u);
    EXPECT_EQ(Tag(b, 36), "data");
    EXPECT_EQ(Le32(b, 40), 20864u);
    int bad = 0;
    for (int i = 0; i < kSpan; ++i)
        bad += static_cast<std::int16_t>(Le16(b, 44 + 2 * static_cast<std::size_t>(i))) !=
               SampleAt(p + i);
    EXPECT_EQ(bad, 0);

    ASSERT_TRUE(clip.IsOk());
    EXPECT_EQ(clip.SampleRate(), 44100);
    ASSERT_EQ(clip.Samples().size(), static_cast<std::size_t>(kSpan));
    EXPECT_EQ(clip.Samples().front(), SampleAt(p));
    EXPECT_EQ(clip.Samples().back(), SampleAt(p + kSpan - 1));
}

TEST_F(PlaybackTest, ImageOfASelection)
{
    gui::clickButton(ID_JUMP_RIGHT);
    f->StepExecOffset(5000);
    const long p = FilePosition();
    f->m_canvasPanelUp->m_playStart = 1500;
    f->m_canvasPanelUp->m_playLength = 3000;

    SoundClip clip;
    const auto img = Image(clip);
    ASSERT_EQ(img.size(), 6044u);
    EXPECT_EQ(Le32(img.data(), 4), 6036u);
    EXPECT_EQ(Le32(img.data(), 40), 6000u);
    ASSERT_TRUE(clip.IsOk());
    ASSERT_EQ(clip.Samples().size(), 3000u);
    int bad = 0;
    for (int i = 0; i < 3000; ++i)
        bad += clip.Samples()[static_cast<std::size_t>(i)] != SampleAt(p + 1500 + i);
    EXPECT_EQ(bad, 0) << "samples p+1500 ... p+4499";
}

// A playback range that does not lie in the channel never reads outside it:
// the image then has no samples.
TEST_F(PlaybackTest, RangeOutsideTheChannelGivesAnImageWithoutSamples)
{
    gui::clickButton(ID_JUMP_RIGHT);
    gui::clickButton(ID_JUMP_RIGHT);
    f->StepExecOffset(INT_MAX);
    ASSERT_EQ(FilePosition() + kSpan, kTotal - 1);  // the span ends at sample 249998

    struct Case {
        int start;
        int length;
        std::size_t samples;
    };
    const Case cases[] = {
        {0, kSpan, static_cast<std::size_t>(kSpan)},  // the whole span: fine
        {0, kSpan + 2, 0},                            // one past the file's end
        {-1, 10, 0},
        {0, -5, 0},
        {0, 200000, 0},
        {INT_MAX, 1, 0},
        {1, INT_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "," << c.length);
        f->m_canvasPanelUp->m_playStart = c.start;
        f->m_canvasPanelUp->m_playLength = c.length;
        SoundClip clip;
        const auto img = Image(clip);
        ASSERT_EQ(img.size(), 44 + 2 * c.samples);
        EXPECT_EQ(Le32(img.data(), 4), 36 + 2 * c.samples);
        EXPECT_EQ(Le32(img.data(), 40), 2 * c.samples);
        EXPECT_TRUE(clip.IsOk());
        EXPECT_EQ(clip.Samples().size(), c.samples);
    }
}

TEST_F(PlaybackTest, StereoPlaysTheFirstChannelAtTheFileRate)
{
    ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(StereoFixture(120000).c_str())));
    f->StepExecOffset(321);
    SoundClip clip;
    const auto img = Image(clip);
    ASSERT_EQ(img.size(), 20908u);
    EXPECT_EQ(Le16(img.data(), 22), 1u);
    EXPECT_EQ(Le32(img.data(), 24), 22050u);
    EXPECT_EQ(Le32(img.data(), 28), 44100u);
    ASSERT_EQ(clip.Samples().size(), static_cast<std::size_t>(kSpan));
    int bad = 0;
    for (int i = 0; i < kSpan; ++i)
        bad += clip.Samples()[static_cast<std::size_t>(i)] != SampleAt(321 + i);
    EXPECT_EQ(bad, 0);
}

// --- what is heard ---------------------------------------------------------

TEST_F(PlaybackTest, PlayOncePlaysTheSpanThenSilence)
{
    gui::clickButton(ID_JUMP_RIGHT);
    f->StepExecOffset(777);
    const long p = FilePosition();
    const std::string out = Output("once.raw");
    f->m_playRepeat->SetValue(false);
    const std::size_t before = gui::logCount();
    gui::clickButton(ID_PLAY);
    ASSERT_NE(f->m_sound, nullptr);
    EXPECT_TRUE(gui::pumpUntil([] { return !SoundClip::IsPlaying(); }));
    SoundClip::Stop();
    ExpectPlayedOnce(out, p, kSpan);
    EXPECT_TRUE(gui::logTextsSince(before).empty()) << "a successful play logs nothing";
}

TEST_F(PlaybackTest, RepeatLoopsUntilStop)
{
    f->StepExecOffset(4321);
    const std::string out = Output("loop.raw");
    PlayLoopUntil(out, kSpan);
    gui::clickButton(ID_STOP);
    EXPECT_FALSE(SoundClip::IsPlaying());
    EXPECT_EQ(OpenDeviceCount(), 0);
    EXPECT_TRUE(SizeStaysPut(out));
    ExpectLooped(out, 4321, kSpan);
}

TEST_F(PlaybackTest, PlayTwiceWithRepeatLeavesOneSound)
{
    f->StepExecOffset(100);
    const std::string first = Output("first.raw");
    PlayLoopUntil(first, kSpan);
    // The second play replaces the first sound, it does not add one.
    const std::string second = Output("second.raw");
    PlayLoopUntil(second, kSpan);
    EXPECT_NE(f->m_sound, nullptr);
    EXPECT_EQ(OpenDeviceCount(), 1);
    EXPECT_TRUE(SizeStaysPut(first));

    gui::clickButton(ID_STOP);
    EXPECT_EQ(OpenDeviceCount(), 0);
    ExpectLooped(first, 100, kSpan);
    ExpectLooped(second, 100, kSpan);
}

TEST_F(PlaybackTest, DragSelectionThenPlayPlaysTheSelection)
{
    gui::clickButton(ID_JUMP_RIGHT);
    f->StepExecOffset(2000);
    const long p = FilePosition();

    // A sound that loops while the selection is made is stopped by it.
    PlayLoopUntil(Output("before.raw"), kSpan);

    myCanvasPanel* up = f->m_canvasPanelUp;
    const auto send = [up](wxEventType type, int x) {
        wxMouseEvent ev(type);
        ev.SetPosition(wxPoint(x, 30));
        ev.m_leftDown = type == wxEVT_LEFT_DOWN;
        ev.SetEventObject(up);
        up->GetEventHandler()->ProcessEvent(ev);
    };
    send(wxEVT_LEFT_DOWN, 100);
    send(wxEVT_LEFT_UP, 300);
    EXPECT_FALSE(SoundClip::IsPlaying());
    const int start = up->m_playStart;
    const int length = up->m_playLength;
    ASSERT_GT(start, 0);
    ASSERT_GT(length, 0);
    ASSERT_LE(static_cast<long>(start) + length, kSpan);
    ASSERT_LT(length, kSpan);

    const std::string out = Output("selection.raw");
    f->m_playRepeat->SetValue(false);
    gui::clickButton(ID_PLAY);
    EXPECT_TRUE(gui::pumpUntil([] { return !SoundClip::IsPlaying(); }));
    SoundClip::Stop();
    ExpectPlayedOnce(out, p + start, length);
}

TEST_F(PlaybackTest, MovesStopPlaybackButSliderAndRedrawDoNot)
{
    gui::clickButton(ID_JUMP_RIGHT);
    f->StepExecOffset(3000);
    struct Case {
        int id;  // button, or 0 for slider events
        bool stops;
    };
    const Case cases[] = {
        {ID_STEP_LLLEFT, true}, {ID_STEP_LLEFT, true},  {ID_STEP_LEFT, true},
        {ID_STEP_RIGHT, true},  {ID_STEP_RRIGHT, true}, {ID_STEP_RRRIGHT, true},
        {ID_JUMP_LEFT, true},   {ID_JUMP_RIGHT, true},  {ID_STOP, true},
        {ID_REDRAW_DATA, false}, {0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string out = Output("move.raw");
        PlayLoopUntil(out, kSpan);
        if (c.id != 0) {
            gui::clickButton(c.id);
        } else {
            for (wxEventType t : {wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBTRACK,
                                  wxEVT_SCROLL_CHANGED}) {
                f->m_slider->SetValue(4000);
                wxScrollEvent ev(t, ID_SLIDER, 4000, wxHORIZONTAL);
                ev.SetEventObject(f->m_slider);
                f->GetEventHandler()->ProcessEvent(ev);
            }
        }
        EXPECT_EQ(SoundClip::IsPlaying(), !c.stops);
        SoundClip::Stop();
    }
}

TEST_F(PlaybackTest, StopWhileSilentChangesNothing)
{
    const std::size_t before = gui::logCount();
    SoundClip* const sound = f->m_sound;
    gui::clickButton(ID_STOP);
    gui::clickButton(ID_STOP);
    EXPECT_FALSE(SoundClip::IsPlaying());
    EXPECT_EQ(f->m_sound, sound);
    EXPECT_TRUE(gui::logTextsSince(before).empty());
}

// --- failures --------------------------------------------------------------

TEST_F(PlaybackTest, FailedPlayIsReportedOnce)
{
    // The disk driver cannot open a file in a folder that does not exist.
    ::setenv("SDL_DISKAUDIOFILE", (gui::tempDir() + "/no-such-folder/out.raw").c_str(), 1);
    const std::size_t before = gui::logCount();
    gui::clickButton(ID_PLAY);
    EXPECT_FALSE(SoundClip::IsPlaying());
    const auto lines = gui::logTextsSince(before);
    ASSERT_EQ(lines.size(), 1u);
    // In Japanese like every other line; the device's reason stays as given.
    const std::string prefix = "再生に失敗しました（";
    const std::string suffix = "）。";
    const std::string& line = lines[0];
    ASSERT_GT(line.size(), prefix.size() + suffix.size()) << "the reason is missing: " << line;
    EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    EXPECT_EQ(line.compare(line.size() - suffix.size(), suffix.size(), suffix), 0) << line;
}

TEST_F(PlaybackTest, NothingIsPlayedWithoutAnalysisBuffers)
{
    // The work memory empties itself when it cannot be sized, as after a
    // confirm that asks for too much.
    ASSERT_EQ(f->m_workPara->Init(4096, 100000, 4, 1, 0, -100000000, 100), 1);
    for (myCanvasPanel* p : {f->m_canvasPanelUp, f->m_canvasPanel, f->m_canvasPanelLeft,
                             f->m_canvasPanelRigth, f->m_canvasPanelSub, f->m_canvasPanelSub2})
        p->DropData();
    f->m_canvasPanelUp->m_playStart = 0;
    f->m_canvasPanelUp->m_playLength = kSpan;

    SoundClip clip;
    EXPECT_EQ(Image(clip).size(), 44u);

    const std::string out = Output("none.raw");
    const std::size_t before = gui::logCount();
    gui::clickButton(ID_PLAY);
    EXPECT_FALSE(SoundClip::IsPlaying());
    EXPECT_EQ(FileSize(out), -1) << "no device may be opened";
    EXPECT_TRUE(gui::logTextsSince(before).empty());
}

}  // namespace
