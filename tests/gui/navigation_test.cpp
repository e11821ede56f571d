// Navigation through a loaded sound: the six step buttons, the two jump
// buttons with the jump size text, the slider and "Redraw data".
//
// Every test loads a fresh fixture file first. The fixture's sample i is a
// fixed function of i with no zero and no two equal neighbours, so the
// contents of the loaded stretch and of the analysed span tell exactly
// which file positions they came from.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "sound/sound_clip.h"
#include "tests/gui/gui_support.h"
#include "tests/wav_fixture.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSpan = 10432;         // span of the load defaults
constexpr int kStretch = 100000;     // longest loaded stretch
constexpr int kOffsetMax = kStretch - kSpan;

short SampleAt(long i)
{
    int v = static_cast<int>((i * 7919L) % 65521L) - 32760;
    return static_cast<short>(v == 0 ? 1 : v);
}

// A mono fixture of `count` samples at 44100 Hz, written once per process.
std::string Fixture(int count)
{
    const std::string path = gui::tempDir() + "/nav_" + std::to_string(count) + ".wav";
    static std::vector<std::string> written;
    for (const auto& p : written)
        if (p == path)
            return path;
    std::vector<std::int16_t> s(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        s[static_cast<std::size_t>(i)] = SampleAt(i);
    if (testwav::writeFile(path, testwav::makeWav(s, kRate)))
        written.push_back(path);
    return path;
}

// " %ld - %0.03lf[s] " of a file position at 44100 Hz.
std::string PositionOf(long p)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, " %ld - %0.03lf[s] ", p, p / static_cast<double>(kRate));
    return buf;
}

std::string MovedTo(long p)
{
    return PositionOf(p) + " に移動しました。";
}

class Navigation : public ::testing::Test {
protected:
    void SetUp() override
    {
        f = gui::frame();
        ASSERT_NE(f, nullptr);
        SoundClip::Stop();
        f->m_jumptext->SetValue(wxT("100000"));
        Load(250000);
    }

    void TearDown() override { SoundClip::Stop(); }

    void Load(int count)
    {
        ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(Fixture(count).c_str())));
        ASSERT_EQ(f->m_wavePara->m_execOffset, 0);
        ASSERT_EQ(f->m_wavePara->m_loadStart, 0);
    }

    void Jump(int id, const char* text)
    {
        f->m_jumptext->SetValue(wxString::FromUTF8(text));
        gui::clickButton(id);
    }

    void Slide(wxEventType type, int value)
    {
        f->m_slider->SetValue(value);
        wxScrollEvent ev(type, ID_SLIDER, value, wxHORIZONTAL);
        ev.SetEventObject(f->m_slider);
        f->GetEventHandler()->ProcessEvent(ev);
    }

    int Offset() const { return f->m_wavePara->m_execOffset; }
    int LoadStart() const { return f->m_wavePara->m_loadStart; }
    long FilePosition() const { return static_cast<long>(LoadStart()) + Offset(); }
    std::string PosText() const { return std::string(f->m_postext->GetValue().utf8_str()); }

    // The stretch holds the file from m_loadStart and the analysed span the
    // file from `pos`; the invariants of every move hold.
    void ExpectSpanAt(long pos)
    {
        const CWavPara& w = *f->m_wavePara;
        const CWorkMemory& k = *f->m_workPara;
        EXPECT_GE(w.m_execOffset, 0);
        EXPECT_LE(w.m_execOffset, w.m_execOffsetMax);
        EXPECT_GE(w.m_loadStart, 0);
        EXPECT_LE(static_cast<long>(w.m_loadStart) + w.m_loadLength, w.m_totalLength);
        EXPECT_EQ(FilePosition(), pos);
        int badLoad = 0;
        for (int i = 0; i < w.m_loadLength; ++i)
            badLoad += w.m_loadData[i] != SampleAt(w.m_loadStart + i);
        EXPECT_EQ(badLoad, 0) << "loaded stretch is not the file from " << w.m_loadStart;
        int badSpan = 0;
        for (int i = 0; i < k.m_excutionSize; ++i)
            badSpan += k.m_execWave[i] != SampleAt(pos + i);
        EXPECT_EQ(badSpan, 0) << "analysed span is not the file from " << pos;
    }

    MyFrame* f = nullptr;
};

using Lines = std::vector<std::string>;

// --- steps -----------------------------------------------------------------

TEST_F(Navigation, StepButtonsMoveTheSpanAndLogTheMove)
{
    struct Step {
        int id;
        int offset;  // expected afterwards
    };
    const Step steps[] = {
        {ID_STEP_RRRIGHT, 100}, {ID_STEP_RRIGHT, 120}, {ID_STEP_RIGHT, 121},
        {ID_STEP_LEFT, 120},    {ID_STEP_LLEFT, 100},  {ID_STEP_LLLEFT, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.id);
        const std::size_t before = gui::logCount();
        gui::clickButton(s.id);
        EXPECT_EQ(Offset(), s.offset);
        ExpectSpanAt(s.offset);
        EXPECT_EQ(gui::logTextsSince(before), Lines{MovedTo(s.offset)});
        EXPECT_EQ(PosText(), PositionOf(s.offset) + " ");
        // Slider: offset / samples per step (8.9568), truncated.
        EXPECT_EQ(f->m_slider->GetValue(), static_cast<int>(s.offset / 8.9568));
        EXPECT_EQ(f->m_sliderSetByProgram, 1);
    }
}

TEST_F(Navigation, LeftStepAtFileStartStaysThereAndStillLogs)
{
    const std::size_t before = gui::logCount();
    gui::clickButton(ID_STEP_LEFT);
    EXPECT_EQ(Offset(), 0);
    ExpectSpanAt(0);
    EXPECT_EQ(gui::logTextsSince(before), Lines{" 0 - 0.000[s]  に移動しました。"});
    EXPECT_EQ(PosText(), " 0 - 0.000[s]  ");
}

TEST_F(Navigation, RightStepsStopAtTheEndOfTheStretch)
{
    f->StepExecOffset(kOffsetMax - 50);
    ASSERT_EQ(Offset(), kOffsetMax - 50);
    gui::clickButton(ID_STEP_RRRIGHT);
    EXPECT_EQ(Offset(), kOffsetMax);
    const std::size_t before = gui::logCount();
    gui::clickButton(ID_STEP_RRRIGHT);
    EXPECT_EQ(Offset(), kOffsetMax);
    EXPECT_EQ(gui::logTextsSince(before), Lines{MovedTo(kOffsetMax)});
    ExpectSpanAt(kOffsetMax);
    // The span ends exactly at the last value of the stretch.
    EXPECT_EQ(f->m_workPara->m_execWave[kSpan - 1], f->m_wavePara->m_loadData[kStretch - 1]);
    EXPECT_EQ(f->m_slider->GetValue(), 10000);
}

TEST_F(Navigation, ExtremeStepDistancesAreLimitedWithoutOverflow)
{
    f->StepExecOffset(INT_MAX);
    EXPECT_EQ(Offset(), kOffsetMax);
    f->StepExecOffset(INT_MAX);
    EXPECT_EQ(Offset(), kOffsetMax);
    f->StepExecOffset(INT_MIN);
    EXPECT_EQ(Offset(), 0);
    f->StepExecOffset(INT_MIN);
    EXPECT_EQ(Offset(), 0);
    ExpectSpanAt(0);
}

// --- slider ----------------------------------------------------------------

TEST_F(Navigation, SliderChangedPlacesTheSpanAndLogsIt)
{
    struct Case {
        int value;
        int offset;
    };
    // 8.9568 samples per step; truncated toward zero.
    const Case cases[] = {{5000, 44784}, {1, 8}, {10000, kOffsetMax}, {0, 0}};
    gui::clickButton(ID_STEP_RIGHT);  // position text now at 1
    const std::string shown = PosText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::size_t before = gui::logCount();
        Slide(wxEVT_SCROLL_CHANGED, c.value);
        EXPECT_EQ(Offset(), c.offset);
        ExpectSpanAt(c.offset);
        EXPECT_EQ(gui::logTextsSince(before), Lines{MovedTo(c.offset)});
        // The position text follows the thumb only while it is dragged.
        EXPECT_EQ(PosText(), shown);
    }
}

TEST_F(Navigation, FirstThumbTrackAfterAStepIsIgnored)
{
    gui::clickButton(ID_STEP_RIGHT);
    ASSERT_EQ(Offset(), 1);
    const std::size_t before = gui::logCount();

    Slide(wxEVT_SCROLL_THUMBTRACK, 5000);
    EXPECT_EQ(Offset(), 1) << "the event of the program's own slider move";
    EXPECT_EQ(f->m_sliderSetByProgram, 0);
    EXPECT_EQ(PosText(), PositionOf(1) + " ");

    Slide(wxEVT_SCROLL_THUMBTRACK, 5000);
    EXPECT_EQ(Offset(), 44784);
    EXPECT_EQ(PosText(), " 44784 - 1.016[s]  ");
    // Dragging only shows the stretch: nothing copied, analysed or logged.
    EXPECT_EQ(f->m_canvasPanelUp->m_valueData, f->m_wavePara->m_loadData.get() + 44784);
    EXPECT_EQ(f->m_canvasPanelUp->m_valueCount, kSpan);
    EXPECT_EQ(f->m_workPara->m_execWave[0], SampleAt(1));
    EXPECT_TRUE(gui::logTextsSince(before).empty());

    // The release makes it final.
    Slide(wxEVT_SCROLL_CHANGED, 5000);
    ExpectSpanAt(44784);
    EXPECT_EQ(gui::logTextsSince(before), Lines{MovedTo(44784)});
}

TEST_F(Navigation, OtherScrollEventsAreIgnored)
{
    gui::clickButton(ID_STEP_RIGHT);
    Slide(wxEVT_SCROLL_THUMBTRACK, 0);  // consumes the step's own event
    const wxEventType others[] = {wxEVT_SCROLL_TOP,      wxEVT_SCROLL_BOTTOM,
                                  wxEVT_SCROLL_LINEUP,   wxEVT_SCROLL_LINEDOWN,
                                  wxEVT_SCROLL_PAGEUP,   wxEVT_SCROLL_PAGEDOWN,
                                  wxEVT_SCROLL_THUMBRELEASE};
    const std::size_t before = gui::logCount();
    const int offset = Offset();
    for (wxEventType t : others) {
        Slide(t, 7000);
        EXPECT_EQ(Offset(), offset);
    }
    EXPECT_TRUE(gui::logTextsSince(before).empty());
}

// --- jumps -----------------------------------------------------------------

TEST_F(Navigation, RightJumpsMoveTheStretchAndStopBeforeTheFileEnd)
{
    std::size_t before = gui::logCount();
    Jump(ID_JUMP_RIGHT, "100000");
    EXPECT_EQ(LoadStart(), 100000);
    EXPECT_EQ(Offset(), 0) << "the span is held at the start of the moved stretch";
    ExpectSpanAt(100000);
    EXPECT_EQ(gui::logTextsSince(before), Lines{MovedTo(100000)});
    EXPECT_EQ(PosText(), PositionOf(100000) + " ");

    Jump(ID_JUMP_RIGHT, "100000");
    EXPECT_EQ(LoadStart(), 49999 + 100000) << "second jump limited to 49999";
    ExpectSpanAt(149999);
    EXPECT_EQ(f->m_wavePara->m_loadData[kStretch - 1], SampleAt(249998));

    // At the limit a further jump only refreshes and logs the position.
    before = gui::logCount();
    Jump(ID_JUMP_RIGHT, "100000");
    EXPECT_EQ(LoadStart(), 149999);
    ExpectSpanAt(149999);
    EXPECT_EQ(gui::logTextsSince(before), Lines{MovedTo(149999)});
}

TEST_F(Navigation, LeftJumpLargerThanTheStartGoesToTheFileStart)
{
    Jump(ID_JUMP_RIGHT, "100000");
    Jump(ID_JUMP_RIGHT, "100000");
    ASSERT_EQ(LoadStart(), 149999);
    f->StepExecOffset(20000);
    Jump(ID_JUMP_LEFT, "200000");
    EXPECT_EQ(LoadStart(), 0);
    // The span cannot keep file position 169999: held at the stretch's end.
    EXPECT_EQ(Offset(), kOffsetMax);
    ExpectSpanAt(kOffsetMax);
}

TEST_F(Navigation, JumpsKeepTheSpanAtItsFilePosition)
{
    Jump(ID_JUMP_RIGHT, "100000");
    f->StepExecOffset(50000);
    ASSERT_EQ(FilePosition(), 150000);

    const std::size_t before = gui::logCount();
    Jump(ID_JUMP_LEFT, "30000");
    EXPECT_EQ(LoadStart(), 70000);
    EXPECT_EQ(Offset(), 80000);
    ExpectSpanAt(150000);
    EXPECT_EQ(gui::logTextsSince(before), Lines{MovedTo(150000)});

    Jump(ID_JUMP_RIGHT, "30000");
    EXPECT_EQ(LoadStart(), 100000);
    EXPECT_EQ(Offset(), 50000);
    ExpectSpanAt(150000);
}

TEST_F(Navigation, HugeJumpSizesStayInsideTheFile)
{
    const char* texts[] = {"3000000000", "99999999999", "  +99999999999999999999999",
                           "2147483648", "4294967396"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        f->StepExecOffset(30000);
        Jump(ID_JUMP_RIGHT, text);
        EXPECT_EQ(LoadStart(), 149999);
        EXPECT_EQ(Offset(), 0);
        ExpectSpanAt(149999);

        Jump(ID_JUMP_LEFT, text);
        EXPECT_EQ(LoadStart(), 0);
        EXPECT_EQ(Offset(), kOffsetMax);
        ExpectSpanAt(kOffsetMax);
        f->StepExecOffset(INT_MIN);
    }
}

TEST_F(Navigation, JumpSizeIsReadLikeALeadingInteger)
{
    struct Case {
        const char* text;
        int moved;  // 0: nothing at all happens
    };
    const Case cases[] = {
        {"abc", 0},   {"", 0},      {"   ", 0},   {"-5", 0},       {"0", 0},
        {"+0", 0},    {"x100", 0},  {"- 5", 0},   {"+-5", 0},      {"\xef\xbc\x91\xef\xbc\x90", 0},
        {"12abc", 12}, {"\t 7", 7}, {"+25", 25},  {"300 samples", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Jump(ID_JUMP_RIGHT, "50000");
        f->StepExecOffset(1000);
        const int start = LoadStart();
        const int offset = Offset();
        const double first = f->m_wavePara->m_loadData[0];

        std::size_t before = gui::logCount();
        Jump(ID_JUMP_RIGHT, c.text);
        EXPECT_EQ(LoadStart(), start + c.moved);
        if (c.moved == 0) {
            EXPECT_EQ(Offset(), offset);
            EXPECT_EQ(f->m_wavePara->m_loadData[0], first);
            EXPECT_TRUE(gui::logTextsSince(before).empty());
        } else {
            EXPECT_EQ(Offset(), offset - c.moved);
            EXPECT_EQ(gui::logTextsSince(before).size(), 1u);
        }
        ExpectSpanAt(static_cast<long>(start) + offset);

        before = gui::logCount();
        Jump(ID_JUMP_LEFT, c.text);
        EXPECT_EQ(LoadStart(), start);
        EXPECT_EQ(Offset(), offset);
        EXPECT_EQ(gui::logTextsSince(before).size(), c.moved == 0 ? 0u : 1u);
        Jump(ID_JUMP_LEFT, "999999");
    }
}

TEST_F(Navigation, JumpsDoNothingWhenTheWholeFileIsLoaded)
{
    Load(60000);
    f->StepExecOffset(100);
    for (int id : {ID_JUMP_RIGHT, ID_JUMP_LEFT}) {
        const std::size_t before = gui::logCount();
        Jump(id, "1000");
        EXPECT_EQ(LoadStart(), 0);
        EXPECT_EQ(Offset(), 100);
        EXPECT_TRUE(gui::logTextsSince(before).empty());
    }
}

TEST_F(Navigation, FileOfExactlyOneStretchJumpsByZero)
{
    Load(kStretch);
    f->StepExecOffset(500);
    for (int id : {ID_JUMP_RIGHT, ID_JUMP_LEFT}) {
        const std::size_t before = gui::logCount();
        Jump(id, "1000");
        EXPECT_EQ(LoadStart(), 0);
        EXPECT_EQ(Offset(), 500);
        ExpectSpanAt(500);
        EXPECT_EQ(gui::logTextsSince(before), Lines{MovedTo(500)});
    }
}

// --- without analysis buffers ----------------------------------------------

// After a failed re-size of the work memory it holds no arrays; moves must
// not read them and must change nothing but what they always do.
TEST_F(Navigation, EmptyWorkMemoryIsLeftAlone)
{
    f->StepExecOffset(300);
    Jump(ID_JUMP_RIGHT, "100000");
    // A span far below the int range cannot be sized: the work memory
    // empties itself, as it does when a confirm asks for too much.
    ASSERT_EQ(f->m_workPara->Init(4096, kStretch, 4, 1, 0, -100000000, 100), 1);
    ASSERT_FALSE(f->m_workPara->m_execWave);
    for (myCanvasPanel* p : {f->m_canvasPanelUp, f->m_canvasPanel, f->m_canvasPanelLeft,
                             f->m_canvasPanelRigth, f->m_canvasPanelSub, f->m_canvasPanelSub2})
        p->DropData();
    ASSERT_FALSE(f->HasAnalysableSound());

    const int offset = Offset();
    const std::size_t before = gui::logCount();
    for (int id : {ID_STEP_LLLEFT, ID_STEP_LLEFT, ID_STEP_LEFT, ID_STEP_RIGHT, ID_STEP_RRIGHT,
                   ID_STEP_RRRIGHT})
        gui::clickButton(id);
    f->m_sliderSetByProgram = 0;
    Slide(wxEVT_SCROLL_THUMBTRACK, 9000);
    Slide(wxEVT_SCROLL_CHANGED, 9000);
    EXPECT_EQ(Offset(), offset);
    Jump(ID_JUMP_RIGHT, "1000");
    Jump(ID_JUMP_LEFT, "99999999999");
    EXPECT_EQ(Offset(), offset);
    EXPECT_TRUE(gui::logTextsSince(before).empty());
    // Whatever the jumps did, the stretch lies in the file and holds it.
    const CWavPara& w = *f->m_wavePara;
    EXPECT_GE(w.m_loadStart, 0);
    EXPECT_LE(w.m_loadStart + w.m_loadLength, w.m_totalLength);
    int bad = 0;
    for (int i = 0; i < w.m_loadLength; ++i)
        bad += w.m_loadData[i] != SampleAt(w.m_loadStart + i);
    EXPECT_EQ(bad, 0);
}

// --- redraw ----------------------------------------------------------------

TEST_F(Navigation, RedrawDataKeepsPicturesAndLogs)
{
    f->StepExecOffset(777);
    gui::pump(30);
    const wxImage up = gui::panelImage(f->m_canvasPanelUp);
    const wxImage sub2 = gui::panelImage(f->m_canvasPanelSub2);
    const std::size_t before = gui::logCount();
    gui::clickButton(ID_REDRAW_DATA);
    EXPECT_EQ(gui::logTextsSince(before), Lines{"データを再描画しました。"});
    EXPECT_EQ(Offset(), 777);
    const wxImage up2 = gui::panelImage(f->m_canvasPanelUp);
    const wxImage sub22 = gui::panelImage(f->m_canvasPanelSub2);
    ASSERT_EQ(up.IsOk(), up2.IsOk());
    if (up.IsOk()) {
        ASSERT_EQ(up.GetSize(), up2.GetSize());
        EXPECT_EQ(0, memcmp(up.GetData(), up2.GetData(),
                            static_cast<std::size_t>(up.GetWidth() * up.GetHeight() * 3)));
        ASSERT_EQ(sub2.GetSize(), sub22.GetSize());
        EXPECT_EQ(0, memcmp(sub2.GetData(), sub22.GetData(),
                            static_cast<std::size_t>(sub2.GetWidth() * sub2.GetHeight() * 3)));
    }
}

}  // namespace
