// The parameter block text: formatting of its entries and reading values
// back by key. Plain std::string, no GUI; "." is always the decimal point,
// whatever the process locale.
//
// Layout: header, five wave entries, second header, nine execution entries;
// each entry is key prefix + value + one blank, no line feeds between.
// Numbers are formatted with std::to_chars (same digits as printf in the
// "C" locale) and parsed with std::from_chars: no locale is consulted.
// White space means the six ASCII characters " \t\n\v\f\r" only.
#pragma once

#include <cstdint>
#include <string>

class CWavPara;
class CWorkMemory;

extern const char* const kParamHeaderWave;  // "    ///// wave file parameter /////     \n"
extern const char* const kParamHeaderExec;  // "\n     ///// execution parameter /////     \n"

// key + "%ld" + " "
std::string paramEntryInt(const char* key, long value);
// key + "%0.03lf[s]" + " "
std::string paramEntrySec(const char* key, double seconds);
// key + "%lf" + " "
std::string paramEntryReal(const char* key, double value);
// key + "[%ld,%ld]" + " "
std::string paramEntryIntRange(const char* key, long low, long high);
// key + "[%.1lf,%.1lf]" + " "
std::string paramEntryRealRange(const char* key, double low, double high);

// The whole block for a loaded sound and its work memory (sampleFreq != 0).
std::string formatParameterBlock(const CWavPara& wave, const CWorkMemory& work);

// Value text of a single-valued key: from after the first occurrence of the
// key up to the next "[" (or the end), trailing white space removed.
// False when the key does not occur.
bool readParameterValue(const std::string& text, const std::string& key, std::string& value);

// Lower and upper texts of a range key ("[lo,hi]"). False when the lower
// bound is in error (key missing, no ",", or "," before "[").
bool readParameterRange(const std::string& text, const std::string& key, std::string& lower,
                        std::string& upper);

// Whole text is one base-10 integer fitting 32 bits (leading white space and
// a sign allowed, nothing after).
bool parseParameterInt(const std::string& text, int& value);
// The same grammar for a 64-bit integer (sample positions and counts of
// the command line, which go beyond 32 bits in long recordings).
bool parseParameterInt64(const std::string& text, std::int64_t& value);
// Whole text is one finite decimal number (no nan, inf or hex; nothing
// after; overflow and underflow fail). Grammar: leading ASCII white space,
// optional sign, digits with an optional "." fraction (at least one digit
// on either side: "5." and ".5" are accepted), optional exponent ("e"/"E",
// optional sign, digits). A non-zero text whose magnitude lies below the
// smallest normal double (a subnormal, or 0 after rounding) is underflow and
// fails. On failure `value` is left unchanged (the
// same holds for parseParameterInt).
bool parseParameterReal(const std::string& text, double& value);

// The rules for the analysis values of a block, the same wherever a block
// or an option is taken (the window's confirm, the command-line export).
// [SsftSize]: one of 512 1024 2048 4096 8192 16384 32768.
bool isSsftBlockSize(int size);
// [NoiseParameter]: finite, not negative and within the float range, as the
// analysis holds it in single precision (-0 counts as 0).
bool isNoiseParameter(double noise);

// " %ld - %0.03lf[s] " of a file position and its time in seconds.
std::string formatPositionText(long position, int sampleFreq);
