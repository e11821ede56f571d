// View > Levels: the spectra and spectrograms on the power and dBFS scales,
// their readouts, captions and exports, and the way back to the window's
// own values, pixel for pixel.
#include <gtest/gtest.h>
#include <wx/statusbr.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/spectrogram_map.h"
#include "analysis/spectrogram_run.h"
#include "app/frame.h"
#include "app/frame_test_access.h"
#include "canvas/canvas_panel.h"
#include "messages/messages.h"
#include "tests/gui/gui_support.h"
#include "tests/wav_fixture.h"

namespace {

constexpr int kRate = 44100;

// 2 s of a 1500-Hz tone of amplitude 16384 (half of full scale) over a
// quiet 3000-Hz partial.
std::string WriteToneFile(const std::string& name)
{
    std::vector<std::int16_t> s(2 * kRate);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        s[i] = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(2 * M_PI * 1500.0 * t) +
                                                     300.0 * std::sin(2 * M_PI * 3000.0 * t)));
    }
    const std::string path = gui::tempDir() + "/" + name;
    EXPECT_TRUE(testwav::writeFile(path, testwav::makeWav(s, kRate, 1)));
    return path;
}

std::vector<unsigned char> Pixels(const myCanvasPanel* p)
{
    const wxImage image = p->GetCanvasBitmap()->ConvertToImage();
    return std::vector<unsigned char>(image.GetData(),
                                      image.GetData() + 3 * image.GetWidth() * image.GetHeight());
}

wxString ReadoutAt(MyFrame* f, myCanvasPanel* p, int x, int y)
{
    wxMouseEvent ev(wxEVT_MOTION);
    ev.SetPosition(wxPoint(x, y));
    ev.SetEventObject(p);
    p->GetEventHandler()->ProcessEvent(ev);
    return f->GetStatusBar()->GetStatusText(MyFrame::kReadoutField);
}

class Levels : public testing::Test {
protected:
    void SetUp() override
    {
        f = gui::frame();
        f->SetLevelsMode(LevelsMode::Window);
        ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(WriteToneFile("levels.wav").c_str())));
    }
    void TearDown() override { f->SetLevelsMode(LevelsMode::Window); }
    MyFrame* f = nullptr;
};

// Each spectrum's name line shows its peak, from "peak" to the unit, in
// full at the window's present width (the middle of a long line goes).
void ExpectPeaksShown(const MyFrame& f)
{
    const std::vector<wxString> all = MyFrameTestAccess::captions(f);
    const std::vector<wxString> shown = MyFrameTestAccess::shownSpectrumNames(f);
    for (int s = 0; s < 3; ++s) {
        const wxString& full = all[4 + 3 * s];
        const int at = full.Find(wxT("   peak "));
        ASSERT_NE(at, wxNOT_FOUND) << full;
        EXPECT_TRUE(shown[s].EndsWith(full.Mid(at + 3))) << shown[s] << " / " << full;
    }
}

// The spectra: each mode redraws the panels with that mode's values (those
// of computeSpectra for the span's block), the readout and the captions
// name its unit, and the window scale brings back the very same pixels,
// readout and captions.
TEST_F(Levels, SpectraSwitchAndReturn)
{
    myCanvasPanel* plain = f->m_canvasPanelLeft;
    const std::vector<unsigned char> before = Pixels(plain);
    const std::vector<wxString> captions = MyFrameTestAccess::captions(*f);
    const int x = plain->m_width / 2, y = plain->m_height / 2;
    const wxString readout = ReadoutAt(f, plain, x, y);
    ASSERT_TRUE(readout.EndsWith(wxT(" dB"))) << readout;
    ExpectPeaksShown(*f);

    const CWorkMemory& k = *f->m_workPara;
    const int n = k.m_ssftSize, half = n / 2;
    std::vector<short> block(n);
    for (int i = 0; i < n; ++i)
        block[i] = static_cast<short>(k.m_execWave[i]);
    // The span's samples give the window's own values through the core.
    quorvel::BlockSpectra window;
    ASSERT_TRUE(quorvel::computeSpectra(block.data(), n, 0, f->AnalysedOptions(), window));
    for (int b = 1; b < half; ++b)
        ASSERT_EQ(window.plainDb[b], k.m_rawPowerDb[b]) << b;

    for (LevelsMode mode : {LevelsMode::Power, LevelsMode::Dbfs}) {
        SCOPED_TRACE(levelsDescriptor(mode).name);
        f->SetLevelsMode(mode);
        quorvel::BlockSpectra want;
        ASSERT_TRUE(quorvel::computeSpectra(block.data(), n, 0, f->AnalysedOptions(), want, mode));
        for (int b = 0; b < half; ++b) {
            ASSERT_EQ(f->ShownSpectrum(1)[b], want.plainDb[b]) << b;
            ASSERT_EQ(f->ShownSpectrum(2)[b], want.hammingDb[b]) << b;
        }
        EXPECT_NE(Pixels(plain), before);
        const wxString unit = mode == LevelsMode::Power ? wxT(" dB re max") : wxT(" dBFS");
        EXPECT_TRUE(ReadoutAt(f, plain, x, y).EndsWith(unit)) << ReadoutAt(f, plain, x, y);
        const std::vector<wxString> c = MyFrameTestAccess::captions(*f);
        EXPECT_TRUE(c[7].EndsWith(unit)) << c[7];
        ExpectPeaksShown(*f);
        // The tone's peak: 0 dB re max in power mode; half of full scale
        // off a bin centre reads below -6.02 dBFS, by at most the plain
        // spectrum's scalloping (3.92 dB).
        const spectromap::BinRange bins = spectromap::binRange(kRate, half, 0, 5000);
        double top = -1e300;
        for (int b = bins.low; b < bins.high; ++b)
            top = std::max(top, f->ShownSpectrum(1)[b]);
        if (mode == LevelsMode::Power)
            EXPECT_EQ(top, 0.0);
        else
            EXPECT_TRUE(top <= -6.02 && top > -6.03 - 3.93) << top;
    }
    f->SetLevelsMode(LevelsMode::Window);
    EXPECT_EQ(Pixels(plain), before);
    EXPECT_EQ(ReadoutAt(f, plain, x, y), readout);
    EXPECT_EQ(MyFrameTestAccess::captions(*f), captions);
}

// After a run the spectrograms switch too, are those of quorvel's run in
// that mode, and come back pixel for pixel.
TEST_F(Levels, SpectrogramsSwitchAndReturn)
{
    ASSERT_EQ(gui::runAnalysis(0), msg::kRunFinished);
    myCanvasPanel* ssft = f->m_canvasPanel;
    ASSERT_EQ(ssft->m_plotKind, myCanvasPanel::kPlotSpectrogram);
    const std::vector<unsigned char> before = Pixels(ssft);
    f->SetLevelsMode(LevelsMode::Power);
    ASSERT_EQ(ssft->m_plotKind, myCanvasPanel::kPlotSpectrogram);
    EXPECT_NE(Pixels(ssft), before);
    const CWorkMemory& k = *f->m_workPara;
    const std::size_t all = static_cast<std::size_t>(k.m_repeatTimes) * (k.m_ssftSize / 2);
    double top = -1e300;
    for (std::size_t i = 0; i < all; ++i)
        top = std::max(top, f->ShownRows(2)[i]);
    EXPECT_EQ(top, 0.0);
    const std::vector<wxString> c = MyFrameTestAccess::captions(*f);
    EXPECT_NE(c[4].Find(wxT("dB re max")), wxNOT_FOUND) << c[4];
    f->SetLevelsMode(LevelsMode::Dbfs);
    EXPECT_NE(Pixels(ssft), before);
    f->SetLevelsMode(LevelsMode::Window);
    EXPECT_EQ(Pixels(ssft), before);
}

}  // namespace
