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

}  // namespace spectromap
