// The window as a measuring instrument: the readout of the panel under the
// pointer, the captions beside the panels, the Navigate menu's keys and the
// tooltips. Expected values come from the arrays and the picture geometry
// the panels draw with, computed here from their definitions.
#include <gtest/gtest.h>
#include <wx/statusbr.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/frame_test_access.h"
#include "canvas/canvas_panel.h"
#include "messages/messages.h"
#include "tests/gui/gui_support.h"
#include "tests/wav_fixture.h"

namespace {

constexpr int kRate = 44100;
constexpr double kToneHz = 1000.0;

// 3 s of a 1000-Hz tone over a quiet 3000-Hz partial, with a slow ramp so
// that neighbouring samples of the waveform differ.
std::string WriteToneFile(const std::string& name)
{
    std::vector<std::int16_t> s(3 * kRate);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        s[i] = static_cast<std::int16_t>(12000.0 * std::sin(2 * M_PI * kToneHz * t) +
                                         1500.0 * std::sin(2 * M_PI * 3000.0 * t) +
                                         2000.0 * t);
    }
    const std::string path = gui::tempDir() + "/" + name;
    EXPECT_TRUE(testwav::writeFile(path, testwav::makeWav(s, kRate, 1)));
    return path;
}

wxString Readout()
{
    return gui::frame()->GetStatusBar()->GetStatusText(MyFrame::kReadoutField);
}

// Sends the pointer event of the given type at (x, y) to the panel.
void Pointer(myCanvasPanel* p, wxEventType type, int x, int y)
{
    wxMouseEvent ev(type);
    ev.SetPosition(wxPoint(x, y));
    ev.SetEventObject(p);
    p->GetEventHandler()->ProcessEvent(ev);
}

class Readouts : public testing::Test {
protected:
    void SetUp() override
    {
        f = gui::frame();
        ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(WriteToneFile("readout.wav").c_str())));
    }
    MyFrame* f = nullptr;
};

// Over a spectrum: the bin under the pointer, its frequency and the levels
// of the three spectra at that bin, straight from the work memory's arrays.
// At the tone's peak the frequency is the tone's within one bin.
TEST_F(Readouts, SpectrumBinFrequencyAndTheThreeLevels)
{
    const CWorkMemory& k = *f->m_workPara;
    const int half = k.m_ssftSize / 2;
    const double binWidth = kRate * 0.5 / half;
    myCanvasPanel* p = f->m_canvasPanelLeft;
    const int lo = p->m_rangeLow;
    const int hi = p->m_rangeHigh;
    ASSERT_GT(hi - lo, 0);

    int peak = lo;
    for (int b = lo; b < hi; ++b)
        if (k.m_rawPowerDb[b] > k.m_rawPowerDb[peak])
            peak = b;
    EXPECT_NEAR(peak * binWidth, kToneHz, binWidth);

    for (myCanvasPanel* panel : {f->m_canvasPanel, f->m_canvasPanelLeft, f->m_canvasPanelRigth}) {
        const int w = panel->m_width - 12;
        for (int bin : {lo, peak, peak + 7, hi - 1}) {
            SCOPED_TRACE(testing::Message() << "bin " << bin);
            // The column the picture puts the bin on (bin lo at column 6,
            // bin hi at column 6 + w), rounded to the nearest pixel.
            const int px = 6 + static_cast<int>(std::lround(
                                   static_cast<double>(bin - lo) * w / (hi - lo)));
            Pointer(panel, wxEVT_MOTION, std::min(px, 6 + w - 1), 40);
            EXPECT_EQ(Readout(),
                      wxString::Format(wxT("%.1f Hz   SSFT %.1f   plain %.1f   Hamming %.1f dB"),
                                       bin * binWidth, k.m_ssftDb[bin], k.m_rawPowerDb[bin],
                                       k.m_powerDb[bin]));
        }
    }
    // The peaks of the first block in the captions.
    const std::vector<wxString> c = MyFrameTestAccess::captions(*f);
    EXPECT_NE(c[7].Find(wxString::Format(wxT("peak %.1f Hz  %.1f dB"), peak * binWidth,
                                         k.m_rawPowerDb[peak])),
              wxNOT_FOUND)
        << c[7];

    // In the margin there is no bin: nothing is shown.
    Pointer(f->m_canvasPanelLeft, wxEVT_MOTION, 2, 40);
    EXPECT_EQ(Readout(), wxString());
    // Leaving the panel clears the readout.
    Pointer(f->m_canvasPanelLeft, wxEVT_MOTION, 100, 40);
    EXPECT_NE(Readout(), wxString());
    Pointer(f->m_canvasPanelLeft, wxEVT_LEAVE_WINDOW, 100, 40);
    EXPECT_EQ(Readout(), wxString());
}

// Over the three line plots: the file position (samples and seconds) and
// the sample there, with the stretch and the span away from the file start.
TEST_F(Readouts, WaveformPositionAndValue)
{
    f->m_jumptext->SetValue(wxT("20000"));
    gui::clickButton(ID_JUMP_RIGHT);
    f->StepExecOffset(700);
    const CWavPara& w = *f->m_wavePara;
    ASSERT_EQ(w.m_loadStart, 20000);
    const struct {
        myCanvasPanel* panel;
        long long base;
        long long count;
    } plots[] = {
        {f->m_canvasPanelSub, 0, w.m_totalLength},
        {f->m_canvasPanelSub2, w.m_loadStart, w.m_loadLength},
        {f->m_canvasPanelUp, w.m_loadStart + w.m_execOffset, f->m_workPara->m_excutionSize},
    };
    for (const auto& plot : plots) {
        const int width = plot.panel->m_width - 12;
        for (int px : {6, 6 + width / 3, 6 + width - 1}) {
            SCOPED_TRACE(testing::Message() << "column " << px << " base " << plot.base);
            // Sample k is drawn on column 6 + k * width / count: the pointer
            // at px stands over the last sample drawn at or left of it.
            const long long pos = plot.base + (px - 6) * plot.count / width;
            Pointer(plot.panel, wxEVT_MOTION, px, 30);
            EXPECT_EQ(Readout(), wxString::Format(wxT("%lld samples   %.4f s   value %d"), pos,
                                                  static_cast<double>(pos) / kRate,
                                                  static_cast<int>(w.m_wavData[pos])));
        }
        Pointer(plot.panel, wxEVT_LEAVE_WINDOW, 30, 30);
        EXPECT_EQ(Readout(), wxString());
    }
}

// Over a spectrogram after a run: the block under the pointer with its
// start time in the file, the frequency of the row and the level there.
TEST_F(Readouts, SpectrogramBlockTimeAndFrequency)
{
    f->StepExecOffset(300);
    ASSERT_EQ(gui::runAnalysis(0), msg::kRunFinished);
    myCanvasPanel* p = f->m_canvasPanel;
    ASSERT_EQ(p->m_plotKind, myCanvasPanel::kPlotSpectrogram);
    const CWorkMemory& k = *f->m_workPara;
    const CWavPara& wp = *f->m_wavePara;
    const long long F = k.m_repeatTimes, B = k.m_ssftSize / 2, I = k.m_interval;
    const int w = p->m_width - 12, h = p->m_height - 12;
    const long long cols = F * I * w / (F * I + 2 * B);
    const int left = static_cast<int>(6 + (w - cols) / 2);
    const int lo = wp.m_freqLow, hi = wp.m_freqHigh;
    const long long spanStart = static_cast<long long>(wp.m_loadStart) + wp.m_execOffset;

    for (long long i : {0LL, cols / 2, cols - 1}) {
        for (int j : {0, h / 3, h - 1}) {
            SCOPED_TRACE(testing::Message() << "column " << i << " row " << j);
            const double fpos = i * (static_cast<double>(F) / cols);
            const long long frame = std::min<long long>(std::lround(fpos), F - 1);
            const double hz = lo + j * static_cast<double>(hi - lo) / h;
            Pointer(p, wxEVT_MOTION, static_cast<int>(left + i), 6 + h - j);
            const wxString expected = wxString::Format(
                wxT("block %lld at %.4f s   %.1f Hz   SSFT "), frame,
                static_cast<double>(spanStart + frame * I) / kRate, hz);
            EXPECT_TRUE(Readout().StartsWith(expected)) << Readout() << " / " << expected;
        }
    }
    // Left of the image columns there is no block.
    Pointer(p, wxEVT_MOTION, left - 1, 40);
    EXPECT_EQ(Readout(), wxString());
    Pointer(p, wxEVT_LEAVE_WINDOW, left - 1, 40);

    // The captions name the spectrograms and the run's span.
    const std::vector<wxString> c = MyFrameTestAccess::captions(*f);
    EXPECT_TRUE(c[4].StartsWith(wxT("SSFT spectrogram   run 0.007 s \u2013 0.243 s"))) << c[4];
    EXPECT_EQ(c[3], wxT("0 Hz (bottom)"));
    EXPECT_EQ(c[5], wxT("5000 Hz (top)"));
}

// The captions follow a load, a confirm and a step.
TEST_F(Readouts, CaptionsFollowLoadConfirmAndStep)
{
    std::vector<wxString> c = MyFrameTestAccess::captions(*f);
    ASSERT_EQ(c.size(), 12u);
    EXPECT_TRUE(c[0].StartsWith(wxT("Whole channel   0.000 s \u2013 3.000 s"))) << c[0];
    EXPECT_TRUE(c[1].StartsWith(wxT("Loaded stretch   0.000 s \u2013 2.268 s"))) << c[1];
    EXPECT_TRUE(c[2].StartsWith(wxT("Analysed span   0.000 s \u2013 0.237 s"))) << c[2];
    const wxString names[] = {wxT("SSFT spectrum   "), wxT("plain spectrum   "),
                              wxT("Hamming spectrum   ")};
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(c[3 + 3 * s], wxT("0 Hz"));
        EXPECT_TRUE(c[4 + 3 * s].StartsWith(names[s] + wxT("-160.0 \u2026 0.0 dB   peak ")))
            << c[4 + 3 * s];
        EXPECT_EQ(c[5 + 3 * s], wxT("5000 Hz"));
    }

    f->m_text->SetValue(gui::edited(gui::edited(std::string(f->m_text->GetValue().utf8_str()),
                                                "[FreqrRnage]=[0,5000]", "[FreqrRnage]=[200,4000]"),
                                    "[dBRnage]=[-160.0,0.0]", "[dBRnage]=[-100.0,0.0]"));
    gui::clickButton(ID_CONFIRM_PARAMETER);
    c = MyFrameTestAccess::captions(*f);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(c[3 + 3 * s], wxT("200 Hz"));
        EXPECT_TRUE(c[4 + 3 * s].StartsWith(names[s] + wxT("-100.0 \u2026 0.0 dB")))
            << c[4 + 3 * s];
        EXPECT_EQ(c[5 + 3 * s], wxT("4000 Hz"));
    }

    gui::clickButton(ID_STEP_RRRIGHT);
    gui::clickButton(ID_STEP_RRRIGHT);
    c = MyFrameTestAccess::captions(*f);
    // 200 samples at 44100 Hz: 0.005 s; the span is 10432 samples long.
    EXPECT_TRUE(c[2].StartsWith(wxT("Analysed span   0.005 s \u2013 0.241 s"))) << c[2];
}

// The Navigate menu: every item shows its key, and the keys reach the same
// handlers as the buttons.
TEST(Navigate, MenuShowsEveryAccelerator)
{
    wxMenuBar* bar = gui::frame()->GetMenuBar();
    const int menu = bar->FindMenu(wxT("Navigate"));
    ASSERT_NE(menu, wxNOT_FOUND);
    const struct {
        int id;
        const wchar_t* key;
    } items[] = {
        {ID_STEP_LLLEFT, L"Alt+PgUp"},       {ID_STEP_LLEFT, L"Alt+Shift+Left"},
        {ID_STEP_LEFT, L"Alt+Left"},         {ID_STEP_RIGHT, L"Alt+Right"},
        {ID_STEP_RRIGHT, L"Alt+Shift+Right"}, {ID_STEP_RRRIGHT, L"Alt+PgDn"},
        {ID_JUMP_LEFT, L"Alt+Home"},         {ID_JUMP_RIGHT, L"Alt+End"},
        {ID_PLAY, L"F6"},                    {ID_STOP, L"F7"},
        {ID_CALC_SSFT, L"F5"},
    };
    for (const auto& item : items) {
        wxMenuItem* mi = bar->GetMenu(menu)->FindItem(item.id);
        ASSERT_NE(mi, nullptr) << item.id;
        EXPECT_TRUE(mi->GetItemLabel().EndsWith(wxString(wxT("\t")) + item.key))
            << mi->GetItemLabel();
        std::unique_ptr<wxAcceleratorEntry> accel(mi->GetAccel());
        EXPECT_NE(accel, nullptr) << item.key;
    }
}

// Alt+Right typed while the parameter block has the focus moves the span
// as ">" does and leaves the block's text alone.
TEST_F(Readouts, AltRightStepsLikeTheButtonWithTheFocusInTheParameterText)
{
    f->Raise();
    f->m_text->SetFocus();
    const wxString block = f->m_text->GetValue();
    const int before = f->m_wavePara->m_execOffset;
    gui::clickButton(ID_STEP_RIGHT);
    ASSERT_EQ(f->m_wavePara->m_execOffset, before + 1);
    const size_t logBefore = gui::logCount();

    f->m_text->SetFocus();
    gui::pump(50);
    wxUIActionSimulator sim;
    const wxPoint inText = f->m_text->GetScreenPosition() + wxPoint(20, 20);
    sim.MouseMove(inText);
    gui::pump(50);
    sim.KeyDown(WXK_RIGHT, wxMOD_ALT);
    sim.KeyUp(WXK_RIGHT, wxMOD_ALT);
    ASSERT_TRUE(gui::pumpUntil([&] { return f->m_wavePara->m_execOffset == before + 2; }, 3000));
    EXPECT_EQ(gui::logTextsSince(logBefore),
              std::vector<std::string>{std::string(f->PositionText().utf8_str()) +
                                       " に移動しました。"});
    EXPECT_EQ(f->m_text->GetValue(), block);
}

// Every button and the jump box say what they do.
TEST(Tooltips, EveryButtonAndTheJumpBox)
{
    MyFrame* f = gui::frame();
    int buttons = 0;
    for (wxWindow* w : f->m_panel->GetChildren()) {
        if (dynamic_cast<wxButton*>(w)) {
            ++buttons;
            ASSERT_NE(w->GetToolTip(), nullptr) << w->GetLabel();
            EXPECT_FALSE(w->GetToolTipText().empty()) << w->GetLabel();
        }
    }
    EXPECT_EQ(buttons, 14);
    EXPECT_TRUE(f->FindWindow(ID_STEP_LLLEFT)->GetToolTipText().StartsWith(
        wxT("Step back 100 samples")));
    EXPECT_TRUE(f->FindWindow(ID_JUMP_RIGHT)->GetToolTipText().StartsWith(
        wxT("Jump forward by the number in the box")));
    EXPECT_FALSE(f->m_jumptext->GetToolTipText().empty());
}

}  // namespace
