/*
 * Lets callers that hold samples in memory use the core's computations, turning its Outcome into a
 * bool with a reason or a RunResult.
 */
#include "cli/export_core.h"

#include "signal/byte_order.h"
#include "signal/sample_source.h"
#include "signal/wav_para.h"

namespace qexport {

bool computeSpectra(const CWavPara& wave, std::int64_t position, const AnalysisOptions& options,
                    BlockSpectra& out, std::string& reason)
{
    const quorvel::Outcome r =
        quorvel::computeSpectra(wave.m_wavData, wave.m_totalLength, position, options, out);
    reason = r.reason;
    return r.ok();
}

RunResult runSpectrogram(const short* samples, const RunPlan& plan, const RunControl& control,
                         RowSink& sink)
{
    // No buffer length is passed in, so the source is taken to end where the last planned block
    // ends; samples must reach that far. A plan without blocks gives an empty source.
    const std::int64_t frames =
        plan.blocks > 0 ? quorvel::framesOfBlocks(plan, 0, plan.blocks).end : 0;
    const quorvel::MemorySampleSource source(samples, frames);
    const quorvel::Outcome r = quorvel::runSpectrogram(source, plan, control, sink);
    switch (r.kind) {
    case quorvel::FailureKind::None: return RunResult::Done;
    case quorvel::FailureKind::Cancelled: return RunResult::Cancelled;
    case quorvel::FailureKind::NoMemory: return RunResult::NoMemory;
    default: return RunResult::SinkFailed;
    }
}

}  // namespace qexport
