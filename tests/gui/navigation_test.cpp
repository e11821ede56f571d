// Navigation through a loaded sound: the six step buttons, the two jump
// buttons with the jump size text, the slider and "Redraw data".
//
// Every test loads a fresh fixture file first. The fixture's sample i is a
// fixed function of i with no zero and no two equal neighbours, so the
// contents of the loaded stretch and of the analysed span tell exactly
// which file positions they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <wx/uiaction.h>

#include "analysis/ssft.h"
#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "messages/messages.h"
#include "sound/sound_clip.h"
#include "tests/gui/gui_support.h"
#include "tests/wav_fixture.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSpan = 10432;      // span of the load defaults
constexpr int kStretch = 100000;  // longest loaded stretch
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

    // The position box, the span panel, the marker over the stretch and the
    // spectra all belong to the span at the present offset.
    void ExpectOneSpanShown()
    {
        const CWavPara& w = *f->m_wavePara;
        const CWorkMemory& k = *f->m_workPara;
        EXPECT_EQ(PosText(), std::string(f->PositionText().utf8_str()) + " ");
        const myCanvasPanel* up = f->m_canvasPanelUp;
        EXPECT_EQ(up->m_valueData, k.m_execWave.get());
        EXPECT_EQ(up->m_valueCount, k.m_excutionSize);
        EXPECT_EQ(up->m_playStart, 0);
        EXPECT_EQ(up->m_playLength, k.m_excutionSize);
        EXPECT_EQ(up->m_archImage, nullptr) << "a selection strip of another span";
        // The marker: what HighlightValueRange gives for the span.
        gui::Panel probe(f->m_canvasPanelSub2->GetSize().x, f->m_canvasPanelSub2->GetSize().y);
        std::vector<double> flat(static_cast<std::size_t>(w.m_loadLength), 0.0);
        probe->SetValues(flat.data(), w.m_loadLength, 1.0, -1.0);
        probe->HighlightValueRange(w.m_execOffset, w.m_execOffset + k.m_excutionSize);
        EXPECT_EQ(f->m_canvasPanelSub2->m_archX, probe->m_archX);
        EXPECT_EQ(f->m_canvasPanelSub2->m_archWidth, probe->m_archWidth);
        // The spectra are those of the span's first block.
        CWorkMemory want;
        ASSERT_EQ(want.Init(k.m_ssftSize, w.m_loadLength, 4, 1, 0, k.m_interval, k.m_repeatTimes),
                  0);
        std::copy(k.m_execWave.get(), k.m_execWave.get() + k.m_excutionSize, want.m_execWave.get());
        analyseSingleBlock(want, w.m_noiseParameter);
        const int half = k.m_ssftSize / 2;
        EXPECT_TRUE(std::equal(want.m_ssftDb.get(), want.m_ssftDb.get() + half, k.m_ssftDb.get()));
        EXPECT_EQ(f->m_canvasPanel->m_spectrumData, k.m_ssftDb.get());
        EXPECT_EQ(f->m_canvasPanel->m_plotKind, 1);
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
        // Setting the slider sends no event on GTK: no flag is left raised
        // that would swallow the user's next move.
        EXPECT_EQ(f->m_sliderSetByProgram, 0);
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
    gui::clickButton(ID_STEP_RIGHT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::size_t before = gui::logCount();
        Slide(wxEVT_SCROLL_CHANGED, c.value);
        EXPECT_EQ(Offset(), c.offset);
        ExpectSpanAt(c.offset);
        EXPECT_EQ(gui::logTextsSince(before), Lines{MovedTo(c.offset)});
        ExpectOneSpanShown();
    }
}

// A step or a jump sets the slider, which on GTK sends no event: the user's
// first drag afterwards is a real move and is followed at once.
TEST_F(Navigation, FirstThumbTrackAfterAStepOrJumpMovesTheSpan)
{
    for (int id : {ID_STEP_RIGHT, ID_JUMP_RIGHT}) {
        SCOPED_TRACE(id);
        Load(250000);
        gui::clickButton(id);
        const long start = LoadStart();
        const std::size_t before = gui::logCount();

        Slide(wxEVT_SCROLL_THUMBTRACK, 5000);
        EXPECT_EQ(Offset(), 44784);
        EXPECT_EQ(PosText(), PositionOf(start + 44784) + " ");
        // Dragging only shows the stretch: nothing copied, analysed or logged.
        EXPECT_EQ(f->m_canvasPanelUp->m_valueData, f->m_wavePara->m_loadData.get() + 44784);
        EXPECT_EQ(f->m_canvasPanelUp->m_valueCount, kSpan);
        EXPECT_TRUE(gui::logTextsSince(before).empty());

        // The release makes it final.
        Slide(wxEVT_SCROLL_CHANGED, 5000);
        ExpectSpanAt(start + 44784);
        EXPECT_EQ(gui::logTextsSince(before), Lines{MovedTo(start + 44784)});
        ExpectOneSpanShown();
    }
}

// A confirm puts the slider at the present offset; the next drag is the
// user's and moves the span.
TEST_F(Navigation, FirstThumbTrackAfterAConfirmMovesTheSpan)
{
    f->StepExecOffset(30000);
    gui::clickButton(ID_CONFIRM_PARAMETER);
    ASSERT_EQ(Offset(), 30000);
    Slide(wxEVT_SCROLL_THUMBTRACK, 1000);
    EXPECT_EQ(Offset(), 8956);
    EXPECT_EQ(PosText(), PositionOf(8956) + " ");
}

// A key or page move arrives as a line or page event and then the changed
// event, without any thumb-track: the position text, the span panel (with
// the whole span as playback range), the marker and the spectra all show
// the new span.
TEST_F(Navigation, KeyAndPageMovesShowOneSpanEverywhere)
{
    f->StepExecOffset(500);
    f->m_canvasPanelUp->m_playStart = 100;  // a selection, forgotten by the move
    f->m_canvasPanelUp->m_playLength = 2000;
    struct Move {
        wxEventType type;
        int value;
        int offset;
    };
    const Move moves[] = {{wxEVT_SCROLL_LINEDOWN, 57, 510},
                          {wxEVT_SCROLL_PAGEDOWN, 1057, 9467},
                          {wxEVT_SCROLL_PAGEUP, 57, 510},
                          {wxEVT_SCROLL_BOTTOM, 10000, kOffsetMax},
                          {wxEVT_SCROLL_TOP, 0, 0}};
    for (const Move& m : moves) {
        SCOPED_TRACE(m.value);
        Slide(m.type, m.value);
        Slide(wxEVT_SCROLL_CHANGED, m.value);
        ExpectSpanAt(m.offset);
        EXPECT_EQ(PosText(), PositionOf(m.offset) + " ");
        ExpectOneSpanShown();
    }
}

// The move is logged as soon as the position text shows it: the marker in
// the stretch and the spectra are redrawn after the log line.
TEST_F(Navigation, StepLogsItsMoveBeforeTheRedraws)
{
    struct Seen {
        std::string pos;
        int markerX;
        double firstBin;
    };
    std::vector<Seen> seen;
    struct Snoop : wxLog {
        std::function<void()> onLine;
        void DoLogTextAtLevel(wxLogLevel, const wxString&) override { onLine(); }
    };
    Snoop* snoop = new Snoop;
    snoop->onLine = [&] {
        seen.push_back({PosText(), f->m_canvasPanelSub2->m_archX, f->m_workPara->m_ssftDb[1]});
    };
    const int markerBefore = f->m_canvasPanelSub2->m_archX;
    const double binBefore = f->m_workPara->m_ssftDb[1];
    wxLog* previous = wxLog::SetActiveTarget(snoop);
    f->StepExecOffset(40000);
    wxLog::SetActiveTarget(previous);
    delete snoop;

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].pos, PositionOf(40000) + " ");
    EXPECT_EQ(seen[0].markerX, markerBefore) << "the marker moved before the log line";
    EXPECT_EQ(seen[0].firstBin, binBefore) << "the block was analysed before the log line";
    EXPECT_NE(f->m_canvasPanelSub2->m_archX, markerBefore);
    EXPECT_NE(f->m_workPara->m_ssftDb[1], binBefore);
    ExpectSpanAt(40000);
}

// A real click on the slider's track after a step, through the toolkit:
// the click moves the thumb (a thumb-track, then the changed event on
// release), and every view follows it.
TEST_F(Navigation, ClickOnTheTrackAfterAStepMovesEveryView)
{
    f->Raise();
    gui::pump(50);
    gui::clickButton(ID_STEP_RRRIGHT);
    ASSERT_EQ(Offset(), 100);
    const std::size_t before = gui::logCount();
    const wxRect track = f->m_slider->GetScreenRect();
    wxUIActionSimulator sim;
    sim.MouseMove(track.x + track.width * 7 / 10, track.y + track.height / 2);
    gui::pump(50);
    sim.MouseClick();
    if (!gui::pumpUntil([&] { return gui::logCount() > before; }, 3000))
        GTEST_SKIP() << "the pointer does not reach the slider on this display";
    gui::pump(50);
    const int offset = Offset();
    EXPECT_GT(offset, 100);
    EXPECT_EQ(gui::logTextsSince(before), Lines{MovedTo(offset)});
    EXPECT_EQ(offset, static_cast<int>(f->m_slider->GetValue() * f->m_wavePara->m_samplesPerStep));
    ExpectSpanAt(offset);
    EXPECT_EQ(PosText(), PositionOf(offset) + " ");
    ExpectOneSpanShown();
}

TEST_F(Navigation, OtherScrollEventsAreIgnored)
{
    gui::clickButton(ID_STEP_RIGHT);
    Slide(wxEVT_SCROLL_THUMBTRACK, 0);  // consumes the step's own event
    const wxEventType others[] = {
        wxEVT_SCROLL_TOP,    wxEVT_SCROLL_BOTTOM,   wxEVT_SCROLL_LINEUP,      wxEVT_SCROLL_LINEDOWN,
        wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBRELEASE};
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

// After every jump the slider's knob stands where the span stands:
// offset / samples per step, truncated; at the far right when a left jump
// holds the span at the end of the earlier stretch.
TEST_F(Navigation, JumpsPlaceTheSliderAtTheSpan)
{
    const CWavPara& w = *f->m_wavePara;
    auto expectSlider = [&](int want) {
        EXPECT_EQ(f->m_slider->GetValue(), want) << "offset " << Offset();
        EXPECT_EQ(f->m_slider->GetValue(),
                  static_cast<int>(static_cast<double>(Offset()) / w.m_samplesPerStep));
    };
    struct Case {
        int id;
        const char* size;
        int loadStart, offset, slider;
    };
    const Case cases[] = {
        {ID_JUMP_RIGHT, "100000", 100000, 0, 0},
        {ID_JUMP_RIGHT, "30000", 130000, 0, 0},
        // Back to the start: the span at file 130000 lies beyond this
        // stretch and is held at its end.
        {ID_JUMP_LEFT, "130000", 0, kOffsetMax, 10000},
        {ID_JUMP_RIGHT, "40000", 40000, kOffsetMax - 40000, 5534},
        {ID_JUMP_LEFT, "100000", 0, kOffsetMax, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id == ID_JUMP_LEFT ? "<<<< " : ">>>> ") + c.size);
        Jump(c.id, c.size);
        EXPECT_EQ(LoadStart(), c.loadStart);
        EXPECT_EQ(Offset(), c.offset);
        expectSlider(c.slider);
    }
    // The accelerator (Alt+Home) is the same command as the button.
    Jump(ID_JUMP_RIGHT, "100000");
    f->m_jumptext->SetValue(wxT("100000"));
    wxCommandEvent menu(wxEVT_MENU, ID_JUMP_LEFT);
    f->GetEventHandler()->ProcessEvent(menu);
    EXPECT_EQ(LoadStart(), 0);
    expectSlider(10000);
}

// The column of the slider's knob as the X server shows it: the column
// that differs from the slider's background in the most pixels (the track
// is a thin line over the whole width, the knob a disc across it); -1 when
// the screen cannot be read. The screen is read by ImageMagick's import, a
// client of its own, so what is seen is what the server holds.
int KnobColumnOnScreen(wxSlider* slider)
{
    const wxSize size = slider->GetSize();
    const wxPoint at = slider->GetScreenPosition();
    const std::string file = gui::tempDir() + "/slider.bmp";
    const std::string command = "import -window root -crop " + std::to_string(size.x) + "x" +
                                std::to_string(size.y) + "+" + std::to_string(at.x) + "+" +
                                std::to_string(at.y) + " +repage bmp3:" + file;
    if (std::system(command.c_str()) != 0)
        return -1;
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(file.c_str()), wxBITMAP_TYPE_BMP) ||
        image.GetWidth() != size.x)
        return -1;
    const unsigned char r0 = image.GetRed(0, 0), g0 = image.GetGreen(0, 0),
                        b0 = image.GetBlue(0, 0);
    int best = -1, bestCount = 0;
    for (int x = 0; x < image.GetWidth(); ++x) {
        int count = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            count +=
                image.GetRed(x, y) != r0 || image.GetGreen(x, y) != g0 || image.GetBlue(x, y) != b0;
        if (count > bestCount) {
            bestCount = count;
            best = x;
        }
    }
    return best;
}

// The knob is drawn where the value puts it after a jump, not only the
// value set: a left jump that holds the span at the stretch's end shows
// the knob at the far right (the toolkit lays the knob out after the
// frame's forced repaint, so the slider must be drawn once more).
TEST_F(Navigation, LeftJumpDrawsTheKnobAtTheSpan)
{
    f->Raise();
    Jump(ID_JUMP_RIGHT, "100000");
    Jump(ID_JUMP_RIGHT, "30000");
    gui::pump(100);
    const int width = f->m_slider->GetSize().x;
    const int left = KnobColumnOnScreen(f->m_slider);
    ASSERT_GE(left, 0);
    EXPECT_LT(left, width / 10) << "knob of value " << f->m_slider->GetValue();

    Jump(ID_JUMP_LEFT, "130000");
    ASSERT_EQ(f->m_slider->GetValue(), 10000);
    EXPECT_TRUE(
        gui::pumpUntil([&] { return KnobColumnOnScreen(f->m_slider) > width * 9 / 10; }, 2000))
        << "knob drawn at column " << KnobColumnOnScreen(f->m_slider) << " of " << width;
}

TEST_F(Navigation, HugeJumpSizesStayInsideTheFile)
{
    const char* texts[] = {"3000000000", "99999999999", "  +99999999999999999999999", "2147483648",
                           "4294967396"};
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
        {"abc", 0},    {"", 0},
        {"   ", 0},    {"-5", 0},
        {"0", 0},      {"+0", 0},
        {"x100", 0},   {"- 5", 0},
        {"+-5", 0},    {"\xef\xbc\x91\xef\xbc\x90", 0},
        {"12abc", 12}, {"\t 7", 7},
        {"+25", 25},   {"300 samples", 300},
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

// Every move scales the span and the stretch by the extremes of the sound
// loaded now, also after loads of sounds with other extremes (the frame
// keeps the extremes of the channel between moves).
TEST_F(Navigation, MovesScaleByTheExtremesOfTheSoundLoadedNow)
{
    const std::string quiet = gui::tempDir() + "/nav_quiet.wav";
    std::vector<std::int16_t> s(150000);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(SampleAt(static_cast<long>(i)) / 8 + 1000);
    ASSERT_TRUE(testwav::writeFile(quiet, testwav::makeWav(s, kRate)));
    const short quietMax = *std::max_element(s.begin(), s.end());
    const short quietMin = *std::min_element(s.begin(), s.end());

    const std::string loud = Fixture(250000);
    for (const std::string& path : {quiet, loud, quiet}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(path.c_str())));
        const CWavPara& w = *f->m_wavePara;
        const short max = path == quiet ? quietMax : maxOfShorts(w.m_wavData, w.m_totalLength);
        const short min = path == quiet ? quietMin : minOfShorts(w.m_wavData, w.m_totalLength);
        const auto expectScale = [&](const char* after) {
            for (const myCanvasPanel* p : {f->m_canvasPanelUp, f->m_canvasPanelSub2}) {
                EXPECT_EQ(p->m_valueMax, max) << after;
                EXPECT_EQ(p->m_valueMin, min) << after;
            }
        };
        gui::clickButton(ID_STEP_RIGHT);
        expectScale("step");
        Slide(wxEVT_SCROLL_THUMBTRACK, 3);
        expectScale("thumb track");
        Slide(wxEVT_SCROLL_CHANGED, 5);
        expectScale("slider changed");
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
    for (myCanvasPanel* p : gui::panels(f))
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
    EXPECT_EQ(gui::logTextsSince(before), Lines{msg::kDataRedrawn});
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
