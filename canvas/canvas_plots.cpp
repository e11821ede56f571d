// myCanvasPanel pictures: the waveform and value line plots, the dB
// spectrum, the frequency axis and the grey-level spectrogram.
#include "canvas/canvas_panel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/spectrogram_map.h"
#include "canvas/canvas_draw.h"
#include "canvas/plot_geometry.h"

using canvasdraw::ClearWhite;
using canvasdraw::DrawFrame;
using canvasdraw::PlotLines;
using canvasdraw::PrepareCanvasDC;

namespace {

// Background of the spectrogram rectangle around and under the image.
const unsigned char kSpectrogramBackground = 16;

// Draws v[0 .. n-1] into the rectangle starting at column x, w columns wide.
// Y maps a value to its (unrounded) row.
//
// Below 4 samples per column every sample is joined to the next one. From
// 4 samples per column on, each full group of step = n / w samples is drawn
// as one vertical line from its minimum to its maximum at the column of the
// group's middle, so the work is one comparison per sample plus one line
// per column, whatever the length of the recording. The samples after the
// last full group (and the last sample) are not drawn in that mode.
//
// The column of sample k is x + k * w / n, computed from the exact integer
// product so that a whole-number column is not lost to rounding.
template <typename T, typename YMap>
void PlotSamples(PlotLines& lines, const T* v, int n, int x, int w, YMap Y)
{
    const plotgeom::SampleAxis axis{x, w, n};
    const auto X = [&axis](std::int64_t k) { return axis.column(k); };
    const int step = n / w;

    if (step < 4) {
        for (int i = 0; i + 1 < n; ++i)
            lines.Add(X(i), Y(v[i]), X(i + 1), Y(v[i + 1]));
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
        lines.Add(c, Y(mn), c, Y(mx));
    }
}

// Smallest and largest of g[0 .. count-1] (count >= 1). This is the
// per-sample work of the whole-channel waveform, so on x86 it compares
// eight samples at a time with SSE2 (part of every x86-64 processor); the
// samples left over, and other processors, take the plain loop.
void MinMaxShorts(const short* g, int count, int& outMin, int& outMax)
{
    int mn = g[0];
    int mx = g[0];
    int j = 0;
#if defined(__SSE2__)
    if (count >= 16) {
        __m128i lo0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g));
        __m128i lo1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + 8));
        __m128i hi0 = lo0;
        __m128i hi1 = lo1;
        for (j = 16; j + 16 <= count; j += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + j + 8));
            lo0 = _mm_min_epi16(lo0, a);
            hi0 = _mm_max_epi16(hi0, a);
            lo1 = _mm_min_epi16(lo1, b);
            hi1 = _mm_max_epi16(hi1, b);
        }
        alignas(16) short lo[8];
        alignas(16) short hi[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lo), _mm_min_epi16(lo0, lo1));
        _mm_store_si128(reinterpret_cast<__m128i*>(hi), _mm_max_epi16(hi0, hi1));
        for (int k = 0; k < 8; ++k) {
            mn = std::min<int>(mn, lo[k]);
            mx = std::max<int>(mx, hi[k]);
        }
    }
#endif
    for (; j < count; ++j) {
        mn = std::min<int>(mn, g[j]);
        mx = std::max<int>(mx, g[j]);
    }
    outMin = mn;
    outMax = mx;
}

// The grouped mode of PlotSamples for 16-bit samples, with the group's
// extremes found by MinMaxShorts: the whole channel of a long recording is
// one pass over tens of millions of samples.
template <typename YMap>
void PlotShortSamples(PlotLines& lines, const short* v, int n, int x, int w, YMap Y)
{
    const int step = n / w;
    if (step < 4) {
        PlotSamples(lines, v, n, x, w, Y);
        return;
    }
    const plotgeom::SampleAxis axis{x, w, n};
    const auto X = [&axis](std::int64_t k) { return axis.column(k); };
    const std::int64_t last = static_cast<std::int64_t>(n) - 2;
    for (std::int64_t end = step; end <= last; end += step) {
        int mn = 0;
        int mx = 0;
        MinMaxShorts(v + (end - step), step, mn, mx);
        const double c = X(end - step / 2);
        lines.Add(c, Y(mn), c, Y(mx));
    }
}

// Clamps a double to the int range before truncating it toward zero.
int TruncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

// ---------------------------------------------------------------------------
// Waveform and value plots

void myCanvasPanel::SetWaveform(const short* data, int count, short max, short min)
{
    m_waveData = data;
    m_waveCount = count;
    m_waveMax = max;
    m_waveMin = min;
    EnsureBitmapSize();
    DrawWaveformPlot(kPlotMargin, kPlotMargin, PlotWidth(), PlotHeight());
    m_showsWaveform = 1;
}

void myCanvasPanel::SetValues(const double* data, int count, double max, double min)
{
    m_valueData = data;
    m_valueMax = max;
    m_valueMin = min;
    m_valueCount = count;
    m_playStart = 0;
    m_playLength = count;
    EnsureBitmapSize();
    DrawValuePlot(kPlotMargin, kPlotMargin, PlotWidth(), PlotHeight());
    m_showsWaveform = 0;
    m_plotKind = kPlotSamples;
}

void myCanvasPanel::RedrawWaveform()
{
    if (!EnsureBitmapSize())
        return;
    DrawWaveformPlot(kPlotMargin, kPlotMargin, PlotWidth(), PlotHeight());
    ReHighlight();
}

void myCanvasPanel::RedrawValues()
{
    if (!EnsureBitmapSize())
        return;
    DrawValuePlot(kPlotMargin, kPlotMargin, PlotWidth(), PlotHeight());
    ReHighlight();
}

void myCanvasPanel::DrawWaveformPlot(int x, int y, int w, int h)
{
    if (!m_camvasBitmap || !m_camvasBitmap->IsOk())
        return;
    wxMemoryDC dc(*m_camvasBitmap);
    PrepareCanvasDC(dc);
    DrawFrame(dc, x, y, w, h);

    const int n = m_waveCount;
    // The scale range is an integer; a silent recording (max = min) has no
    // scale at all and shows the empty frame.
    const int range = static_cast<int>(m_waveMax) - static_cast<int>(m_waveMin);
    if (!m_waveData || n < 2 || w <= 0 || h <= 0 || range == 0)
        return;

    // Row of a sample: y + h - (v - min) * h / (max - min). The product is
    // exact, so min lands on row y + h and max on row y.
    const int min = m_waveMin;
    const auto Y = [y, h, min, range](int v) {
        return y + h - static_cast<double>(v - min) * h / range;
    };
    PlotLines lines(dc);
    PlotShortSamples(lines, m_waveData, n, x, w, Y);
}

void myCanvasPanel::DrawValuePlot(int x, int y, int w, int h)
{
    if (!m_camvasBitmap || !m_camvasBitmap->IsOk())
        return;
    wxMemoryDC dc(*m_camvasBitmap);
    PrepareCanvasDC(dc);
    ClearWhite(dc);
    DrawFrame(dc, x, y, w, h);

    const int n = m_valueCount;
    const double range = m_valueMax - m_valueMin;
    if (!m_valueData || n < 2 || w <= 0 || h <= 0 || !(range != 0.0) || !std::isfinite(range))
        return;

    // Row of a value: y + h - (v - min) * h / (max - min), min on row y + h,
    // max on row y.
    const double min = m_valueMin;
    const auto Y = [y, h, min, range](double v) {
        return y + h - (v - min) * h / range;
    };
    PlotLines lines(dc);
    PlotSamples(lines, m_valueData, n, x, w, Y);
}

// ---------------------------------------------------------------------------
// Spectrum plot and frequency axis

void myCanvasPanel::SetSpectrum(const double* data, int bins, int lowBin, int highBin, double dbLow,
                                double dbHigh)
{
    m_levelTop = dbHigh;
    m_spectrumData = data;
    m_levelBottom = dbLow;
    m_spectrumBins = bins;
    m_rangeHigh = highBin;
    m_rangeLow = lowBin;
    EnsureBitmapSize();
    DrawSpectrumPlot(kPlotMargin, kPlotMargin, PlotWidth(), PlotHeight());
    m_plotKind = kPlotSpectrum;
}

void myCanvasPanel::SetFrequencyAxis(int sampleFreq, int lowHz, int highHz)
{
    m_rangeLow = lowHz;
    m_rangeHigh = highHz;
    m_sampleFreq = sampleFreq;
    EnsureBitmapSize();
    DrawFrequencyAxis(kPlotMargin, kPlotMargin, PlotWidth(), PlotHeight());
}

void myCanvasPanel::RedrawSpectrum()
{
    if (!EnsureBitmapSize())
        return;
    if (m_plotKind == kPlotSpectrum) {
        DrawSpectrumPlot(kPlotMargin, kPlotMargin, PlotWidth(), PlotHeight());
    } else {
        DrawFrequencyAxis(kPlotMargin, kPlotMargin, PlotWidth(), PlotHeight());
        DrawSpectrogram(kPlotMargin, kPlotMargin, PlotWidth(), PlotHeight());
    }
}

void myCanvasPanel::SetSpectrumRange(int lowHz, int highHz, double dbLow, double dbHigh,
                                     int sampleFreq)
{
    EnsureBitmapSize();
    if (m_plotKind == kPlotSpectrum) {
        m_levelTop = dbHigh;
        m_levelBottom = dbLow;
        // Hz to bin indices. Without bins or without a sampling frequency
        // there is no bin width and no range to show.
        const double binWidth = m_spectrumBins > 0 ? sampleFreq * 0.5 / m_spectrumBins : 0.0;
        if (binWidth > 0.0) {
            m_rangeHigh = TruncToInt(highHz / binWidth);
            m_rangeLow = TruncToInt(lowHz / binWidth);
        } else {
            m_rangeHigh = 0;
            m_rangeLow = 0;
        }
        m_sampleFreq = sampleFreq;
        DrawSpectrumPlot(kPlotMargin, kPlotMargin, PlotWidth(), PlotHeight());
    } else {
        m_levelTop = dbHigh;
        m_rangeHigh = highHz;
        m_levelBottom = dbLow;
        m_rangeLow = lowHz;
        m_sampleFreq = sampleFreq;
        DrawFrequencyAxis(kPlotMargin, kPlotMargin, PlotWidth(), PlotHeight());
        DrawSpectrogram(kPlotMargin, kPlotMargin, PlotWidth(), PlotHeight());
    }
}

void myCanvasPanel::DrawSpectrumPlot(int x, int y, int w, int h)
{
    if (!m_camvasBitmap || !m_camvasBitmap->IsOk())
        return;
    wxMemoryDC dc(*m_camvasBitmap);
    PrepareCanvasDC(dc);
    // Every spectrum starts from a white picture: nothing of an earlier
    // picture (axis ticks, curve pieces in the margins) stays behind.
    ClearWhite(dc);
    DrawFrame(dc, x, y, w, h);

    if (!m_spectrumData || w <= 0 || h <= 0)
        return;
    const int lo = m_rangeLow;
    const int hi = m_rangeHigh;
    const std::int64_t bins = static_cast<std::int64_t>(hi) - lo;
    const double levels = m_levelTop - m_levelBottom;
    if (bins <= 0 || !(levels != 0.0) || !std::isfinite(levels))
        return;

    // Bin lo on column x, bin hi on column x + w; m_levelTop on row
    // y + kPlotMargin, m_levelBottom on row y + h + kPlotMargin (the curve
    // sits one margin below the line plots' scale, its lowest levels fall below the bitmap).
    const double bottom = m_levelBottom;
    const plotgeom::BinAxis axis{x, w, lo, hi};
    const auto X = [&axis](int k) { return axis.column(k); };
    const auto Y = [y, h, bottom, levels](double v) {
        return y + kPlotMargin + h - (v - bottom) * h / levels;
    };

    // Only bins inside the array are read, whatever range was set.
    const int first = std::max(lo, 0);
    PlotLines lines(dc);
    for (int i = first; i < hi - 1 && i + 1 < m_spectrumBins; ++i)
        lines.Add(X(i), Y(m_spectrumData[i]), X(i + 1), Y(m_spectrumData[i + 1]));
}

void myCanvasPanel::DrawFrequencyAxis(int x, int y, int w, int h)
{
    if (!m_camvasBitmap || !m_camvasBitmap->IsOk())
        return;
    wxMemoryDC dc(*m_camvasBitmap);
    PrepareCanvasDC(dc);
    ClearWhite(dc);
    DrawFrame(dc, x, y, w, h);

    int lo = m_rangeLow;
    int hi = m_rangeHigh;
    if (lo >= hi || w <= 0 || h <= 0)
        return;
    if (m_sampleFreq / 2 < hi)
        hi = m_sampleFreq / 2;
    if (lo < 0)
        lo = 0;

    const int W = m_width;
    const int H = m_height;
    const int m = kPlotMargin;
    dc.DrawLine(m, H - m, m, m);
    dc.DrawLine(W - m, H - m, m, H - m);

    if (m_sampleFreq <= 0)
        return;
    const std::int64_t range = static_cast<std::int64_t>(hi) - lo;
    if (range <= 0)
        return;  // the range lies above the Nyquist frequency: no ticks

    // Frequencies map onto the rows H - m (lo) up to m (hi); ticks stick out
    // into the left margin, the long ones every 5000 Hz.
    const auto row = [H, m, lo, range](std::int64_t f) {
        return static_cast<int>(H - (f - lo) * (H - 2 * m) / range - m);
    };
    const auto ticks = [&](std::int64_t s, int tipX) {
        // First multiple of s not below lo (lo >= 0 here).
        for (std::int64_t f = (lo + s - 1) / s * s; f < hi; f += s) {
            const int t = row(f);
            dc.DrawLine(m, t, tipX, t);
        }
    };
    ticks(range < 1000 ? 100 : 1000, 3);
    ticks(5000, 2);
}

// ---------------------------------------------------------------------------
// Spectrogram

void myCanvasPanel::SetSpectrogram(const double* data, int frames, int bins, int sampleFreq,
                                   int interval, int lowHz, int highHz, double dbLow, double dbHigh)
{
    m_levelTop = dbHigh;
    m_spectrogramData = data;
    m_levelBottom = dbLow;
    m_frameCount = frames;
    m_binCount = bins;
    m_rangeHigh = highHz;
    m_rangeLow = lowHz;
    m_sampleFreq = sampleFreq;
    m_frameInterval = interval;
    EnsureBitmapSize();
    DrawSpectrogram(kPlotMargin, kPlotMargin, PlotWidth(), PlotHeight());
    m_plotKind = kPlotSpectrogram;
}

void myCanvasPanel::DrawSpectrogram(int x, int y, int w, int h)
{
    if (!m_camvasBitmap || !m_camvasBitmap->IsOk())
        return;
    int lo = m_rangeLow;
    int hi = m_rangeHigh;
    if (lo >= hi)
        return;
    spectromap::clampToNyquist(m_sampleFreq, lo, hi);

    {
        wxMemoryDC dc(*m_camvasBitmap);
        PrepareCanvasDC(dc);
        DrawFrame(dc, x, y, w, h);
    }
    if (w <= 0 || h <= 0)
        return;

    wxImage image = m_camvasBitmap->ConvertToImage();
    if (!image.IsOk())
        return;
    const int iw = image.GetWidth();
    const int ih = image.GetHeight();
    unsigned char* pix = image.GetData();
    const auto setGrey = [pix, iw, ih](int px, int py, unsigned char g) {
        if (px < 0 || py < 0 || px >= iw || py >= ih)
            return;
        unsigned char* p = pix + (static_cast<size_t>(py) * iw + px) * 3;
        p[0] = p[1] = p[2] = g;
    };
    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px)
            setGrey(px, py, kSpectrogramBackground);

    if (!m_spectrogramData)
        return;  // the white frame stays

    const std::int64_t F = m_frameCount;
    const std::int64_t B = m_binCount;
    const plotgeom::SpectrogramLayout layout =
        plotgeom::spectrogramLayout(F, B, m_frameInterval, m_sampleFreq, x, y, w, h, lo, hi);

    if (!layout.empty()) {
        const spectromap::PictureGrid& grid = layout.grid;
        const double* s = m_spectrogramData;

        for (std::int64_t i = 0; i < layout.cols; ++i) {
            const spectromap::FramePair p = spectromap::framePair(grid.framePos(i), F);
            const int px = static_cast<int>(layout.left + i);
            spectromap::pictureColumn(s + p.f0 * B, s + p.f1 * B, B, p.ff, grid, h, m_levelBottom,
                                      m_levelTop, [&](int j, unsigned char g) {
                                          setGrey(px, y + h - j, g);
                                      });
        }
    }

    delete m_camvasBitmap;
    m_camvasBitmap = new wxBitmap(image);
}

// ---------------------------------------------------------------------------
// Pointer readout: the inverse of the drawing geometry above

myCanvasPanel::PointInfo myCanvasPanel::PointAt(int px, int py) const
{
    PointInfo info;
    if (!m_camvasBitmap || m_width <= 2 * kPlotMargin || m_height <= 2 * kPlotMargin)
        return info;
    const int x = kPlotMargin;
    const int y = kPlotMargin;
    const int w = PlotWidth();
    const int h = PlotHeight();

    if (m_plotKind == kPlotSpectrum) {
        if (!m_spectrumData)
            return info;
        const plotgeom::BinAxis axis{x, w, m_rangeLow, m_rangeHigh};
        const int k = axis.binAt(px);
        if (k < 0 || k >= m_spectrumBins)
            return info;
        info.kind = PointInfo::kBin;
        info.bin = k;
        info.value = m_spectrumData[k];
        return info;
    }

    if (m_plotKind == kPlotSpectrogram) {
        int lo = m_rangeLow;
        int hi = m_rangeHigh;
        if (!m_spectrogramData || lo >= hi)
            return info;
        spectromap::clampToNyquist(m_sampleFreq, lo, hi);
        const std::int64_t F = m_frameCount;
        const std::int64_t B = m_binCount;
        const plotgeom::SpectrogramLayout layout =
            plotgeom::spectrogramLayout(F, B, m_frameInterval, m_sampleFreq, x, y, w, h, lo, hi);
        const std::int64_t i = layout.columnAt(px);
        const int j = layout.rowAt(py);
        if (i < 0 || j < 0)
            return info;
        const spectromap::FramePair p = spectromap::framePair(layout.grid.framePos(i), F);
        info.kind = PointInfo::kSpectrogramCell;
        info.framePos = layout.grid.framePos(i);
        info.frame = static_cast<int>(
            std::clamp<std::int64_t>(static_cast<std::int64_t>(info.framePos + 0.5), 0, F - 1));
        info.binPos = layout.grid.binPos(j);
        const double* s = m_spectrogramData;
        info.level = spectromap::bilinearAt(s + p.f0 * B, s + p.f1 * B, B, p.ff, info.binPos);
        return info;
    }

    // A line plot: the waveform of 16-bit samples or the value plot.
    const bool wave = m_showsWaveform != 0;
    const std::int64_t n = wave ? m_waveCount : m_valueCount;
    if ((wave ? static_cast<const void*>(m_waveData) : static_cast<const void*>(m_valueData)) ==
            nullptr ||
        n < 1)
        return info;
    const plotgeom::SampleAxis axis{x, w, n};
    const std::int64_t k = axis.sampleAt(px);
    if (k < 0)
        return info;
    info.kind = PointInfo::kSample;
    info.sample = k;
    info.value = wave ? static_cast<double>(m_waveData[k]) : m_valueData[k];
    return info;
}
