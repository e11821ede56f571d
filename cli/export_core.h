// The computations behind quorvel-export, free of any command-line or file
// handling: the core's analysis options, single-block spectra and
// spectrogram run (analysis/), in the forms the command line calls, and the
// grey mapping and rendering of levels.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/analysis_options.h"
#include "analysis/spectrogram_map.h"
#include "analysis/spectrogram_run.h"

class CWavPara;

namespace qexport {

// The analysis options, the single-block spectra and the spectrogram run
// live in the core (analysis/analysis_options.h, analysis/spectrogram_run.h).
using quorvel::AnalysisOptions;
using quorvel::applyParameterBlock;
using quorvel::BlockSpectra;
using quorvel::checkOptions;
using quorvel::RowSink;
using quorvel::RunControl;
using quorvel::RunPlan;

// The bins the window draws for a frequency range (analysis/spectrogram_map.h).
// Ranges are first clamped as CWavPara::SetRange clamps them (done by the
// caller on the wave).
using spectromap::BinRange;
using spectromap::binRange;
// Frequency of bin k in Hz.
using spectromap::binFrequency;

// The three dB spectra of the block at `position` of a loaded sound's
// first channel (quorvel::computeSpectra); false with the reason when the
// block does not lie inside the channel or memory is short.
bool computeSpectra(const CWavPara& wave, std::int64_t position, const AnalysisOptions& options,
                    BlockSpectra& out, std::string& reason);

enum class RunResult { Done, Cancelled, SinkFailed, NoMemory };

// quorvel::runSpectrogram over samples in memory (the plan must lie
// inside them).
RunResult runSpectrogram(const short* samples, const RunPlan& plan, const RunControl& control,
                         RowSink& sink);

// ---- Grey levels ----

// The window's mapping of a level to a grey (analysis/spectrogram_map.h).
using spectromap::greyOf;

}  // namespace qexport
