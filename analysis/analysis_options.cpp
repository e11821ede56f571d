/*
 * Turns parameter block text into analysis options, checks them and words the first fault found. A
 * ParamSet carries the state between the steps: readParameterSet stores the values and marks those
 * it could not parse, checkParameters walks marks and values in a fixed order and stops at the
 * first fault, and describeInBlockTerms makes a message of that finding. Reading must therefore
 * come before checking, because a parse failure shows up only as a mark until then.
 * applyParameterBlock runs the whole path on a copy, while checkOptions enters at the check with
 * options already filled in.
 */
#include "analysis/analysis_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "analysis/spectrogram_map.h"
#include "signal/nearest_name.h"
#include "signal/param_block.h"
#include "signal/wav_para.h"
#include "signal/work_memory.h"

namespace quorvel {

namespace {

// The keys of the window's parameter block (formatParameterBlock), without
// their brackets: those taken, then the informative ones.
const std::vector<std::string>& blockKeys()
{
    // The odd spellings are part of the text format: keys are compared byte for byte here and
    // again in readParameterSet, so correcting one in a single place would make valid blocks fail.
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
    // Start of the first well-formed entry, known or not; npos while none has been seen. It bounds
    // the text examined for strays below.
    std::size_t first = std::string::npos;
    for (std::size_t open = text.find('['); open != std::string::npos;
         open = text.find('[', open + 1)) {
        const std::size_t close = text.find(']', open + 1);
        // Only a bracket pair directly followed by '=' counts as a key. In "[FreqrRnage]=[0,5000]"
        // the second pair is a value, has no '=' after it and is passed over.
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
    // With no entry at all the whole text is examined, so a block of plain prose is refused rather
    // than taken as an empty set of changes.
    std::string before = text.substr(0, first == std::string::npos ? text.size() : first);
    for (const char* heading : {kParamHeaderWave, kParamHeaderExec}) {
        std::string h = heading;
        // Compared without the blanks around it.
        h = h.substr(h.find_first_not_of(" \n"));
        h = h.substr(0, h.find_last_not_of(" \n") + 1);
        // A heading may stand anywhere before the first entry, and may be absent; one occurrence
        // of each is cut out, so what remains should be blank.
        const std::size_t at = before.find(h);
        if (at != std::string::npos)
            before.erase(at, h.size());
    }
    const std::size_t text0 = before.find_first_not_of(" \t\r\n");
    if (text0 == std::string::npos)
        return "";
    const std::size_t end = before.find_last_not_of(" \t\r\n");
    std::string shown = before.substr(text0, end + 1 - text0);
    // 37 characters plus the three dots keep the quoted text at 40 at most.
    if (shown.size() > 40)
        shown = shown.substr(0, 37) + "...";
    return "\"" + shown + "\" is not a [Key]=value entry";
}

// %g drops trailing zeros, so -160.0 reads "-160", where std::to_string would give "-160.000000".
std::string formatRangeBound(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

// SetRange works on the temporary wave, and its results are copied back only on success; otherwise
// the caller gets its ranges back as given. The other options pass through untouched.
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
    // The limit 9.0e18 lies just below the largest 64-bit integer, about 9.22e18, so llround
    // cannot overflow. On refusal sample is left as it was.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds * sampleRate > 9.0e18)
        return false;
    // Rounds to the nearest sample, halves upward: 0.5 s at 44100 Hz is sample 22050, and 0.5 s at
    // 11025 Hz, 5512.5, becomes 5513.
    sample = static_cast<std::int64_t>(std::llround(seconds * sampleRate));
    return true;
}

// The key must be one of the first kParamKeysRead, SsftSize to DbHigh; the combined keys
// FreqRange, DbRange and Span have no slot in the arrays. Marking leaves the option's value alone,
// so the mark is what tells the check not to rely on it.
void ParamSet::markUnreadable(ParamKey key, const std::string& given)
{
    const int i = static_cast<int>(key);
    unreadable[i] = true;
    text[i] = given;
}

namespace {

ParamFinding findingOf(ParamFault fault, ParamKey key)
{
    ParamFinding f;
    f.fault = fault;
    f.key = key;
    return f;
}

// The bounds are passed as doubles so that one finding type serves both whole frequencies and
// fractional levels.
ParamFinding rangeFinding(ParamFault fault, ParamKey key, double low, double high, int nyquist)
{
    ParamFinding f = findingOf(fault, key);
    f.low = low;
    f.high = high;
    f.nyquist = nyquist;
    return f;
}

}  // namespace

// Each value's unreadable mark is looked at before its rule, since the stored number means nothing
// when the text did not parse. The set is modified only where the ranges are clamped, after the
// checks on single values and on the ranges have passed.
ParamFinding checkParameters(ParamSet& set, const ParamRules& rules)
{
    AnalysisOptions& o = set.options;
    // Yields a finding with fault None when the key is not marked, which lets the calls below test
    // and return in one if statement.
    const auto unreadable = [&](ParamKey key) {
        ParamFinding f;
        if (set.unreadable[static_cast<int>(key)]) {
            f = findingOf(ParamFault::Unreadable, key);
            f.text = set.text[static_cast<int>(key)];
        }
        return f;
    };
    const auto tooSmall = [&](ParamKey key, std::int64_t value, std::int64_t least) {
        ParamFinding f = findingOf(ParamFault::TooSmall, key);
        f.value = value;
        f.least = least;
        return f;
    };

    if (ParamFinding f = unreadable(ParamKey::SsftSize); !f.ok())
        return f;
    if (!isSsftBlockSize(o.ssftSize)) {
        ParamFinding f = findingOf(ParamFault::NotBlockSize, ParamKey::SsftSize);
        f.value = o.ssftSize;
        return f;
    }
    if (ParamFinding f = unreadable(ParamKey::Interval); !f.ok())
        return f;
    // A negative hop would start blocks before the span.
    if (o.interval < rules.leastInterval)
        return tooSmall(ParamKey::Interval, o.interval, rules.leastInterval);
    // A set without RepeatTimes skips this check and the span check below, which needs the count.
    if (set.hasRepeatTimes) {
        if (ParamFinding f = unreadable(ParamKey::RepeatTimes); !f.ok())
            return f;
        // At least one block.
        if (set.repeatTimes < 1)
            return tooSmall(ParamKey::RepeatTimes, set.repeatTimes, 1);
    }
    // The noise floor is relative and kept in single precision.
    if (ParamFinding f = unreadable(ParamKey::Noise); !f.ok())
        return f;
    if (!isNoiseParameter(o.noise))
        return findingOf(ParamFault::NoiseRange, ParamKey::Noise);
    for (ParamKey key : {ParamKey::FreqLow, ParamKey::FreqHigh, ParamKey::DbLow, ParamKey::DbHigh})
        if (ParamFinding f = unreadable(key); !f.ok())
            return f;

    if (rules.strictRanges) {
        // Equal bounds are refused too. The negated comparison also catches a level that is not a
        // number, for which every ordering test is false.
        if (!(o.freqLow < o.freqHigh))
            return rangeFinding(ParamFault::NotAscending, ParamKey::FreqRange, o.freqLow,
                                o.freqHigh, 0);
        if (!(o.dbLow < o.dbHigh))
            return rangeFinding(ParamFault::NotAscending, ParamKey::DbRange, o.dbLow, o.dbHigh, 0);
    }
    // Without a rate there is no Nyquist frequency to clamp to, so the ranges either stay as given
    // or, under refuseWithoutRate, end the check.
    if (rules.sampleRate <= 0) {
        if (rules.refuseWithoutRate)
            return findingOf(ParamFault::NoRate, ParamKey::FreqRange);
    } else {
        const int nyquist = rules.sampleRate / 2;
        // Clamped into a separate copy so that the findings below can still quote the range as the
        // user gave it.
        const AnalysisOptions clamped = rangesForRate(o, rules.sampleRate);
        if (rules.strictRanges) {
            // The window would take such a range as the whole band.
            if (o.freqLow > nyquist)
                return rangeFinding(ParamFault::AboveNyquist, ParamKey::FreqRange, o.freqLow,
                                    o.freqHigh, nyquist);
            const spectromap::BinRange bins = spectromap::binRange(
                rules.sampleRate, o.ssftSize / 2, clamped.freqLow, clamped.freqHigh);
            // The sign is tested on the given bound because clamping to 0 .. rate/2 hides it; the
            // bins are counted on the clamped range.
            if (o.freqHigh < 0 || bins.count() < 1)
                return rangeFinding(ParamFault::NoBin, ParamKey::FreqRange, o.freqLow, o.freqHigh,
                                    nyquist);
        }
        o = clamped;
    }
    if (rules.spanSamples >= 0 && set.hasRepeatTimes) {
        // Limited to the largest int before the cast, so a very long sound does not wrap to a
        // negative count.
        const int samples = static_cast<int>(
            std::min<std::int64_t>(rules.spanSamples, std::numeric_limits<int>::max()));
        if (CWorkMemory().Check(o.ssftSize, samples, CWorkMemory::kSubSize,
                                CWorkMemory::kSubBandHigh, CWorkMemory::kSubBandLow, o.interval,
                                set.repeatTimes) != CWorkMemory::kSuccess) {
            ParamFinding f = findingOf(ParamFault::SpanTooLong, ParamKey::Span);
            // One block plus the hops to the last one: 4096 + 64 x 99 = 10432 samples for the load
            // defaults. Widening interval first keeps the product from overflowing int.
            f.value = o.ssftSize + static_cast<std::int64_t>(o.interval) * (set.repeatTimes - 1);
            f.least = rules.spanSamples;
            return f;
        }
    }
    return ParamFinding();
}

// An absent key keeps the set's value unless required, in which case it is marked with an empty
// text. Nothing is reported here, and reading goes on after a bad entry; checkParameters decides
// which fault comes first.
void readParameterSet(const std::string& text, ParamSet& set, bool required)
{
    AnalysisOptions& o = set.options;
    std::string value;
    // Returns whether the key occurs, not whether its value parsed. An unparsable value thus still
    // counts as given and reaches the check through its mark.
    const auto readInt = [&](const char* key, ParamKey k, int& to) {
        if (readParameterValue(text, key, value)) {
            if (!parseParameterInt(value, to))
                set.markUnreadable(k, value);
            return true;
        }
        if (required)
            set.markUnreadable(k, "");
        return false;
    };
    readInt("[SsftSize]=", ParamKey::SsftSize, o.ssftSize);
    readInt("[Interval]=", ParamKey::Interval, o.interval);
    // The repeat count joins the set even when its text is bad or, if required, missing; otherwise
    // checkParameters would skip the mark. readInt stands first so that it runs in both modes.
    if (readInt("[RepeatTimes]=", ParamKey::RepeatTimes, set.repeatTimes) || required)
        set.hasRepeatTimes = true;
    if (readParameterValue(text, "[NoiseParameter]=", value)) {
        if (!parseParameterReal(value, o.noise))
            set.markUnreadable(ParamKey::Noise, value);
    } else if (required) {
        set.markUnreadable(ParamKey::Noise, "");
    }
    std::string lower, upper;
    // Searching for the key separates an absent entry, which keeps its bounds, from one that
    // occurs but cannot be split into two bounds, which is an error.
    if (required || text.find("[FreqrRnage]=") != std::string::npos) {
        if (!readParameterRange(text, "[FreqrRnage]=", lower, upper)) {
            // Marking the lower bound alone is enough, as the check stops at the first mark it
            // meets.
            set.markUnreadable(ParamKey::FreqLow, "");
        } else {
            if (!parseParameterInt(lower, o.freqLow))
                set.markUnreadable(ParamKey::FreqLow, lower);
            if (!parseParameterInt(upper, o.freqHigh))
                set.markUnreadable(ParamKey::FreqHigh, upper);
        }
    }
    if (required || text.find("[dBRnage]=") != std::string::npos) {
        if (!readParameterRange(text, "[dBRnage]=", lower, upper)) {
            set.markUnreadable(ParamKey::DbLow, "");
        } else {
            if (!parseParameterReal(lower, o.dbLow))
                set.markUnreadable(ParamKey::DbLow, lower);
            if (!parseParameterReal(upper, o.dbHigh))
                set.markUnreadable(ParamKey::DbHigh, upper);
        }
    }
}

std::string describeInBlockTerms(const ParamFinding& f)
{
    // Frequencies are printed as integers because %g keeps only six digits: 1234567 would read
    // 1.23457e+06. Levels need their fractions and go through formatRangeBound.
    const auto range = [&](bool whole) {
        return whole ? "[" + std::to_string(static_cast<long long>(f.low)) + "," +
                           std::to_string(static_cast<long long>(f.high)) + "]"
                     : "[" + formatRangeBound(f.low) + "," + formatRangeBound(f.high) + "]";
    };
    // Indexed by ParamKey, so the order must follow that enum: both bounds and the combined range
    // share their entry's key, and Span takes the last name.
    static const char* const names[] = {"[SsftSize]",    "[Interval]",   "[RepeatTimes]",
                                        "[NoiseParameter]", "[FreqrRnage]", "[FreqrRnage]",
                                        "[dBRnage]",     "[dBRnage]",    "[FreqrRnage]",
                                        "[dBRnage]",     "[ExcutionSize]"};
    const std::string name = names[static_cast<int>(f.key)];
    switch (f.fault) {
    case ParamFault::None: return "";
    case ParamFault::Unreadable:
        switch (f.key) {
        case ParamKey::Noise: return name + " is not a number: \"" + f.text + "\"";
        case ParamKey::FreqLow: return "the lower bound of [FreqrRnage] is not a whole number";
        case ParamKey::FreqHigh: return "the upper bound of [FreqrRnage] is not a whole number";
        case ParamKey::DbLow: return "the lower bound of [dBRnage] is not a number";
        case ParamKey::DbHigh: return "the upper bound of [dBRnage] is not a number";
        default: return name + " is not a whole number: \"" + f.text + "\"";
        }
    case ParamFault::NotBlockSize:
        return name + " must be one of 512 1024 2048 4096 8192 16384 32768, not " +
               std::to_string(f.value);
    case ParamFault::TooSmall:
        return name + " must be at least " + std::to_string(f.least) + ", not " +
               std::to_string(f.value);
    case ParamFault::NoiseRange:
        return name + " must be a finite number from 0 up to the largest float";
    case ParamFault::NotAscending:
        return name + " must have its low bound below its high bound, not " +
               range(f.key == ParamKey::FreqRange);
    case ParamFault::AboveNyquist:
        return name + " " + range(true) + " lies above the Nyquist frequency " +
               std::to_string(f.nyquist) + " Hz";
    case ParamFault::NoBin:
        return name + " " + range(true) + " holds no bin (the Nyquist frequency is " +
               std::to_string(f.nyquist) + " Hz)";
    case ParamFault::NoRate: return "[FreqrRnage] and [dBRnage] cannot be taken without a sound";
    case ParamFault::SpanTooLong:
        return name + " " + std::to_string(f.value) + " exceeds the " + std::to_string(f.least) +
               " samples";
    }
    // Every fault above returns; this serves only a value outside the enum.
    return "";
}

// Default rules mean no rate and no span, so nothing is clamped and the copy can be dropped.
std::string checkOptions(const AnalysisOptions& o)
{
    ParamSet set;
    set.options = o;
    return describeInBlockTerms(checkParameters(set, ParamRules()));
}

// All or nothing: options and *repeatTimes are written only after every check has passed.
// repeatTimes may be null, and keeps its value when the block has no such entry.
std::string applyParameterBlock(const std::string& text, AnalysisOptions& options, int* repeatTimes)
{
    // Looked for first because readParameterSet searches only for keys it knows and would silently
    // pass over a misspelt one.
    const std::string unknown = unknownBlockText(text);
    if (!unknown.empty())
        return unknown;
    ParamSet set;
    set.options = options;
    readParameterSet(text, set, false);
    const ParamFinding finding = checkParameters(set, ParamRules());
    if (!finding.ok())
        return describeInBlockTerms(finding);
    options = set.options;
    if (set.hasRepeatTimes && repeatTimes)
        *repeatTimes = set.repeatTimes;
    return "";
}

}  // namespace quorvel
