#include "analysis/analysis_options.h"

#include <cmath>

#include "signal/param_block.h"
#include "signal/wav_para.h"

namespace quorvel {

AnalysisOptions rangesForRate(const AnalysisOptions& options, int sampleRate)
{
    // The window's own clamping, on a sound that holds nothing but the rate.
    CWavPara wave;
    wave.m_sampleFreq = sampleRate;
    AnalysisOptions o = options;
    if (wave.SetRange(o.freqLow, o.freqHigh, o.dbLow, o.dbHigh) == CWavPara::kSuccess) {
        o.freqLow = wave.m_freqLow;
        o.freqHigh = wave.m_freqHigh;
        o.dbLow = wave.m_dbLow;
        o.dbHigh = wave.m_dbHigh;
    }
    return o;
}

bool sampleAtSeconds(double seconds, int sampleRate, std::int64_t& sample)
{
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds * sampleRate > 9.0e18)
        return false;
    sample = static_cast<std::int64_t>(std::llround(seconds * sampleRate));
    return true;
}

std::string checkOptions(const AnalysisOptions& o)
{
    if (!isSsftBlockSize(o.ssftSize))
        return "[SsftSize] must be one of 512 1024 2048 4096 8192 16384 32768, not " +
               std::to_string(o.ssftSize);
    if (o.interval < 1)
        return "[Interval] must be at least 1, not " + std::to_string(o.interval);
    if (!isNoiseParameter(o.noise))
        return "[NoiseParameter] must be a finite number from 0 up to the largest float";
    return "";
}

std::string applyParameterBlock(const std::string& text, AnalysisOptions& options, int* repeatTimes)
{
    AnalysisOptions o = options;
    std::string value;
    if (readParameterValue(text, "[SsftSize]=", value)) {
        if (!parseParameterInt(value, o.ssftSize))
            return "[SsftSize] is not a whole number: \"" + value + "\"";
        if (!isSsftBlockSize(o.ssftSize))
            return "[SsftSize] must be one of 512 1024 2048 4096 8192 16384 32768, not " + value;
    }
    if (readParameterValue(text, "[Interval]=", value) && !parseParameterInt(value, o.interval))
        return "[Interval] is not a whole number: \"" + value + "\"";
    int repeat = 0;
    const bool haveRepeat = readParameterValue(text, "[RepeatTimes]=", value);
    if (haveRepeat && !parseParameterInt(value, repeat))
        return "[RepeatTimes] is not a whole number: \"" + value + "\"";
    if (haveRepeat && repeat < 1)
        return "[RepeatTimes] must be at least 1, not " + value;
    if (readParameterValue(text, "[NoiseParameter]=", value) && !parseParameterReal(value, o.noise))
        return "[NoiseParameter] is not a number: \"" + value + "\"";

    std::string lower, upper;
    if (text.find("[FreqrRnage]=") != std::string::npos) {
        if (!readParameterRange(text, "[FreqrRnage]=", lower, upper) ||
            !parseParameterInt(lower, o.freqLow))
            return "the lower bound of [FreqrRnage] is not a whole number";
        if (!parseParameterInt(upper, o.freqHigh))
            return "the upper bound of [FreqrRnage] is not a whole number";
    }
    if (text.find("[dBRnage]=") != std::string::npos) {
        if (!readParameterRange(text, "[dBRnage]=", lower, upper) ||
            !parseParameterReal(lower, o.dbLow))
            return "the lower bound of [dBRnage] is not a number";
        if (!parseParameterReal(upper, o.dbHigh))
            return "the upper bound of [dBRnage] is not a number";
    }
    const std::string problem = checkOptions(o);
    if (!problem.empty())
        return problem;
    options = o;
    if (haveRepeat && repeatTimes)
        *repeatTimes = repeat;
    return "";
}

}  // namespace quorvel
