// The computations behind quorvel-export, free of any command-line or file
// handling so they can be tested against the window's own sequences:
// analysis options and the parameter block, the single-block spectra, the
// spectrogram run over many blocks (threaded, streamed) with the window's
// conversion to dB, and the grey mapping of levels.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/spectrogram_map.h"

class CWavPara;

namespace qexport {

// The analysis parameters, with the window's load defaults.
struct AnalysisOptions {
    int ssftSize = 4096;
    int interval = 64;
    double noise = 0.00001;  // used in single precision, as the window holds it
    int freqLow = 0;
    int freqHigh = 5000;
    double dbLow = -160.0;
    double dbHigh = 0.0;
};

// Takes the values of a parameter block (the window's text, same grammar):
// [SsftSize]=, [Interval]=, [RepeatTimes]=, [NoiseParameter]=,
// [FreqrRnage]=[lo,hi], [dBRnage]=[lo,hi]. Keys that do not occur keep the
// value they had; a key that occurs must hold a valid value. Informative
// entries ([SampleFreq]=, [TotalSec]= ...) are ignored. [RepeatTimes] is
// checked (a whole number of at least 1) and stored in *repeatTimes when
// given. Returns "" or the fact that is wrong, e.g.
// "[SsftSize] must be one of 512 1024 2048 4096 8192 16384 32768".
std::string applyParameterBlock(const std::string& text, AnalysisOptions& options,
                                int* repeatTimes = nullptr);

// Checks the values as the window's confirm does (block size one of the
// seven, a noise parameter from 0 up to the largest float, whole numbers)
// plus the limit the run needs (interval >= 1). "" or the fact.
std::string checkOptions(const AnalysisOptions& options);

// The bins the window draws for a frequency range (analysis/spectrogram_map.h).
// Ranges are first clamped as CWavPara::SetRange clamps them (done by the
// caller on the wave).
using spectromap::BinRange;
using spectromap::binRange;
// Frequency of bin k in Hz.
using spectromap::binFrequency;

// The three dB spectra of the block at `position` (first channel), as the
// window's single-block analysis leaves them for a span at that file
// position: H = N/2 values each (all bins; the caller picks the range).
// Not reentrant (the window's single-block sequence).
struct BlockSpectra {
    std::vector<double> ssftDb;
    std::vector<double> plainDb;    // power without window
    std::vector<double> hammingDb;  // Hamming-windowed power
};
// false (with a reason) when the block does not lie inside the channel or
// memory is short.
bool computeSpectra(const CWavPara& wave, std::int64_t position, const AnalysisOptions& options,
                    BlockSpectra& out, std::string& reason);

// ---- The spectrogram run ----

// Blocks start + b*interval, b = 0 .. blocks-1, of N samples each.
struct RunPlan {
    std::int64_t start = 0;
    std::int64_t blocks = 0;
    int ssftSize = 4096;
    int interval = 64;
    float noise = 1e-5f;
};

// Receives the converted rows in block order: H dB values of each kind,
// exactly the window's run rows (m_ssftDbRows, m_rawPowerDbRows,
// m_powerDbRows) for the same span. Returns false to stop (write failure).
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual bool row(std::int64_t block, const double* ssftDb, const double* plainDb,
                     const double* hammingDb) = 0;
};

struct RunControl {
    int threads = 1;
    // Raw rows kept in memory up to this many bytes (one pass); a larger run
    // is analysed twice (the first pass finds the levels for the dB
    // conversion, the second converts and delivers), so memory stays flat.
    // The default is 0, always twice: measured, a second analysis of a block
    // costs less than keeping its rows (three rows of H doubles a block leave
    // the cache and come back), at every run length and thread count.
    std::int64_t memoryBudget = 0;
    const std::atomic<bool>* cancel = nullptr;
    // Called from the delivering thread: blocks done, blocks to do in all
    // passes (blocks, or 2*blocks for a streamed run).
    std::function<void(std::int64_t done, std::int64_t total)> progress;
};

enum class RunResult { Done, Cancelled, SinkFailed, NoMemory };

// Analyses the plan over `samples` (the first channel; the plan must lie
// inside it) and delivers every converted row to sink in order. Outputs
// do not depend on the thread count (byte for byte).
RunResult runSpectrogram(const short* samples, const RunPlan& plan, const RunControl& control,
                         RowSink& sink);

// True when the run of `plan` is streamed (analysed twice) under `budget`.
bool runIsStreamed(const RunPlan& plan, std::int64_t budget);

// ---- Grey levels ----

// The window's mapping of a level to a grey (analysis/spectrogram_map.h).
using spectromap::greyOf;

// Renders rows arriving in order onto a W x H grey image with the window's
// bilinear mapping (frames across, frequency lo .. hi Hz up, low
// frequencies at the bottom). One column per output x with frame position
// x * frames / W; row j (from the bottom) at bin j * binsPerRow + loBin.
class BilinearRenderer {
public:
    BilinearRenderer(int width, int height, std::int64_t frames, int half, int sampleFreq,
                     int freqLow, int freqHigh, double dbLow, double dbHigh);
    // Row f of the spectrogram (H values); rows must come as 0, 1, 2 ...
    void addRow(const double* dbRow);
    // width*height greys, top row first.
    const std::vector<unsigned char>& image() const { return image_; }

private:
    int width_, height_, half_;
    std::int64_t frames_;
    double dbLow_, dbHigh_;
    spectromap::PictureGrid grid_;
    bool empty_;
    std::int64_t next_ = 0;  // index of the next row expected
    int nextCol_ = 0;
    std::vector<double> prev_, cur_;
    std::vector<unsigned char> image_;
};

// ---- NPY ----

// The NPY 1.0 header of a C-order little-endian float32 array of shape
// (rows, cols), padded with blanks to a multiple of 64 bytes and ending in
// a line feed.
std::vector<std::uint8_t> npyHeader(std::int64_t rows, std::int64_t cols);

}  // namespace qexport
