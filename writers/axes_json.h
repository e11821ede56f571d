// The axes file of a spectrogram (PREFIX.json): what the rows and columns of
// the pictures and NPY arrays mean, in numbers, for whoever reads the arrays
// later (numpy, a plotting script, the cluster's collector).
//
// Layout (one JSON object, keys in this order, UTF-8, two-space indent):
//   "format": "quorvel-spectrogram-axes", "format_version": 1,
//   "version": the program's version,
//   "input": the input's name as given,
//   "sample_rate_hz", "frames": the input's rate and length (first channel),
//   "options": {"ssft_size", "interval", "noise", "freq_range_hz": [lo, hi],
//               "db_range": [lo, hi], "levels": "window" | "power" | "dbfs",
//               "estimates": the estimates written, of "ssft", "plain",
//               "hamming", "reassigned", "samples": "16bit" (the samples
//               rounded to 16 bits, as the window has them) | "full" (24-bit
//               and float sources unrounded, on the same scale)}
//               (the ranges after clamping),
//   "first_block_start_s": start of block 0 in seconds (its first sample / rate),
//   "first_block_start_sample",
//   "first_block_centre_s": the centre of block 0 in seconds, (its first
//   sample + ssft_size / 2) / rate; block b starts at first_block_start_s +
//   b * hop_s and is centred at first_block_centre_s + b * hop_s,
//   "hop_s": interval / rate, "hop_samples",
//   "block_length_s": ssft_size / rate, "blocks": the number of blocks
//   (rows of the NPY arrays),
//   "frequency_hz": the frequency of every bin kept (the NPY arrays'
//   columns, low to high; the pictures' rows bottom to top without --size),
//   "levels": {"mode", "unit", then "plain", "hamming", "ssft" and, when
//   written, "reassigned"}: the levels mode, the unit captions name, and
//   what the values of each estimate mean in that mode (levelsMeaning),
//   "pictures": what a picture's greys mean,
//   "arrays": {"ssft", "plain", "hamming", "reassigned"}: the NPY files'
//   names of the estimates written, or absent,
//   "pictures": {"files": {...}, "width", "height", "blocks_per_column"}
//   (blocks_per_column 0 when the picture is scaled to a --size:
//   interpolated where it is larger than the rows, the loudest value of
//   the blocks and bins a pixel covers where it is smaller),
//   or absent.
// Numbers are written so they read back to the same doubles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis_options.h"
#include "analysis/levels.h"
#include "signal/outcome.h"
#include "writers/output_file.h"

namespace quorvel {

struct SpectrogramAxes {
    std::string version;
    std::string input;
    int sampleRate = 0;
    std::int64_t frames = 0;
    int ssftSize = 0;
    int interval = 0;
    double noise = 0.0;
    int freqLow = 0, freqHigh = 0;  // clamped as the analysis used them
    double dbLow = 0.0, dbHigh = 0.0;
    std::int64_t startSample = 0;
    std::int64_t blocks = 0;
    // The levels mode of the values and the estimates written, in the
    // order ssft, plain, hamming, reassigned (Estimate).
    LevelsMode levels = LevelsMode::Window;
    bool estimates[4] = {true, true, true, false};
    // The samples read unrounded (RunControl::fullSamples).
    bool fullSamples = false;
    // File names of the outputs, "" for one not written; kinds in the
    // order ssft, plain, hamming, reassigned.
    std::string arrays[4];
    std::string pictures[4];
    int pictureWidth = 0, pictureHeight = 0;
    std::int64_t blocksPerColumn = 0;
};

// The axes of a run of `blocks` blocks from file sample `startSample` with
// the options (ranges already clamped) over an input of `frames` frames at
// `sampleRate`; the output names are left for the writer to fill.
SpectrogramAxes spectrogramAxesOf(const AnalysisOptions& options, std::string version,
                                  std::string input, int sampleRate, std::int64_t frames,
                                  std::int64_t startSample, std::int64_t blocks);

// The bins kept for the options' frequency range and their frequencies in
// Hz, low to high: the columns of the NPY arrays.
std::vector<double> axesFrequencies(int sampleRate, int ssftSize, int freqLow, int freqHigh);

// The names of the estimates in files and options: "ssft", "plain",
// "hamming", "reassigned" (Estimate order).
const char* estimateName(Estimate estimate);

// What the values of an estimate mean in a levels mode, one sentence for
// the axes file (overRun: a spectrogram run's values, else one block's).
std::string levelsMeaning(LevelsMode mode, Estimate estimate, bool overRun);

// The JSON text, ending in a line feed.
std::string spectrogramAxesJson(const SpectrogramAxes& axes);

// Writes the text into an open output file.
Outcome writeSpectrogramAxes(OutputFile& file, const SpectrogramAxes& axes);

}  // namespace quorvel
