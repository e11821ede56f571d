// Grey pictures of a spectrogram built from dB rows arriving in block order
// (0, 1, 2 ...), each row holding the H values of all bins of one block.
// Both put low frequencies at the bottom and keep the greys top row first,
// ready for writeGreyPng. The grey of a level is the window's mapping
// (analysis/spectrogram_map.h): dbLow black to dbHigh white, clipped.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/spectrogram_map.h"

namespace quorvel {

// One row per bin of the range, and one column per blocksPerColumn blocks
// (the last column may cover fewer): each pixel is the loudest (brightest)
// of the blocks its column covers, so a short click stays visible in a
// narrowed picture. blocksPerColumn 1 gives one column per block.
class ColumnPicture {
public:
    ColumnPicture(std::int64_t blocks, std::int64_t blocksPerColumn, spectromap::BinRange bins,
                  double dbLow, double dbHigh);
    // Allocates the greys; false when the memory is short.
    bool allocate();
    void addRow(std::int64_t block, const double* dbRow);
    int width() const { return width_; }
    int height() const { return bins_.count(); }
    const std::vector<unsigned char>& image() const { return image_; }

    // The blocks per column that keeps a picture of `blocks` blocks within
    // maxColumns columns: ceil(blocks / maxColumns), at least 1.
    static std::int64_t blocksPerColumnFor(std::int64_t blocks, std::int64_t maxColumns);
    // The columns of a picture of `blocks` blocks at that grouping.
    static std::int64_t columnsFor(std::int64_t blocks, std::int64_t blocksPerColumn);

private:
    std::int64_t blocks_, perColumn_;
    int width_;
    spectromap::BinRange bins_;
    double dbLow_, dbHigh_;
    std::vector<unsigned char> image_;
};

// A picture of W x H pixels from the rows: column x at frame position
// x * frames / W, row j (from the bottom) at bin position j * binsPerRow +
// loBin for the frequency range freqLow .. freqHigh Hz. In each direction
// separately:
//   - where the picture has more pixels than the rows have frames (bins),
//     a pixel takes its value bilinearly between the two nearest, as the
//     window draws its spectrogram panels;
//   - where it has fewer, a pixel shows the loudest (brightest) of every
//     frame (bin) its span touches: column x covers frame positions
//     [x * frames / W, (x + 1) * frames / W), row j bin positions
//     [binPos(j), binPos(j + 1)); so a narrow line or a short click keeps
//     its full brightness in a reduced picture, as the narrowed columns of
//     ColumnPicture do.
// A picture of as many pixels as frames (bins) gives each pixel its frame
// (bin), either way.
class BilinearPicture {
public:
    BilinearPicture(int width, int height, std::int64_t frames, int half, int sampleFreq,
                    int freqLow, int freqHigh, double dbLow, double dbHigh);
    // Row f of the spectrogram (H values); rows must come as 0, 1, 2 ...
    void addRow(const double* dbRow);
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<unsigned char>& image() const { return image_; }

private:
    // The grey of picture row j between rows row0 and row1 (weight ff of
    // row1): bilinear, or the loudest of the row's bins.
    unsigned char greyAt(const double* row0, const double* row1, double ff, int j) const;
    // Frames [first, last] column x covers when columns pool frames.
    std::int64_t firstFrame(std::int64_t x) const;
    std::int64_t lastFrame(std::int64_t x) const;

    int width_, height_, half_;
    std::int64_t frames_;
    double dbLow_, dbHigh_;
    spectromap::PictureGrid grid_;
    bool empty_;
    bool poolFrames_ = false, poolBins_ = false;
    std::vector<int> binLow_, binHigh_;  // per picture row, when pooling bins
    std::int64_t next_ = 0;              // index of the next row expected
    int nextCol_ = 0;
    std::vector<double> prev_, cur_;
    std::vector<unsigned char> image_;
};

}  // namespace quorvel
