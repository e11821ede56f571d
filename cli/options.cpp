/*
 * Turns the typed option strings into checked analysis settings and opens the inputs they apply
 * to. The add functions bind options to plain strings, where empty means not given; the resolve
 * functions later parse them and return "" or a message naming the option. Checking has two
 * stages: resolveAnalysis tests what holds for any recording, and openForAnalysis repeats the
 * check once the file's sample rate is known. A caller therefore resolves first and then opens
 * each input with its own copy of the options.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <cmath>

#include "signal/param_block.h"
#include "signal/wav_para.h"

namespace qexport {

// Nothing is parsed or range-checked here. The bracketed defaults are help text only; an option
// not given leaves the value already in AnalysisOptions, so the two must be kept in step.
void addAnalysisOptions(CLI::App* cmd, AnalysisArgs& a)
{
    cmd->add_option("--ssft-size", a.ssftSize,
                    "Block length N: 512, 1024, 2048, 4096, 8192, 16384 or 32768 [4096]")
        ->type_name("N")
        ->group("Analysis");
    cmd->add_option("--interval", a.interval, "Hop between blocks, samples [64]")
        ->type_name("N")
        ->group("Analysis");
    cmd->add_option("--noise", a.noise, "Noise parameter of the phase restoration [0.00001]")
        ->type_name("X")
        ->group("Analysis");
    cmd->add_option("--freq", a.freq, "Frequency range in Hz [0,5000]")
        ->type_name("LOW,HIGH")
        ->group("Analysis");
    cmd->add_option("--db", a.db, "Level range in dB, black to white [-160,0]")
        ->type_name("LOW,HIGH")
        ->group("Analysis");
    cmd->add_option("--params", a.params,
                    "Parameter block as the window shows it; options beside it win")
        ->type_name("TEXT")
        ->group("Analysis");
}

namespace {

// Accepts exactly one comma: "0,5000" gives "0" and "5000", while "5000" and "0,1,2" are refused
// with a and b untouched. A half may be empty, as in "0,"; that is left to the number parser.
bool splitPair(const std::string& text, std::string& a, std::string& b)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
        return false;
    a = text.substr(0, comma);
    b = text.substr(comma + 1);
    return true;
}

// The option a value is given with (a value of --params is named by the
// block's key in the fact itself).
const char* optionOf(quorvel::ParamKey key)
{
    // The low, high and range keys share one option because the command line takes both ends as a
    // single pair.
    switch (key) {
    case quorvel::ParamKey::SsftSize: return "--ssft-size";
    case quorvel::ParamKey::Interval: return "--interval";
    case quorvel::ParamKey::Noise: return "--noise";
    case quorvel::ParamKey::FreqLow:
    case quorvel::ParamKey::FreqHigh:
    case quorvel::ParamKey::FreqRange: return "--freq";
    case quorvel::ParamKey::DbLow:
    case quorvel::ParamKey::DbHigh:
    case quorvel::ParamKey::DbRange: return "--db";
    default: return "--params";
    }
}

}  // namespace

// Faults that depend on the sample rate are worded without an option name, because the range may
// come from --freq, from --params or from the defaults. Other faults get the option in front of
// the block's own wording.
std::string describeForCommandLine(const quorvel::ParamFinding& f)
{
    using quorvel::ParamFault;
    if (f.ok())
        return "";
    const std::string option = optionOf(f.key);
    const std::string nyquist = std::to_string(f.nyquist);
    // The casts print the ends as whole numbers, such as 30000,40000.
    const std::string range = std::to_string(static_cast<long long>(f.low)) + "," +
                              std::to_string(static_cast<long long>(f.high));
    switch (f.fault) {
    // Found once the rate is known, for --freq or [FreqrRnage] of --params.
    case ParamFault::AboveNyquist:
        return "the frequency range " + range + " Hz lies above the Nyquist frequency " + nyquist +
               " Hz";
    case ParamFault::NoBin:
        return "the frequency range " + range + " Hz holds no bin (the Nyquist frequency is " +
               nyquist + " Hz)";
    default: return option + ": " + quorvel::describeInBlockTerms(f);
    }
}

std::string resolveAnalysis(const AnalysisArgs& a, AnalysisOptions& o, int* repeatFromParams)
{
    // The block is applied first so that the single options below overwrite its values. Parsing
    // writes straight into o, so after an error o may be partly changed and must not be used.
    if (!a.params.empty()) {
        const std::string problem = applyParameterBlock(a.params, o, repeatFromParams);
        if (!problem.empty())
            return "--params: " + problem;
    }
    if (!a.ssftSize.empty() && !parseParameterInt(a.ssftSize, o.ssftSize))
        return "--ssft-size " + a.ssftSize + ": not a whole number";
    if (!a.interval.empty() && !parseParameterInt(a.interval, o.interval))
        return "--interval " + a.interval + ": not a whole number";
    if (!a.noise.empty() && !parseParameterReal(a.noise, o.noise))
        return "--noise " + a.noise + ": not a number";
    std::string lo, hi;
    // The || chain stops at the first failure, so lo and hi are parsed only after a successful
    // split.
    if (!a.freq.empty() && (!splitPair(a.freq, lo, hi) || !parseParameterInt(lo, o.freqLow) ||
                            !parseParameterInt(hi, o.freqHigh)))
        return "--freq " + a.freq + ": not two whole numbers LOW,HIGH";
    if (!a.db.empty() && (!splitPair(a.db, lo, hi) || !parseParameterReal(lo, o.dbLow) ||
                          !parseParameterReal(hi, o.dbHigh)))
        return "--db " + a.db + ": not two numbers LOW,HIGH";
    quorvel::ParamSet set;
    set.options = o;
    // No sample rate is set in these rules, so this finds only faults that no input could cure.
    // The check works on a copy and o is not updated from it; openForAnalysis takes over the
    // adjusted values.
    const quorvel::ParamFinding found = quorvel::checkParameters(set, quorvel::ParamRules());
    if (!found.ok())
        return describeForCommandLine(found);
    return "";
}

// An empty text is not treated as "not given" here; runOne() tests for that before it calls.
bool secondsToSample(const std::string& text, int rate, std::int64_t& sample)
{
    double s = 0.0;
    return parseParameterReal(text, s) && quorvel::sampleAtSeconds(s, rate, sample);
}

// value is written only on success, so a caller's default survives a refused text. With least 1,
// "0" is refused.
bool parseCount(const std::string& text, std::int64_t& value, std::int64_t least)
{
    std::int64_t v = 0;
    if (!parseParameterInt64(text, v) || v < least)
        return false;
    value = v;
    return true;
}

// The caller owns the returned wave; on a failed import it is freed here and only the failure
// remains.
std::unique_ptr<CWavPara> loadInput(const std::string& path, AudioImportInfo& info, Failure& fail)
{
    auto wave = std::make_unique<CWavPara>();
    std::string reason;
    const int rc = importAudioFile(path.c_str(), *wave, info, reason);
    if (rc != 0) {
        fail = {kExitInput, path + ": " + reason};
        return nullptr;
    }
    return wave;
}

// On failure o stays as it was and the opened source is released. On success o holds the options
// adjusted to this file's rate, so a caller with several inputs must pass a fresh copy for each.
std::unique_ptr<quorvel::FileSampleSource> openForAnalysis(const std::string& path,
                                                           AnalysisOptions& o, Failure& fail)
{
    std::unique_ptr<quorvel::FileSampleSource> source;
    const quorvel::Outcome opened = quorvel::FileSampleSource::open(path, source);
    if (!opened) {
        fail = failureOf(opened, path + ": ");
        return nullptr;
    }
    // What depends on the rate: the ranges clamped as the window takes them,
    // and refused where the window would take another range.
    quorvel::ParamSet set;
    set.options = o;
    quorvel::ParamRules rules;
    rules.sampleRate = source->sampleRate();
    if (const quorvel::ParamFinding found = quorvel::checkParameters(set, rules); !found.ok()) {
        fail = {kExitInput, path + ": " + describeForCommandLine(found)};
        return nullptr;
    }
    o = set.options;
    return source;
}

void addLevelsOptions(CLI::App* cmd, LevelsArgs& a)
{
    cmd->add_option("--levels", a.levels,
                    "What the values are: window (as the window shows them), power (10*log10 "
                    "re the largest value) or dbfs (re a full-scale sine) [window]")
        ->type_name("MODE")
        ->group("Levels");
    cmd->add_option("--estimates", a.estimates,
                    "Estimates to write, of ssft, plain, hamming, reassigned "
                    "[ssft,plain,hamming]")
        ->type_name("LIST")
        ->group("Levels");
    cmd->add_option("--samples", a.samples,
                    "The samples analysed: 16bit (rounded to 16 bits, as the window has them) "
                    "or full (24-bit and float files unrounded, on the same scale) [16bit]")
        ->type_name("KIND")
        ->group("Levels");
}

// full is set to false first, so an unknown word leaves the 16-bit default in place along with the
// message.
std::string resolveSamples(const LevelsArgs& a, bool& full)
{
    full = false;
    if (a.samples.empty() || a.samples == "16bit")
        return "";
    if (a.samples == "full") {
        full = true;
        return "";
    }
    return "--samples " + a.samples + ": not one of 16bit, full";
}

// Both results get their defaults before the list is read. The list is gathered in chosen and
// copied only when all of it is valid, so a bad name never leaves half a selection in estimates.
std::string resolveLevels(const LevelsArgs& a, LevelsMode& mode, bool estimates[4])
{
    mode = LevelsMode::Window;
    if (!a.levels.empty() && !levelsModeFromName(a.levels, mode))
        return "--levels " + a.levels + ": not one of window, power, dbfs";
    static const char* const names[4] = {"ssft", "plain", "hamming", "reassigned"};
    for (int k = 0; k < 4; ++k)
        estimates[k] = k < 3;
    if (a.estimates.empty())
        return "";
    bool chosen[4] = {false, false, false, false};
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = a.estimates.find(',', at);
        // For "ssft,hamming" the first pass takes 4 characters from 0, and the second starts at 5
        // and runs to the end, where no comma ends the loop. A trailing or doubled comma yields an
        // empty name, which matches nothing and is refused.
        const std::string name = a.estimates.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        int k = 0;
        while (k < 4 && name != names[k])
            ++k;
        if (k == 4)
            return "--estimates " + a.estimates + ": \"" + name +
                   "\" is not one of ssft, plain, hamming, reassigned";
        if (chosen[k])
            return "--estimates " + a.estimates + ": " + name + " given twice";
        chosen[k] = true;
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    for (int k = 0; k < 4; ++k)
        estimates[k] = chosen[k];
    return "";
}

}  // namespace qexport
