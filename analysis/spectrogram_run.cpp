// The phases of the spectrogram run and the entry points that chain them;
// see spectrogram_run.h. The plan is in run_plan.cpp, the single-block
// spectra in block_spectra.cpp, the stores of kept raw rows in
// row_store.cpp and the worker threads in run_pipeline.cpp.
#include "analysis/spectrogram_run.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "analysis/reassigned.h"
#include "analysis/reassigned_rows.h"
#include "analysis/row_store.h"
#include "analysis/spectrum_wide.h"
#include "analysis/run_pipeline.h"
#include "signal/sample_source.h"

namespace quorvel {

namespace {

using run_detail::checkBlocks;
using run_detail::Chunk;
using run_detail::ChunkPipeline;
using run_detail::Pass;
using run_detail::ReassignedRows;

// Reports progress of one phase inside a call whose total may hold both.
struct PhaseProgress {
    const RunControl& control;
    std::int64_t before;  // blocks done before this phase
    std::int64_t total;
    std::int64_t done = 0;
    void add(int count)
    {
        done += count;
        if (control.progress)
            control.progress(before + done, total);
    }
};

// The largest and the least positive reassigned value of a run's rows:
// toDecibel's figures for the Window mode, the largest for Power.
// Gathered as toDecibel gathers them.
struct ReassignedLevels {
    double largest = 0.0;
    double leastPositive = std::numeric_limits<double>::infinity();
    void add(const double* row, int h) { analysis_detail::gatherLevels(row, h, largest, leastPositive); }
};

// The reassigned rows' raw values of the bins written, kept from the
// levels pass for the rows pass (which then does not analyse the blocks
// again): in memory beside the raw rows kept in memory, or in an unnamed
// file of their own beside a spill file, written and read back in order a
// batch of rows at a time. Rows are put and got in increasing order, each
// once, from first on.
class KeptMovedRows {
public:
    KeptMovedRows(std::int64_t first, int low, int high) : first_(first), low_(low), bins_(high - low) {}
    bool keepInMemory(std::int64_t count)
    {
        return memory_.allocate(static_cast<std::size_t>(count) * bins_);
    }
    bool keepInFile(const std::string& folder, std::int64_t count)
    {
        file_ = makeSpillStore(folder, static_cast<std::size_t>(bins_), count);
        if (!file_)
            return false;
        try {
            batch_.resize(static_cast<std::size_t>(kBatch) * bins_);
        } catch (const std::bad_alloc&) {
            file_.reset();
        }
        return file_ != nullptr;
    }
    // Keeps bins low .. high-1 of row b (the row's H values at row); false
    // once a write has failed.
    bool put(std::int64_t b, const double* row)
    {
        if (!file_) {
            std::copy(row + low_, row + low_ + bins_, at(b));
            return true;
        }
        if (held_ == kBatch && !flush())
            return false;
        if (held_ == 0)
            heldFirst_ = b;
        std::copy(row + low_, row + low_ + bins_, batch_.data() + static_cast<std::size_t>(held_) * bins_);
        ++held_;
        return true;
    }
    // Writes what put holds; false when a write failed.
    bool flush()
    {
        if (file_ && held_ > 0) {
            if (failed_ || !file_->write(heldFirst_ - first_, held_, batch_.data()))
                failed_ = true;
            held_ = 0;
        }
        return !failed_;
    }
    // Row b's bins low .. high-1 (of `end`, the rows kept); null when they
    // could not be read back.
    const double* get(std::int64_t b, std::int64_t end)
    {
        if (!file_)
            return at(b);
        if (b < heldFirst_ || b >= heldFirst_ + held_) {
            const int n = static_cast<int>(std::min<std::int64_t>(kBatch, end - b));
            held_ = 0;
            if (!file_->read(b - first_, n, batch_.data()))
                return nullptr;
            heldFirst_ = b;
            held_ = n;
        }
        return batch_.data() + static_cast<std::size_t>(b - heldFirst_) * bins_;
    }
    int low() const { return low_; }
    int bins() const { return bins_; }

private:
    static constexpr int kBatch = 256;
    double* at(std::int64_t b)
    {
        return memory_.data() + static_cast<std::size_t>(b - first_) * bins_;
    }
    std::int64_t first_;
    int low_, bins_;
    run_detail::ZeroedDoubles memory_;
    std::unique_ptr<RowStore> file_;
    std::vector<double> batch_;
    std::int64_t heldFirst_ = 0;
    int held_ = 0;
    bool failed_ = false;
};

Outcome refuseReassigned()
{
    return Outcome::failure(FailureKind::Parameter,
                            "reassigned rows in the window and power levels need the whole run's "
                            "reassigned levels: convert them with runBlocks, or use dbfs levels");
}

// Phase 1 (Pass::Levels), or the first pass of a run analysed once
// (Pass::Store, with the row store): the levels of the blocks. *stored says
// whether every record reached the store. With moved, also the reassigned
// rows' levels into *movedLevels.
Outcome levelsPhase(Pass pass, RowStore* store, bool* stored, const SampleSource& source,
                    const RunPlan& plan, std::int64_t first, std::int64_t count,
                    const RunControl& control, RunLevels& levels, PhaseProgress progress,
                    ReassignedLevels* movedLevels = nullptr, KeptMovedRows* keepMoved = nullptr)
{
    const Outcome ok = checkBlocks(plan, first, count, source.frames());
    if (!ok)
        return ok;
    const int h = plan.ssftSize / 2;
    std::unique_ptr<ReassignedRows> moved;
    if (movedLevels) {
        try {
            moved = std::make_unique<ReassignedRows>(source, plan, first, count, control.threads,
                                                      control.fullSamples);
        } catch (const std::bad_alloc&) {
            return run_detail::noMemory();
        }
        if (!moved->ok())
            return run_detail::noMemory();
    }
    Outcome movedFailure;
    RunLevels gathered;
    ReassignedLevels movedGathered;
    ChunkPipeline pipeline(pass, &source, plan, first, count, nullptr, control, store);
    const Outcome result = pipeline.run([&](const Chunk& chunk, std::int64_t firstBlock) {
        gathered.merge(chunk.levels);
        for (int i = 0; moved && i < chunk.count; ++i) {
            double* movedRow = nullptr;
            movedFailure = moved->row(firstBlock + i, movedRow);
            if (!movedFailure)
                return false;
            movedGathered.add(movedRow, h);
            if (keepMoved && !keepMoved->put(firstBlock + i, movedRow))
                keepMoved = nullptr;  // the rows pass makes them again
        }
        progress.add(chunk.count);
        return true;
    });
    if (!movedFailure)
        return movedFailure;
    if (result) {
        levels = gathered;
        if (movedLevels)
            *movedLevels = movedGathered;
    }
    if (stored)
        *stored = pipeline.stored();
    return result;
}

// The references of the Power and Dbfs modes for a rows pass.
Outcome referencesFor(const RunPlan& plan, const RunControl& control, const RunLevels& levels,
                      const ReassignedLevels* movedLevels, LevelsReferences& references)
{
    if (control.levels == LevelsMode::Power) {
        references = powerReferences(levels, movedLevels ? movedLevels->largest : 0.0);
    } else if (control.levels == LevelsMode::Dbfs) {
        BlockSettings settings;
        settings.blockSize = plan.ssftSize;
        settings.noise = plan.noise;  // the window's float, widened, as the workers
        SsftWorkspace workspace(plan.ssftSize, 4);
        if (!workspace.ok() || !workspace.fits(plan.ssftSize, 4))
            return run_detail::noMemory();
        references = dbfsReferences(settings, workspace);
    }
    return Outcome::success();
}

// Phase 2 (Pass::Rows, from the source), or the second pass of a run
// analysed once (Pass::FromStore, without a source): the rows, to the sink.
// With control.reassigned (and a source), also the reassigned rows,
// converted with movedLevels (Window, Power) or the dbfs reference.
Outcome rowsPhase(Pass pass, RowStore* store, const SampleSource* source, const RunPlan& plan,
                  std::int64_t first, std::int64_t count, const RunLevels& levels,
                  const RunControl& control, RowSink& sink, PhaseProgress progress,
                  const ReassignedLevels* movedLevels = nullptr, KeptMovedRows* keptMoved = nullptr)
{
    const Outcome ok = checkBlocks(plan, first, count,
                                   source ? source->frames()
                                          : std::numeric_limits<std::int64_t>::max());
    if (!ok)
        return ok;
    const int h = plan.ssftSize / 2;
    LevelsReferences references;
    if (const Outcome r = referencesFor(plan, control, levels, movedLevels, references); !r)
        return r;
    std::unique_ptr<ReassignedRows> moved;
    std::vector<double> movedDb, movedKept;
    LevelsRowConverter movedConverter(control.levels, levels, references);
    int low = 0, high = 0;
    run_detail::widenedBins(plan, control, low, high);
    if (control.reassigned) {
        if (!source || (control.levels != LevelsMode::Dbfs && !movedLevels))
            return refuseReassigned();
        try {
            if (keptMoved)
                movedKept.assign(static_cast<std::size_t>(h), 0.0);
            else
                moved = std::make_unique<ReassignedRows>(*source, plan, first, count,
                                                          control.threads, control.fullSamples);
            movedDb.assign(static_cast<std::size_t>(h), 0.0);
        } catch (const std::bad_alloc&) {
            return run_detail::noMemory();
        }
        if (moved && !moved->ok())
            return run_detail::noMemory();
        if (movedLevels)
            movedConverter.setReassignedLevels(movedLevels->largest, movedLevels->leastPositive);
    }
    Outcome movedFailure;
    // Rows placed by the thread that converted them (this one too).
    ChunkPipeline pipeline(pass, source, plan, first, count, &levels, control, store);
    pipeline.setReferences(references);
    if (sink.placesRows())
        pipeline.placeRowsIn(&sink);
    const Outcome result = pipeline.run([&](const Chunk& chunk, std::int64_t firstBlock) {
        for (int i = 0; i < chunk.count; ++i) {
            if (moved || keptMoved) {
                double* movedRow = movedKept.data();
                if (keptMoved) {
                    const double* kept = keptMoved->get(firstBlock + i, first + count);
                    if (!kept) {
                        movedFailure = Outcome::failure(
                            FailureKind::Input, "the run's kept reassigned rows could not be read back");
                        return false;
                    }
                    std::copy(kept, kept + keptMoved->bins(), movedRow + keptMoved->low());
                } else {
                    movedFailure = moved->row(firstBlock + i, movedRow);
                    if (!movedFailure)
                        return false;
                }
                movedConverter.convertReassigned(movedRow, low, high, movedDb.data());
                if (!sink.reassignedRow(firstBlock + i, movedDb.data()))
                    return false;
            }
            const double* db = chunk.db.data() + static_cast<std::size_t>(3) * i * h;
            if (!sink.row(firstBlock + i, db + h, db + 2 * h, db))
                return false;
        }
        progress.add(chunk.count);
        return true;
    });
    if (!movedFailure)
        return movedFailure;
    return result;
}

}  // namespace

Outcome runLevels(const SampleSource& source, const RunPlan& plan, std::int64_t first,
                  std::int64_t count, const RunControl& control, RunLevels& levels)
{
    return levelsPhase(Pass::Levels, nullptr, nullptr, source, plan, first, count, control,
                       levels, {control, 0, count});
}

Outcome convertBlocks(const SampleSource& source, const RunPlan& plan, std::int64_t first,
                      std::int64_t count, const RunLevels& levels, const RunControl& control,
                      RowSink& sink)
{
    if (control.reassigned && control.levels != LevelsMode::Dbfs)
        return refuseReassigned();
    return rowsPhase(Pass::Rows, nullptr, &source, plan, first, count, levels, control, sink,
                     {control, 0, count});
}

Outcome runBlocks(const SampleSource& source, const RunPlan& plan, std::int64_t first,
                  std::int64_t count, const RunControl& control, RowSink& sink)
{
    const Outcome ok = checkBlocks(plan, first, count, source.frames());
    if (!ok)
        return ok;
    // dBFS rows depend on their block alone: each is converted as it is
    // analysed, in one pass without a store.
    if (control.levels == LevelsMode::Dbfs)
        return rowsPhase(Pass::Rows, nullptr, &source, plan, first, count, RunLevels(), control,
                         sink, {control, 0, count});
    const std::int64_t total = 2 * count;
    int low = 0, high = 0;
    run_detail::widenedBins(plan, control, low, high);
    std::unique_ptr<RowStore> store;
    if (control.rowStore)
        store = control.rowStore(high - low, count);
    else if (control.spill && count > 0)
        store = makeRunRowStore(control.memoryBudget, control.spillDirectory, high - low, count);
    // The reassigned rows' bins are kept between the passes beside the raw
    // rows, so that the rows pass does not analyse the blocks again for
    // them: in memory where the raw rows are and the budget allows both,
    // else in a file of their own where spilling is allowed.
    KeptMovedRows keptMoved(first, low, high);
    bool keepMoved = false;
    if (control.reassigned && store && high > low) {
        const std::int64_t budget =
            control.memoryBudget < 0 ? defaultRowMemoryBudget() : control.memoryBudget;
        const double bytes = static_cast<double>(sizeof(double)) * count *
                             (rowRecordValues(high - low) + (high - low));
        if (store->recordsAt(0) && bytes <= static_cast<double>(budget))
            keepMoved = keptMoved.keepInMemory(count);
        if (!keepMoved && control.spill)
            keepMoved = keptMoved.keepInFile(control.spillDirectory, count);
    }
    RunLevels levels;
    ReassignedLevels movedLevels;
    bool stored = false;
    const Outcome gathered =
        levelsPhase(store ? Pass::Store : Pass::Levels, store.get(), &stored, source, plan, first,
                    count, control, levels, {control, 0, total},
                    control.reassigned ? &movedLevels : nullptr, keepMoved ? &keptMoved : nullptr);
    if (!gathered)
        return gathered;
    // A store that failed on the way (a full disk) costs the second
    // analysis, not the run; it goes first, so that its space is free for
    // the outputs written during the second pass. So do kept reassigned
    // rows whose file failed.
    if (store && !stored)
        store.reset();
    if (keepMoved && !keptMoved.flush())
        keepMoved = false;
    return rowsPhase(store ? Pass::FromStore : Pass::Rows, store.get(), &source, plan, first, count,
                     levels, control, sink, {control, count, total},
                     control.reassigned ? &movedLevels : nullptr, keepMoved ? &keptMoved : nullptr);
}

Outcome runSpectrogram(const SampleSource& source, const RunPlan& plan, const RunControl& control,
                       RowSink& sink)
{
    return runBlocks(source, plan, 0, std::max<std::int64_t>(plan.blocks, 0), control, sink);
}

Outcome runLevelsKept(const SampleSource& source, const RunPlan& plan, std::int64_t first,
                      std::int64_t count, const RunControl& control, const std::string& keepPath,
                      RunLevels& levels)
{
    const Outcome ok = checkBlocks(plan, first, count, source.frames());
    if (!ok)
        return ok;
    int low = 0, high = 0;
    run_detail::widenedBins(plan, control, low, high);
    std::unique_ptr<KeptRowWriter> writer;
    const Outcome made =
        KeptRowWriter::create(keepPath, keptRangeOf(plan, first, count, low, high), writer);
    if (!made)
        return made;
    RunLevels gathered;
    bool stored = false;
    const Outcome analysed = levelsPhase(Pass::Store, writer.get(), &stored, source, plan, first,
                                         count, control, gathered, {control, 0, count});
    if (!analysed)
        return analysed;  // the temporary goes with the writer
    const Outcome committed = writer->commit();
    if (!committed)
        return committed;
    levels = gathered;
    return Outcome::success();
}

Outcome convertKept(const std::string& keepPath, const RunPlan& plan, std::int64_t first,
                    std::int64_t count, const RunLevels& levels, const RunControl& control,
                    RowSink& sink)
{
    const Outcome ok =
        checkBlocks(plan, first, count, std::numeric_limits<std::int64_t>::max());
    if (!ok)
        return ok;
    if (control.reassigned)
        return refuseReassigned();
    int low = 0, high = 0;
    run_detail::widenedBins(plan, control, low, high);
    std::unique_ptr<RowStore> kept;
    const Outcome opened =
        openKeptRows(keepPath, keptRangeOf(plan, first, count, low, high), kept);
    if (!opened)
        return opened;
    Outcome converted = rowsPhase(Pass::FromStore, kept.get(), nullptr, plan, first, count, levels,
                                  control, sink, {control, 0, count});
    if (!converted && converted.kind == FailureKind::Input)
        converted.reason = keepPath + ": " + converted.reason;
    return converted;
}

}  // namespace quorvel
