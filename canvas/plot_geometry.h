// Where data land in a panel's picture, in both directions: the drawing
// routines ask for the column of a sample or a bin, the pointer readouts ask
// which sample, bin or block lies under a column. Keeping both directions in
// one place keeps a readout on the very pixels the picture drew.
// No wxWidgets here.
#pragma once

#include <cmath>
#include <cstdint>

#include "analysis/spectrogram_map.h"

namespace plotgeom {

// A line plot of n samples across the w columns starting at column x:
// sample k lies on column x + k * w / n (exact integer product, so a whole
// column is never lost to rounding).
struct SampleAxis {
    int x = 0;
    int w = 0;
    std::int64_t n = 0;

    double column(std::int64_t k) const { return x + static_cast<double>(k * w) / n; }
    // The sample whose column span holds pixel column px: the last k with
    // column(k) <= px; -1 outside x .. x + w - 1 or without samples.
    std::int64_t sampleAt(int px) const
    {
        if (n <= 0 || w <= 0 || px < x || px >= x + w)
            return -1;
        const std::int64_t k = static_cast<std::int64_t>(px - x) * n / w;
        return k >= n ? n - 1 : k;
    }
};

// A spectrum plot of bins lo .. hi - 1 across w columns from column x: bin
// k on column x + (k - lo) * w / (hi - lo), so bin lo is on column x and bin
// hi on column x + w.
struct BinAxis {
    int x = 0;
    int w = 0;
    int lo = 0;
    int hi = 0;

    std::int64_t bins() const { return static_cast<std::int64_t>(hi) - lo; }
    double column(int k) const
    {
        return x + static_cast<double>((static_cast<std::int64_t>(k) - lo) * w) / bins();
    }
    // The drawn bin nearest to pixel column px; -1 outside the plot's
    // columns or without bins.
    int binAt(int px) const
    {
        if (bins() <= 0 || w <= 0 || px < x || px >= x + w)
            return -1;
        const double pos = static_cast<double>(px - x) * bins() / w;
        std::int64_t k = lo + static_cast<std::int64_t>(std::floor(pos + 0.5));
        if (k > hi - 1)
            k = hi - 1;
        if (k < lo)
            k = lo;
        return static_cast<int>(k);
    }
};

// A spectrogram picture of F frames of B bins (hop I samples) in the plot
// rectangle (x, y, w, h) for the frequency range lo .. hi Hz (already
// limited to the Nyquist frequency): `cols` image columns centred from
// column `left`, the frame and bin positions of each pixel from `grid`.
struct SpectrogramLayout {
    std::int64_t cols = 0;
    int left = 0;
    int y = 0;
    int h = 0;
    double binWidth = 0.0;
    spectromap::PictureGrid grid;

    bool empty() const { return cols <= 0 || h <= 0 || !(binWidth > 0.0); }
    // Image column i of the pixel column px, or -1 outside the image.
    std::int64_t columnAt(int px) const
    {
        const std::int64_t i = static_cast<std::int64_t>(px) - left;
        return empty() || i < 0 || i >= cols ? -1 : i;
    }
    // Row index j (0 at the bottom, row y + h) of the pixel row py, or -1
    // outside the image's rows y + 1 .. y + h.
    int rowAt(int py) const
    {
        const int j = y + h - py;
        return empty() || j < 0 || j >= h ? -1 : j;
    }
};

inline SpectrogramLayout spectrogramLayout(std::int64_t F, std::int64_t B, std::int64_t I,
                                           int sampleFreq, int x, int y, int w, int h, int lo,
                                           int hi)
{
    SpectrogramLayout l;
    l.y = y;
    l.h = h;
    const std::int64_t denom = F * I + 2 * B;
    l.cols = (F > 0 && B > 0 && I >= 0 && denom > 0 && w > 0) ? F * I * w / denom : 0;
    l.binWidth = spectromap::binWidth(sampleFreq, B > 0 ? B : 1);
    if (l.cols > 0 && l.binWidth > 0.0 && hi > lo && h > 0) {
        l.left = static_cast<int>(x + (w - l.cols) / 2);
        l.grid = spectromap::pictureGrid(F, l.cols, h, lo, hi, l.binWidth);
    } else {
        l.cols = 0;
    }
    return l;
}

}  // namespace plotgeom
