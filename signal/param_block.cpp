// The parameter block text and the position text.
// All number formatting and parsing goes through std::to_chars and
// std::from_chars, which never consult the locale: "." is always the
// decimal point.
#include "signal/param_block.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "signal/wav_para.h"
#include "signal/work_memory.h"

// Writes the settings of a loaded sound and its analysis as one line-poor text of keyed entries,
// and reads such values back. On the way out each number is turned into text by formatLong or
// formatFixed, joined to its key by entry, and appended in a fixed order. On the way in a caller
// first cuts the value text out by key, with readParameterValue or readParameterRange, and then
// hands it to a strict parser. Nothing is shared between calls, and a refused text leaves the
// parser's target as it was.
const char* const kParamHeaderWave = "    ///// wave file parameter /////     \n";
const char* const kParamHeaderExec = "\n     ///// execution parameter /////     \n";

namespace {

// Enough for any double in fixed notation (309 integer digits) plus the
// precisions used here.
constexpr std::size_t kNumberBuffer = 400;

// "%ld"
std::string formatLong(long value)
{
    // A 64-bit long needs at most 20 characters with its sign, so to_chars cannot run out of room
    // and its error code is not looked at.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// "%.<precision>lf" in the "C" locale.
std::string formatFixed(double value, int precision)
{
    // Pads with zeros to the given precision: 1.5 with precision 3 gives "1.500". The largest
    // double takes 309 digits, a sign, a point and at most 6 decimals here, well under the 400
    // characters.
    char buf[kNumberBuffer];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (r.ec != std::errc())
        return std::string();  // cannot happen with this buffer size
    return std::string(buf, r.ptr);
}

// Only the six ASCII white-space characters; bytes of code 127 and above
// (and every other byte) are never white space.
bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Leading white space stays, since the parsers skip it themselves but refuse anything after the
// number. A text of white space only becomes empty.
std::string trimTrailing(const std::string& s)
{
    std::size_t end = s.size();
    while (end > 0 && isAsciiSpace(s[end - 1]))
        --end;
    return s.substr(0, end);
}

std::size_t skipLeadingSpace(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && isAsciiSpace(s[i]))
        ++i;
    return i;
}

// The closing blank is the only separator between entries, as in "[QuantBit]=16 [ChannelCount]=2
// ". Reading back trims it off again.
std::string entry(const char* key, const std::string& value)
{
    std::string s(key);
    s += value;
    s += ' ';
    return s;
}

}  // namespace

std::string paramEntryInt(const char* key, long value)
{
    return entry(key, formatLong(value));
}

std::string paramEntrySec(const char* key, double seconds)
{
    // The unit begins with "[", which is where readParameterValue stops, so "1.500[s]" reads back
    // as "1.500".
    return entry(key, formatFixed(seconds, 3) + "[s]");
}

std::string paramEntryReal(const char* key, double value)
{
    return entry(key, formatFixed(value, 6));
}

std::string paramEntryIntRange(const char* key, long low, long high)
{
    return entry(key, "[" + formatLong(low) + "," + formatLong(high) + "]");
}

std::string paramEntryRealRange(const char* key, double low, double high)
{
    return entry(key, "[" + formatFixed(low, 1) + "," + formatFixed(high, 1) + "]");
}

// The key spellings are part of the format: readers search for the exact text, so changing a
// letter here makes existing blocks unreadable by that key.
std::string formatParameterBlock(const CWavPara& wave, const CWorkMemory& work)
{
    // Held as a double so that the divisions below keep their fraction: 1024 samples at 44100 give
    // 0.023[s], where integer division would give 0.
    const double rate = static_cast<double>(wave.m_sampleFreq);
    std::string s(kParamHeaderWave);
    s += paramEntryInt("[SampleFreq]=", wave.m_sampleFreq);
    s += paramEntryInt("[QuantBit]=", wave.m_quantBit);
    s += paramEntryInt("[ChannelCount]=", wave.m_channelCount);
    s += paramEntryInt("[TotalLength]=", wave.m_totalLength);
    s += paramEntrySec("[TotalSec]=", static_cast<double>(wave.m_totalLength) / rate);
    s += kParamHeaderExec;
    s += paramEntryInt("[SsftSize]=", work.m_ssftSize);
    s += paramEntrySec("[SsftSec]=", static_cast<double>(work.m_ssftSize) / rate);
    s += paramEntryInt("[Interval]=", work.m_interval);
    s += paramEntryInt("[RepeatTimes]=", work.m_repeatTimes);
    s += paramEntryReal("[NoiseParameter]=", static_cast<double>(wave.m_noiseParameter));
    s += paramEntryInt("[ExcutionSize]=", work.m_excutionSize);
    s += paramEntrySec("[ExcutionSec]=", static_cast<double>(work.m_excutionSize) / rate);
    s += paramEntryIntRange("[FreqrRnage]=", wave.m_freqLow, wave.m_freqHigh);
    s += paramEntryRealRange("[dBRnage]=", wave.m_dbLow, wave.m_dbHigh);
    return s;
}

// Both the next entry's key and the "[s]" unit open with "[", so one stop character serves for
// plain and for timed values. In "[SsftSize]=1024 [SsftSec]=0.023[s] " the first key yields "1024"
// and the second "0.023". A key with nothing after it still returns true with an empty value,
// which the number parsers then refuse.
bool readParameterValue(const std::string& text, const std::string& key, std::string& value)
{
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return false;
    const std::size_t begin = at + key.size();
    const std::size_t bracket = text.find('[', begin);
    const std::size_t end = bracket == std::string::npos ? text.size() : bracket;
    value = trimTrailing(text.substr(begin, end - begin));
    return true;
}

// The search for "]" starts after the key, so the bracket inside the key itself is not taken for
// the end of the range. For "[FreqrRnage]=[0,8000] " the bounds come out as "0" and "8000".
bool readParameterRange(const std::string& text, const std::string& key, std::string& lower,
                        std::string& upper)
{
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return false;
    const std::size_t begin = at + key.size();
    const std::size_t close = text.find(']', begin);
    std::string range;
    // Without a closing bracket the range stays empty, so the comma test below fails and the
    // outputs are left alone.
    if (close != std::string::npos)
        range = trimTrailing(text.substr(begin, close + 1 - begin));

    const std::size_t open = range.find('[');
    const std::size_t comma = range.find(',');
    if (comma == std::string::npos)
        return false;
    if (open != std::string::npos && comma < open)
        return false;
    // The opening bracket may be absent: "0,8000]" gives the same two bounds as "[0,8000]".
    const std::size_t lowBegin = open == std::string::npos ? 0 : open + 1;
    lower = trimTrailing(range.substr(lowBegin, comma - lowBegin));
    const std::size_t rangeClose = range.find(']', comma + 1);
    const std::size_t upEnd = rangeClose == std::string::npos ? range.size() : rangeClose;
    upper = trimTrailing(range.substr(comma + 1, upEnd - (comma + 1)));
    return true;
}

namespace {

// Used for both integer widths; from_chars reports a number too large for Int as an error, so
// nothing is wrapped or cut down.
template <typename Int>
bool parseWholeNumber(const std::string& text, Int& value)
{
    std::size_t i = skipLeadingSpace(text);
    const std::size_t numberBegin = i;  // includes a "-" for from_chars
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Requiring a digit right after the sign refuses an empty text and also "+-5", which would
    // otherwise reach from_chars as a valid "-5".
    if (i >= text.size() || !isDigit(text[i]))
        return false;
    // from_chars takes "-" but not "+": start at the digits after a "+".
    const char* first = text.data() + (text[numberBegin] == '+' ? i : numberBegin);
    const char* last = text.data() + text.size();
    Int parsed = 0;
    const auto r = std::from_chars(first, last, parsed, 10);
    // Stopping short of the end means trailing characters: "12 " and "12a" both fail, so callers
    // trim first.
    if (r.ec != std::errc() || r.ptr != last)
        return false;
    value = parsed;
    return true;
}

}  // namespace

bool parseParameterInt(const std::string& text, int& value)
{
    return parseWholeNumber(text, value);
}

bool parseParameterInt64(const std::string& text, std::int64_t& value)
{
    return parseWholeNumber(text, value);
}

// The grammar is checked by hand before from_chars converts, because from_chars alone would also
// take words such as "inf". The sign is set aside first and applied at the end.
bool parseParameterReal(const std::string& text, double& value)
{
    std::size_t i = skipLeadingSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t mantissaBegin = i;
    // Mantissa: digits, optional "." and digits; at least one digit in all.
    std::size_t digits = 0;
    // Tells a true zero from a number too small to hold: "0.000" and "0e5" pass as 0, while
    // "1e-400" has a non-zero digit and is refused. Exponent digits do not count.
    bool nonZeroDigit = false;
    while (i < text.size() && isDigit(text[i])) {
        nonZeroDigit = nonZeroDigit || text[i] != '0';
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            nonZeroDigit = nonZeroDigit || text[i] != '0';
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;  // empty, sign only, ".", "nan", "inf", ...
    // Optional exponent: "e" or "E", optional sign, one or more digits.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        // An exponent mark needs digits after it, so "1e" and "1e+" fail instead of being read as
        // 1.
        if (i >= text.size() || !isDigit(text[i]))
            return false;
        while (i < text.size() && isDigit(text[i]))
            ++i;
    }
    if (i != text.size())
        return false;  // anything after the number (including "x" of hex)

    // Starts behind the sign because from_chars does not accept "+".
    const char* first = text.data() + mantissaBegin;
    const char* last = text.data() + text.size();
    double parsed = 0.0;
    const auto r = std::from_chars(first, last, parsed, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != last)
        return false;  // includes overflow and underflow (out of range)
    if (!std::isfinite(parsed))
        return false;
    // A non-zero number below the smallest normal double underflows, whether
    // it came out as zero or as a subnormal with lost precision.
    if (nonZeroDigit && std::fabs(parsed) < std::numeric_limits<double>::min())
        return false;
    // Negating after the conversion turns "-0" into negative zero, which isNoiseParameter accepts.
    value = negative ? -parsed : parsed;
    return true;
}

bool isSsftBlockSize(int size)
{
    // The sizes are the powers of two from 512 to 32768; 1000 or 65536 is refused.
    switch (size) {
    case 512:
    case 1024:
    case 2048:
    case 4096:
    case 8192:
    case 16384:
    case 32768: return true;
    default: return false;
    }
}

// A value such as 1e39 is a finite double but exceeds FLT_MAX, so it is refused before it is
// narrowed to float.
bool isNoiseParameter(double noise)
{
    return std::isfinite(noise) && noise >= 0.0 && noise <= static_cast<double>(FLT_MAX);
}

// For position 22050 at 44100 samples per second the text is " 22050 - 0.500[s] ". The rate must
// not be zero, since it divides the position.
std::string formatPositionText(long position, int sampleFreq)
{
    const double seconds = static_cast<double>(position) / static_cast<double>(sampleFreq);
    return " " + formatLong(position) + " - " + formatFixed(seconds, 3) + "[s] ";
}
