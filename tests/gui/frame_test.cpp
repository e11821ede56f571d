// The main window as the user first sees it: the window tree in creation
// order, identifiers, labels, minimum sizes, initial values, menus and
// status bar, and the layout rules when the frame grows.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/slider.h>
#include <wx/statbox.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "messages/messages.h"
#include "tests/gui/gui_support.h"
#include "tests/wav_fixture.h"

namespace {

struct Expected {
    const char* kind;   // "box", "button", "text", "canvas", "slider", "check", "list"
    int id;             // -1 for windows without an identifier of their own
    const char* label;  // nullptr when not checked
    int minW, minH;     // -1 when not set
};

bool IsKind(wxWindow* w, const std::string& kind)
{
    if (kind == "box")
        return wxDynamicCast(w, wxStaticBox) != nullptr;
    if (kind == "button")
        return wxDynamicCast(w, wxButton) != nullptr;
    if (kind == "text")
        return wxDynamicCast(w, wxTextCtrl) != nullptr;
    if (kind == "canvas")
        return dynamic_cast<myCanvasPanel*>(w) != nullptr;
    if (kind == "slider")
        return wxDynamicCast(w, wxSlider) != nullptr;
    if (kind == "check")
        return wxDynamicCast(w, wxCheckBox) != nullptr;
    if (kind == "list")
        return wxDynamicCast(w, wxListBox) != nullptr;
    return false;
}

}  // namespace

TEST(FrameStartup, WindowTreeInCreationOrder)
{
    MyFrame* f = gui::frame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetTitle(), wxT("Quorvel ver. 0.973"));

    const Expected expected[] = {
        {"box", -1, "&Control panel", -1, -1},
        {"button", ID_READ_DATA, "&Read data", -1, -1},
        {"button", ID_CONFIRM_PARAMETER, "&Confirm parameter", -1, -1},
        {"button", ID_CALC_SSFT, "&Calcurate SSFT", -1, -1},
        {"button", ID_REDRAW_DATA, "&Redraw data", -1, -1},
        {"box", -1, "&Parameter panel", -1, -1},
        {"text", -1, nullptr, 350, 100},
        {"canvas", -1, nullptr, -1, -1},
        {"canvas", -1, nullptr, -1, -1},
        {"text", -1, nullptr, -1, -1},
        {"button", ID_STEP_LLLEFT, "<<<", 40, 25},
        {"button", ID_STEP_LLEFT, "<<", 40, 25},
        {"button", ID_STEP_LEFT, "<", 40, 25},
        {"text", -1, nullptr, -1, -1},
        {"button", ID_STEP_RIGHT, ">", 40, 25},
        {"button", ID_STEP_RRIGHT, ">>", 40, 25},
        {"button", ID_STEP_RRRIGHT, ">>>", 40, 25},
        {"button", ID_JUMP_LEFT, "<<<<", 60, 25},
        {"text", -1, nullptr, -1, -1},
        {"button", ID_JUMP_RIGHT, ">>>>", 60, 25},
        {"slider", ID_SLIDER, nullptr, -1, -1},
        {"box", -1, "&Play panel", -1, -1},
        {"button", ID_PLAY, "&Play", -1, -1},
        {"check", -1, "&Repeat", -1, -1},
        {"button", ID_STOP, "&Stop", -1, -1},
        {"box", -1, "&Log panel", -1, -1},
        {"list", -1, nullptr, 700, 50},
        {"canvas", -1, nullptr, 700, 80},
        {"canvas", -1, nullptr, -1, -1},
        {"canvas", -1, nullptr, -1, -1},
        {"canvas", -1, nullptr, -1, -1},
        {"text", -1, nullptr, 700, 18},
    };
    const wxWindowList& children = f->m_panel->GetChildren();
    // After these come the twelve caption lines beside the panels (static
    // texts, outside the keyboard traversal).
    const size_t specified = sizeof(expected) / sizeof(expected[0]);
    ASSERT_EQ(children.size(), specified + 12);
    size_t i = 0;
    for (wxWindow* w : children) {
        if (i >= specified) {
            EXPECT_NE(wxDynamicCast(w, wxStaticText), nullptr) << "child " << i;
            ++i;
            continue;
        }
        const Expected& e = expected[i];
        SCOPED_TRACE(testing::Message() << "child " << i);
        EXPECT_TRUE(IsKind(w, e.kind)) << e.kind;
        if (e.id != -1) {
            EXPECT_EQ(w->GetId(), e.id);
        } else {
            EXPECT_LT(w->GetId(), 0);  // wxID_ANY gives an automatic negative id
        }
        if (e.label) {
            EXPECT_EQ(w->GetLabel(), wxString::FromUTF8(e.label));
        }
        if (e.minW != -1) {
            EXPECT_EQ(w->GetMinSize(), wxSize(e.minW, e.minH));
        }
        ++i;
    }
    // The members point at the right windows.
    auto at = [&](size_t n) {
        auto it = children.begin();
        std::advance(it, n);
        return *it;
    };
    EXPECT_EQ(at(6), f->m_text);
    EXPECT_EQ(at(7), f->m_canvasPanelSub);
    EXPECT_EQ(at(8), f->m_canvasPanelSub2);
    EXPECT_EQ(at(9), f->m_filenametext);
    EXPECT_EQ(at(13), f->m_postext);
    EXPECT_EQ(at(18), f->m_jumptext);
    EXPECT_EQ(at(20), f->m_slider);
    EXPECT_EQ(at(23), f->m_playRepeat);
    EXPECT_EQ(at(26), f->m_lboxLog);
    EXPECT_EQ(at(27), f->m_canvasPanelUp);
    EXPECT_EQ(at(28), f->m_canvasPanel);
    EXPECT_EQ(at(29), f->m_canvasPanelLeft);
    EXPECT_EQ(at(30), f->m_canvasPanelRigth);
    EXPECT_EQ(static_cast<wxTextCtrl*>(at(31))->GetValue(), wxT(" Quorvel "));
}

TEST(FrameStartup, InitialStateBeforeAnyLoad)
{
    MyFrame* f = gui::frame();
    EXPECT_EQ(f->m_jumptext->GetValue(), wxT("100000"));
    EXPECT_TRUE(f->m_playRepeat->GetValue());
    EXPECT_EQ(f->m_slider->GetMin(), 0);
    EXPECT_EQ(f->m_slider->GetMax(), 1000);
    EXPECT_EQ(f->m_text->IsMultiLine(), true);
    EXPECT_FALSE(f->m_postext->IsEditable());
    EXPECT_FALSE(f->m_filenametext->IsEditable());
    EXPECT_EQ(f->m_progressDlg, nullptr);
    ASSERT_NE(f->m_wavePara, nullptr);
    ASSERT_NE(f->m_workPara, nullptr);
    // Only the span panel allows mouse selection.
    EXPECT_TRUE(f->m_canvasPanelUp->m_selectEnabled);
    for (myCanvasPanel* p : {f->m_canvasPanel, f->m_canvasPanelLeft, f->m_canvasPanelRigth,
                             f->m_canvasPanelSub, f->m_canvasPanelSub2})
        EXPECT_FALSE(p->m_selectEnabled);

    wxStatusBar* bar = f->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    // Fields 0 and 1 as specified, field 2 for the pointer readout.
    EXPECT_EQ(bar->GetFieldsCount(), 3);
    EXPECT_EQ(bar->GetStatusText(0), wxT("Welcome to Quorvel application!"));
    EXPECT_EQ(bar->GetStatusText(1), wxT(""));
    EXPECT_EQ(bar->GetStatusText(MyFrame::kReadoutField), wxT(""));
}

TEST(FrameStartup, MenusWithAccelerators)
{
    wxMenuBar* bar = gui::frame()->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 4u);
    EXPECT_EQ(bar->GetMenuLabel(0), wxT("&File"));
    EXPECT_EQ(bar->GetMenuLabel(1), wxT("&Navigate"));
    EXPECT_EQ(bar->GetMenuLabel(2), wxT("&View"));
    EXPECT_EQ(bar->GetMenuLabel(3), wxT("&Help"));
    wxMenuItem* exitItem = bar->FindItem(wxID_EXIT);
    ASSERT_NE(exitItem, nullptr);
    EXPECT_EQ(exitItem->GetItemLabel(), wxT("E&xit\tAlt-X"));
    EXPECT_EQ(exitItem->GetHelp(), wxT("Quit this program"));
    wxMenuItem* aboutItem = bar->FindItem(wxID_ABOUT);
    ASSERT_NE(aboutItem, nullptr);
    EXPECT_EQ(aboutItem->GetItemLabel(), wxT("&About...\tF1"));
    EXPECT_EQ(aboutItem->GetHelp(), wxT("Show about dialog"));
}

TEST(FrameStartup, MinimumSizeAndPanelsAfterStart)
{
    MyFrame* f = gui::frame();
    const wxSize client = f->GetClientSize();
    EXPECT_GE(client.x, 900);
    EXPECT_GE(client.y, 750);
    // The frame cannot be made smaller than its start-up size.
    EXPECT_GE(f->GetMinSize().x, f->GetSize().x - 1);
    EXPECT_GE(f->GetMinSize().y, f->GetSize().y - 1);
    // Every panel has an empty frame in its bitmap, made at its size.
    for (myCanvasPanel* p : gui::panels(f)) {
        ASSERT_NE(p->m_camvasBitmap, nullptr);
        EXPECT_EQ(p->m_width, p->GetSize().x);
        EXPECT_EQ(p->m_height, p->GetSize().y);
    }
}

TEST(FrameStartup, GrowingGivesSpareRoomToTheRightWindows)
{
    MyFrame* f = gui::frame();
    const wxSize start = f->GetSize();
    const int midH = f->m_canvasPanel->GetSize().y;
    const int upH = f->m_canvasPanelUp->GetSize().y;
    const int leftW = f->m_canvasPanelLeft->GetSize().x;
    const int subW = f->m_canvasPanelSub->GetSize().x;
    const int posW = f->m_postext->GetSize().x;
    const int jumpW = f->m_jumptext->GetSize().x;

    f->SetSize(start.x + 200, start.y + 100);
    gui::pumpUntil([&] { return f->m_canvasPanel->GetSize().y > midH; }, 3000);
    f->m_panel->Layout();

    EXPECT_EQ(f->m_canvasPanel->GetSize().y, midH + 100);  // all spare height
    EXPECT_EQ(f->m_canvasPanelUp->GetSize().y, upH);
    EXPECT_EQ(f->m_canvasPanelLeft->GetSize().x, leftW + 100);  // equal halves
    EXPECT_EQ(f->m_canvasPanelRigth->GetSize().x, f->m_canvasPanelLeft->GetSize().x);
    EXPECT_EQ(f->m_canvasPanelSub->GetSize().x, subW + 200);
    EXPECT_EQ(f->m_postext->GetSize().x, posW + 100);  // shared equally
    EXPECT_EQ(f->m_jumptext->GetSize().x, jumpW + 100);

    f->SetSize(start);
    gui::pumpUntil([&] { return f->m_canvasPanel->GetSize().y == midH; }, 3000);
    f->m_panel->Layout();
    f->RefreshAllCanvases();
}

namespace {

// The marker a redraw puts back: place and width scaled by the change of
// the panel's width.
struct Marker {
    int x, width, panelWidth;
};

Marker MarkerOf(const myCanvasPanel* p)
{
    return {p->m_archX, p->m_archWidth, p->m_archPanelWidth};
}

Marker Scaled(const Marker& m, int newWidth)
{
    return {static_cast<int>(static_cast<std::int64_t>(newWidth) * m.x / m.panelWidth),
            static_cast<int>(static_cast<std::int64_t>(newWidth) * m.width / m.panelWidth),
            newWidth};
}

}  // namespace

// After the window was resized, "&Redraw data" draws every panel anew at
// its new size with its own kind of picture (the whole channel, the
// stretch, the span, three spectrograms of a run) and puts the markers over
// the stretch and the span back at their scaled places.
TEST(FrameRedraw, RedrawAfterAResizeRedrawsAllSixPanels)
{
    MyFrame* f = gui::frame();
    std::vector<std::int16_t> s(250000);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(7000.0 * std::sin(0.031 * i) +
                                         2500.0 * std::sin(0.47 * i) * std::sin(0.0003 * i));
    const std::string path = gui::tempDir() + "/redraw.wav";
    ASSERT_TRUE(testwav::writeFile(path, testwav::makeWav(s)));
    ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(path.c_str())));
    f->m_jumptext->SetValue(wxT("100000"));
    gui::clickButton(ID_JUMP_RIGHT);
    f->StepExecOffset(40000);
    const std::size_t before = gui::logCount();
    gui::clickButton(ID_CALC_SSFT);
    ASSERT_TRUE(gui::pumpUntil(
        [&] {
            const auto t = gui::logTextsSince(before);
            return !t.empty() && t.back() == msg::kRunFinished && !f->m_runActive;
        },
        30000));
    const Marker stretch = MarkerOf(f->m_canvasPanelSub);
    const Marker span = MarkerOf(f->m_canvasPanelSub2);
    ASSERT_GT(stretch.x, 6);
    ASSERT_GT(span.x, 6);

    const wxSize start = f->GetSize();
    const wxSize upBefore = f->m_canvasPanelUp->GetSize();
    f->SetSize(start.x + 160, start.y + 80);
    gui::pumpUntil([&] { return f->m_canvasPanelUp->GetSize() != upBefore; }, 3000);
    f->m_panel->Layout();
    gui::pump(30);
    gui::clickButton(ID_REDRAW_DATA);

    const CWavPara& w = *f->m_wavePara;
    const CWorkMemory& k = *f->m_workPara;
    double max = 0.0;
    double min = 0.0;
    f->ChannelScale(max, min);
    // Each panel against a fresh drawing of its data at its new size.
    const auto expect = [](const myCanvasPanel* panel,
                           const std::function<void(myCanvasPanel*)>& draw, const char* name) {
        SCOPED_TRACE(name);
        const wxSize size = panel->GetSize();
        gui::Panel ref(size.x, size.y);
        ref->ResetCanvas();
        draw(ref.p);
        const wxImage img = gui::panelImage(panel);
        EXPECT_EQ(img.GetSize(), size);
        EXPECT_TRUE(gui::sameImage(img, gui::panelImage(ref.p)));
    };
    const Marker stretchNow = Scaled(stretch, f->m_canvasPanelSub->GetSize().x);
    const Marker spanNow = Scaled(span, f->m_canvasPanelSub2->GetSize().x);
    expect(
        f->m_canvasPanelSub,
        [&](myCanvasPanel* r) {
            r->SetWaveform(w.m_wavData, w.m_totalLength, static_cast<short>(max),
                           static_cast<short>(min));
            r->HighlightRange(stretchNow.x, stretchNow.width);
        },
        "m_canvasPanelSub");
    expect(
        f->m_canvasPanelSub2,
        [&](myCanvasPanel* r) {
            r->SetValues(w.m_loadData.get(), w.m_loadLength, max, min);
            r->HighlightRange(spanNow.x, spanNow.width);
        },
        "m_canvasPanelSub2");
    expect(
        f->m_canvasPanelUp,
        [&](myCanvasPanel* r) { r->SetValues(k.m_execWave.get(), k.m_excutionSize, max, min); },
        "m_canvasPanelUp");
    const struct {
        const myCanvasPanel* panel;
        const double* rows;
        const char* name;
    } spectrograms[] = {{f->m_canvasPanel, k.m_ssftDbRows.get(), "m_canvasPanel"},
                        {f->m_canvasPanelLeft, k.m_rawPowerDbRows.get(), "m_canvasPanelLeft"},
                        {f->m_canvasPanelRigth, k.m_powerDbRows.get(), "m_canvasPanelRigth"}};
    for (const auto& sg : spectrograms) {
        EXPECT_EQ(sg.panel->m_plotKind, 2) << sg.name;
        expect(
            sg.panel,
            [&](myCanvasPanel* r) {
                r->SetFrequencyAxis(w.m_sampleFreq, w.m_freqLow, w.m_freqHigh);
                r->SetSpectrogram(sg.rows, k.m_repeatTimes, k.m_ssftSize / 2, w.m_sampleFreq,
                                  k.m_interval, w.m_freqLow, w.m_freqHigh, w.m_dbLow, w.m_dbHigh);
            },
            sg.name);
    }
    EXPECT_EQ(MarkerOf(f->m_canvasPanelSub).x, stretchNow.x);
    EXPECT_EQ(MarkerOf(f->m_canvasPanelSub2).x, spanNow.x);
    EXPECT_NE(stretchNow.x, stretch.x) << "the test must move the marker";

    f->SetSize(start);
    gui::pumpUntil([&] { return f->m_canvasPanelUp->GetSize() == upBefore; }, 3000);
    f->m_panel->Layout();
    f->RefreshAllCanvases();
}

// The window's minimum is the 900 x 750 client area: no row asks for more.
// At that size the position box still shows the sample position of the
// longest position a file can give (the last frame a WAV data chunk can
// address, at 1 Hz), and after a move it shows the start of its text, where
// the sample position stands.
TEST(FrameStartup, MinimumSizeIs900By750AndThePositionBoxShowsItsStart)
{
    MyFrame* f = gui::frame();
    EXPECT_LE(f->m_sizerFrame->CalcMin().x, 900);
    EXPECT_LE(f->m_sizerFrame->CalcMin().y, 750);
    EXPECT_EQ(f->m_sizerFrame->GetMinSize(), wxSize(900, 750));
    const wxSize start = f->GetSize();
    f->SetSize(f->GetMinSize());
    f->m_panel->Layout();
    EXPECT_EQ(f->m_panel->GetClientSize().x, 900);
    EXPECT_GE(f->m_panel->GetClientSize().y, 750);
    EXPECT_GT(f->m_postext->GetSize().x, f->m_postext->GetTextExtent(wxT(" 2147483647 - ")).x);

    f->m_postext->SetInsertionPointEnd();
    f->SetPositionText();
    EXPECT_EQ(f->m_postext->GetInsertionPoint(), 0);
    f->SetSize(start);
    f->m_panel->Layout();
}

// A screen smaller than the window's minimum (a 1366 x 768 laptop): the
// frame takes the work area and its content scrolls, so Stop and the log
// can be reached. A screen large enough changes nothing, and undoes a fit.
TEST(FrameStartup, SmallScreenOpensAtTheWorkAreaAndScrolls)
{
    MyFrame* f = gui::frame();
    auto* scroller = dynamic_cast<wxScrolledWindow*>(f->m_panel);
    ASSERT_NE(scroller, nullptr);
    const wxSize start = f->GetSize();
    const wxSize natural = f->GetMinSize();
    int rx = -1, ry = -1;

    f->FitToWorkArea(wxRect(0, 0, 1920, 1080));
    EXPECT_EQ(f->GetSize(), start);
    EXPECT_EQ(f->GetMinSize(), natural);
    scroller->GetScrollPixelsPerUnit(&rx, &ry);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(ry, 0);

    ASSERT_GT(natural.y, 768) << "the test needs a window taller than the work area";
    f->FitToWorkArea(wxRect(0, 0, 1366, 768));
    gui::pump(50);

    EXPECT_EQ(f->GetSize(), wxSize(1366, 768));
    EXPECT_LE(f->GetMinSize().y, 768);
    EXPECT_GE(scroller->GetVirtualSize().y, 750);
    scroller->Scroll(0, 100000);
    gui::pump(50);
    wxWindow* stop = f->FindWindow(ID_STOP);
    ASSERT_NE(stop, nullptr);
    const wxRect client(wxPoint(0, 0), scroller->GetClientSize());
    EXPECT_TRUE(client.Contains(wxRect(stop->GetPosition(), stop->GetSize())))
        << stop->GetPosition().y << " in " << client.height;
    EXPECT_TRUE(client.Contains(wxRect(f->m_lboxLog->GetPosition(), wxSize(1, 1))));

    f->FitToWorkArea(wxRect(0, 0, 1280, 1024));
    EXPECT_EQ(f->GetMinSize(), natural);
    scroller->GetScrollPixelsPerUnit(&rx, &ry);
    EXPECT_EQ(ry, 0);
    f->SetSize(start);
    gui::pumpUntil([&] { return f->GetSize() == start; }, 3000);
    f->m_panel->Layout();
    f->RefreshAllCanvases();
    EXPECT_EQ(scroller->GetViewStart(), wxPoint(0, 0));
}
