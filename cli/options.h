// The analysis options of quorvel-export's subcommands: their wiring into
// CLI11, their reading with the parameter block's number grammar, and the
// reading of the input they apply to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/levels.h"
#include "cli/cli_common.h"
#include "cli/export_core.h"
#include "signal/audio_import.h"
#include "signal/sample_source.h"

namespace CLI {
class App;
}
class CWavPara;

namespace qexport {

// The analysis options as typed (empty: not given).
struct AnalysisArgs {
    std::string ssftSize, interval, noise, freq, db, params;
};

void addAnalysisOptions(CLI::App* cmd, AnalysisArgs& args);

// Applies --params, then the options beside it; "" or the fact that is
// wrong, naming the option. repeatFromParams receives [RepeatTimes] of
// --params when given.
std::string resolveAnalysis(const AnalysisArgs& args, AnalysisOptions& options,
                            int* repeatFromParams);

// A finding of the parameter check in the command line's terms: the option
// and the fact, e.g. "--ssft-size: [SsftSize] must be one of ..."; "the
// frequency range 30000,40000 Hz lies above the Nyquist frequency 22050 Hz".
std::string describeForCommandLine(const quorvel::ParamFinding& finding);

// Seconds to the nearest sample; false for a negative or unreadable time.
bool secondsToSample(const std::string& text, int rate, std::int64_t& sample);
// A whole number of at least `least`.
bool parseCount(const std::string& text, std::int64_t& value, std::int64_t least);

// Reads the input; null with the failure set on error.
std::unique_ptr<CWavPara> loadInput(const std::string& path, AudioImportInfo& info, Failure& fail);
// Opens the input for reading piece by piece (the analyses read only the
// samples they need, so memory does not grow with the recording) and
// checks the options for its rate: the ranges clamped as the window does,
// a frequency range above the Nyquist frequency or without a bin refused
// (status 2).
std::unique_ptr<quorvel::FileSampleSource> openForAnalysis(const std::string& path,
                                                           AnalysisOptions& options,
                                                           Failure& fail);

// The levels, estimates and samples options as typed (empty: not given).
struct LevelsArgs {
    std::string levels, estimates, samples;
};

// --levels window|power|dbfs, --estimates LIST and --samples 16bit|full.
void addLevelsOptions(CLI::App* cmd, LevelsArgs& args);

// The mode and the estimates (Estimate order: ssft, plain, hamming,
// reassigned; by default the first three); "" or the fact that is wrong,
// naming the option.
std::string resolveLevels(const LevelsArgs& args, LevelsMode& mode, bool estimates[4]);

// --samples: false for 16bit (the default: the samples rounded to 16 bits,
// as the window has them), true for full (24-bit and float sources read
// unrounded on the same scale, SampleSource::readFull); "" or the fact
// that is wrong, naming the option.
std::string resolveSamples(const LevelsArgs& args, bool& full);

}  // namespace qexport
