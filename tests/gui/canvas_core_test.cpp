// Drawing panel core: the empty frame, the off-screen bitmap's life cycle,
// the first paint, the highlight strip (move, restore, grey levels, scaling
// after a resize, 64-bit column mapping) and dropping borrowed data.
// Every check reads the panel's off-screen bitmap pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "tests/gui/gui_support.h"

namespace {

using gui::Panel;

int Red(const wxImage& img, int x, int y)
{
    return img.GetRed(x, y);
}

bool SameGrey(const wxImage& img, int x, int y, int g)
{
    return img.GetRed(x, y) == g && img.GetGreen(x, y) == g && img.GetBlue(x, y) == g;
}

// Number of pixels that differ between two images of the same size.
long DiffCount(const wxImage& a, const wxImage& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return -1;
    long n = 0;
    const unsigned char* pa = a.GetData();
    const unsigned char* pb = b.GetData();
    const long pixels = static_cast<long>(a.GetWidth()) * a.GetHeight();
    for (long i = 0; i < pixels; ++i)
        if (pa[3 * i] != pb[3 * i] || pa[3 * i + 1] != pb[3 * i + 1] ||
            pa[3 * i + 2] != pb[3 * i + 2])
            ++n;
    return n;
}

// A sine over several periods, spanning [-1000, 1000]: a black-and-white
// value plot with lines across the whole rectangle.
std::vector<double> Sine(int n)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = std::round(1000.0 * std::sin(i * 0.05));
    return v;
}

}  // namespace

TEST(CanvasCore, ResetCanvasDrawsTheEmptyFrame)
{
    Panel p(40, 30);
    p->ResetCanvas();
    EXPECT_EQ(p->m_width, 40);
    EXPECT_EQ(p->m_height, 30);
    const wxImage img = gui::panelImage(p.p);
    ASSERT_EQ(img.GetWidth(), 40);
    ASSERT_EQ(img.GetHeight(), 30);
    // Outline of the rectangle (6, 6, 28, 18): columns 6 and 33, rows 6 and
    // 23, pure black; every other pixel pure white (no antialiasing grey).
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool inX = x >= 6 && x <= 33;
            const bool inY = y >= 6 && y <= 23;
            const bool outline = (inX && inY) && (x == 6 || x == 33 || y == 6 || y == 23);
            EXPECT_TRUE(SameGrey(img, x, y, outline ? 0 : 255)) << x << "," << y;
        }
    }
}

TEST(CanvasCore, EnsureBitmapSizeKeepsOrReplacesTheBitmap)
{
    Panel p(50, 40);
    // No bitmap yet: a blank one is made.
    EXPECT_TRUE(p->EnsureBitmapSize());
    ASSERT_NE(p->GetCanvasBitmap(), nullptr);
    EXPECT_EQ(p->m_width, 50);
    EXPECT_EQ(p->m_height, 40);

    // Same size: the bitmap and its picture are kept.
    p->ResetCanvas();
    gui::mark(p.p);
    const wxImage framed = gui::panelImage(p.p);
    EXPECT_FALSE(p->EnsureBitmapSize());
    EXPECT_EQ(DiffCount(gui::panelImage(p.p), framed), 0);

    // New size: a new, all-white bitmap of that size.
    p->SetSize(0, 0, 64, 30);
    EXPECT_TRUE(p->EnsureBitmapSize());
    EXPECT_EQ(p->m_width, 64);
    EXPECT_EQ(p->m_height, 30);
    const wxImage img = gui::panelImage(p.p);
    ASSERT_EQ(img.GetWidth(), 64);
    ASSERT_EQ(img.GetHeight(), 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_TRUE(SameGrey(img, x, y, 255)) << x << "," << y;
    EXPECT_FALSE(p->EnsureBitmapSize());
}

TEST(CanvasCore, FirstPaintMakesABitmapThatTheNextDrawingReplaces)
{
    Panel p(60, 40);
    p->Show();
    p->Refresh();
    p->Update();
    ASSERT_TRUE(gui::pumpUntil([&] { return p->GetCanvasBitmap() != nullptr; }, 3000))
        << "the panel was never painted";
    // The paint handler did not record a size, so the next drawing
    // operation finds it changed and makes a new, cleared bitmap.
    EXPECT_EQ(p->m_width, 0);
    EXPECT_EQ(p->m_height, 0);
    gui::mark(p.p);
    ASSERT_TRUE(gui::marked(p.p));
    EXPECT_TRUE(p->EnsureBitmapSize());
    EXPECT_FALSE(gui::marked(p.p));
    EXPECT_EQ(p->m_width, 60);
    EXPECT_EQ(p->m_height, 40);
}

// A panel with a value plot, the picture before any strip, and its size.
class CanvasStrip : public ::testing::Test {
protected:
    static constexpr int W = 120;
    static constexpr int H = 40;
    CanvasStrip() : panel(W, H), data(Sine(500))
    {
        panel->SetValues(data.data(), static_cast<int>(data.size()), 1000.0, -1000.0);
        plain = gui::panelImage(panel.p);
    }
    // Every pixel of columns [x, x + w) highlighted, every other one as in
    // the plain picture.
    void ExpectStripAt(int x, int w)
    {
        const wxImage img = gui::panelImage(panel.p);
        ASSERT_EQ(img.GetWidth(), W);
        for (int yy = 0; yy < H; ++yy) {
            for (int xx = 0; xx < W; ++xx) {
                const int g = Red(plain, xx, yy);
                const int want = (xx >= x && xx < x + w && g > 192) ? 192 : g;
                ASSERT_TRUE(SameGrey(img, xx, yy, want)) << "pixel " << xx << "," << yy << " is "
                                                         << Red(img, xx, yy) << ", want " << want;
            }
        }
    }
    Panel panel;
    std::vector<double> data;
    wxImage plain;
};

TEST_F(CanvasStrip, PlotIsPureBlackAndWhite)
{
    // Antialiasing is off: no grey pixel anywhere, and the sine crosses the
    // strip columns used below.
    long black = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int r = Red(plain, x, y);
            ASSERT_TRUE(r == 0 || r == 255) << x << "," << y << " = " << r;
            ASSERT_TRUE(SameGrey(plain, x, y, r));
            if (r == 0 && x > 20 && x < 50 && y > 6 && y < H - 7)
                ++black;
        }
    EXPECT_GT(black, 10);
}

TEST_F(CanvasStrip, WhiteBecomesGreyBlackStaysAndThePixelsAreSaved)
{
    panel->HighlightRange(20, 30);
    ExpectStripAt(20, 30);
    EXPECT_EQ(panel->m_archX, 20);
    EXPECT_EQ(panel->m_archWidth, 30);
    EXPECT_EQ(panel->m_archPanelWidth, W);
    ASSERT_NE(panel->m_archImage, nullptr);
    ASSERT_EQ(panel->m_archImage->GetWidth(), 30);
    ASSERT_EQ(panel->m_archImage->GetHeight(), H);
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(panel->m_archImage->GetRed(i, y), Red(plain, 20 + i, y));
}

TEST_F(CanvasStrip, MovingTheStripRestoresTheFirstBandCompletely)
{
    panel->HighlightRange(20, 30);
    panel->HighlightRange(60, 20);
    ExpectStripAt(60, 20);
    EXPECT_EQ(panel->m_archX, 60);
    EXPECT_EQ(panel->m_archWidth, 20);
}

TEST_F(CanvasStrip, SameRangeTwiceLeavesOneBandOverUnhighlightedPixels)
{
    panel->HighlightRange(20, 30);
    panel->HighlightRange(20, 30);
    ExpectStripAt(20, 30);
    // The saved pixels are the picture's, not the strip's 192.
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(panel->m_archImage->GetRed(i, y), Red(plain, 20 + i, y));
    panel->ClearHighlight();
    EXPECT_EQ(DiffCount(gui::panelImage(panel.p), plain), 0);
}

TEST_F(CanvasStrip, RangeBeyondThePanelChangesNothing)
{
    panel->HighlightRange(20, 30);
    const wxBitmap* before = panel->GetCanvasBitmap();
    panel->HighlightRange(100, 21);  // ends at column 120 = W
    EXPECT_EQ(panel->GetCanvasBitmap(), before);
    ExpectStripAt(20, 30);
    EXPECT_EQ(panel->m_archX, 20);
    EXPECT_EQ(panel->m_archWidth, 30);

    // Up to the last column is allowed.
    panel->HighlightRange(100, 20);
    ExpectStripAt(100, 20);
}

TEST_F(CanvasStrip, ClearRestoresPixelForPixel)
{
    // Without a strip: nothing happens.
    const wxBitmap* before = panel->GetCanvasBitmap();
    panel->ClearHighlight();
    EXPECT_EQ(panel->GetCanvasBitmap(), before);

    panel->HighlightRange(6, 108);
    ExpectStripAt(6, 108);
    panel->ClearHighlight();
    EXPECT_EQ(DiffCount(gui::panelImage(panel.p), plain), 0);
    EXPECT_EQ(panel->m_archImage, nullptr);
    EXPECT_EQ(panel->m_archX, 0);
    EXPECT_EQ(panel->m_archWidth, 0);
    EXPECT_EQ(panel->m_archPanelWidth, 0);
}

TEST_F(CanvasStrip, StripAtColumnZeroIsRestoredAndMoved)
{
    // A strip starting at column 0 is a strip like any other.
    panel->HighlightRange(0, 10);
    ExpectStripAt(0, 10);
    panel->HighlightRange(50, 10);
    ExpectStripAt(50, 10);
    panel->HighlightRange(0, 10);
    panel->ClearHighlight();
    EXPECT_EQ(DiffCount(gui::panelImage(panel.p), plain), 0);
    EXPECT_EQ(panel->m_archImage, nullptr);
}

TEST_F(CanvasStrip, DiscardForgetsTheStripAndKeepsThePicture)
{
    panel->HighlightRange(20, 30);
    const wxImage striped = gui::panelImage(panel.p);
    panel->DiscardHighlight();
    EXPECT_EQ(panel->m_archImage, nullptr);
    EXPECT_EQ(panel->m_archX, 0);
    EXPECT_EQ(panel->m_archWidth, 0);
    EXPECT_EQ(panel->m_archPanelWidth, 0);
    EXPECT_EQ(DiffCount(gui::panelImage(panel.p), striped), 0);
    // A later clear has nothing to restore.
    panel->ClearHighlight();
    EXPECT_EQ(DiffCount(gui::panelImage(panel.p), striped), 0);
}

TEST_F(CanvasStrip, EmptyWidthRemovesTheOldStripAndLeavesNone)
{
    panel->HighlightRange(20, 30);
    panel->HighlightRange(40, 0);
    EXPECT_EQ(DiffCount(gui::panelImage(panel.p), plain), 0);
    EXPECT_EQ(panel->m_archImage, nullptr);
    EXPECT_EQ(panel->m_archX, 0);
}

TEST(CanvasCore, GreyPictureUnderTheStripRestoresExactly)
{
    // A spectrogram gives a picture of many greys: those above 192 become
    // 192, darker ones keep their grey, and clearing brings all back.
    Panel p(200, 60);
    std::vector<double> rows(10 * 64);
    for (int f = 0; f < 10; ++f)
        for (int b = 0; b < 64; ++b)
            rows[f * 64 + b] = -100.0 + 100.0 * (b % 16) / 15.0 + f;
    p->SetFrequencyAxis(8000, 0, 4000);
    p->SetSpectrogram(rows.data(), 10, 64, 8000, 64, 0, 4000, -100.0, 0.0);
    const wxImage plain = gui::panelImage(p.p);

    int lighter = 0, darker = 0;
    p->HighlightRange(40, 100);
    const wxImage img = gui::panelImage(p.p);
    for (int y = 0; y < 60; ++y)
        for (int x = 40; x < 140; ++x) {
            const int g = Red(plain, x, y);
            ASSERT_TRUE(SameGrey(img, x, y, g > 192 ? 192 : g)) << x << "," << y;
            (g > 192 ? lighter : darker) += (g != 0 && g != 255 && g != 16) ? 1 : 0;
        }
    EXPECT_GT(lighter, 0);
    EXPECT_GT(darker, 0);
    p->ClearHighlight();
    EXPECT_EQ(DiffCount(gui::panelImage(p.p), plain), 0);
}

// Strip at x = 106, width 200 on a 600-pixel panel; the panel grows to 900
// pixels and is redrawn: the strip comes back at x = 159, width 300. Without
// a size change a redraw leaves picture and strip alone.
TEST(CanvasCore, StripScalesWithThePanelAfterARedraw)
{
    std::vector<double> values = Sine(3000);
    std::vector<short> samples(values.begin(), values.end());
    for (const bool wave : {false, true}) {
        SCOPED_TRACE(wave ? "waveform" : "values");
        Panel p(600, 50);
        if (wave)
            p->SetWaveform(samples.data(), static_cast<int>(samples.size()), 1000, -1000);
        else
            p->SetValues(values.data(), static_cast<int>(values.size()), 1000.0, -1000.0);
        p->HighlightRange(106, 200);

        gui::mark(p.p);
        if (wave)
            p->RedrawWaveform();
        else
            p->RedrawValues();
        EXPECT_TRUE(gui::marked(p.p)) << "redrawn without a size change";
        EXPECT_EQ(p->m_archX, 106);

        p->SetSize(0, 0, 900, 50);
        if (wave)
            p->RedrawWaveform();
        else
            p->RedrawValues();
        EXPECT_EQ(p->m_archX, 159);
        EXPECT_EQ(p->m_archWidth, 300);
        EXPECT_EQ(p->m_archPanelWidth, 900);

        // The strip lies over the new picture: in the top margin (white in
        // the picture) exactly columns 159 .. 458 are grey.
        const wxImage img = gui::panelImage(p.p);
        ASSERT_EQ(img.GetWidth(), 900);
        for (int x = 0; x < 900; ++x)
            ASSERT_EQ(Red(img, x, 2), (x >= 159 && x <= 458) ? 192 : 255) << x;
        // The saved pixels are those of the new picture: clearing gives a
        // picture equal to a fresh drawing at 900 pixels.
        p->ClearHighlight();
        Panel q(900, 50);
        if (wave)
            q->SetWaveform(samples.data(), static_cast<int>(samples.size()), 1000, -1000);
        else
            q->SetValues(values.data(), static_cast<int>(values.size()), 1000.0, -1000.0);
        EXPECT_EQ(DiffCount(gui::panelImage(p.p), gui::panelImage(q.p)), 0);
    }
}

TEST(CanvasCore, IndexRangesMapToColumns)
{
    // Whole value range on a 700-pixel panel: columns 6 .. 693.
    Panel p(700, 40);
    std::vector<double> values(10432, 0.0);
    p->SetValues(values.data(), static_cast<int>(values.size()), 1.0, -1.0);
    p->HighlightValueRange(0, static_cast<int>(values.size()));
    EXPECT_EQ(p->m_archX, 6);
    EXPECT_EQ(p->m_archWidth, 688);
    const wxImage img = gui::panelImage(p.p);
    for (int x = 0; x < 700; ++x)
        ASSERT_EQ(Red(img, x, 2), (x >= 6 && x <= 693) ? 192 : 255) << x;

    // 688 * 6000000 does not fit in 32 bits: the mapping works in 64.
    Panel q(700, 40);
    std::vector<short> samples(10000000, 0);
    q->SetWaveform(samples.data(), static_cast<int>(samples.size()), 100, -100);
    q->HighlightWaveRange(5000000, 6000000);
    EXPECT_EQ(q->m_archX, 6 + 344);        // 688 * 5e6 / 1e7
    EXPECT_EQ(q->m_archWidth, 412 - 344);  // 688 * 6e6 / 1e7 = 412.8

    // Without data there is nothing to map onto.
    Panel r(700, 40);
    r->ResetCanvas();
    r->HighlightValueRange(0, 10);
    r->HighlightWaveRange(0, 10);
    EXPECT_EQ(r->m_archImage, nullptr);
}

TEST(CanvasCore, DropDataForgetsEverythingAndNoRedrawReadsTheOldArrays)
{
    Panel p(300, 80);
    Panel empty(300, 80);
    empty->ResetCanvas();
    const wxImage frameOnly = gui::panelImage(empty.p);

    auto values = std::make_unique<std::vector<double>>(Sine(2000));
    auto samples = std::make_unique<std::vector<short>>(4000, 500);
    auto spectrum = std::make_unique<std::vector<double>>(512, -30.0);
    auto rows = std::make_unique<std::vector<double>>(8 * 256, -30.0);

    p->SetWaveform(samples->data(), 4000, 1000, -1000);
    p->SetSpectrum(spectrum->data(), 512, 0, 200, -120.0, 0.0);
    p->SetFrequencyAxis(44100, 0, 5000);
    p->SetSpectrogram(rows->data(), 8, 256, 44100, 64, 0, 5000, -120.0, 0.0);
    p->SetValues(values->data(), 2000, 1000.0, -1000.0);
    p->HighlightValueRange(100, 900);
    p->m_playStart = 30;
    p->m_playLength = 50;

    p->DropData();
    EXPECT_EQ(p->m_valueData, nullptr);
    EXPECT_EQ(p->m_valueCount, 0);
    EXPECT_EQ(p->m_waveData, nullptr);
    EXPECT_EQ(p->m_waveCount, 0);
    EXPECT_EQ(p->m_spectrumData, nullptr);
    EXPECT_EQ(p->m_spectrumBins, 0);
    EXPECT_EQ(p->m_spectrogramData, nullptr);
    EXPECT_EQ(p->m_frameCount, 0);
    EXPECT_EQ(p->m_binCount, 0);
    EXPECT_EQ(p->m_playStart, 0);
    EXPECT_EQ(p->m_playLength, 0);
    EXPECT_EQ(p->m_archImage, nullptr);
    EXPECT_EQ(p->m_archX, 0);
    EXPECT_EQ(DiffCount(gui::panelImage(p.p), frameOnly), 0);

    // The arrays go away; redraws at new sizes show empty frames (and under
    // AddressSanitizer would report any read of the freed arrays).
    values.reset();
    samples.reset();
    spectrum.reset();
    rows.reset();
    int w = 310;
    for (int kind = 0; kind < 4; ++kind) {
        p->SetSize(0, 0, w, 80);
        if (kind == 0) {
            p->RedrawValues();
        } else if (kind == 1) {
            p->RedrawWaveform();
        } else {
            p->m_plotKind = kind - 1;  // spectrum, then axis + spectrogram
            p->RedrawSpectrum();
        }
        EXPECT_EQ(p->m_width, w);
        w += 10;
    }
    p->HighlightValueRange(0, 10);
    p->HighlightWaveRange(0, 10);
    EXPECT_EQ(p->m_archImage, nullptr);
}

// Panels narrower or lower than the two margins: every operation runs
// without failing and without touching memory it does not own.
TEST(CanvasCore, TinyPanelsDrawWithoutFailing)
{
    std::vector<double> values = Sine(100);
    std::vector<short> samples(100, 7);
    std::vector<double> rows(4 * 16, -10.0);
    const wxSize sizes[] = {{1, 1}, {5, 5}, {12, 12}, {13, 13}, {13, 200}, {200, 12}};
    for (const wxSize& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.GetWidth() << "x" << s.GetHeight());
        Panel p(s.GetWidth(), s.GetHeight());
        p->ResetCanvas();
        p->SetWaveform(samples.data(), 100, 10, -10);
        p->HighlightWaveRange(0, 100);
        p->SetValues(values.data(), 100, 1000.0, -1000.0);
        p->HighlightValueRange(10, 90);
        p->HighlightRange(0, s.GetWidth());
        p->ClearHighlight();
        p->SetSpectrum(values.data(), 100, 0, 100, -1000.0, 1000.0);
        p->SetSpectrumRange(0, 4000, -120.0, 0.0, 44100);
        p->SetFrequencyAxis(44100, 0, 5000);
        p->SetSpectrogram(rows.data(), 4, 16, 44100, 8, 0, 5000, -20.0, 0.0);
        p->SetSpectrumRange(0, 4000, -120.0, 0.0, 44100);
        p->DropData();
        ASSERT_NE(p->GetCanvasBitmap(), nullptr);
        EXPECT_EQ(p->m_width, s.GetWidth());
    }
}
