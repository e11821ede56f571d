// NPY arrays of float32 rows: NPY format 1.0, a C-order little-endian
// '<f4' array of shape (rows, cols). The header is padded with blanks to a
// multiple of 64 bytes and ends in a line feed, so row r starts at byte
// npyRowOffset(rows, cols, r) and numpy.load (also with mmap_mode) reads
// it. Values are converted from double to the nearest float; they are
// written as given (no clipping).
//
// Two ways to write:
// - NpyWriter over an OutputFile: the header, then rows in order (writeRow)
//   or rows at any place (writeRowsAt), the whole file committed at the end;
// - writeNpyRowsAt on a finished file of the right shape (made with
//   createNpyFile): a chunk of rows written in place with pwrite, for
//   workers that each fill their own rows of one shared array.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signal/outcome.h"
#include "writers/output_file.h"

namespace quorvel {

std::vector<std::uint8_t> npyHeader(std::int64_t rows, std::int64_t cols);
// Byte offset of row `row` of a (rows, cols) float32 array.
std::uint64_t npyRowOffset(std::int64_t rows, std::int64_t cols, std::int64_t row);
// count values as the array's elements: each the nearest float, as
// little-endian float32 at out (4 bytes each) on any machine.
void toFloat32Le(const double* values, std::int64_t count, std::uint8_t* out);

class NpyWriter {
public:
    NpyWriter(OutputFile& file, std::int64_t rows, std::int64_t cols);
    // Allocates the whole array's blocks where the file system can
    // (fallocate; a full disk, a quota or a file size limit fails here)
    // and writes the header (call once, after file.open()).
    bool begin();
    // Appends the next row of cols values.
    bool writeRow(const double* values);
    // Writes `count` rows (count*cols values, row after row) starting at
    // row firstRow, wherever the file stands.
    bool writeRowsAt(std::int64_t firstRow, const double* values, std::int64_t count);
    // Writes `count` rows from firstRow, row i of values at values + i *
    // stride, with pwrite beside the stream: safe on several threads at
    // once for distinct rows, after begin() and while nothing else writes
    // the file. The errno of a failure (0 on success); the caller records
    // it (OutputFile::markFailed) on one thread.
    int placeRows(std::int64_t firstRow, const double* values, std::size_t stride,
                  std::int64_t count) const;
    const Outcome& outcome() const { return file_.outcome(); }

private:
    OutputFile& file_;
    std::int64_t rows_, cols_;
    std::vector<std::uint8_t> bytes_;
    int fd_ = -1;  // the stream's descriptor, from begin()
};

// Creates (through an OutputFile, so whole or not at all) an array of the
// shape filled with zeros.
Outcome createNpyFile(const std::string& path, std::int64_t rows, std::int64_t cols);
// Writes `count` rows from firstRow into an existing array file whose
// header says shape (rows, cols); refuses a file of another shape or size.
Outcome writeNpyRowsAt(const std::string& path, std::int64_t rows, std::int64_t cols,
                       std::int64_t firstRow, const double* values, std::int64_t count);

}  // namespace quorvel
