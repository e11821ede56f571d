// Everything a spectrogram run writes, from the converted rows arriving in
// block order: for each estimate chosen (ssft, plain, hamming by default;
// reassigned on request) a grey PNG picture
// PREFIX-KIND.png and a float32 NPY array PREFIX-KIND.npy of shape
// (blocks, bins), and the axes file PREFIX.json (writers/axes_json.h).
// The command line and the window's export both write through this class,
// so the same run gives the same bytes from either.
//
// Pictures: without a size, one row per bin of the range (low frequencies
// at the bottom) and one column per block; a run of more blocks than
// maxColumns is narrowed to at most maxColumns columns, each the loudest
// of the blocks it covers (fullWidth keeps one column per block). With a
// size W x H the rows are interpolated as the window draws them where the
// picture is larger than the rows, and each pixel is the loudest of the
// blocks and bins it covers where it is smaller (BilinearPicture). The NPY
// arrays keep every block and every value, unclipped.
//
// Every file is written whole or not at all (writers/output_file.h); the
// axes file is renamed last, so its presence says the set is complete.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "signal/outcome.h"
#include "writers/axes_json.h"
#include "writers/output_file.h"
#include "writers/spectrogram_picture.h"

namespace quorvel {

struct SpectrogramOutputOptions {
    std::string prefix;  // PREFIX of the names above (may hold a folder)
    bool png = true;
    bool npy = false;
    bool json = true;
    int width = 0, height = 0;  // a picture size; 0 x 0: one row per bin
    bool fullWidth = false;     // no narrowing without a size
    std::int64_t maxColumns = 8192;
    // The estimates written, in Estimate order (ssft, plain, hamming,
    // reassigned); the axes file lists them.
    bool estimates[4] = {true, true, true, false};
};

// The columns kept without a size: at most maxColumns unless fullWidth.
std::int64_t spectrogramBlocksPerColumn(const SpectrogramOutputOptions& options,
                                        std::int64_t blocks);

// The names the outputs get, the axes file last.
std::vector<std::string> spectrogramOutputPaths(const SpectrogramOutputOptions& options);

class SpectrogramOutputs {
public:
    // axes: the run's input, rate, options, start and block count (its file
    // and picture fields are filled in here).
    SpectrogramOutputs(const SpectrogramOutputOptions& options, const SpectrogramAxes& axes);
    ~SpectrogramOutputs();

    // Creates the temporaries, the NPY headers and the picture memory.
    // NoMemory when the pictures do not fit (a size, or narrowing, helps).
    Outcome open();
    // Row `block` of the run: H dB values of each kind (all bins; the
    // reassigned row is read only when that estimate is written, and must
    // be given then). False once a write failed (outcome() says what).
    bool row(std::int64_t block, const double* ssftDb, const double* plainDb,
             const double* hammingDb, const double* reassignedDb = nullptr);
    // Hands the NPY arrays of the ssft, plain and hamming estimates to
    // placeRows: from now on row() draws only their pictures (and writes the
    // reassigned estimate whole), and placeRows must be given every block.
    // Call after open().
    void placeArrays() { placed_ = true; }
    // The NPY rows of blocks [first, first + count), written at their
    // place: row i of each kind at its pointer + i * stride (H dB values,
    // all bins, as row() takes them). Safe on several threads at once for
    // distinct blocks, in any order; the arrays are the bytes row() writes.
    // False once a write failed (outcome() says what, once the threads are
    // done).
    bool placeRows(std::int64_t first, int count, std::size_t stride, const double* ssftDb,
                   const double* plainDb, const double* hammingDb);
    // Encodes the pictures and writes the axes file, into the temporaries.
    Outcome finish();
    // Renames every temporary to its name, the axes file last.
    Outcome commit();

    // The first failure, or success.
    Outcome outcome() const;
    const SpectrogramAxes& axes() const { return axes_; }

private:
    struct Kind;
    SpectrogramOutputOptions options_;
    SpectrogramAxes axes_;
    spectromap::BinRange bins_;
    std::vector<std::unique_ptr<Kind>> kinds_;
    std::unique_ptr<OutputFile> json_;
    Outcome failure_;
    bool placed_ = false;
    std::mutex placeFailure_;  // the first failed placement marks its file
};

}  // namespace quorvel
