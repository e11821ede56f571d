/*
 * Turns dB rows into top-row-first grey images, holding no more than two rows at a time.
 * ColumnPicture folds each row into its column by maximum, and needs allocate() before its first
 * addRow. BilinearPicture blends the two latest rows and emits a column once both its frames have
 * arrived, so its rows must come in order.
 */
#include "writers/spectrogram_picture.h"

#include <algorithm>
#include <new>

namespace quorvel {

std::int64_t ColumnPicture::blocksPerColumnFor(std::int64_t blocks, std::int64_t maxColumns)
{
    if (blocks <= maxColumns || maxColumns < 1)
        return 1;
    // Rounds up: 20000 blocks at 8192 columns give 28191 / 8192 = 3 per column, hence 6667
    // columns.
    return (blocks + maxColumns - 1) / maxColumns;
}

std::int64_t ColumnPicture::columnsFor(std::int64_t blocks, std::int64_t blocksPerColumn)
{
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
    // An empty image means allocate() was not called, failed or had nothing to hold; the row is
    // then dropped.
    if (image_.empty() || block < 0 || block >= blocks_)
        return;
    const std::size_t x = static_cast<std::size_t>(block / perColumn_);
    const int n = bins_.count();
    for (int b = 0; b < n; ++b) {
        unsigned char& px = image_[static_cast<std::size_t>(n - 1 - b) * width_ + x];
        // Pixels start at 0, so the maximum needs no first-block case.
        px = std::max(px, spectromap::greyOf(dbRow[bins_.low + b], dbLow_, dbHigh_));
    }
}

// The image is allocated here, so a memory shortage escapes as std::bad_alloc instead of a false
// return.
BilinearPicture::BilinearPicture(int width, int height, std::int64_t frames, int half,
                                 int sampleFreq, int freqLow, int freqHigh, double dbLow,
                                 double dbHigh)
    : width_(width),
      height_(height),
      half_(half),
      frames_(frames),
      dbLow_(dbLow),
      dbHigh_(dbHigh),
      image_(static_cast<std::size_t>(width) * height, 0)
{
    int lo = freqLow;
    int hi = freqHigh;
    spectromap::clampToNyquist(sampleFreq, lo, hi);
    const double binWidth = spectromap::binWidth(sampleFreq, half);
    // Written as a negation so that a NaN bin width also counts as empty; the image then stays
    // black.
    empty_ = lo >= hi || frames < 1 || width < 1 || height < 1 || !(binWidth > 0.0);
    if (!empty_)
        grid_ = spectromap::pictureGrid(frames, width, height, lo, hi, binWidth);
}

void BilinearPicture::addRow(const double* dbRow)
{
    const std::int64_t f = next_++;
    // The swap keeps the last row as prev_ and reuses the older buffer for the new one.
    prev_.swap(cur_);
    cur_.assign(dbRow, dbRow + half_);
    if (empty_)
        return;
    // Columns whose two frames f0 <= f1 are now both at hand: f1 == f.
    while (nextCol_ < width_) {
        const spectromap::FramePair p = spectromap::framePair(grid_.framePos(nextCol_), frames_);
        if (p.f1 > f)
            break;
        // When both frames are the newest row, prev_ would be one frame too old.
        const double* row0 = p.f0 == f ? cur_.data() : prev_.data();
        const int x = nextCol_;
        spectromap::pictureColumn(
            row0, cur_.data(), half_, p.ff, grid_, height_, dbLow_, dbHigh_,
            [&](int j, unsigned char g) {
                image_[static_cast<std::size_t>(height_ - 1 - j) * width_ + x] = g;
            });
        ++nextCol_;
    }
}

}  // namespace quorvel
