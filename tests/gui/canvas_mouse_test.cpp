// Mouse selection of the playback range on a value-plot panel, driven by
// synthesized mouse events: the range in samples, the strip over the dragged
// columns, the log lines, the reset by a click, the limits of the range, the
// panels that must not react, and the stop of a running playback.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "messages/messages.h"
#include "signal/wav_image.h"
#include "sound/sound_clip.h"
#include "tests/gui/gui_support.h"

namespace {

// The log of a drag that set a range, and of a click that went back to the
// whole data.
const std::vector<std::string> kRangeSetLog = {msg::kSelectionStarted, msg::kSelectionEnded,
                                               msg::kSelectionSet};
const std::vector<std::string> kRangeResetLog = {msg::kSelectionStarted, msg::kSelectionEnded,
                                                 msg::kSelectionReset};

using gui::Panel;

void Send(myCanvasPanel* p, wxEventType type, int x, int y = 40)
{
    wxMouseEvent ev(type);
    ev.SetEventObject(p);
    ev.SetId(p->GetId());
    ev.m_x = x;
    ev.m_y = y;
    ev.m_leftDown = type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION;
    p->ProcessWindowEvent(ev);
}

void Drag(myCanvasPanel* p, int from, int to)
{
    Send(p, wxEVT_LEFT_DOWN, from);
    Send(p, wxEVT_MOTION, (from + to) / 2);
    Send(p, wxEVT_LEFT_UP, to);
}

// The selection panel as the frame sets it up: selection allowed, a value
// plot of count values in a 700 x 80 panel.
class CanvasMouse : public ::testing::Test {
protected:
    CanvasMouse() : panel(700, 80) { panel->m_selectEnabled = true; }
    void Load(int count)
    {
        data.assign(count, 0.0);
        for (int i = 0; i < count; ++i)
            data[i] = (i % 50) * 10.0 - 250.0;
        panel->SetValues(data.data(), count, 300.0, -300.0);
        plain = gui::panelImage(panel.p);
    }
    // Grey columns in the top margin (white in the plain picture).
    std::vector<int> StripColumns() const
    {
        std::vector<int> cols;
        const wxImage img = gui::panelImage(panel.p);
        for (int x = 0; x < img.GetWidth(); ++x)
            if (img.GetRed(x, 2) == 192)
                cols.push_back(x);
        return cols;
    }
    static std::vector<int> Columns(int from, int to)
    {
        std::vector<int> cols;
        for (int x = from; x <= to; ++x)
            cols.push_back(x);
        return cols;
    }
    Panel panel;
    std::vector<double> data;
    wxImage plain;
};

}  // namespace

// 700-pixel panel, plot 688 pixels wide. 10432 values: 15 samples a column.
TEST_F(CanvasMouse, DragSetsTheRangeAndTheStrip)
{
    struct Case {
        const char* name;
        int count, from, to;
        int start, length;
        int stripFrom, stripTo;
    };
    const Case cases[] = {
        {"left to right", 10432, 100, 300, 1410, 3000, 100, 299},
        {"right to left", 10432, 300, 100, 1410, 3000, 100, 299},
        {"start in the left margin", 10432, 2, 300, 0, 294 * 15, 6, 299},
        {"two pixels apart", 10432, 250, 252, 244 * 15, 2 * 15, 250, 251},
        {"into the right margin, cut at the end", 10320, 600, 699, 8910, 1410, 600, 698},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.count);
        const std::size_t before = gui::logCount();
        Drag(panel.p, c.from, c.to);
        EXPECT_EQ(panel->m_playStart, c.start);
        EXPECT_EQ(panel->m_playLength, c.length);
        EXPECT_EQ(panel->m_dragState, 0);
        EXPECT_EQ(panel->m_dragStartX, c.from);
        EXPECT_EQ(panel->m_dragEndX, c.to);
        EXPECT_EQ(StripColumns(), Columns(c.stripFrom, c.stripTo));
        EXPECT_EQ(gui::logTextsSince(before), kRangeSetLog);
        panel->DiscardHighlight();
    }
}

TEST_F(CanvasMouse, ANewDragMovesTheStrip)
{
    Load(10432);
    Drag(panel.p, 100, 300);
    Drag(panel.p, 400, 450);
    EXPECT_EQ(StripColumns(), Columns(400, 449));
    EXPECT_EQ(panel->m_playStart, 394 * 15);
    EXPECT_EQ(panel->m_playLength, 50 * 15);
    // Under the strip the plot's black stays black, the rest is as before.
    const wxImage img = gui::panelImage(panel.p);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 700; ++x) {
            const int g = plain.GetRed(x, y);
            ASSERT_EQ(img.GetRed(x, y), (x >= 400 && x < 450 && g > 192) ? 192 : g)
                << x << "," << y;
        }
}

TEST_F(CanvasMouse, ClickResetsToTheWholeDataAndRemovesTheStrip)
{
    Load(10432);
    Drag(panel.p, 100, 300);
    ASSERT_NE(panel->m_archImage, nullptr);
    const std::size_t before = gui::logCount();
    Send(panel.p, wxEVT_LEFT_DOWN, 250);
    Send(panel.p, wxEVT_LEFT_UP, 251);
    EXPECT_EQ(panel->m_playStart, 0);
    EXPECT_EQ(panel->m_playLength, 10432);
    EXPECT_EQ(panel->m_archImage, nullptr);
    EXPECT_EQ(panel->m_dragState, 0);
    const wxImage img = gui::panelImage(panel.p);
    ASSERT_EQ(img.GetWidth(), 700);
    ASSERT_EQ(img.GetHeight(), 80);
    EXPECT_EQ(memcmp(img.GetData(), plain.GetData(), 3 * 700 * 80), 0);
    EXPECT_EQ(gui::logTextsSince(before), kRangeResetLog);
}

TEST_F(CanvasMouse, TheLastPressStartsTheSelection)
{
    Load(10432);
    Send(panel.p, wxEVT_LEFT_DOWN, 500);
    Send(panel.p, wxEVT_LEFT_DOWN, 106);
    Send(panel.p, wxEVT_LEFT_UP, 206);
    EXPECT_EQ(panel->m_playStart, 100 * 15);
    EXPECT_EQ(panel->m_playLength, 100 * 15);
}

// Whatever the drag, the range stays inside the data and is never negative.
TEST_F(CanvasMouse, RangeStaysInsideTheData)
{
    struct Case {
        const char* name;
        int count, from, to, start, length;
    };
    const Case cases[] = {
        // a = 691: 15 * 691 = 10365 lies past the 10320 values.
        {"short drag in the right margin", 10320, 699, 697, 10320, 0},
        {"release left of the panel", 10432, 3, -40, 0, 0},
        // b is held at W - 6 = 694.
        {"release far right of the panel", 10432, 650, 2000, 644 * 15, 50 * 15},
        // Fewer values than plot columns: no whole sample per column.
        {"plot wider than the data", 500, 100, 300, 0, 0},
        {"no values", 0, 100, 300, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.count);
        Drag(panel.p, c.from, c.to);
        EXPECT_EQ(panel->m_playStart, c.start);
        EXPECT_EQ(panel->m_playLength, c.length);
        EXPECT_GE(panel->m_playLength, 0);
        EXPECT_LE(panel->m_playStart + panel->m_playLength, c.count);
        panel->DiscardHighlight();
    }
}

TEST_F(CanvasMouse, OtherEventsChangeNothing)
{
    Load(10432);
    const std::size_t before = gui::logCount();
    // A release without a press, other buttons, motion, wheel, double click.
    Send(panel.p, wxEVT_LEFT_UP, 300);
    for (const wxEventType t :
         {wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MOTION,
          wxEVT_MOUSEWHEEL, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_RIGHT_DCLICK})
        Send(panel.p, t, 200);
    EXPECT_EQ(gui::logCount(), before);
    EXPECT_EQ(panel->m_dragState, 0);
    EXPECT_EQ(panel->m_playStart, 0);
    EXPECT_EQ(panel->m_playLength, 10432);
    EXPECT_EQ(panel->m_archImage, nullptr);
}

// Panels that do not allow selection, or do not show a value plot, neither
// react nor log.
TEST(CanvasMouseIgnored, PanelsWithoutSelectionOrValuePlot)
{
    std::vector<double> values(10432, 0.0);
    std::vector<short> samples(10432, 0);
    std::vector<double> db(2048, -10.0);
    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(testing::Message() << "case " << kind);
        Panel p(700, 80);
        p->ResetCanvas();
        p->m_selectEnabled = kind != 0;
        switch (kind) {
        case 0: p->SetValues(values.data(), 10432, 1.0, -1.0); break;  // not allowed
        case 1: break;                                                 // allowed, before any data
        case 2: p->SetWaveform(samples.data(), 10432, 1, -1); break;
        case 3:
            p->SetValues(values.data(), 10432, 1.0, -1.0);
            p->SetSpectrum(db.data(), 2048, 0, 464, -120.0, 0.0);
            break;
        default:
            p->SetValues(values.data(), 10432, 1.0, -1.0);
            p->SetWaveform(samples.data(), 10432, 1, -1);
        }
        const int start = p->m_playStart;
        const int length = p->m_playLength;
        const std::size_t before = gui::logCount();
        Drag(p.p, 100, 300);
        Send(p.p, wxEVT_LEFT_DOWN, 250);
        Send(p.p, wxEVT_LEFT_UP, 250);
        EXPECT_EQ(gui::logCount(), before);
        EXPECT_EQ(p->m_dragState, 0);
        EXPECT_EQ(p->m_playStart, start);
        EXPECT_EQ(p->m_playLength, length);
        EXPECT_EQ(p->m_archImage, nullptr);
    }
}

TEST(CanvasMouseIgnored, FramePanelsOtherThanTheSelectionPanel)
{
    MyFrame* f = gui::frame();
    for (myCanvasPanel* p : {f->m_canvasPanel, f->m_canvasPanelLeft, f->m_canvasPanelRigth,
                             f->m_canvasPanelSub, f->m_canvasPanelSub2}) {
        EXPECT_FALSE(p->m_selectEnabled);
        const std::size_t before = gui::logCount();
        Drag(p, 100, 300);
        EXPECT_EQ(gui::logCount(), before);
    }
    EXPECT_TRUE(f->m_canvasPanelUp->m_selectEnabled);
}

// Finishing a selection stops a looping playback (SDL's disk driver stands
// in for a sound card when no device is there).
TEST_F(CanvasMouse, FinishingASelectionStopsPlayback)
{
    Load(10432);
    const int rate = 8000;
    const std::vector<std::int16_t> samples(rate, 1000);
    const std::vector<std::uint8_t> wav =
        makeWavImage(samples.data(), static_cast<std::uint32_t>(samples.size()), 1, rate);

    SoundClip clip;
    ASSERT_TRUE(clip.Create(wav.size(), wav.data()));
    if (!clip.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP))
        GTEST_SKIP() << "no audio output: " << SoundClip::LastError();
    ASSERT_TRUE(SoundClip::IsPlaying());
    Drag(panel.p, 100, 300);
    EXPECT_FALSE(SoundClip::IsPlaying());

    // A click stops it too.
    ASSERT_TRUE(clip.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP));
    Send(panel.p, wxEVT_LEFT_DOWN, 250);
    Send(panel.p, wxEVT_LEFT_UP, 250);
    EXPECT_FALSE(SoundClip::IsPlaying());
}

// A panel whose values were released (as after a failed re-size of the work
// memory) is blank and ignores the mouse: no log line, no strip, no range;
// once it has values again, selections work.
TEST_F(CanvasMouse, EmptiedPanelIgnoresTheMouseUntilItHasValuesAgain)
{
    Load(10432);
    panel->DropData();
    const wxImage blank = gui::panelImage(panel.p);
    const size_t before = gui::logCount();
    Drag(panel.p, 100, 300);
    Drag(panel.p, 250, 251);
    EXPECT_TRUE(gui::logTextsSince(before).empty());
    EXPECT_TRUE(gui::sameImage(gui::panelImage(panel.p), blank));
    EXPECT_EQ(panel->m_dragState, 0);
    EXPECT_EQ(panel->m_playStart, 0);
    EXPECT_EQ(panel->m_playLength, 0);

    Load(10432);
    Drag(panel.p, 100, 300);
    EXPECT_EQ(gui::logTextsSince(before), kRangeSetLog);
    EXPECT_EQ(panel->m_playStart, 1410);
    EXPECT_EQ(panel->m_playLength, 3000);
}
