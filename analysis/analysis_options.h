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
