// Drawing panel pictures, checked on the off-screen bitmap's pixels: line
// plots (scale rows, polyline versus grouped drawing, degenerate data), the
// dB spectrum, the frequency axis ticks, the spectrogram's geometry and grey
// levels, range changes and redraws after a resize.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "tests/gui/gui_support.h"

namespace {

using gui::Panel;

bool Black(const wxImage& img, int x, int y)
{
    return img.GetRed(x, y) == 0 && img.GetGreen(x, y) == 0 && img.GetBlue(x, y) == 0;
}

int Grey(const wxImage& img, int x, int y)
{
    const int r = img.GetRed(x, y);
    return (img.GetGreen(x, y) == r && img.GetBlue(x, y) == r) ? r : -1;
}

long DiffCount(const wxImage& a, const wxImage& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return -1;
    long n = 0;
    const long bytes = 3L * a.GetWidth() * a.GetHeight();
    for (long i = 0; i < bytes; ++i)
        if (a.GetData()[i] != b.GetData()[i])
            ++n;
    return n;
}

wxImage EmptyFrame(int w, int h)
{
    Panel e(w, h);
    e->ResetCanvas();
    return gui::panelImage(e.p);
}

// Black pixels inside the plot rectangle's interior (the frame excluded).
long InteriorBlack(const wxImage& img)
{
    long n = 0;
    for (int y = 7; y < img.GetHeight() - 7; ++y)
        for (int x = 7; x < img.GetWidth() - 7; ++x)
            n += Black(img, x, y) ? 1 : 0;
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Line plots

// Data {max, max, min, min} in a 100 x 50 panel (w = 88, h = 38): the max
// segment lies on row 6 (the frame's top line, nothing above it), the min
// segment on row 44 = H - 6 (just under the frame's bottom line), for
// several scales, for doubles and for 16-bit samples.
TEST(CanvasPlot, MaxOnTheTopRowMinOnRowYPlusH)
{
    struct Scale {
        int max, min;
    };
    const Scale scales[] = {{1000, -1000}, {32767, -32768}, {7, -3},
                            {-5, -904},    {1, 0},          {12345, -321}};
    for (const Scale& s : scales) {
        for (const bool wave : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (wave ? "waveform " : "values ") << s.max << "/" << s.min);
            Panel p(100, 50);
            const std::vector<double> v = {double(s.max), double(s.max), double(s.min),
                                           double(s.min)};
            const std::vector<short> sv(v.begin(), v.end());
            if (wave)
                p->SetWaveform(sv.data(), 4, short(s.max), short(s.min));
            else
                p->SetValues(v.data(), 4, s.max, s.min);
            const wxImage img = gui::panelImage(p.p);
            // Columns: X(k) = 6 + 22 k.
            for (int x = 0; x < 100; ++x)
                ASSERT_FALSE(Black(img, x, 5)) << "above the top line at " << x;
            // Row 43 is the frame's bottom line; the min row is the one below.
            for (int x = 50; x <= 72; ++x) {
                ASSERT_TRUE(Black(img, x, 44)) << "min row at " << x;
                ASSERT_FALSE(Black(img, x, 45)) << x;
            }
            for (int x = 52; x <= 72; ++x)
                ASSERT_FALSE(Black(img, x, 42)) << x;
            // The drop from (28, 6) to (50, 44) reaches both rows.
            EXPECT_TRUE(Black(img, 28, 6));
            EXPECT_TRUE(Black(img, 50, 44));
        }
    }
}

// With n = 4w samples the plot groups them (step 4), with 4w - 1 it draws
// the polyline. The data are a square wave of period 8 (four samples max,
// four min), so every group of 4 is flat: grouped, the picture is dots on
// the max row 6 and the min row 44 only; the polyline joins max and min and
// crosses every row between. w = 88 in a 100 x 50 panel.
TEST(CanvasPlot, GroupedFromFourSamplesPerColumn)
{
    for (const int n : {4 * 88, 4 * 88 - 1}) {
        for (const bool wave : {false, true}) {
            SCOPED_TRACE(testing::Message() << (wave ? "waveform n=" : "values n=") << n);
            Panel p(100, 50);
            std::vector<double> v(n);
            for (int i = 0; i < n; ++i)
                v[i] = (i % 8) < 4 ? 1000.0 : -1000.0;
            const std::vector<short> sv(v.begin(), v.end());
            if (wave)
                p->SetWaveform(sv.data(), n, 1000, -1000);
            else
                p->SetValues(v.data(), n, 1000.0, -1000.0);
            const wxImage img = gui::panelImage(p.p);
            long between = 0;
            for (int y = 7; y <= 42; ++y)
                for (int x = 7; x < 93; ++x)
                    between += Black(img, x, y) ? 1 : 0;
            long minRow = 0;
            for (int x = 7; x < 93; ++x)
                minRow += Black(img, x, 44) ? 1 : 0;
            if (n == 4 * 88) {
                EXPECT_EQ(between, 0) << "grouped mode joins samples";
                // One dot per flat min group: every other column.
                EXPECT_GE(minRow, 40);
                EXPECT_LE(minRow, 44);
            } else {
                EXPECT_GT(between, 36 * 40) << "the polyline does not join the samples";
            }
        }
    }
}

// 10432 values in a 700-pixel panel: step 15. A spike at index 3000 lies in
// the group 3000 .. 3014, drawn at the column of sample 3008:
// 6 + 3008 * 688 / 10432 = 204.4 -> 204. Only that column rises above the
// zero line.
TEST(CanvasPlot, GroupLineSitsOnTheColumnOfItsMiddle)
{
    Panel p(700, 80);  // h = 68, zero row 6 + 34 = 40
    std::vector<double> v(10432, 0.0);
    v[3000] = 1000.0;
    p->SetValues(v.data(), 10432, 1000.0, -1000.0);
    const wxImage img = gui::panelImage(p.p);
    std::set<int> risen;
    for (int x = 7; x < 693; ++x)
        for (int y = 7; y < 40; ++y)
            if (Black(img, x, y))
                risen.insert(x);
    EXPECT_EQ(risen, std::set<int>{204});
    for (int y = 6; y <= 40; ++y)
        ASSERT_TRUE(Black(img, 204, y)) << y;
}

// The waveform (16-bit samples) and the value plot (doubles) draw the same
// samples the same way: with group sizes around the block sizes of the
// waveform's fast minimum and maximum, and the extremes of each group at
// every position (first sample, inside, in the leftover tail), both
// pictures agree pixel for pixel.
TEST(CanvasPlot, WaveformAndValuePlotOfTheSameSamplesAgree)
{
    for (const int step : {4, 7, 15, 16, 17, 31, 32, 33, 47, 50, 1000}) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const int n = 688 * step + step / 2;
        std::vector<short> sv(n);
        std::uint32_t r = 99;
        for (int i = 0; i < n; ++i) {
            r = r * 1664525u + 1013904223u;
            sv[i] = static_cast<short>(static_cast<int>(r >> 22) - 512);  // -512 .. 511
        }
        // Push each group's extremes to a position that moves along.
        for (int g = 0; g + 1 < n / step; ++g) {
            sv[g * step + (g % step)] = static_cast<short>(600 + g % 200);
            sv[g * step + ((g * 7 + 3) % step)] = static_cast<short>(-600 - g % 150);
        }
        const std::vector<double> v(sv.begin(), sv.end());
        Panel a(700, 120);
        Panel b(700, 120);
        a->SetWaveform(sv.data(), n, 1000, -1000);
        b->SetValues(v.data(), n, 1000.0, -1000.0);
        const wxImage ia = gui::panelImage(a.p);
        EXPECT_EQ(DiffCount(ia, gui::panelImage(b.p)), 0);
        // Most groups reach above row 26 (values from about 613 on).
        long high = 0;
        for (int x = 7; x < 693; ++x)
            high += Black(ia, x, 6 + 108 * 2 / 10 - 1) ? 1 : 0;
        EXPECT_GT(high, 400);
    }
}

TEST(CanvasPlot, TooFewSamplesOrAFlatScaleDrawOnlyTheFrame)
{
    const wxImage frameOnly = EmptyFrame(120, 60);
    const std::vector<double> v = {0.0, 0.0, 0.0, 0.0};
    const std::vector<short> sv = {0, 0, 0, 0};
    struct Case {
        const char* name;
        int n;
        double max, min;
        bool null;
    };
    const Case cases[] = {
        {"no samples", 0, 1.0, -1.0, false},
        {"one sample", 1, 1.0, -1.0, false},
        {"no data", 4, 1.0, -1.0, true},
        {"silent recording, max = min", 4, 0.0, 0.0, false},
    };
    for (const Case& c : cases) {
        for (const bool wave : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (wave ? " (waveform)" : " (values)"));
            Panel p(120, 60);
            if (wave)
                p->SetWaveform(c.null ? nullptr : sv.data(), c.n, short(c.max), short(c.min));
            else
                p->SetValues(c.null ? nullptr : v.data(), c.n, c.max, c.min);
            EXPECT_EQ(DiffCount(gui::panelImage(p.p), frameOnly), 0);
            // A resize and redraw goes the same way.
            p->SetSize(0, 0, 130, 60);
            if (wave)
                p->RedrawWaveform();
            else
                p->RedrawValues();
            EXPECT_EQ(DiffCount(gui::panelImage(p.p), EmptyFrame(130, 60)), 0);
        }
    }
}

TEST(CanvasPlot, SettingValuesResetsThePlaybackRangeAndKeepsTheStrip)
{
    Panel p(200, 50);
    std::vector<double> v(1000, 0.0);
    p->SetValues(v.data(), 1000, 1.0, -1.0);
    p->HighlightRange(50, 40);
    p->m_playStart = 300;
    p->m_playLength = 200;
    std::vector<double> w(800, 0.5);
    p->SetValues(w.data(), 800, 1.0, -1.0);
    EXPECT_EQ(p->m_playStart, 0);
    EXPECT_EQ(p->m_playLength, 800);
    EXPECT_EQ(p->m_showsWaveform, 0);
    EXPECT_EQ(p->m_plotKind, 0);
    EXPECT_NE(p->m_archImage, nullptr);
    EXPECT_EQ(p->m_archX, 50);

    std::vector<short> s(800, 0);
    p->SetWaveform(s.data(), 800, 10, -10);
    EXPECT_EQ(p->m_showsWaveform, 1);
    EXPECT_EQ(p->m_plotKind, 0);
}

TEST(CanvasPlot, WaveformDrawsOnlyInsideTheFrameValuesClearTheBitmap)
{
    // The waveform refills the rectangle only; the value plot clears all.
    Panel p(100, 50);
    std::vector<short> s(200, 0);
    std::vector<double> v(200, 0.0);
    p->SetValues(v.data(), 200, 1.0, -1.0);
    p->HighlightRange(0, 100);  // the margins turn grey
    p->DiscardHighlight();
    p->SetWaveform(s.data(), 200, 1, -1);
    wxImage img = gui::panelImage(p.p);
    EXPECT_EQ(Grey(img, 2, 2), 192);
    EXPECT_EQ(Grey(img, 50, 20), 255);
    p->SetValues(v.data(), 200, 1.0, -1.0);
    img = gui::panelImage(p.p);
    EXPECT_EQ(Grey(img, 2, 2), 255);
}

// ---------------------------------------------------------------------------
// Spectrum plot

// Bins {0, 0, -120, -120} dB over 0 .. -120 in a 100 x 60 panel (w = 88,
// h = 48): the 0-dB segment on row 12, the -120-dB level on row 60 = H,
// outside the bitmap; the falling segment runs into the bottom margin.
TEST(CanvasPlot, SpectrumLevelTopOnRow12LevelBottomOnRowH)
{
    Panel p(100, 60);
    const std::vector<double> db = {0.0, 0.0, -120.0, -120.0};
    p->SetSpectrum(db.data(), 4, 0, 4, -120.0, 0.0);
    EXPECT_EQ(p->m_plotKind, 1);
    const wxImage img = gui::panelImage(p.p);
    for (int x = 7; x <= 28; ++x) {
        ASSERT_TRUE(Black(img, x, 12)) << x;
        ASSERT_FALSE(Black(img, x, 11)) << x;
    }
    for (int x = 7; x <= 26; ++x)
        ASSERT_FALSE(Black(img, x, 13)) << x;
    // Columns right of the fall: nothing drawn anywhere in the bitmap
    // except the frame's bottom line.
    for (int x = 52; x <= 92; ++x)
        for (int y = 7; y < 60; ++y)
            ASSERT_EQ(Black(img, x, y), y == 53) << x << "," << y;
    // The fall from (28, 12) to (50, 60) reaches the last row near x = 50.
    EXPECT_TRUE(Black(img, 49, 59) || Black(img, 50, 59));
}

// 2048 bins shown from bin 0 to 464 in a 700-pixel panel: 463 segments from
// column 6; bins 0 .. 463 at -60 dB draw one row, bin 464 and above are at
// 0 dB and are not reached.
TEST(CanvasPlot, SpectrumDrawsBinsLowUpToHighMinusOne)
{
    Panel p(700, 300);  // h = 288: -60 dB on row 12 + 144 = 156
    std::vector<double> db(2048, 0.0);
    for (int i = 0; i < 464; ++i)
        db[i] = -60.0;
    p->SetSpectrum(db.data(), 2048, 0, 464, -120.0, 0.0);
    const wxImage img = gui::panelImage(p.p);
    // X(463) = 6 + 463 * 688 / 464 = 692.5
    for (int x = 6; x <= 692; ++x)
        ASSERT_TRUE(Black(img, x, 156)) << x;
    for (int x = 7; x < 693; ++x)
        for (int y = 7; y < 156; ++y)
            ASSERT_FALSE(Black(img, x, y)) << x << "," << y;
}

TEST(CanvasPlot, SpectrumReadsOnlyInsideItsArray)
{
    // A range beyond the bins, a negative low bin, an empty range, no bins
    // and a flat level range: nothing is read outside the ten values (as
    // AddressSanitizer checks), and an empty case shows the frame.
    const std::vector<double> db(10, -20.0);
    struct Case {
        int bins, lo, hi;
        double low, high;
        bool drawn;
    };
    const Case cases[] = {{10, 0, 50, -120.0, 0.0, true}, {10, -5, 10, -120.0, 0.0, true},
                          {10, 4, 4, -120.0, 0.0, false}, {10, 6, 2, -120.0, 0.0, false},
                          {0, 0, 0, -120.0, 0.0, false},  {10, 0, 10, -20.0, -20.0, false}};
    const wxImage frameOnly = EmptyFrame(100, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bins << " bins " << c.lo << ".." << c.hi);
        Panel p(100, 60);
        p->SetSpectrum(db.data(), c.bins, c.lo, c.hi, c.low, c.high);
        const wxImage img = gui::panelImage(p.p);
        if (c.drawn)
            EXPECT_GT(InteriorBlack(img), 0);
        else
            EXPECT_EQ(DiffCount(img, frameOnly), 0);
    }
}

TEST(CanvasPlot, SpectrumRangeInHzBecomesBins)
{
    Panel p(300, 100);
    std::vector<double> db(2048, -50.0);
    p->SetSpectrum(db.data(), 2048, 0, 464, -120.0, 0.0);
    p->SetSpectrumRange(0, 4000, -120.0, 0.0, 44100);
    EXPECT_EQ(p->m_rangeLow, 0);
    EXPECT_EQ(p->m_rangeHigh, 371);  // 4000 / 10.7666 = 371.5
    EXPECT_EQ(p->m_sampleFreq, 44100);
    EXPECT_EQ(p->m_plotKind, 1);
    p->SetSpectrumRange(500, 3000, -90.0, -10.0, 44100);
    EXPECT_EQ(p->m_rangeLow, 46);    // 46.4
    EXPECT_EQ(p->m_rangeHigh, 278);  // 278.6
    EXPECT_DOUBLE_EQ(p->m_levelBottom, -90.0);
    EXPECT_DOUBLE_EQ(p->m_levelTop, -10.0);
    // -50 dB now sits at 12 + 88 - 40 * 88 / 80 = 56.
    const wxImage img = gui::panelImage(p.p);
    EXPECT_TRUE(Black(img, 150, 56));

    // Without bins or sampling frequency there is no bin width.
    Panel q(300, 100);
    q->SetSpectrum(db.data(), 0, 0, 0, -120.0, 0.0);
    q->SetSpectrumRange(0, 4000, -120.0, 0.0, 44100);
    EXPECT_EQ(q->m_rangeHigh, 0);
    q->SetSpectrum(db.data(), 2048, 0, 464, -120.0, 0.0);
    q->SetSpectrumRange(0, 4000, -120.0, 0.0, 0);
    EXPECT_EQ(q->m_rangeHigh, 0);
}

// ---------------------------------------------------------------------------
// Frequency axis

// In a panel 300 pixels high a frequency f maps to the row
// 294 - (f - lo) * 288 / range. Short ticks reach column 3, long ones
// column 2; nothing else lies in columns 2 .. 5.
TEST(CanvasPlot, AxisTicksSitOnTheirRows)
{
    struct Case {
        const char* name;
        int sampleFreq, lo, hi;
        std::set<int> shortRows, longRows;
    };
    const Case cases[] = {
        {"0..5000 Hz", 44100, 0, 5000, {294, 237, 179, 122, 64}, {294}},
        {"200..1000 Hz, 100-Hz ticks",
         44100,
         200,
         1000,
         {294, 258, 222, 186, 150, 114, 78, 42},
         {}},
        {"8000 Hz limits 5000 to 4000", 8000, 0, 5000, {294, 222, 150, 78}, {294}},
        {"0..12000 Hz, long ticks every 5000",
         44100,
         0,
         12000,
         {294, 270, 246, 222, 198, 174, 150, 126, 102, 78, 54, 30},
         {294, 174, 54}},
        {"negative low end starts at 0", 44100, -1000, 3000, {294, 198, 102}, {294}},
        {"no sampling frequency: no ticks", 0, 0, 5000, {}, {}},
        {"range above Nyquist: no ticks", 8000, 5000, 6000, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p(60, 300);
        p->SetFrequencyAxis(c.sampleFreq, c.lo, c.hi);
        const wxImage img = gui::panelImage(p.p);
        std::set<int> shortRows, longRows;
        for (int y = 0; y < 300; ++y) {
            if (Black(img, 3, y))
                shortRows.insert(y);
            if (Black(img, 2, y))
                longRows.insert(y);
            ASSERT_FALSE(Black(img, 1, y)) << y;
            if (!Black(img, 3, y)) {
                ASSERT_FALSE(Black(img, 4, y)) << y;
                ASSERT_FALSE(Black(img, 5, y)) << y;
            }
        }
        EXPECT_EQ(shortRows, c.shortRows);
        EXPECT_EQ(longRows, c.longRows);
        // Axis lines: left from row 6 to 294, bottom from column 6 to 54.
        for (int y = 6; y <= 294; ++y)
            ASSERT_TRUE(Black(img, 6, y)) << y;
        for (int x = 6; x <= 54; ++x)
            ASSERT_TRUE(Black(img, x, 294)) << x;
    }
}

TEST(CanvasPlot, AxisWithAnEmptyRangeIsTheClearedFrame)
{
    Panel p(60, 300);
    std::vector<double> v(100, 0.5);
    p->SetValues(v.data(), 100, 1.0, 0.0);  // something to clear away
    p->SetFrequencyAxis(44100, 3000, 3000);
    EXPECT_EQ(DiffCount(gui::panelImage(p.p), EmptyFrame(60, 300)), 0);
}

// ---------------------------------------------------------------------------
// Spectrogram

namespace {

// The load defaults: 100 frames of 2048 bins, hop 64, at 44100 Hz.
const int kFrames = 100, kBins = 2048, kHop = 64, kRate = 44100;

// Axis 0 .. 5000 Hz and a spectrogram of the given rows in a panel 1012 x 300
// (rectangle 1000 x 288).
void DrawSpectrogram(myCanvasPanel* p, const std::vector<double>& rows, int lo = 0, int hi = 5000,
                     int rate = kRate)
{
    p->SetFrequencyAxis(rate, lo, hi);
    p->SetSpectrogram(rows.data(), kFrames, kBins, rate, kHop, lo, hi, -100.0, 0.0);
}

}  // namespace

// cols = 6400 * 1000 / 10496 = 609 image columns from left = 6 + 195 = 201;
// the rest of the rectangle, and its top row, stay (16, 16, 16).
TEST(CanvasPlot, SpectrogramColumnsAreCentredInTheRectangle)
{
    Panel p(1012, 300);
    const std::vector<double> rows(kFrames * kBins, 0.0);  // top level: white
    DrawSpectrogram(p.p, rows);
    EXPECT_EQ(p->m_plotKind, 2);
    const wxImage img = gui::panelImage(p.p);
    for (int x = 6; x <= 1005; ++x) {
        const int want = (x >= 201 && x <= 809) ? 255 : 16;
        ASSERT_EQ(Grey(img, x, 150), want) << x;
        ASSERT_EQ(Grey(img, x, 7), want) << x;  // row h - 1
        ASSERT_EQ(Grey(img, x, 6), 16) << x;    // the frame's top row
    }
    // Row y + h = 294 (frequency lo) is written over the axis line inside
    // the image columns; outside them the axis line stays.
    EXPECT_EQ(Grey(img, 300, 294), 255);
    EXPECT_EQ(Grey(img, 100, 294), 0);
    // The left margin with the ticks is kept: 1000 Hz at row 237.
    EXPECT_EQ(Grey(img, 3, 237), 0);
}

TEST(CanvasPlot, SpectrogramGreyLevels)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        int grey;
    };
    const Case cases[] = {{0.0, 255},  {-100.0, 0},  {-50.0, 127}, {20.0, 255},
                          {-300.0, 0}, {-25.0, 191}, {nan, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        Panel p(1012, 300);
        const std::vector<double> rows(kFrames * kBins, c.value);
        DrawSpectrogram(p.p, rows);
        const wxImage img = gui::panelImage(p.p);
        EXPECT_EQ(Grey(img, 500, 150), c.grey);
        EXPECT_EQ(Grey(img, 201, 7), c.grey);
        EXPECT_EQ(Grey(img, 809, 294), c.grey);
    }
}

// Bins below 1100 white, from 1100 on black. At 44100 Hz over 0 .. 5000 Hz
// every row shows less than bin 465, so all white, low frequencies at the
// bottom. At 8000 Hz the range is cut to 0 .. 4000 Hz = bins 0 .. 2048:
// row j shows bin 7.11 j, so the middle row (j = 144, bin 1024) is white
// and j = 160 (bin 1138) black; without the cut the middle would be black.
TEST(CanvasPlot, SpectrogramFrequencyRows)
{
    std::vector<double> rows(kFrames * kBins, -100.0);
    for (int f = 0; f < kFrames; ++f)
        for (int b = 0; b < 1100; ++b)
            rows[f * kBins + b] = 0.0;
    {
        Panel p(1012, 300);
        DrawSpectrogram(p.p, rows);
        const wxImage img = gui::panelImage(p.p);
        EXPECT_EQ(Grey(img, 500, 293), 255);
        EXPECT_EQ(Grey(img, 500, 7), 255);
    }
    {
        Panel p(1012, 300);
        DrawSpectrogram(p.p, rows, 0, 5000, 8000);
        const wxImage img = gui::panelImage(p.p);
        EXPECT_EQ(Grey(img, 500, 294 - 144), 255);
        EXPECT_EQ(Grey(img, 500, 294 - 160), 0);
        EXPECT_EQ(Grey(img, 500, 7), 0);
        // The axis is cut the same way: 4000 Hz would be row 6, the last
        // short tick is at 3000 Hz, row 294 - 216 = 78.
        EXPECT_EQ(Grey(img, 3, 78), 0);
        EXPECT_EQ(Grey(img, 3, 6), 255);
    }
}

// Frame f holds the value -f: the first column is frame 0 (white), the last
// columns interpolate towards the last frame (f1 = F - 1) without reading
// past the array.
TEST(CanvasPlot, SpectrogramFramesRunLeftToRight)
{
    std::vector<double> rows(kFrames * kBins);
    for (int f = 0; f < kFrames; ++f)
        for (int b = 0; b < kBins; ++b)
            rows[f * kBins + b] = -f;
    Panel p(1012, 300);
    DrawSpectrogram(p.p, rows);
    const wxImage img = gui::panelImage(p.p);
    EXPECT_EQ(Grey(img, 201, 150), 255);
    int prev = 256;
    for (int x = 201; x <= 809; ++x) {
        const int g = Grey(img, x, 150);
        ASSERT_LE(g, prev) << x;
        prev = g;
    }
    // Column 608: fpos = 608 * 100 / 609 = 99.84, f0 = 99, f1 = 99: -99 dB.
    EXPECT_EQ(Grey(img, 809, 150), 2);
}

TEST(CanvasPlot, SpectrogramWithoutDataOrRangeKeepsThePicture)
{
    // No data: the rectangle is white with a black outline, over the axis.
    Panel axis(1012, 300);
    axis->SetFrequencyAxis(kRate, 0, 5000);
    const wxImage axisOnly = gui::panelImage(axis.p);
    {
        Panel p(1012, 300);
        p->SetFrequencyAxis(kRate, 0, 5000);
        p->SetSpectrogram(nullptr, kFrames, kBins, kRate, kHop, 0, 5000, -100.0, 0.0);
        EXPECT_EQ(DiffCount(gui::panelImage(p.p), axisOnly), 0);
    }
    // lo >= hi: nothing at all is drawn over the picture there was.
    {
        Panel p(1012, 300);
        const std::vector<double> rows(kFrames * kBins, -30.0);
        DrawSpectrogram(p.p, rows);
        const wxImage before = gui::panelImage(p.p);
        p->SetSpectrogram(rows.data(), kFrames, kBins, kRate, kHop, 4000, 4000, -100.0, 0.0);
        EXPECT_EQ(DiffCount(gui::panelImage(p.p), before), 0);
        p->SetSpectrogram(rows.data(), kFrames, kBins, kRate, kHop, 4000, 1000, -100.0, 0.0);
        EXPECT_EQ(DiffCount(gui::panelImage(p.p), before), 0);
    }
}

// Zero frames, zero bins, zero hop, no sampling frequency, a flat level
// range: no division by zero, no read outside the array; the rectangle is
// the dark background or a threshold picture.
TEST(CanvasPlot, SpectrogramDegenerateShapes)
{
    const std::vector<double> rows(64, -10.0);
    struct Case {
        const char* name;
        int frames, bins, rate, hop;
        double low, high;
        int grey;
    };
    const Case cases[] = {
        {"zero frames", 0, 16, 8000, 8, -20.0, 0.0, 16},
        {"zero bins", 4, 0, 8000, 8, -20.0, 0.0, 16},
        {"zero hop", 4, 16, 8000, 0, -20.0, 0.0, 16},
        {"no sampling frequency", 4, 16, 0, 8, -20.0, 0.0, 16},
        {"flat levels below the value", 4, 16, 8000, 8, -20.0, -20.0, 255},
        {"flat levels above the value", 4, 16, 8000, 8, 0.0, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p(200, 100);
        p->SetFrequencyAxis(c.rate, 0, 4000);
        p->SetSpectrogram(rows.data(), c.frames, c.bins, c.rate, c.hop, 0, 4000, c.low, c.high);
        const wxImage img = gui::panelImage(p.p);
        EXPECT_EQ(Grey(img, 100, 50), c.grey);
    }
}

TEST(CanvasPlot, SpectrumRangeOnASpectrogramPanelRedrawsAxisAndImage)
{
    std::vector<double> rows(kFrames * kBins, -100.0);
    for (int f = 0; f < kFrames; ++f)
        for (int b = 0; b < 300; ++b)
            rows[f * kBins + b] = 0.0;  // white up to about 3230 Hz
    Panel p(1012, 300);
    DrawSpectrogram(p.p, rows);
    p->SetSpectrumRange(0, 8000, -100.0, 0.0, kRate);
    EXPECT_EQ(p->m_rangeLow, 0);
    EXPECT_EQ(p->m_rangeHigh, 8000);
    EXPECT_EQ(p->m_plotKind, 2);
    // Same picture as drawing axis and spectrogram with that range at once.
    Panel q(1012, 300);
    DrawSpectrogram(q.p, rows, 0, 8000);
    EXPECT_EQ(DiffCount(gui::panelImage(p.p), gui::panelImage(q.p)), 0);
    const wxImage img = gui::panelImage(p.p);
    EXPECT_EQ(Grey(img, 500, 280), 255);
    EXPECT_EQ(Grey(img, 500, 20), 0);
    // 1000-Hz ticks of 0 .. 8000 Hz: 4000 Hz on row 294 - 144 = 150.
    EXPECT_EQ(Grey(img, 3, 150), 0);
}

// ---------------------------------------------------------------------------
// Redraws

// After a resize every redraw gives the picture a fresh drawing at the new
// size gives; without a resize it draws nothing.
TEST(CanvasPlot, RedrawAfterAResizeEqualsAFreshDrawing)
{
    std::vector<double> values(5000);
    std::vector<short> samples(5000);
    for (int i = 0; i < 5000; ++i) {
        values[i] = std::round(900.0 * std::sin(i * 0.013) * std::cos(i * 0.0021));
        samples[i] = static_cast<short>(values[i]);
    }
    std::vector<double> db(2048);
    for (int i = 0; i < 2048; ++i)
        db[i] = -60.0 + 40.0 * std::sin(i * 0.1);
    std::vector<double> rows(kFrames * kBins);
    for (int i = 0; i < kFrames * kBins; ++i)
        rows[i] = -100.0 + (i % 97);

    const auto draw = [&](myCanvasPanel* p, int kind) {
        switch (kind) {
        case 0: p->SetValues(values.data(), 5000, 1000.0, -1000.0); break;
        case 1: p->SetWaveform(samples.data(), 5000, 1000, -1000); break;
        case 2: p->SetSpectrum(db.data(), 2048, 10, 400, -120.0, 0.0); break;
        default:
            p->SetFrequencyAxis(kRate, 0, 5000);
            p->SetSpectrogram(rows.data(), kFrames, kBins, kRate, kHop, 0, 5000, -100.0, 0.0);
        }
    };
    const auto redraw = [](myCanvasPanel* p, int kind) {
        if (kind == 0)
            p->RedrawValues();
        else if (kind == 1)
            p->RedrawWaveform();
        else
            p->RedrawSpectrum();
    };
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        Panel p(400, 120);
        draw(p.p, kind);
        gui::mark(p.p);
        redraw(p.p, kind);
        EXPECT_TRUE(gui::marked(p.p)) << "redrawn without a size change";

        p->SetSize(0, 0, 523, 171);
        redraw(p.p, kind);
        Panel q(523, 171);
        draw(q.p, kind);
        const wxImage img = gui::panelImage(p.p);
        EXPECT_EQ(img.GetWidth(), 523);
        EXPECT_EQ(img.GetHeight(), 171);
        EXPECT_EQ(DiffCount(img, gui::panelImage(q.p)), 0);
        if (kind < 3) {
            EXPECT_GT(InteriorBlack(img), 0);
        }
    }
}

TEST(CanvasPlot, RedrawOfAPanelThatNeverHadAPictureShowsTheFrame)
{
    // m_plotKind 0 without data: treated like a spectrogram panel without
    // data, an axis with an empty range, i.e. the empty frame.
    Panel p(150, 80);
    p->RedrawSpectrum();
    EXPECT_EQ(DiffCount(gui::panelImage(p.p), EmptyFrame(150, 80)), 0);
}

// ---------------------------------------------------------------------------
// Pixels that a wrong reading of the drawing rules would change

// Bilinear between frames and between bins: at these pixels the nearest
// frame or bin (rounded or truncated) gives black or white instead.
TEST(CanvasPlot, SpectrogramInterpolatesBetweenFramesAndBins)
{
    // Even frames at the top level, odd frames at the bottom one. Column
    // 4 of the image (x = 205) lies at frame 4 x 100 / 609 = 0.657: the
    // value is -65.68 dB, grey 87 (frame 0 would give 255, frame 1 0).
    std::vector<double> frames(kFrames * kBins);
    for (int f = 0; f < kFrames; ++f)
        for (int b = 0; b < kBins; ++b)
            frames[f * kBins + b] = (f % 2) ? -100.0 : 0.0;
    {
        Panel p(1012, 300);
        DrawSpectrogram(p.p, frames);
        const wxImage img = gui::panelImage(p.p);
        EXPECT_EQ(Grey(img, 204, 150), 129);  // frame 0.493
        EXPECT_EQ(Grey(img, 205, 150), 87);
    }
    // Even bins at the top level, odd bins at the bottom one. Row j = 1
    // (y = 293) shows bin 1.6125: -38.75 dB, grey 156 (bin 1 would give 0,
    // bin 2 255); row j = 2 shows bin 3.225: grey 57.
    std::vector<double> bins(kFrames * kBins);
    for (int f = 0; f < kFrames; ++f)
        for (int b = 0; b < kBins; ++b)
            bins[f * kBins + b] = (b % 2) ? -100.0 : 0.0;
    Panel p(1012, 300);
    DrawSpectrogram(p.p, bins);
    const wxImage img = gui::panelImage(p.p);
    EXPECT_EQ(Grey(img, 500, 293), 156);
    EXPECT_EQ(Grey(img, 500, 292), 57);
}

// Grouped mode draws only full groups that end before the sample index
// reached: 10334 values in w = 688 give step 15; the last multiple of 15 up
// to n - 2 = 10332 is 10320, so the group 10305 .. 10319 is the last one
// drawn (at the column of sample 10313: 6 + 10313 x 688 / 10334 = 692.6).
// The tail 10320 .. 10332 and the last sample 10333 are not drawn. A spike
// far above the scale shows in the top margin wherever it is drawn.
TEST(CanvasPlot, GroupedModeLeavesTheIncompleteLastGroupOut)
{
    const int n = 10334;
    struct Case {
        int spike;
        bool drawn;
    };
    const Case cases[] = {{10310, true},  {10319, true},  {10320, false},
                          {10326, false}, {10332, false}, {10333, false}};
    for (const bool wave : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (wave ? "waveform" : "values") << " spike at " << c.spike);
            Panel p(700, 80);
            std::vector<double> v(n, 0.0);
            v[c.spike] = 3000.0;
            const std::vector<short> sv(v.begin(), v.end());
            if (wave) {
                p->ResetCanvas();
                p->SetWaveform(sv.data(), n, 1000, -1000);
            } else {
                p->SetValues(v.data(), n, 1000.0, -1000.0);
            }
            const wxImage img = gui::panelImage(p.p);
            std::set<int> margin;
            for (int x = 0; x < 700; ++x)
                for (int y = 0; y < 6; ++y)
                    if (Black(img, x, y))
                        margin.insert(x);
            if (c.drawn)
                EXPECT_EQ(margin, std::set<int>{692});
            else
                EXPECT_TRUE(margin.empty()) << "first column " << *margin.begin();
        }
    }
}

// A spectrum shown from bin 100 to 444 in w = 688: two columns per bin,
// bin 100 on column 6, bin 300 on column 406. Bins below 100 are at the
// top level too and must not show.
TEST(CanvasPlot, SpectrumFromALowBinAboveZero)
{
    Panel p(700, 300);  // h = 288: 0 dB on row 12
    std::vector<double> db(2048, -120.0);
    for (int i = 0; i < 100; ++i)
        db[i] = 0.0;
    db[100] = db[101] = 0.0;
    db[300] = db[301] = 0.0;
    p->SetSpectrum(db.data(), 2048, 100, 444, -120.0, 0.0);
    const wxImage img = gui::panelImage(p.p);
    std::vector<int> top;
    for (int x = 7; x < 693; ++x)
        if (Black(img, x, 12))
            top.push_back(x);
    // Bins 100 -> 101: columns 6 .. 8; bins 300 -> 301: columns 406 .. 408.
    EXPECT_EQ(top, (std::vector<int>{7, 8, 406, 407, 408}));
    for (int x = 7; x < 693; ++x)
        for (int y = 7; y < 12; ++y)
            ASSERT_FALSE(Black(img, x, y)) << x << "," << y;
}

// A spectrum drawn where a frequency axis or another spectrum was leaves
// nothing of them: the axis ticks in the left margin, the bottom axis line
// and curve pieces in the bottom margin are gone; only the present curve
// may reach into the margin.
TEST(CanvasPlot, SpectrumStartsFromAClearedPicture)
{
    Panel p(100, 60);
    p->SetFrequencyAxis(44100, 0, 5000);
    const std::vector<double> low(10, -112.5);  // row 57: in the bottom margin
    p->SetSpectrum(low.data(), 10, 0, 10, -120.0, 0.0);
    const std::vector<double> flat(10, -60.0);  // row 12 + 24 = 36
    p->SetSpectrum(flat.data(), 10, 0, 10, -120.0, 0.0);
    const wxImage img = gui::panelImage(p.p);

    Panel fresh(100, 60);
    fresh->SetSpectrum(flat.data(), 10, 0, 10, -120.0, 0.0);
    EXPECT_EQ(DiffCount(img, gui::panelImage(fresh.p)), 0);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_FALSE(Black(img, x, y)) << "left margin " << x << "," << y;
    for (int y = 54; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_FALSE(Black(img, x, y)) << "bottom margin " << x << "," << y;
}
