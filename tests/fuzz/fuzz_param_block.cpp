// Fuzz target: arbitrary text as the parameter block. Reading every key and
// converting every value must never crash, and what converts must survive a
// round trip through the block's own formatting.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "signal/param_block.h"

namespace {

void CheckInt(const std::string& text)
{
    int v = 0;
    if (!parseParameterInt(text, v))
        return;
    int again = 0;
    if (!parseParameterInt(std::to_string(v), again) || again != v)
        std::abort();
    // The block writes integers with its own formatting: read it back.
    const std::string entry = paramEntryInt("[SsftSize]=", v);
    std::string value;
    if (!readParameterValue(entry, "[SsftSize]=", value) || !parseParameterInt(value, again) ||
        again != v)
        std::abort();
}

void CheckReal(const std::string& text)
{
    double v = 0.0;
    if (!parseParameterReal(text, v))
        return;
    if (!std::isfinite(v))
        std::abort();
    // Fixed-point formatting of any finite double must read back as a number.
    const std::string entry = paramEntryReal("[NoiseParameter]=", v);
    std::string value;
    double again = 0.0;
    if (!readParameterValue(entry, "[NoiseParameter]=", value) || !parseParameterReal(value, again))
        std::abort();
    if (std::fabs(again - v) > 1e-6 * (1.0 + std::fabs(v)))
        std::abort();
    (void)paramEntryRealRange("[dBRnage]=", v, -v);
    (void)paramEntrySec("[TotalSec]=", v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"[SsftSize]=", "[Interval]=", "[RepeatTimes]="}) {
        std::string value;
        if (readParameterValue(text, key, value))
            CheckInt(value);
    }
    std::string value;
    if (readParameterValue(text, "[NoiseParameter]=", value))
        CheckReal(value);
    std::string lower, upper;
    if (readParameterRange(text, "[FreqrRnage]=", lower, upper)) {
        CheckInt(lower);
        CheckInt(upper);
    }
    if (readParameterRange(text, "[dBRnage]=", lower, upper)) {
        CheckReal(lower);
        CheckReal(upper);
    }
    // The raw text as a single number, too.
    CheckInt(text);
    CheckReal(text);
    return 0;
}
