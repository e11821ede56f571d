/*
 * Turns parameter block text into an AnalysisOptions and checks the values, returning "" on
 * success or a message about the first problem found. applyParameterBlock has the whole text
 * screened for unknown keys and stray text, reads the entries into a copy, passes that copy to
 * checkOptions and only then writes to the caller. rangesForRate and sampleAtSeconds stand apart
 * from that path and fit ranges and times to a sample rate. Nothing here keeps state between calls
 * except the constant key list.
 */
#include "analysis/analysis_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "signal/nearest_name.h"
#include "signal/param_block.h"
#include "signal/wav_para.h"

namespace quorvel {

namespace {

// The keys of the window's parameter block (formatParameterBlock), without
// their brackets: those taken, then the informative ones.
const std::vector<std::string>& blockKeys()
{
    static const std::vector<std::string> keys = {
        "SsftSize",   "Interval",     "RepeatTimes", "NoiseParameter", "FreqrRnage",
        "dBRnage",    "SampleFreq",   "QuantBit",    "ChannelCount",   "TotalLength",
        "TotalSec",   "SsftSec",      "ExcutionSize", "ExcutionSec"};
    return keys;
}

// "" or what in the text is not an entry of the block: a "[Key]=" with a
// key the block does not have, or text before the first entry other than
// blanks and the block's heading lines.
std::string unknownBlockText(const std::string& text)
{
    // Start of the first "[Key]=" entry. While it is npos the whole text counts as leading text,
    // so a block without entries passes only if it is blank or holds just the headings.
    std::size_t first = std::string::npos;
    for (std::size_t open = text.find('['); open != std::string::npos;
         open = text.find('[', open + 1)) {
        const std::size_t close = text.find(']', open + 1);
        // Skips brackets that are not keys: in "[dBRnage]=[-160,0]" the second pair has no '='
        // after it, so it is read as a value.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != '=')
            continue;
        const std::string key = text.substr(open + 1, close - open - 1);
        if (key.find('[') != std::string::npos)
            continue;  // "[[Key]=": the inner one is looked at next
        if (first == std::string::npos)
            first = open;
        const std::vector<std::string>& keys = blockKeys();
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            continue;
        const std::string near = nearestName(key, keys);
        return "unknown entry [" + key + "]" + (near.empty() ? "" : "; did you mean [" + near + "]?");
    }
    std::string before = text.substr(0, first == std::string::npos ? text.size() : first);
    for (const char* heading : {kParamHeaderWave, kParamHeaderExec}) {
        std::string h = heading;
        // Compared without the blanks around it.
        h = h.substr(h.find_first_not_of(" \n"));
        h = h.substr(0, h.find_last_not_of(" \n") + 1);
        const std::size_t at = before.find(h);
        // One occurrence of each heading is removed; a repeated heading stays and is reported
        // below as stray text.
        if (at != std::string::npos)
            before.erase(at, h.size());
    }
    const std::size_t text0 = before.find_first_not_of(" \t\r\n");
    if (text0 == std::string::npos)
        return "";
    const std::size_t end = before.find_last_not_of(" \t\r\n");
    std::string shown = before.substr(text0, end + 1 - text0);
    // Keeps the quoted text to 40 characters: 41 become the first 37 plus "...".
    if (shown.size() > 40)
        shown = shown.substr(0, 37) + "...";
    return "\"" + shown + "\" is not a [Key]=value entry";
}

std::string formatRangeBound(double v)
{
    // %g drops trailing zeros, so -160.0 is shown as "-160", where std::to_string would give
    // "-160.000000".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

AnalysisOptions rangesForRate(const AnalysisOptions& options, int sampleRate)
{
    // The window's own clamping, on a sound that holds nothing but the rate.
    CWavPara wave;
    wave.m_sampleFreq = sampleRate;
    AnalysisOptions o = options;
    // If SetRange does not succeed, o is still an exact copy of the caller's options. Block size,
    // interval and noise pass through in both cases.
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
    // The limit of 9.0e18 lies below the largest 64-bit integer (about 9.22e18), so llround cannot
    // overflow. On false, sample is left unwritten.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds * sampleRate > 9.0e18)
        return false;
    // Halves round away from zero: 0.5 s at 44100 Hz is sample 22050, and 0.00002 s (0.882
    // samples) is sample 1.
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
    if (!(o.freqLow < o.freqHigh))
        return "[FreqrRnage] must have its low bound below its high bound, not [" +
               std::to_string(o.freqLow) + "," + std::to_string(o.freqHigh) + "]";
    // Written as a negated "less than" so that a NaN bound is refused as well as equal or reversed
    // ones.
    if (!(o.dbLow < o.dbHigh))
        return "[dBRnage] must have its low bound below its high bound, not [" +
               formatRangeBound(o.dbLow) + "," + formatRangeBound(o.dbHigh) + "]";
    return "";
}

std::string applyParameterBlock(const std::string& text, AnalysisOptions& options, int* repeatTimes)
{
    const std::string unknown = unknownBlockText(text);
    if (!unknown.empty())
        return unknown;
    // All parsing goes into this copy, so an error at a later entry leaves options and
    // *repeatTimes as they were.
    AnalysisOptions o = options;
    std::string value;
    if (readParameterValue(text, "[SsftSize]=", value)) {
        if (!parseParameterInt(value, o.ssftSize))
            return "[SsftSize] is not a whole number: \"" + value + "\"";
        // checkOptions repeats this test, but here the message can quote the value as it was
        // entered.
        if (!isSsftBlockSize(o.ssftSize))
            return "[SsftSize] must be one of 512 1024 2048 4096 8192 16384 32768, not " + value;
    }
    if (readParameterValue(text, "[Interval]=", value) && !parseParameterInt(value, o.interval))
        return "[Interval] is not a whole number: \"" + value + "\"";
    int repeat = 0;
    const bool haveRepeat = readParameterValue(text, "[RepeatTimes]=", value);
    if (haveRepeat && !parseParameterInt(value, repeat))
        return "[RepeatTimes] is not a whole number: \"" + value + "\"";
    // Has to be checked here, because AnalysisOptions has no repeat count for checkOptions to see.
    if (haveRepeat && repeat < 1)
        return "[RepeatTimes] must be at least 1, not " + value;
    if (readParameterValue(text, "[NoiseParameter]=", value) && !parseParameterReal(value, o.noise))
        return "[NoiseParameter] is not a number: \"" + value + "\"";

    std::string lower, upper;
    // Looking for the key first separates an absent range, which keeps its old bounds, from a
    // malformed one, which is an error.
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
    // Covers the kept values too: a block without [Interval] is refused if the caller's interval
    // was already below 1.
    const std::string problem = checkOptions(o);
    if (!problem.empty())
        return problem;
    options = o;
    if (haveRepeat && repeatTimes)
        *repeatTimes = repeat;
    return "";
}

}  // namespace quorvel
