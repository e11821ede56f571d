/*
 * Builds grey pictures in memory from dB rows. One kind groups a fixed number of blocks into a
 * column and takes the block's index with the row; the other has a given size, counts the rows
 * itself and holds on to the last two so that it can blend between them. Both write into an image
 * that starts black, so pixels whose rows have not come stay black.
 */
#include "writers/spectrogram_picture.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace quorvel {

std::int64_t ColumnPicture::blocksPerColumnFor(std::int64_t blocks, std::int64_t maxColumns)
{
    if (blocks <= maxColumns || maxColumns < 1)
        return 1;
    // Rounded up, so the limit holds: 20000 blocks with maxColumns 8192 give 28191 / 8192 = 3,
    // where rounding down to 2 would need 10000 columns.
    return (blocks + maxColumns - 1) / maxColumns;
}

std::int64_t ColumnPicture::columnsFor(std::int64_t blocks, std::int64_t blocksPerColumn)
{
    // Those 20000 blocks at 3 per column make 20002 / 3 = 6667 columns, the last covering 2
    // blocks.
    return (blocks + blocksPerColumn - 1) / std::max<std::int64_t>(1, blocksPerColumn);
}

ColumnPicture::ColumnPicture(std::int64_t blocks, std::int64_t blocksPerColumn,
                             spectromap::BinRange bins, double dbLow, double dbHigh)
    : blocks_(blocks),
      perColumn_(std::max<std::int64_t>(1, blocksPerColumn)),
      width_(static_cast<int>(std::min<std::int64_t>(columnsFor(blocks, perColumn_), 0x7fffffff))),
      bins_(bins),
      dbLow_(dbLow),
      dbHigh_(dbHigh)
{
}

bool ColumnPicture::allocate()
{
    try {
        image_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(bins_.count()),
                      0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ColumnPicture::addRow(std::int64_t block, const double* dbRow)
{
    if (image_.empty() || block < 0 || block >= blocks_)
        return;
    const std::size_t x = static_cast<std::size_t>(block / perColumn_);
    const int n = bins_.count();
    for (int b = 0; b < n; ++b) {
        // The lowest bin of the range goes to the last line, n - 1. As the larger grey is kept,
        // the blocks of a column may come in any order.
        unsigned char& px = image_[static_cast<std::size_t>(n - 1 - b) * width_ + x];
        px = std::max(px, spectromap::greyOf(dbRow[bins_.low + b], dbLow_, dbHigh_));
    }
}

BilinearPicture::BilinearPicture(int width, int height, std::int64_t frames, int half,
                                 int sampleFreq, int freqLow, int freqHigh, double dbLow,
                                 double dbHigh)
    : width_(width),
      height_(height),
      half_(half),
      frames_(frames),
      dbLow_(dbLow),
      dbHigh_(dbHigh),
      image_(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0), 0)
{
    int lo = freqLow;
    int hi = freqHigh;
    spectromap::clampToNyquist(sampleFreq, lo, hi);
    const double binWidth = spectromap::binWidth(sampleFreq, half);
    // The bin width test is negated so that a NaN counts as empty too. The image keeps its size
    // and stays black.
    empty_ = lo >= hi || frames < 1 || width < 1 || height < 1 || half < 1 || !(binWidth > 0.0);
    if (empty_)
        return;
    grid_ = spectromap::pictureGrid(frames, width, height, lo, hi, binWidth);
    poolFrames_ = frames > width;
    poolBins_ = grid_.binsPerRow > 1.0;
    if (poolBins_) {
        // Bin k covers bin positions [k, k + 1); a row takes every bin its
        // span touches. The slack keeps a span that ends on a bin boundary
        // (to rounding) from touching the next bin.
        constexpr double kSlack = 1e-9;
        binLow_.resize(height);
        binHigh_.resize(height);
        for (int j = 0; j < height; ++j) {
            // With 2.5 bins per row from bin 0, row 1 spans [2.5, 5) and takes bins 2 to 4; row 0
            // takes 0 to 2, so they share bin 2.
            const double from = std::floor(grid_.binPos(j) + kSlack);
            const double to = std::ceil(grid_.binPos(j + 1) - kSlack) - 1.0;
            const int low = static_cast<int>(std::clamp(from, 0.0, half - 1.0));
            binLow_[j] = low;
            binHigh_[j] = std::max(low, static_cast<int>(std::clamp(to, 0.0, half - 1.0)));
        }
    }
}

unsigned char BilinearPicture::greyAt(const double* row0, const double* row1, double ff,
                                      int j) const
{
    if (!poolBins_)
        return spectromap::greyOf(spectromap::bilinearAt(row0, row1, half_, ff, grid_.binPos(j)),
                                  dbLow_, dbHigh_);
    unsigned char g = 0;
    for (int k = binLow_[j]; k <= binHigh_[j]; ++k) {
        const double v = row0 == row1 ? row0[k] : (1 - ff) * row0[k] + ff * row1[k];
        g = std::max(g, spectromap::greyOf(v, dbLow_, dbHigh_));
    }
    return g;
}

std::int64_t BilinearPicture::firstFrame(std::int64_t x) const
{
    // The product is formed in 128 bits, since x * frames_ may not fit in 64. With 10 frames on 4
    // columns, column 0 covers frames 0 to 2 and column 1 frames 2 to 4.
    return static_cast<std::int64_t>(static_cast<__int128>(x) * frames_ / width_);
}

std::int64_t BilinearPicture::lastFrame(std::int64_t x) const
{
    // The last frame whose span [f, f + 1) meets [x F / W, (x + 1) F / W):
    // ceil((x + 1) F / W) - 1.
    const std::int64_t f =
        static_cast<std::int64_t>((static_cast<__int128>(x + 1) * frames_ - 1) / width_);
    return std::min(f, frames_ - 1);
}

void BilinearPicture::addRow(const double* dbRow)
{
    const std::int64_t f = next_++;
    // The swap makes the last row prev_ without copying it, and the older buffer is refilled.
    prev_.swap(cur_);
    cur_.assign(dbRow, dbRow + half_);
    if (empty_)
        return;
    if (poolFrames_) {
        // Every column whose span touches frame f takes the loudest of
        // what it had and this frame; columns are done once their last
        // frame has come.
        if (f >= frames_)
            return;
        int x = nextCol_;
        if (x >= width_ || firstFrame(x) > f)
            return;
        for (int j = 0; j < height_; ++j) {
            const unsigned char g = greyAt(cur_.data(), cur_.data(), 0.0, j);
            unsigned char* line =
                image_.data() + static_cast<std::size_t>(height_ - 1 - j) * width_;
            for (int c = x; c < width_ && firstFrame(c) <= f; ++c)
                line[c] = std::max(line[c], g);
        }
        // With 10 frames on 4 columns, frame 2 closes column 0, but column 1 has taken it as well,
        // which is why the fill above runs ahead of nextCol_.
        while (nextCol_ < width_ && lastFrame(nextCol_) <= f)
            ++nextCol_;
        return;
    }
    // Columns whose two frames f0 <= f1 are now both at hand: f1 == f.
    while (nextCol_ < width_) {
        const spectromap::FramePair p = spectromap::framePair(grid_.framePos(nextCol_), frames_);
        if (p.f1 > f)
            break;
        // prev_ holds frame f - 1 only, so a skipped row would blend the wrong one; when both
        // frames of the pair are f, cur_ serves for both.
        const double* row0 = p.f0 == f ? cur_.data() : prev_.data();
        const int x = nextCol_;
        for (int j = 0; j < height_; ++j)
            image_[static_cast<std::size_t>(height_ - 1 - j) * width_ + x] =
                greyAt(row0, cur_.data(), p.ff, j);
        ++nextCol_;
    }
}

}  // namespace quorvel
