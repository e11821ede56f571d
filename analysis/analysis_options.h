// The analysis parameters a run or a single block is computed with, the
// rules they must satisfy and the parameter block text that sets them.
// Shared by the command line, the Python package and the cluster; no
// process-wide state.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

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

// The frequency and level ranges as the window takes them for a sound of
// `sampleRate` Hz (CWavPara::SetRange: the frequencies limited to
// 0 .. rate/2, the levels to at most 0 dB). Unchanged for a rate <= 0.
AnalysisOptions rangesForRate(const AnalysisOptions& options, int sampleRate);

// A time in seconds as the nearest sample at `sampleRate`; false for a
// negative, non-finite or too large time.
bool sampleAtSeconds(double seconds, int sampleRate, std::int64_t& sample);

// Checks the values as the window's confirm does (block size one of the
// seven, a noise parameter from 0 up to the largest float, whole numbers)
// plus the limit the run needs (interval >= 1). "" or the fact.
std::string checkOptions(const AnalysisOptions& options);

}  // namespace quorvel
