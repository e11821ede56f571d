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

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/frame.h"
#include "app/frame_test_access.h"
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

std::string WriteOnce(const std::string& name, const std::vector<std::int16_t>& samples, int rate,
                      int channels)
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
        const std::uint8_t* p = MyFrameTestAccess::lastWaveImage(&size);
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
        {ID_STEP_LLLEFT, true},
        {ID_STEP_LLEFT, true},
        {ID_STEP_LEFT, true},
        {ID_STEP_RIGHT, true},
        {ID_STEP_RRIGHT, true},
        {ID_STEP_RRRIGHT, true},
        {ID_JUMP_LEFT, true},
        {ID_JUMP_RIGHT, true},
        {ID_STOP, true},
        {ID_REDRAW_DATA, false},
        {0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string out = Output("move.raw");
        PlayLoopUntil(out, kSpan);
        if (c.id != 0) {
            gui::clickButton(c.id);
        } else {
            for (wxEventType t :
                 {wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_CHANGED}) {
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
    for (myCanvasPanel* p : gui::panels(f))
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

// --- slow and refused rates ------------------------------------------------

// A mono file of kTotal samples at `rate`.
std::string RateFixture(std::uint32_t rate)
{
    std::vector<std::int16_t> s(kTotal);
    for (int i = 0; i < kTotal; ++i)
        s[static_cast<std::size_t>(i)] = SampleAt(i);
    return WriteOnce("rate" + std::to_string(rate) + ".wav", s, static_cast<int>(rate), 1);
}

long long MillisecondsOf(const std::function<void()>& action)
{
    const auto t0 = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t0)
        .count();
}

// Times `attempt` (which returns the milliseconds it measured) up to three
// times, until once within `boundMs`; returns the quickest time.
long long QuickestOfThree(long long boundMs, const std::function<long long()>& attempt)
{
    long long quickest = -1;
    for (int i = 0; i < 3 && (quickest < 0 || quickest >= boundMs); ++i) {
        const long long ms = attempt();
        quickest = quickest < 0 ? ms : std::min(quickest, ms);
    }
    return quickest;
}

// Every action that ends a looping sound returns quickly at slow rates,
// where a device opened at the file's own rate made SDL wait two buffers
// before closing it (512 s at 1 Hz, 5.1 s at 100 Hz, 0.5 s at 1000 Hz; the
// goal is about 50 ms). The bound lies far from both and includes the
// action's own work. Such a wait would be there at every try, while a busy
// machine may hold up any single one: up to three tries are made.
TEST_F(PlaybackTest, SlowRatesStopQuickly)
{
    constexpr long long kBoundMs = 300;
    for (std::uint32_t rate : {1u, 100u, 1000u}) {
        SCOPED_TRACE(rate);
        const std::string path = RateFixture(rate);
        ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(path.c_str())));
        ASSERT_EQ(f->m_wavePara->m_sampleFreq, static_cast<int>(rate));
        f->m_jumptext->SetValue(wxT("100000"));
        const std::pair<const char*, int> actions[] = {
            {"step", ID_STEP_RIGHT}, {"jump right", ID_JUMP_RIGHT}, {"jump left", ID_JUMP_LEFT},
            {"Stop", ID_STOP},       {"Play again", ID_PLAY},
        };
        for (const auto& [name, id] : actions) {
            const long long ms = QuickestOfThree(kBoundMs, [&, id = id] {
                const std::string out = Output("slow.raw");
                f->m_playRepeat->SetValue(true);
                gui::clickButton(ID_PLAY);
                EXPECT_TRUE(gui::pumpUntil([&] { return FileSize(out) > 1024; }));
                const long long taken = MillisecondsOf([id] { gui::clickButton(id); });
                SoundClip::Stop();
                return taken;
            });
            std::printf("%u Hz, %s: %lld ms\n", rate, name, ms);
            EXPECT_LT(ms, kBoundMs) << name;
        }

        // Exit: a second frame plays the file in a loop and is destroyed.
        const long long ms = QuickestOfThree(kBoundMs, [&] {
            MyFrame* other = new MyFrame(wxT("exit"));
            EXPECT_TRUE(other->LoadSoundFile(wxString::FromUTF8(path.c_str())));
            const std::string out = Output("exit.raw");
            wxCommandEvent play(wxEVT_BUTTON, ID_PLAY);
            other->GetEventHandler()->ProcessEvent(play);
            EXPECT_TRUE(gui::pumpUntil([&] { return FileSize(out) > 1024; }));
            const long long taken = MillisecondsOf([other] {
                other->Destroy();
                wxTheApp->ProcessIdle();  // deletes the frame
            });
            EXPECT_EQ(wxTopLevelWindows.Find(other), nullptr) << "the frame is gone";
            EXPECT_FALSE(SoundClip::IsPlaying());
            return taken;
        });
        std::printf("%u Hz, Exit: %lld ms\n", rate, ms);
        EXPECT_LT(ms, kBoundMs) << "Exit";
    }
}

// A file whose rate the player cannot take at all loads, but Play refuses
// it with one log line and changes nothing else: a sound that plays goes on,
// the sound object stays, no device is opened.
TEST_F(PlaybackTest, RefusedRateIsLoggedAndChangesNothing)
{
    const std::string playing = Output("playing.raw");
    PlayLoopUntil(playing, kSpan);
    SoundClip* const sound = f->m_sound;

    struct Case {
        std::uint32_t rate;
        const char* shown;
    };
    for (const Case c : {Case{5000000u, "5000000"}, Case{2147483647u, "2147483647"}}) {
        SCOPED_TRACE(c.shown);
        const std::size_t loadAt = gui::logCount();
        ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(RateFixture(c.rate).c_str())))
            << gui::logTextsSince(loadAt).back();
        const std::string never = Output("never.raw");
        const std::size_t before = gui::logCount();
        gui::clickButton(ID_PLAY);
        const auto lines = gui::logTextsSince(before);
        ASSERT_EQ(lines.size(), 1u);
        const std::string reason = SoundClip::RateRefusal(f->m_wavePara->m_sampleFreq);
        EXPECT_EQ(lines[0], std::string("サンプリング周波数 ") + c.shown +
                                " Hz の音声は再生できません（" + reason + "）。");
        EXPECT_TRUE(SoundClip::IsPlaying());
        EXPECT_EQ(f->m_sound, sound);
        EXPECT_EQ(FileSize(never), -1) << "no device may be opened";
        EXPECT_FALSE(SizeStaysPut(playing)) << "the earlier sound goes on";
    }
}

}  // namespace
