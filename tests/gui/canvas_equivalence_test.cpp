// The line plots gather the vertical segments of each pixel column into runs
// filled together and leave out the lines between columns that those runs
// already cover (canvasdraw::PlotLines). These tests check the drawing facts
// that rests on, keep the earlier form of the three line plots, which drew
// every segment with its own DrawLine, and compare the panels' pictures with
// it pixel for pixel on random data: many panel sizes, data lengths, ranges
// and scales, with the NaN, infinite, huge, flat and inverted cases the
// plots have to survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "canvas/canvas_draw.h"
#include "canvas/canvas_panel.h"
#include "tests/gui/gui_support.h"

namespace {

using gui::Panel;

// ---------------------------------------------------------------------------
// The earlier drawing, one DrawLine per segment, as it was written.

int OldTruncCoord(double v)
{
    const double bound = 1 << 20;
    if (v > bound)
        v = bound;
    else if (v < -bound)
        v = -bound;
    return static_cast<int>(v);
}

void OldDrawSegment(wxDC& dc, double x1, double y1, double x2, double y2)
{
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return;
    dc.DrawLine(OldTruncCoord(x1), OldTruncCoord(y1), OldTruncCoord(x2), OldTruncCoord(y2));
}

template <typename T, typename YMap>
void OldPlotSamples(wxDC& dc, const T* v, int n, int x, int w, YMap Y)
{
    const auto X = [x, w, n](std::int64_t k) {
        return x + static_cast<double>(k * w) / n;
    };
    const int step = n / w;

    if (step < 4) {
        for (int i = 0; i + 1 < n; ++i)
            OldDrawSegment(dc, X(i), Y(v[i]), X(i + 1), Y(v[i + 1]));
        return;
    }

    const std::int64_t last = static_cast<std::int64_t>(n) - 2;
    for (std::int64_t end = step; end <= last; end += step) {
        const T* g = v + (end - step);
        T mn = g[0];
        T mx = g[0];
        for (int j = 1; j < step; ++j) {
            if (g[j] < mn)
                mn = g[j];
            if (g[j] > mx)
                mx = g[j];
        }
        const double c = X(end - step / 2);
        OldDrawSegment(dc, c, Y(mn), c, Y(mx));
    }
}

// The bitmap a fresh panel of this size draws into, with the earlier
// drawing applied by draw(dc, x, y, w, h) on the plot rectangle.
template <typename Draw>
wxImage OldPicture(int W, int H, Draw draw)
{
    wxBitmap bmp(W, H);
    {
        wxMemoryDC dc(bmp);
        canvasdraw::PrepareCanvasDC(dc);
        canvasdraw::ClearWhite(dc);
        const int x = 6, y = 6, w = W - 12, h = H - 12;
        canvasdraw::DrawFrame(dc, x, y, w, h);
        draw(dc, x, y, w, h);
    }
    return bmp.ConvertToImage();
}

wxImage OldSpectrum(int W, int H, const std::vector<double>& data, int lo, int hi, double dbLow,
                    double dbHigh)
{
    return OldPicture(W, H, [&](wxDC& dc, int x, int y, int w, int h) {
        const std::int64_t bins = static_cast<std::int64_t>(hi) - lo;
        const double levels = dbHigh - dbLow;
        if (w <= 0 || h <= 0 || bins <= 0 || !(levels != 0.0) || !std::isfinite(levels))
            return;
        const double bottom = dbLow;
        const auto X = [x, w, lo, bins](int k) {
            return x + static_cast<double>((static_cast<std::int64_t>(k) - lo) * w) / bins;
        };
        const auto Y = [y, h, bottom, levels](double v) {
            return y + 6 + h - (v - bottom) * h / levels;
        };
        const int count = static_cast<int>(data.size());
        for (int i = std::max(lo, 0); i < hi - 1 && i + 1 < count; ++i)
            OldDrawSegment(dc, X(i), Y(data[i]), X(i + 1), Y(data[i + 1]));
    });
}

wxImage OldValues(int W, int H, const std::vector<double>& v, double max, double min)
{
    return OldPicture(W, H, [&](wxDC& dc, int x, int y, int w, int h) {
        const int n = static_cast<int>(v.size());
        const double range = max - min;
        if (n < 2 || w <= 0 || h <= 0 || !(range != 0.0) || !std::isfinite(range))
            return;
        const auto Y = [y, h, min, range](double s) {
            return y + h - (s - min) * h / range;
        };
        OldPlotSamples(dc, v.data(), n, x, w, Y);
    });
}

wxImage OldWaveform(int W, int H, const std::vector<short>& v, short max, short min)
{
    return OldPicture(W, H, [&](wxDC& dc, int x, int y, int w, int h) {
        const int n = static_cast<int>(v.size());
        const int range = static_cast<int>(max) - static_cast<int>(min);
        if (n < 2 || w <= 0 || h <= 0 || range == 0)
            return;
        const int lo = min;
        const auto Y = [y, h, lo, range](int s) {
            return y + h - static_cast<double>(s - lo) * h / range;
        };
        OldPlotSamples(dc, v.data(), n, x, w, Y);
    });
}

// ---------------------------------------------------------------------------
// Random data

class Gen {
public:
    explicit Gen(std::uint32_t seed) : m_rng(seed) {}

    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    double Real(double lo, double hi)
    {
        return std::uniform_real_distribution<double>(lo, hi)(m_rng);
    }
    bool Chance(double p) { return Real(0.0, 1.0) < p; }

    // n values around [low, high]: noise, a smooth curve with peaks, steps,
    // or a constant, sometimes beyond the range, with rare special values.
    std::vector<double> Values(int n, double low, double high, bool specials)
    {
        std::vector<double> v(static_cast<std::size_t>(n));
        const int shape = Int(0, 3);
        const double span = high - low;
        const double f1 = Real(0.001, 0.2);
        const double f2 = Real(0.01, 0.5);
        double level = Real(low, high);
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            switch (shape) {
            case 0:  // noise over the range and a little beyond
                s = Real(low - 0.2 * span, high + 0.2 * span);
                break;
            case 1:  // a smooth curve with a noisy floor
                s = low + span * (0.5 + 0.45 * std::sin(f1 * i) * std::cos(f2 * i)) +
                    Real(-0.05, 0.05) * span;
                break;
            case 2:  // steps
                if (Chance(0.02))
                    level = Real(low, high);
                s = level;
                break;
            default:  // constant
                s = low + 0.3 * span;
                break;
            }
            v[static_cast<std::size_t>(i)] = s;
        }
        if (specials) {
            const double kinds[] = {std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    1e300,
                                    -1e300,
                                    high + 50 * span,
                                    low - 50 * span,
                                    low,
                                    high};
            // Now and then so many that chains break inside one column.
            const int count = Int(0, 1 + n / (Chance(0.4) ? 4 : 50));
            for (int k = 0; k < count && n > 0; ++k)
                v[static_cast<std::size_t>(Int(0, n - 1))] = kinds[Int(0, 8)];
        }
        return v;
    }

private:
    std::mt19937 m_rng;
};

long DiffPixels(const wxImage& a, const wxImage& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return -1;
    long n = 0;
    const long count = static_cast<long>(a.GetWidth()) * a.GetHeight();
    for (long i = 0; i < count; ++i)
        if (a.GetData()[3 * i] != b.GetData()[3 * i] ||
            a.GetData()[3 * i + 1] != b.GetData()[3 * i + 1] ||
            a.GetData()[3 * i + 2] != b.GetData()[3 * i + 2])
            ++n;
    return n;
}

long BlackPixels(const wxImage& img)
{
    long n = 0;
    const long count = static_cast<long>(img.GetWidth()) * img.GetHeight();
    for (long i = 0; i < count; ++i)
        n += img.GetData()[3 * i] == 0 ? 1 : 0;
    return n;
}

// Panel sizes: mostly like the main window's panels, some tiny or odd.
void RandomSize(Gen& g, int& W, int& H)
{
    if (g.Chance(0.15)) {
        W = g.Int(1, 40);
        H = g.Int(1, 40);
    } else {
        W = g.Int(40, 1000);
        H = g.Int(30, 420);
    }
}

}  // namespace

// The fact the gathering rests on: with antialiasing off, a line whose ends
// lie in one pixel column blackens exactly that column's pixels from the
// upper to the lower end, whatever its direction, a line from a point to
// itself exactly that pixel, and lines reaching far beyond the bitmap the
// pixels inside it.
TEST(CanvasEquivalence, AVerticalLineCoversExactlyItsColumnFromEndToEnd)
{
    const int W = 9, H = 24;
    const int ends[] = {-(1 << 20), -1000, -3, -1, 0,  1,  2,   7,
                        11,         12,    22, 23, 24, 25, 900, 1 << 20};
    for (const int column : {0, 4, 8}) {
        for (const int a : ends) {
            for (const int b : ends) {
                wxBitmap bmp(W, H);
                {
                    wxMemoryDC dc(bmp);
                    canvasdraw::PrepareCanvasDC(dc);
                    canvasdraw::ClearWhite(dc);
                    dc.DrawLine(column, a, column, b);
                }
                const wxImage img = bmp.ConvertToImage();
                for (int y = 0; y < H; ++y) {
                    for (int x = 0; x < W; ++x) {
                        const bool expected =
                            x == column && y >= std::min(a, b) && y <= std::max(a, b);
                        const bool black = img.GetRed(x, y) == 0 && img.GetGreen(x, y) == 0 &&
                                           img.GetBlue(x, y) == 0;
                        const bool white = img.GetRed(x, y) == 255 && img.GetGreen(x, y) == 255 &&
                                           img.GetBlue(x, y) == 255;
                        ASSERT_TRUE(expected ? black : white)
                            << "line (" << column << ", " << a << ") - (" << column << ", " << b
                            << "), pixel (" << x << ", " << y << ")";
                    }
                }
            }
        }
    }
}

// The fact that lets a line between neighbouring columns be left out where
// the gathered runs of both columns already cover it: such a line blackens
// pixels of its two columns only, and only in the rows between its ends.
TEST(CanvasEquivalence, ALineBetweenNeighbouringColumnsStaysWithinItsEnds)
{
    const int W = 6, H = 64;
    std::vector<int> rises;
    for (int d = -260; d <= 260; ++d)
        rises.push_back(d);
    for (const int d : {-100000, -5000, -1001, -777, 555, 1000, 4096, 100000})
        rises.push_back(d);
    for (const int column : {0, 2, 4}) {
        for (const int a : {-300, -1, 0, 17, 40, 63, 64, 300}) {
            for (const int d : rises) {
                const int b = a + d;
                wxBitmap bmp(W, H);
                {
                    wxMemoryDC dc(bmp);
                    canvasdraw::PrepareCanvasDC(dc);
                    canvasdraw::ClearWhite(dc);
                    dc.DrawLine(column, a, column + 1, b);
                }
                const wxImage img = bmp.ConvertToImage();
                for (int y = 0; y < H; ++y) {
                    for (int x = 0; x < W; ++x) {
                        if (img.GetRed(x, y) == 255)
                            continue;
                        ASSERT_TRUE((x == column || x == column + 1) && y >= std::min(a, b) &&
                                    y <= std::max(a, b))
                            << "line (" << column << ", " << a << ") - (" << column + 1 << ", " << b
                            << "), pixel (" << x << ", " << y << ")";
                    }
                }
            }
        }
    }
}

// Spectra of 2 to 16384 bins over random bin ranges (inside the array,
// beyond it, empty and reversed) and dB ranges (flat and upside down
// included), in random panels: the same pixels as one line per bin.
TEST(CanvasEquivalence, SpectrumPlotDrawsTheSamePixelsAsOneLinePerBin)
{
    Gen g(20261216);
    int drawn = 0;
    for (int c = 0; c < 160; ++c) {
        int W = 0, H = 0;
        RandomSize(g, W, H);
        const int bins = g.Chance(0.2) ? g.Int(2, 64) : g.Int(64, 16384);
        int lo = 0, hi = bins;
        if (g.Chance(0.7)) {
            lo = g.Int(0, bins - 1);
            hi = g.Int(lo + 1, bins);
        } else if (g.Chance(0.5)) {
            lo = g.Int(-50, bins);
            hi = g.Int(-50, bins + 100);
        }
        double dbLow = g.Real(-200.0, -20.0);
        double dbHigh = g.Real(-10.0, 40.0);
        if (g.Chance(0.05))
            dbHigh = dbLow;
        if (g.Chance(0.05))
            std::swap(dbLow, dbHigh);
        const std::vector<double> data = g.Values(bins, dbLow, dbHigh, g.Chance(0.3));
        SCOPED_TRACE(testing::Message()
                     << "case " << c << ": " << W << " x " << H << ", " << bins << " bins, " << lo
                     << " .. " << hi << ", " << dbLow << " .. " << dbHigh << " dB");

        Panel p(W, H);
        p->SetSpectrum(data.data(), bins, lo, hi, dbLow, dbHigh);
        const wxImage now = gui::panelImage(p.p);
        const wxImage before = OldSpectrum(W, H, data, lo, hi, dbLow, dbHigh);
        ASSERT_EQ(DiffPixels(now, before), 0);
        drawn += BlackPixels(before) > 2 * (W + H) ? 1 : 0;
    }
    // Most cases drew a curve, not just the frame.
    EXPECT_GT(drawn, 100);
}

// Value plots of 0 to 40 samples per column, both sides of the step from
// the polyline to the grouped lines, with NaN, infinities and values far
// outside a scale that may be flat or upside down.
TEST(CanvasEquivalence, ValuePlotDrawsTheSamePixelsAsOneLinePerSegment)
{
    Gen g(7);
    int drawn = 0;
    for (int c = 0; c < 120; ++c) {
        int W = 0, H = 0;
        RandomSize(g, W, H);
        const int w = std::max(W - 12, 1);
        int n = 0;
        switch (g.Int(0, 3)) {
        case 0: n = g.Int(0, 3 * w); break;
        case 1: n = 4 * w - g.Int(0, 1); break;  // the step between the two forms
        case 2: n = g.Int(4 * w, g.Chance(0.5) ? 6 * w : 40 * w); break;
        default: n = g.Int(0, 20); break;
        }
        double min = g.Real(-40000.0, 0.0);
        double max = g.Real(1.0, 40000.0);
        if (g.Chance(0.05))
            max = min;
        if (g.Chance(0.05))
            std::swap(max, min);
        const std::vector<double> v = g.Values(n, min, max, g.Chance(0.3));
        SCOPED_TRACE(testing::Message() << "case " << c << ": " << W << " x " << H << ", n " << n
                                        << ", " << min << " .. " << max);

        Panel p(W, H);
        p->SetValues(v.data(), n, max, min);
        const wxImage now = gui::panelImage(p.p);
        const wxImage before = OldValues(W, H, v, max, min);
        ASSERT_EQ(DiffPixels(now, before), 0);
        drawn += BlackPixels(before) > 2 * (W + H) ? 1 : 0;
    }
    EXPECT_GT(drawn, 60);
}

// Waveforms of 16-bit samples, from a few samples to hundreds per column,
// over the full scale and over narrow scales the samples overshoot.
TEST(CanvasEquivalence, WaveformPlotDrawsTheSamePixelsAsOneLinePerSegment)
{
    Gen g(11);
    int drawn = 0;
    for (int c = 0; c < 60; ++c) {
        int W = 0, H = 0;
        RandomSize(g, W, H);
        const int w = std::max(W - 12, 1);
        const int n = g.Chance(0.5) ? g.Int(0, 5 * w) : g.Int(4 * w, 300 * w);
        short max = 32767, min = -32768;
        if (g.Chance(0.6)) {
            min = static_cast<short>(g.Int(-32768, 0));
            max = static_cast<short>(g.Int(min, 32767));
        }
        const std::vector<double> d = g.Values(n, min, max, false);
        std::vector<short> v(d.size());
        for (std::size_t i = 0; i < d.size(); ++i)
            v[i] = static_cast<short>(std::clamp(std::lround(d[i]), -32768L, 32767L));
        SCOPED_TRACE(testing::Message() << "case " << c << ": " << W << " x " << H << ", n " << n
                                        << ", " << min << " .. " << max);

        Panel p(W, H);
        p->SetWaveform(v.data(), n, max, min);
        const wxImage now = gui::panelImage(p.p);
        const wxImage before = OldWaveform(W, H, v, max, min);
        ASSERT_EQ(DiffPixels(now, before), 0);
        drawn += BlackPixels(before) > 2 * (W + H) ? 1 : 0;
    }
    EXPECT_GT(drawn, 30);
}
