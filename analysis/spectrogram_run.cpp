// The phases of the spectrogram run and the entry points that chain them;
// see spectrogram_run.h. The plan is in run_plan.cpp, the single-block
// spectra in block_spectra.cpp, the stores of kept raw rows in
// row_store.cpp and the worker threads in run_pipeline.cpp.
#include "analysis/spectrogram_run.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "analysis/row_store.h"
#include "analysis/run_pipeline.h"
#include "signal/sample_source.h"

namespace quorvel {

namespace {

using run_detail::checkBlocks;
using run_detail::Chunk;
using run_detail::ChunkPipeline;
using run_detail::Pass;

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

// Phase 1 (Pass::Levels), or the first pass of a run analysed once
// (Pass::Store, with the row store): the levels of the blocks. *stored says
// whether every record reached the store.
Outcome levelsPhase(Pass pass, RowStore* store, bool* stored, const SampleSource& source,
                    const RunPlan& plan, std::int64_t first, std::int64_t count,
                    const RunControl& control, RunLevels& levels, PhaseProgress progress)
{
    const Outcome ok = checkBlocks(plan, first, count, source.frames());
    if (!ok)
        return ok;
    RunLevels gathered;
    ChunkPipeline pipeline(pass, &source, plan, first, count, nullptr, control, store);
    const Outcome result = pipeline.run([&](const Chunk& chunk, std::int64_t) {
        gathered.merge(chunk.levels);
        progress.add(chunk.count);
        return true;
    });
    if (result)
        levels = gathered;
    if (stored)
        *stored = pipeline.stored();
    return result;
}

// Phase 2 (Pass::Rows, from the source), or the second pass of a run
// analysed once (Pass::FromStore, without a source): the rows, to the sink.
Outcome rowsPhase(Pass pass, RowStore* store, const SampleSource* source, const RunPlan& plan,
                  std::int64_t first, std::int64_t count, const RunLevels& levels,
                  const RunControl& control, RowSink& sink, PhaseProgress progress)
{
    const Outcome ok = checkBlocks(plan, first, count,
                                   source ? source->frames()
                                          : std::numeric_limits<std::int64_t>::max());
    if (!ok)
        return ok;
    const int h = plan.ssftSize / 2;
    ChunkPipeline pipeline(pass, source, plan, first, count, &levels, control, store);
    return pipeline.run([&](const Chunk& chunk, std::int64_t firstBlock) {
        for (int i = 0; i < chunk.count; ++i) {
            const double* db = chunk.db.data() + static_cast<std::size_t>(3) * i * h;
            if (!sink.row(firstBlock + i, db + h, db + 2 * h, db))
                return false;
        }
        progress.add(chunk.count);
        return true;
    });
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
    return rowsPhase(Pass::Rows, nullptr, &source, plan, first, count, levels, control, sink,
                     {control, 0, count});
}

Outcome runBlocks(const SampleSource& source, const RunPlan& plan, std::int64_t first,
                  std::int64_t count, const RunControl& control, RowSink& sink)
{
    const Outcome ok = checkBlocks(plan, first, count, source.frames());
    if (!ok)
        return ok;
    const std::int64_t total = 2 * count;
    int low = 0, high = 0;
    run_detail::widenedBins(plan, control, low, high);
    std::unique_ptr<RowStore> store;
    if (control.rowStore)
        store = control.rowStore(high - low, count);
    else if (control.spill && count > 0)
        store = makeSpillRowStore(control.spillDirectory, high - low, count);
    RunLevels levels;
    bool stored = false;
    const Outcome gathered =
        levelsPhase(store ? Pass::Store : Pass::Levels, store.get(), &stored, source, plan, first,
                    count, control, levels, {control, 0, total});
    if (!gathered)
        return gathered;
    // A store that failed on the way (a full disk) costs the second
    // analysis, not the run; it goes first, so that its space is free for
    // the outputs written during the second pass.
    if (store && !stored)
        store.reset();
    return rowsPhase(store ? Pass::FromStore : Pass::Rows, store.get(), &source, plan, first, count,
                     levels, control, sink, {control, count, total});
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
