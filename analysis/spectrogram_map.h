// How a spectrogram of dB rows becomes grey pixels: the one mapping behind
// the window's spectrogram panels and the export's pictures, so both show a
// run the same way.
//
// - A level maps linearly from dbLow (black, 0) to dbHigh (white, 255),
//   clipped at both ends; NaN is black. With no level range (dbLow ==
//   dbHigh) the mapping is a threshold: white above dbLow, black otherwise.
// - A pixel takes its value bilinearly from two neighbouring rows (frames)
//   and two neighbouring bins at a fractional bin position; the last row and
//   bin stand in for their missing right-hand neighbours.
// - A frequency range in Hz selects bins by the bin width sampleFreq/2/H
//   (H bins of a block of 2H samples).
// No wxWidgets here.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace spectromap {

inline unsigned char greyOf(double value, double dbLow, double dbHigh)
{
    const double levels = dbHigh - dbLow;
    double g;
    if (levels != 0.0)
        g = (value - dbLow) * 255 / levels;
    else
        g = value > dbLow ? 255.0 : 0.0;
    if (g > 255)
        g = 255;
    if (g < 0)
        g = 0;
    if (std::isnan(g))
        g = 0;
    return static_cast<unsigned char>(g);
}

// The value between rows row0 and row1 (weight ff of row1) at bin position
// bpos of rows holding `bins` values. bpos stays below bins for a frequency
// range within the Nyquist frequency; the clamps only guard the bounds.
inline double bilinearAt(const double* row0, const double* row1, std::int64_t bins, double ff,
                         double bpos)
{
    const std::int64_t b0 = std::clamp<std::int64_t>(
        std::isfinite(bpos) ? static_cast<std::int64_t>(std::clamp(bpos, -1.0, 1e15)) : 0, 0,
        bins - 1);
    const std::int64_t b1 = b0 + 1 >= bins ? bins - 1 : b0 + 1;
    const double fb = bpos - b0;
    return (1 - ff) * ((1 - fb) * row0[b0] + fb * row0[b1]) +
           ff * ((1 - fb) * row1[b0] + fb * row1[b1]);
}

// Width in Hz of each of the `half` bins of a spectrum at sampleFreq.
inline double binWidth(int sampleFreq, std::int64_t half)
{
    return sampleFreq * 0.5 / static_cast<double>(half);
}

// The bins drawn for a frequency range: low .. high-1, low = freqLow /
// binWidth and high = freqHigh / binWidth, truncated. For a range clamped
// as CWavPara::SetRange clamps it (0 <= freqLow <= freqHigh <= rate/2) the
// clamps below change nothing; they only keep other ranges inside 0 .. H.
struct BinRange {
    int low = 0;
    int high = 0;
    int count() const { return high - low; }
};
inline BinRange binRange(int sampleFreq, int half, int freqLow, int freqHigh)
{
    BinRange r;
    if (sampleFreq <= 0 || half <= 0)
        return r;
    const double width = binWidth(sampleFreq, half);
    r.low = static_cast<int>(freqLow / width);
    r.high = static_cast<int>(freqHigh / width);
    r.low = std::clamp(r.low, 0, half);
    r.high = std::clamp(r.high, r.low, half);
    return r;
}

// Frequency of bin k in Hz.
inline double binFrequency(int sampleFreq, int half, int k)
{
    return k * binWidth(sampleFreq, half);
}

// A picture's frequency range lo .. hi Hz limited to 0 .. sampleFreq/2.
inline void clampToNyquist(int sampleFreq, int& lo, int& hi)
{
    if (sampleFreq / 2 < hi)
        hi = sampleFreq / 2;
    if (lo < 0)
        lo = 0;
}

// Where the pixels of a spectrogram picture of `cols` columns and `rows`
// rows fall for the range lo .. hi Hz: column i at frame position
// i * framesPerCol, row j (counted from the bottom) at bin position
// j * binsPerRow + loBin.
struct PictureGrid {
    double framesPerCol = 0.0;
    double binsPerRow = 0.0;
    double loBin = 0.0;
    double framePos(std::int64_t col) const { return col * framesPerCol; }
    double binPos(int row) const { return row * binsPerRow + loBin; }
};
// cols, rows >= 1 and binWidth > 0.
inline PictureGrid pictureGrid(std::int64_t frames, std::int64_t cols, int rows, int lo, int hi,
                               double binWidth)
{
    PictureGrid g;
    g.framesPerCol = static_cast<double>(frames) / static_cast<double>(cols);
    g.binsPerRow = (static_cast<double>(hi - lo) / rows) / binWidth;
    g.loBin = lo / binWidth;
    return g;
}

// The two frames f0 <= f1 around frame position fpos of `frames` frames
// and the weight ff of f1; the last frame stands in for its missing
// right-hand neighbour.
struct FramePair {
    std::int64_t f0;
    std::int64_t f1;
    double ff;
};
inline FramePair framePair(double fpos, std::int64_t frames)
{
    FramePair p;
    p.f0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(fpos), 0, frames - 1);
    p.f1 = p.f0 + 1 >= frames ? frames - 1 : p.f0 + 1;
    p.ff = fpos - p.f0;
    return p;
}

// The greys of one column between frames row0 and row1 (weight ff of
// row1), handed to put(j, grey) for rows j = 0 .. rows-1 from the bottom.
template <class Put>
inline void pictureColumn(const double* row0, const double* row1, std::int64_t bins, double ff,
                          const PictureGrid& grid, int rows, double dbLow, double dbHigh, Put&& put)
{
    for (int j = 0; j < rows; ++j)
        put(j, greyOf(bilinearAt(row0, row1, bins, ff, grid.binPos(j)), dbLow, dbHigh));
}

}  // namespace spectromap
