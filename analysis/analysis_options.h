// The analysis parameters a run or a single block is computed with, the
// rules they must satisfy and the parameter block text that sets them.
// Shared by the command line, the Python package and the cluster; no
// process-wide state.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// The load defaults: every load of a sound in the window starts from these
// analysis parameters, and so does every AnalysisOptions.
constexpr int kLoadSsftSize = 4096;
constexpr int kLoadInterval = 64;
constexpr int kLoadRepeatTimes = 100;
constexpr double kLoadNoise = 0.00001;  // held in single precision by the window
constexpr int kLoadFreqLow = 0;
constexpr int kLoadFreqHigh = 5000;
constexpr double kLoadDbLow = -160.0;
constexpr double kLoadDbHigh = 0.0;

// The analysis parameters, with the window's load defaults.
struct AnalysisOptions {
    int ssftSize = kLoadSsftSize;
    int interval = kLoadInterval;
    double noise = kLoadNoise;  // used in single precision, as the window holds it
    int freqLow = kLoadFreqLow;
    int freqHigh = kLoadFreqHigh;
    double dbLow = kLoadDbLow;
    double dbHigh = kLoadDbHigh;
};

// ---- The one check of a parameter set ----
//
// The window's confirm, the command line and the Python package check a set
// of analysis parameters with checkParameters: the same rules in the same
// order, with the few differences between them stated in ParamRules. The
// finding says which value is wrong and how, with the numbers involved;
// each caller words it in its own terms (the window's log messages, the
// command line's options, Python's parameter names).

// The value a finding is about.
enum class ParamKey {
    SsftSize,
    Interval,
    RepeatTimes,
    Noise,
    FreqLow,
    FreqHigh,
    DbLow,
    DbHigh,
    FreqRange,  // both frequency bounds together
    DbRange,    // both level bounds together
    Span,       // SsftSize + Interval x (RepeatTimes - 1)
};
constexpr int kParamKeysRead = 8;  // SsftSize .. DbHigh: the values a set reads

enum class ParamFault {
    None,
    Unreadable,    // no number of its kind (or, where required, missing); `text` holds it
    NotBlockSize,  // SsftSize not one of 512 1024 2048 4096 8192 16384 32768
    TooSmall,      // Interval or RepeatTimes below `least`
    NoiseRange,    // not finite, negative or beyond the float range
    NotAscending,  // a range whose low bound is not below its high bound
    AboveNyquist,  // FreqRange lies above the Nyquist frequency `nyquist`
    NoBin,         // FreqRange holds no bin of the block (Nyquist frequency `nyquist`)
    NoRate,        // the ranges cannot be taken: no sound, so no rate
    SpanTooLong,   // Span `value` exceeds the `least` samples there are
};

struct ParamFinding {
    ParamFault fault = ParamFault::None;
    ParamKey key = ParamKey::SsftSize;
    std::string text;        // Unreadable: the text as given
    std::int64_t value = 0;  // the value refused (NotBlockSize, TooSmall, SpanTooLong)
    std::int64_t least = 0;  // TooSmall: the least value; SpanTooLong: the samples
    double low = 0.0;        // NotAscending, AboveNyquist, NoBin: the range as given
    double high = 0.0;
    int nyquist = 0;  // AboveNyquist, NoBin
    bool ok() const { return fault == ParamFault::None; }
};

// A set of analysis parameters as read: the values, and which could not be
// read (their texts kept for the message).
struct ParamSet {
    AnalysisOptions options;
    int repeatTimes = kLoadRepeatTimes;
    bool hasRepeatTimes = false;  // RepeatTimes belongs to the set
    bool unreadable[kParamKeysRead] = {};
    std::string text[kParamKeysRead];

    void markUnreadable(ParamKey key, const std::string& given);
};

// Where the callers differ.
struct ParamRules {
    // The rate the ranges are for; 0: not known yet (the rate checks are
    // left for later).
    int sampleRate = 0;
    // The window: without a sound (rate 0) the ranges cannot be taken.
    bool refuseWithoutRate = false;
    // The least Interval: a run needs 1; the window's confirm takes 0.
    int leastInterval = 1;
    // The command line and Python refuse what the window rewrites: a range
    // whose low bound is not below its high bound, and (with the rate) a
    // frequency range above the Nyquist frequency or holding no bin. The
    // window clamps both ranges as CWavPara::SetRange does.
    bool strictRanges = true;
    // The span must fit this many samples (the window's loaded stretch);
    // -1: not checked.
    std::int64_t spanSamples = -1;
};

// Checks the set in the window's order: SsftSize, its block size,
// Interval, RepeatTimes, NoiseParameter, the frequency bounds, the level
// bounds, the ranges together, then the span; the first finding, or a
// finding with fault None. Unless a finding comes before them, the ranges
// of set.options are clamped for the rate as the window takes them
// (rangesForRate), so a SpanTooLong finding comes with the clamped ranges.
ParamFinding checkParameters(ParamSet& set, const ParamRules& rules);

// Reads the analysis entries of a parameter block (the grammar of
// signal/param_block.h) into set. required: a key that does not occur is
// unreadable (the window's confirm); otherwise it keeps its value.
void readParameterSet(const std::string& text, ParamSet& set, bool required);

// The finding in the terms of the parameter block, starting with the key:
// "[SsftSize] must be one of 512 1024 2048 4096 8192 16384 32768, not 1000".
std::string describeInBlockTerms(const ParamFinding& finding);

// Takes the values of a parameter block (the window's text, same grammar):
// [SsftSize]=, [Interval]=, [RepeatTimes]=, [NoiseParameter]=,
// [FreqrRnage]=[lo,hi], [dBRnage]=[lo,hi]. Keys that do not occur keep the
// value they had; a key that occurs must hold a valid value. Informative
// entries ([SampleFreq]=, [TotalSec]= ...) are ignored. [RepeatTimes] is
// checked (a whole number of at least 1) and stored in *repeatTimes when
// given. Any other "[Key]=" is refused, naming the nearest real key
// ("unknown entry [FreqRange]; did you mean [FreqrRnage]?"), and so is
// text outside the entries other than the block's two heading lines.
// Returns "" or the fact that is wrong, e.g.
// "[SsftSize] must be one of 512 1024 2048 4096 8192 16384 32768".
std::string applyParameterBlock(const std::string& text, AnalysisOptions& options,
                                int* repeatTimes = nullptr);

// The frequency and level ranges as the window takes them for a sound of
// `sampleRate` Hz (CWavPara::SetRange: the frequencies limited to
// 0 .. rate/2, the levels to at most 0 dB). Unchanged for a rate <= 0.
AnalysisOptions rangesForRate(const AnalysisOptions& options, int sampleRate);

// A time in seconds as the nearest sample at `sampleRate`; false for a
// negative, non-finite or too large time.
bool sampleAtSeconds(double seconds, int sampleRate, std::int64_t& sample);

// Checks the values as the window's confirm does (block size one of the
// seven, a noise parameter from 0 up to the largest float, whole numbers)
// plus the limits a run needs: interval >= 1, and each range's low bound
// below its high bound. "" or the fact, starting with the entry's key.
std::string checkOptions(const AnalysisOptions& options);

}  // namespace quorvel
