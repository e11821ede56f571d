// The analyses behind quorvel-export, the Python package and the cluster:
// the three dB spectra of one block, and the spectrogram run over many
// blocks (threaded, streamed from a sample source) with the window's
// conversion to dB. Every entry point is reentrant: each call owns its
// workspaces and buffers, so several threads may run analyses at once.
//
// A run is made of two phases that work on any range of its blocks, so
// the blocks can be spread over threads, processes or machines:
//   1. runLevels: the levels of blocks [first, first + count) (six figures,
//      RunLevels in analysis/sequences.h); the levels of all ranges merged
//      (RunLevels::merge, in any order) are the levels of the whole run;
//   2. convertBlocks: the dB rows of blocks [first, first + count) with the
//      whole run's levels, delivered in block order.
// The rows are the same bytes for any split into ranges and any thread
// count. runSpectrogram gives the same rows as phase 1 over every block
// followed by phase 2 over every block, but analyses each block once: the
// first pass keeps the raw values of the bins wanted, with a few figures
// per row, in a row store (memory within a budget, else a temporary file;
// analysis/row_store.h), and the second converts them. runLevelsKept and convertKept do the same
// across processes through a named file.
//
// The rows equal the window's run converted by convertRunSpectrograms
// (m_ssftDbRows, m_rawPowerDbRows, m_powerDbRows for the same span) to
// the bit, except the SSFT rows' alignment shift, whose sums are taken in
// another order (some 1e-13 dB; see RunRowConverter in
// analysis/sequences.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_options.h"
#include "analysis/levels.h"
#include "analysis/row_store.h"
#include "analysis/ssft.h"
#include "signal/outcome.h"

namespace quorvel {

class SampleSource;

// ---- One block ----

// The three dB spectra of the block at `position`, as the window's
// single-block analysis leaves them for a span at that file position:
// H = N/2 values each (all bins; the caller picks the range).
struct BlockSpectra {
    std::vector<double> ssftDb;
    std::vector<double> plainDb;    // power without window
    std::vector<double> hammingDb;  // Hamming-windowed power
    // The reassigned spectrum (analysis/reassigned.h), when asked for;
    // empty otherwise.
    std::vector<double> reassignedDb;
};

// In the levels mode `levels` (analysis/levels.h, blockLevels): Window
// gives exactly the window's values; Power relates each estimate to its
// largest value of the block; Dbfs to a full-scale sine's value. With
// `reassigned` the block's reassigned spectrum is converted too (Window:
// toDecibel's rule, as the plain spectrum).
// Fails with Parameter for options checkOptions refuses, Range when the
// block of N samples at position does not lie inside the samples, Input
// when the source cannot read it, NoMemory when a workspace cannot be obtained.
// With fullSamples the block is read by SampleSource::readFull (see
// RunControl::fullSamples).
Outcome computeSpectra(const short* samples, std::int64_t length, std::int64_t position,
                       const AnalysisOptions& options, BlockSpectra& out,
                       LevelsMode levels = LevelsMode::Window, bool reassigned = false);
Outcome computeSpectra(const SampleSource& source, std::int64_t position,
                       const AnalysisOptions& options, BlockSpectra& out,
                       LevelsMode levels = LevelsMode::Window, bool reassigned = false,
                       bool fullSamples = false);

// ---- The spectrogram run ----

// Blocks start + b*interval, b = 0 .. blocks-1, of N = ssftSize samples each.
struct RunPlan {
    std::int64_t start = 0;
    std::int64_t blocks = 0;
    int ssftSize = 4096;
    int interval = 64;
    float noise = 1e-5f;  // the window's single-precision noise parameter
};

// The plan of a run over a recording of `frames` frames: blocks from
// sample `start`, either exactly `repeat` blocks (repeat >= 1; they must
// fit) or, with repeat 0, every block that ends by sample `stop` (stop < 0
// or beyond the end: the end of the recording). Parameter failure for
// options checkOptions refuses, Range failure for a range without room,
// e.g. "from sample 0 to 100 there is no room for one block of 4096
// samples".
Outcome planRun(std::int64_t frames, const AnalysisOptions& options, std::int64_t start,
                std::int64_t stop, std::int64_t repeat, RunPlan& plan);

// The frames blocks [first, first + count) of the plan read: [begin, end).
struct FrameRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};
FrameRange framesOfBlocks(const RunPlan& plan, std::int64_t first, std::int64_t count);

// Every entry point below returns its failures as an Outcome with its
// threads joined, whatever the sink, the progress callback or the source
// throws: NoMemory for std::bad_alloc, Output for another exception from
// the sink or the progress callback, Input for one from the source.

// Receives the converted rows in block order: rows of H dB values of each
// kind (of which the bins RunControl::binLow .. binHigh are filled), the
// window's run rows (m_ssftDbRows, m_rawPowerDbRows, m_powerDbRows) for
// the same span, as said above; `block` counts from the plan's first
// block. Returns false to stop (e.g. a write failed).
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual bool row(std::int64_t block, const double* ssftDb, const double* plainDb,
                     const double* hammingDb) = 0;
    // A sink that writes rows at their place (a file's offset) says so
    // here; the workers then hand it the rows of each chunk of blocks
    // [first, first + count) as soon as they are converted (row i of each
    // kind at its pointer + i * stride, as row() has them), on the threads
    // that converted them (the calling thread among them), several at
    // once for distinct blocks and in any order, each block once and
    // before row() gets it. row() still follows in block
    // order (for what needs the order, e.g. pictures). Returns false to
    // stop, as row() does.
    virtual bool placesRows() const { return false; }
    virtual bool placeRows(std::int64_t /*first*/, int /*count*/, std::size_t /*stride*/,
                           const double* /*ssftDb*/, const double* /*plainDb*/,
                           const double* /*hammingDb*/)
    {
        return true;
    }
    // With RunControl::reassigned: the block's reassigned row (H values,
    // the same bins filled), delivered just before row() of that block.
    virtual bool reassignedRow(std::int64_t block, const double* reassignedDb)
    {
        (void)block;
        (void)reassignedDb;
        return true;
    }
};

struct RunControl {
    int threads = 1;  // analysing threads, the calling thread among them (below 1: 1)
    // Polled by the workers and the delivering thread (at least every
    // 20 ms while waiting): the call stops with kind Cancelled soon after
    // it becomes true. May be set from a signal handler.
    const std::atomic<bool>* cancel = nullptr;
    // Called from the calling thread: blocks done, blocks to do in all
    // (for runSpectrogram both phases: 2 * blocks).
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // The bins the sink reads, [binLow, binHigh) (binHigh <= 0: all H).
    // The delivered rows hold the dB values of at least these bins
    // (widened to multiples of 4, RunRowConverter::widen) and 0 in the
    // others. The values themselves do not depend on the range.
    int binLow = 0;
    int binHigh = 0;
    // Where runSpectrogram and runBlocks keep the raw rows of the bins
    // between the analysis and the conversion: in memory while they take
    // at most memoryBudget bytes (negative: defaultRowMemoryBudget() of
    // analysis/row_store.h, an eighth of the memory and at most 2 GiB; 0:
    // never), else in an unnamed temporary file in spillDirectory (empty:
    // $TMPDIR, else /tmp). Where neither can be had (the file system has
    // less than twice the file's size free, say), or spill is false, every
    // block is analysed twice instead (once for the levels, once for the
    // rows): the same bytes, more time. With reassigned rows in the window
    // and power modes, the bins written of those are kept the same way
    // beside the raw rows (in the budget with them, else in a second
    // unnamed file there).
    std::string spillDirectory;
    bool spill = true;
    std::int64_t memoryBudget = -1;
    // Where set, runSpectrogram and runBlocks keep the raw rows in the
    // store this returns for (bins, blocks) instead of a spill file (null:
    // every block analysed twice). A store whose write fails is dropped
    // before the second pass, which then analyses again.
    std::function<std::unique_ptr<RowStore>(int bins, std::int64_t blocks)> rowStore;
    // How the rows are converted (analysis/levels.h). Window: the window's
    // run conversion, as above. Power: each estimate relative to its
    // largest value over the blocks of the call (runBlocks) or of the
    // levels given (convertBlocks). Dbfs: relative to a full-scale sine,
    // so each row depends on its block alone: runBlocks then analyses
    // every block once and converts it at once, with no row store and no
    // temporary file (progress counts count blocks, not 2 * count).
    LevelsMode levels = LevelsMode::Window;
    // Also the reassigned rows (RowSink::reassignedRow): row b sums the
    // energy the blocks b - reach .. b + reach of the plan
    // (reassignedReach) move to it (bin 0 left out, as in the plain and
    // Hamming rows), so it depends on those neighbours, in
    // the plan, whatever range a call covers. Its Window and Power levels
    // need the largest reassigned value of the call's blocks, which only
    // runBlocks gathers: convertBlocks and convertKept refuse (Parameter)
    // reassigned rows in those modes.
    bool reassigned = false;
    // Read the samples with SampleSource::readFull (24-bit and float files
    // without the rounding to 16 bits, on the same scale) instead of
    // read(). A 16-bit source gives the same rows either way.
    bool fullSamples = false;
};

// Phase 1: the levels of blocks [first, first + count) of the plan, read
// from source. Failures: Parameter (a plan the analysis cannot take),
// Range (blocks outside the source), Input (a read failed), NoMemory,
// Cancelled.
Outcome runLevels(const SampleSource& source, const RunPlan& plan, std::int64_t first,
                  std::int64_t count, const RunControl& control, RunLevels& levels);

// Phase 2: the dB rows of blocks [first, first + count) with the levels of
// the whole run, to sink in block order. Failures as runLevels, and Output
// when the sink returned false.
Outcome convertBlocks(const SampleSource& source, const RunPlan& plan, std::int64_t first,
                      std::int64_t count, const RunLevels& levels, const RunControl& control,
                      RowSink& sink);

// Both phases over blocks [first, first + count) of the plan, as if they
// were the whole run: the levels are those of these blocks. Each block is
// analysed once where the raw rows can be kept in a temporary file (see
// RunControl::spillDirectory), else twice; the rows are the same bytes
// either way, and the same as convertBlocks gives with these blocks'
// levels. Progress counts both phases: 2 * count in all.
Outcome runBlocks(const SampleSource& source, const RunPlan& plan, std::int64_t first,
                  std::int64_t count, const RunControl& control, RowSink& sink);

// Phase 1 keeping the raw rows for a later phase 2 elsewhere (another
// process of a cluster, say): the levels of blocks [first, first + count)
// as runLevels gives them, and the raw values of the bins
// [binLow, binHigh) of control (widened) with the rows' figures in a file
// of kept rows at keepPath (analysis/row_store.h: a header naming the
// plan, the blocks and the bins, then one record per block). The file is
// written to "keepPath.XXXXXX.tmp" beside it and renamed to keepPath when
// complete, so a file at keepPath is always whole; writing it again gives
// the same bytes. Failures as runLevels, and Output naming keepPath when
// the file cannot be written (then nothing is left at either name and
// levels is unchanged).
Outcome runLevelsKept(const SampleSource& source, const RunPlan& plan, std::int64_t first,
                      std::int64_t count, const RunControl& control, const std::string& keepPath,
                      RunLevels& levels);

// Phase 2 from a file of kept rows (runLevelsKept with the same plan,
// blocks and bins): the rows convertBlocks gives for these blocks, byte for
// byte, without reading the samples again. Input failure naming keepPath
// when the file is missing, short or holds another range, so the caller can
// fall back to convertBlocks; otherwise failures as convertBlocks.
Outcome convertKept(const std::string& keepPath, const RunPlan& plan, std::int64_t first,
                    std::int64_t count, const RunLevels& levels, const RunControl& control,
                    RowSink& sink);

// runBlocks over every block of the plan.
Outcome runSpectrogram(const SampleSource& source, const RunPlan& plan, const RunControl& control,
                       RowSink& sink);

}  // namespace quorvel
