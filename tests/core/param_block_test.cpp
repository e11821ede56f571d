// The parameter block text, its grammar, and the position text.
#include "signal/param_block.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "analysis/analysis_options.h"
#include "signal/wav_para.h"
#include "signal/work_memory.h"
#include "tests/test_support.h"
#include "tests/wav_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// The address_sanitizer test is nested rather than joined with && because a preprocessor that
// lacks __has_feature could not parse the call, even behind a defined() check.
#define QV_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_LSAN 1
#endif
#endif
#ifdef QV_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// glibc's setlocale keeps a small block when LOCPATH is set; that is none of
// the project's leaks.
class LeakCheckPause {
public:
#ifdef QV_LSAN
    // Leak tracking is switched off for the lifetime of the object. Tying the pair of calls to
    // construction and destruction keeps them balanced on each early return of tryLocale; an
    // unmatched disable would hide real leaks for the rest of the run.
    LeakCheckPause()
    {
        __lsan_disable();
    }
    ~LeakCheckPause()
    {
        __lsan_enable();
    }
#else
    // The empty bodies are written out rather than left implicit, so that a local of this class
    // counts as used and draws no unused-variable warning in builds without the leak checker.
    LeakCheckPause() {}
    ~LeakCheckPause() {}
#endif
};

using testsupport::kExampleBlock;

// The block of a mono 16-bit 44100 Hz file of 441000 frames,
// directly after loading with the load defaults.
void loadExample(CWavPara& wave, CWorkMemory& work)
{
    // With these numbers the block shows 441000 / 44100 = 10.000 seconds. The rate has to be
    // stored before SetRange below, which limits the upper frequency to half of it.
    wave.m_sampleFreq = 44100;
    wave.m_quantBit = 16;
    wave.m_channelCount = 1;
    wave.m_totalLength = 441000;
    wave.m_loadLength = 100000;
    wave.m_noiseParameter = 1e-5f;
    // The last two arguments are the interval and the repeat count, 64 and 100. A failing ASSERT
    // here returns from this helper alone; the calling test goes on with a half-filled pair of
    // objects.
    ASSERT_EQ(work.Init(4096, wave.m_loadLength, 4, 1, 0, 64, 100), 0);
    ASSERT_EQ(wave.SetRange(0, 5000, -160.0, 0.0), 0);
}

// Formats through the C library, so the result follows the current C locale. That makes it both
// the reference for the project's own formatting and the probe for a decimal comma. The longest
// finite double under %lf needs about 317 characters, so 512 bytes do not truncate it.
std::string cFormat(const char* format, double v)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Switches the process (C and C++ global) locale to one whose decimal
// separator is ",", for the duration of a test. Tries installed locales
// first, then compiles de_DE into a private directory with localedef.
class CommaLocale {
public:
    // Failure is not reported by an exception: whichever step fails, active_ stays false and the
    // caller has to ask active(). The system's locales come first because compiling one needs the
    // localedef program and its source data.
    CommaLocale()
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (tryLocale(name))
                return;
        }
        if (!dir_.ok())
            return;
        // The compiled locale must carry the name that setlocale is asked for later, since glibc
        // looks for a directory of that name below LOCPATH.
        const std::string target = dir_.file("de_DE.UTF-8");
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
        // A missing localedef or missing locale sources end here, before LOCPATH is touched, so
        // the destructor has no environment to put back.
        if (std::system(cmd.c_str()) != 0)
            return;
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid afterwards. hadLocpath_ keeps a variable that was set but
        // empty apart from one that was not set at all.
        const char* old = std::getenv("LOCPATH");
        hadLocpath_ = old != nullptr;
        if (old)
            oldLocpath_ = old;
        ::setenv("LOCPATH", dir_.path().c_str(), 1);
        // Recorded before the locale is tried, so that LOCPATH is restored even when the freshly
        // compiled locale cannot be loaded.
        setLocpath_ = true;
        // The result is not needed here, since tryLocale sets active_ itself on success.
        tryLocale("de_DE.UTF-8");
    }
    // Goes back to the "C" locale, in which the test process starts, not to whatever was set on
    // construction. This runs also when no locale was found, where it changes nothing. dir_ is
    // destroyed after this body, so by then neither the locale nor LOCPATH refers to it.
    ~CommaLocale()
    {
        LeakCheckPause pause;
        std::setlocale(LC_ALL, "C");
        // The C++ global locale is separate state that newly created streams copy, so resetting
        // the C locale alone would leave them formatting with a comma.
        std::locale::global(std::locale::classic());
        if (setLocpath_) {
            if (hadLocpath_)
                ::setenv("LOCPATH", oldLocpath_.c_str(), 1);
            else
                ::unsetenv("LOCPATH");
        }
    }
    bool active() const { return active_; }

private:
    // Returns true only if printf really writes a comma under the named locale. On false the C
    // locale is "C" again, so the next candidate starts from a known state. The pause covers the
    // allocations of both setlocale and std::locale.
    bool tryLocale(const char* name)
    {
        LeakCheckPause pause;
        if (!std::setlocale(LC_ALL, name))
            return false;
        // A locale can load and still not use a comma, so the behaviour is probed: 1.5 has to come
        // out as "1,5".
        if (cFormat("%.1lf", 1.5) != "1,5") {
            std::setlocale(LC_ALL, "C");
            return false;
        }
        try {
            // Constructing std::locale from a name throws when the C++ library does not support
            // that name, even if setlocale accepted it. Installing a named locale globally also
            // sets the C locale to the same name, so the two agree.
            std::locale::global(std::locale(name));
        } catch (...) {
            // The C locale alone is switched; that is what printf would use.
        }
        active_ = true;
        return true;
    }

    // As the first member it is constructed before the constructor body uses it and destroyed
    // after the destructor body has finished.
    testwav::TempDir dir_;
    bool active_ = false;
    // True once this object has changed LOCPATH; the two members below matter only in that case.
    bool setLocpath_ = false;
    bool hadLocpath_ = false;
    std::string oldLocpath_;
};

}  // namespace

// Writing ---------------------------------------------------------------------

TEST(ParamBlockWrite, Headers)
{
    // The blanks at the end of both headers and the line break that opens the second one belong to
    // the text. The entries before the second header end in a blank, not a line break, so without
    // that leading break the header would continue their line.
    EXPECT_STREQ(kParamHeaderWave, "    ///// wave file parameter /////     \n");
    EXPECT_STREQ(kParamHeaderExec, "\n     ///// execution parameter /////     \n");
}

// The same constant feeds the reading tests and the parameter checks below, so a change of the
// written format shows up here first and then in those.
TEST(ParamBlockWrite, ExampleBlockByteForByte)
{
    CWavPara wave;
    CWorkMemory work;
    loadExample(wave, work);
    EXPECT_EQ(formatParameterBlock(wave, work), std::string(kExampleBlock));
}

TEST(ParamBlockWrite, EntryFormats)
{
    // Both strings are computed while the table is built. Each entry ends in one blank, which is
    // what separates it from the next key when entries are joined.
    struct Case {
        std::string got, expected;
    };
    // The rows pin rounding and sign. 4096 / 44100 = 0.09288 gives 0.093. -0.25 is exactly
    // representable and lies halfway between two results, so it goes to the even digit and gives
    // -0.2. -0.04 rounds to zero but keeps its sign as -0.0. LONG_MIN shows that the integer entry
    // covers the full range of long.
    const Case cases[] = {
        {paramEntryInt("[SsftSize]=", 4096), "[SsftSize]=4096 "},
        {paramEntryInt("[Interval]=", -64), "[Interval]=-64 "},
        {paramEntryInt("[X]=", 0), "[X]=0 "},
        {paramEntryInt("[X]=", LONG_MIN), "[X]=" + std::to_string(LONG_MIN) + " "},
        {paramEntrySec("[TotalSec]=", 10.0), "[TotalSec]=10.000[s] "},
        {paramEntrySec("[SsftSec]=", 4096.0 / 44100.0), "[SsftSec]=0.093[s] "},
        {paramEntrySec("[SsftSec]=", 2048.0 / 44100.0), "[SsftSec]=0.046[s] "},
        {paramEntrySec("[ExcutionSec]=", 8384.0 / 44100.0), "[ExcutionSec]=0.190[s] "},
        {paramEntrySec("[S]=", 0.0), "[S]=0.000[s] "},
        {paramEntrySec("[S]=", 12345.6789), "[S]=12345.679[s] "},
        {paramEntryReal("[NoiseParameter]=", static_cast<double>(1e-5f)),
         "[NoiseParameter]=0.000010 "},
        {paramEntryReal("[NoiseParameter]=", 0.0000004), "[NoiseParameter]=0.000000 "},
        {paramEntryReal("[NoiseParameter]=", 0.00012345), "[NoiseParameter]=0.000123 "},
        {paramEntryReal("[NoiseParameter]=", static_cast<double>(0.00012345f)),
         "[NoiseParameter]=0.000123 "},
        {paramEntryReal("[NoiseParameter]=", -2.5), "[NoiseParameter]=-2.500000 "},
        {paramEntryReal("[NoiseParameter]=", 1e20),
         "[NoiseParameter]=100000000000000000000.000000 "},
        {paramEntryIntRange("[FreqrRnage]=", 0, 5000), "[FreqrRnage]=[0,5000] "},
        {paramEntryIntRange("[FreqrRnage]=", -3, 22050), "[FreqrRnage]=[-3,22050] "},
        {paramEntryRealRange("[dBRnage]=", -160.0, 0.0), "[dBRnage]=[-160.0,0.0] "},
        {paramEntryRealRange("[dBRnage]=", -100.04, -0.25), "[dBRnage]=[-100.0,-0.2] "},
        {paramEntryRealRange("[dBRnage]=", -0.04, -0.0), "[dBRnage]=[-0.0,-0.0] "},
        {paramEntryRealRange("[dBRnage]=", -180.0, -10.0), "[dBRnage]=[-180.0,-10.0] "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(ParamBlockWrite, FixedFormatsAgreeWithPrintfInCLocale)
{
    // The process starts in the "C" locale: printf is the reference.
    ASSERT_EQ(cFormat("%.1lf", 1.5), "1.5");
    // A small xorshift generator with a fixed seed, so a failing value comes back on the next run.
    // The state must not start at zero, because shifting and xoring zero yields zero for ever.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Values at or close to the halfway point of one of the three precisions, such as 0.0005 for
    // three decimals, 0.25 for one and 5e-7 for six. 9.9995 and 0.9999995 additionally test a
    // carry through a run of nines.
    std::vector<double> values = {0.0005, 0.0015,         0.0025, 1.0005,   2.5e-7,
                                  5e-7,   0.05,           0.25,   0.35,     -0.05,
                                  1e-300, 123456789.0125, 9.9995, 0.9999995};
    for (int i = 0; i < 2000; ++i) {
        // Gives steps of 0.001 from -1000.000 to 999.999. The exponent below runs from -8 to 4, so
        // the products reach from far below the last printed decimal up to ten million in
        // magnitude.
        const double mantissa = static_cast<double>(next() % 2000000) / 1000.0 - 1000.0;
        const int exponent = static_cast<int>(next() % 13) - 8;
        values.push_back(mantissa * std::pow(10.0, exponent));
    }
    for (double v : values) {
        // The formats differ in decimals: six for a real entry, three for seconds and one for a
        // range. The range gets v and -v, so both signs of each value are compared in both
        // positions.
        EXPECT_EQ(paramEntryReal("", v), cFormat("%lf", v) + " ") << v;
        EXPECT_EQ(paramEntrySec("", v), cFormat("%0.03lf", v) + "[s] ") << v;
        EXPECT_EQ(paramEntryRealRange("", v, -v),
                  "[" + cFormat("%.1lf", v) + "," + cFormat("%.1lf", -v) + "] ")
            << v;
    }
}

TEST(ParamBlockWrite, OtherSoundAndNoiseParameter)
{
    // The derived entries follow from these inputs: 66150 / 22050 = 3.000 seconds, 2048 / 22050 =
    // 0.093, and an execution size of 2048 + 128 x 19 = 4480 samples, which is 0.203 seconds. The
    // factor is 19 because 20 blocks have 19 steps between them.
    CWavPara wave;
    CWorkMemory work;
    wave.m_sampleFreq = 22050;
    wave.m_quantBit = 16;
    wave.m_channelCount = 2;
    wave.m_totalLength = 66150;
    wave.m_noiseParameter = 0.0000004f;
    ASSERT_EQ(work.Init(2048, 66150, 4, 1, 0, 128, 20), 0);
    // Both upper limits are out of range on purpose. 30000 is cut to half the sample rate, 11025,
    // and 10.0 dB to 0.0, and the block shows the cut values. SetRange still returns 0, so
    // clamping is not an error.
    ASSERT_EQ(wave.SetRange(100, 30000, -80.0, 10.0), 0);
    EXPECT_EQ(formatParameterBlock(wave, work),
              std::string("    ///// wave file parameter /////     \n"
                          "[SampleFreq]=22050 [QuantBit]=16 [ChannelCount]=2 "
                          "[TotalLength]=66150 [TotalSec]=3.000[s] "
                          "\n     ///// execution parameter /////     \n"
                          "[SsftSize]=2048 [SsftSec]=0.093[s] [Interval]=128 "
                          "[RepeatTimes]=20 [NoiseParameter]=0.000000 [ExcutionSize]=4480 "
                          "[ExcutionSec]=0.203[s] [FreqrRnage]=[100,11025] "
                          "[dBRnage]=[-80.0,0.0] "));
}

TEST(ParamBlockWrite, LocaleWithCommaDoesNotChangeOutput)
{
    CommaLocale comma;
    // Without a comma locale the checks below would pass for the wrong reason, so the test reports
    // itself as skipped instead.
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma could be made available";
    ASSERT_EQ(cFormat("%.1lf", -160.0), "-160,0");  // printf would use ","
    CWavPara wave;
    CWorkMemory work;
    loadExample(wave, work);
    EXPECT_EQ(formatParameterBlock(wave, work), std::string(kExampleBlock));
    EXPECT_EQ(formatPositionText(154350, 44100), " 154350 - 3.500[s] ");
    // Reading must be as independent of the locale as writing: a comma is refused as decimal
    // separator although the C library would now accept it.
    double d = 0.0;
    EXPECT_TRUE(parseParameterReal("-1.5", d));
    EXPECT_EQ(d, -1.5);
    EXPECT_FALSE(parseParameterReal("-1,5", d));
    int i = 0;
    EXPECT_TRUE(parseParameterInt("4096", i));
    // In a German locale "4.096" is a usual way to group the digits of 4096, but the integer
    // grammar takes no separators in any locale.
    EXPECT_FALSE(parseParameterInt("4.096", i));
    EXPECT_FALSE(parseParameterInt("4,096", i));
}

// Reading -----------------------------------------------------------------------

TEST(ParamBlockRead, ExampleBlockValues)
{
    const std::string text = kExampleBlock;
    std::string v, lo, hi;
    int n = 0;
    double d = 0.0;
    ASSERT_TRUE(readParameterValue(text, "[SsftSize]=", v));
    EXPECT_EQ(v, "4096");
    ASSERT_TRUE(parseParameterInt(v, n));
    EXPECT_EQ(n, 4096);
    ASSERT_TRUE(readParameterValue(text, "[Interval]=", v));
    ASSERT_TRUE(parseParameterInt(v, n));
    EXPECT_EQ(n, 64);
    ASSERT_TRUE(readParameterValue(text, "[RepeatTimes]=", v));
    ASSERT_TRUE(parseParameterInt(v, n));
    EXPECT_EQ(n, 100);
    ASSERT_TRUE(readParameterValue(text, "[NoiseParameter]=", v));
    EXPECT_EQ(v, "0.000010");
    ASSERT_TRUE(parseParameterReal(v, d));
    // Exact comparison is right here: "0.000010" and the literal 0.00001 are the same decimal
    // number, so correct rounding gives the same double for both.
    EXPECT_EQ(d, 0.00001);
    ASSERT_TRUE(readParameterRange(text, "[FreqrRnage]=", lo, hi));
    EXPECT_EQ(lo, "0");
    EXPECT_EQ(hi, "5000");
    ASSERT_TRUE(readParameterRange(text, "[dBRnage]=", lo, hi));
    EXPECT_EQ(lo, "-160.0");
    EXPECT_EQ(hi, "0.0");
    ASSERT_TRUE(parseParameterReal(lo, d));
    EXPECT_EQ(d, -160.0);
    ASSERT_TRUE(parseParameterReal(hi, d));
    EXPECT_EQ(d, 0.0);
    // The informative entries read like any other.
    ASSERT_TRUE(readParameterValue(text, "[TotalSec]=", v));
    // The unit is missing because a value ends at the next "[", which here is the one that opens
    // "[s]".
    EXPECT_EQ(v, "10.000");
}

TEST(ParamBlockRead, ValueTextTable)
{
    // A value runs from the end of the key to the next "[" or the end of the text. White space is
    // trimmed at the end but kept at the front, as in "  2048". Finding a value says nothing about
    // its form: "2048 x" and an empty text are both found, and it is left to the number parsers to
    // refuse them.
    struct Case {
        std::string text;
        bool found;
        std::string value;
    };
    // Only the six ASCII white space characters are trimmed. Bytes from 0x80 up stay, so the
    // result cannot depend on a locale's idea of white space or cut a multi-byte character in two.
    // The key must match exactly, including case and the "=" directly after "]".
    const Case cases[] = {
        {"[SsftSize]=4096 [SsftSec]=0.093[s] ", true, "4096"},
        {"[SsftSize]=  2048\n[Interval]=64", true, "  2048"},
        {"[SsftSize]=2048 x [Interval]=64", true, "2048 x"},
        {"[SsftSize]=4096", true, "4096"},             // to the end
        {"[SsftSize]=4096 \t\n\v\f\r", true, "4096"},  // all six trimmed
        {"[SsftSize]=", true, ""},
        {"[SsftSize]=[1,2]", true, ""},
        {"[SsftSize]= \n [", true, ""},
        {"[SsftSize]=4096\xa0 [X]", true, "4096\xa0"},  // 0xA0 is no white space
        {"[SsftSize]=4096\x85", true, "4096\x85"},
        {"[SsftSize]=4096\x7f ", true, "4096\x7f"},
        {"[SsftSize]=4096\xe3\x80\x80[", true, "4096\xe3\x80\x80"},  // ideographic space
        {"[SsftSize]=1024 [SsftSize]=4096 ", true, "1024"},          // first occurrence wins
        {"note: [SsftSize]=512 [SsftSec]=1", true, "512"},
        {"[ssftsize]=4096 ", false, ""},
        {"[SsftSize] =4096 ", false, ""},
        {"", false, ""},
        {"[SsftSize]=4096]", true, "4096]"},
    };
    for (const Case& c : cases) {
        // A recognisable start value. It is compared only when the key is found; for a missing key
        // the test makes no demand on the output string.
        std::string v = "unchanged";
        EXPECT_EQ(readParameterValue(c.text, "[SsftSize]=", v), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(ParamBlockRead, IntegerTable)
{
    struct Case {
        std::string text;  // a whole block text; SsftSize is read from it
        bool ok;
        int value;
    };
    // The grammar is optional leading white space, at most one sign, then decimal digits up to the
    // end. A leading zero does not mean octal, so 00512 is 512. Blanks after the digits are gone
    // before parsing, because readParameterValue trims them; a blank between digits, as in "5 12",
    // is refused.
    const Case cases[] = {
        {"[SsftSize]=4096 ", true, 4096},
        {"[SsftSize]=  2048\n[Interval]=64", true, 2048},
        {"[SsftSize]=2048 x [Interval]=64", false, 0},
        {"[SsftSize]=+2048 ", true, 2048},
        {"[SsftSize]=-512 ", true, -512},
        {"[SsftSize]=2048.0 ", false, 0},
        {"[SsftSize]=0x800 ", false, 0},
        {"[SsftSize]=1e3 ", false, 0},
        {"[SsftSize]=00512 ", true, 512},
        {"[SsftSize]=\t\v\f\r 77\t\n", true, 77},
        {"[SsftSize]=2147483647 ", true, INT_MAX},
        {"[SsftSize]=2147483648 ", false, 0},
        {"[SsftSize]=-2147483648 ", true, INT_MIN},
        {"[SsftSize]=-2147483649 ", false, 0},
        {"[SsftSize]=99999999999999999999 ", false, 0},
        {"[SsftSize]=+-5 ", false, 0},
        {"[SsftSize]=-+5 ", false, 0},
        {"[SsftSize]=--5 ", false, 0},
        {"[SsftSize]=+ ", false, 0},
        {"[SsftSize]=- ", false, 0},
        {"[SsftSize]=+ 5 ", false, 0},
        {"[SsftSize]=5 12 ", false, 0},
        {"[SsftSize]= ", false, 0},
        {"[SsftSize]=", false, 0},
        {"[SsftSize]=4096] ", false, 0},
        {"[SsftSize]=4096\xa0 ", false, 0},
        {"[SsftSize]=\xa0 4096 ", false, 0},
        {"[SsftSize]=\xef\xbc\x94\xef\xbc\x90\xef\xbc\x99\xef\xbc\x96 ", false, 0},  // fullwidth
        {"[SsftSize]=\xe3\x80\x80"
         "4096 ",
         false, 0},  // ideographic space before
        {"[SsftSize]=1024 [SsftSize]=4096 ", true, 1024},
    };
    for (const Case& c : cases) {
        std::string v;
        // No row expects -7, so an output that was written in spite of a failure shows up below.
        int n = -7;
        const bool ok = readParameterValue(c.text, "[SsftSize]=", v) && parseParameterInt(v, n);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(n, c.value) << c.text;
        } else {
            EXPECT_EQ(n, -7) << "value changed on failure: " << c.text;
        }
    }
}

// The same grammar in 64 bits, for the command line's sample positions and
// counts: what overflows 32 bits is read, what overflows 64 bits fails.
TEST(ParamBlockRead, Integer64Table)
{
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    };
    // These texts go straight to the parser without the trimming of readParameterValue. The two
    // limits of the 64-bit range are read, and one step beyond the upper limit fails instead of
    // wrapping or saturating.
    const Case cases[] = {
        {"4096", true, 4096},
        {"+2147483648", true, 2147483648LL},
        {"  3000000000", true, 3000000000LL},
        {"-2147483649", true, -2147483649LL},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"99999999999999999999", false, 0},
        {"3e9", false, 0},
        {"3000000000.0", false, 0},
        {"0x800", false, 0},
        {"", false, 0},
        {"+-5", false, 0},
        {"5 12", false, 0},
    };
    for (const Case& c : cases) {
        std::int64_t n = -7;
        EXPECT_EQ(parseParameterInt64(c.text, n), c.ok) << c.text;
        EXPECT_EQ(n, c.ok ? c.value : -7) << c.text;
    }
}

TEST(ParamBlockRead, RealTable)
{
    struct Case {
        std::string text;
        bool ok;
        double value;
    };
    // Leading white space is allowed but trailing is not, since readParameterValue has removed it
    // by the time a block value gets here. A non-zero number below the smallest normal double is
    // refused as underflow, so 4e-320 fails, while 0e999999 is a true zero and passes.
    // Hexadecimal, nan and inf are refused although strtod would take them.
    const Case cases[] = {
        {"0.00001", true, 0.00001},
        {"0.000010", true, 0.00001},
        {"1e-5", true, 1e-5},
        {"1E-5", true, 1e-5},
        {"1e+3", true, 1000.0},
        {"+1.5", true, 1.5},
        {"-1.5", true, -1.5},
        {" 2.5", true, 2.5},
        {"\t\n\v\f\r-0.5", true, -0.5},
        {"5.", true, 5.0},
        {".5", true, 0.5},
        {"-.5", true, -0.5},
        {"0", true, 0.0},
        {"-0", true, 0.0},
        {"123", true, 123.0},
        {"-1.2e2", true, -120.0},
        {"0.000000", true, 0.0},
        {"0e999999", true, 0.0},
        {"2.2250738585072014e-308", true, 2.2250738585072014e-308},  // smallest normal
        {"4e-320", false, 0},                                        // subnormal: underflows
        {"-2.2e-308", false, 0},
        {"1.7976931348623157e308", true, 1.7976931348623157e308},
        {"", false, 0},
        {" ", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"e5", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"1.5x", false, 0},
        {"1.5 ", false, 0},
        {"1.2.3", false, 0},
        {"1,5", false, 0},
        {"1e5.5", false, 0},
        {"++1", false, 0},
        {"+-1", false, 0},
        {"- 1", false, 0},
        {"nan", false, 0},
        {"NaN", false, 0},
        {"-nan", false, 0},
        {"inf", false, 0},
        {"-inf", false, 0},
        {"Infinity", false, 0},
        {"0x1p3", false, 0},
        {"0x10", false, 0},
        {"1e999", false, 0},
        {"-1e999", false, 0},
        {"1e-400", false, 0},
        {"-1e-400", false, 0},
        {"1.5\xa0", false, 0},
        {"\xa0"
         "1.5",
         false, 0},
        {"\xef\xbc\x91", false, 0},  // fullwidth 1
    };
    for (const Case& c : cases) {
        double d = -7.25;
        EXPECT_EQ(parseParameterReal(c.text, d), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(d, c.value) << c.text;
        } else {
            EXPECT_EQ(d, -7.25) << "value changed on failure: " << c.text;
        }
    }
    // The table cannot see the sign of zero, because -0.0 == 0.0 holds, so it is checked
    // separately here.
    double d = 0.0;
    ASSERT_TRUE(parseParameterReal("-0", d));
    EXPECT_TRUE(std::signbit(d));
}

TEST(ParamBlockRead, RangeTable)
{
    struct Case {
        std::string text;
        const char* key;
        bool lowerOk;       // readParameterRange result
        std::string lower;  // texts when lowerOk
        std::string upper;
    };
    // The text is cut at the first "]" after the key, and then the first "," splits it. The lower
    // text starts after the first "[" if there is one, or directly after the key. So "[1,2,3]"
    // gives "1" and "2,3", and "100,[4000]" fails because its comma comes before the bracket. Both
    // parts lose trailing white space and keep leading white space.
    const Case cases[] = {
        {"[FreqrRnage]= [ 100 , 4000 ] ", "[FreqrRnage]=", true, " 100", " 4000"},
        {"[FreqrRnage]=100,4000] ", "[FreqrRnage]=", true, "100", "4000"},
        {"[FreqrRnage]=[100 4000] ", "[FreqrRnage]=", false, "", ""},
        {"[FreqrRnage]=[100,] ", "[FreqrRnage]=", true, "100", ""},
        {"[FreqrRnage]=[,4000] ", "[FreqrRnage]=", true, "", "4000"},
        {"[FreqrRnage]=[0,5000] [dBRnage]=[-160.0,0.0] ", "[FreqrRnage]=", true, "0", "5000"},
        {"[FreqrRnage]=[100,4000", "[FreqrRnage]=", false, "", ""},    // no "]": empty
        {"[FreqrRnage]=100,[4000] ", "[FreqrRnage]=", false, "", ""},  // "," before "["
        {"[FreqrRnage]=abc[100,4000]xyz ", "[FreqrRnage]=", true, "100", "4000"},
        {"[FreqrRnage]=[1,2,3] ", "[FreqrRnage]=", true, "1", "2,3"},
        {"[FreqrRnage]=[100\t,\t4000\t] ", "[FreqrRnage]=", true, "100", "\t4000"},
        {"[FreqrRnage]= [[100,4000] ", "[FreqrRnage]=", true, "[100", "4000"},
        {"[FreqrRnage]=[1,2] [FreqrRnage]=[3,4] ", "[FreqrRnage]=", true, "1", "2"},
        {"[FreqrRnage]=[1\n,\n2\n] ", "[FreqrRnage]=", true, "1", "\n2"},
        {"[freqrrnage]=[1,2] ", "[FreqrRnage]=", false, "", ""},
        {"[FreqRange]=[1,2] ", "[FreqrRnage]=", false, "", ""},
        {"", "[FreqrRnage]=", false, "", ""},
        {"[dBRnage]=[-1.2e2,0] ", "[dBRnage]=", true, "-1.2e2", "0"},
        {"[dBRnage]=[-100.0,0.0]\n", "[dBRnage]=", true, "-100.0", "0.0"},
        {"[dBRnage]=]", "[dBRnage]=", false, "", ""},
        {"[dBRnage]=,]", "[dBRnage]=", true, "", ""},
    };
    for (const Case& c : cases) {
        std::string lo = "unchanged", hi = "unchanged";
        // True means that two texts were found, not that they are numbers: ",]" succeeds with two
        // empty texts.
        EXPECT_EQ(readParameterRange(c.text, c.key, lo, hi), c.lowerOk) << c.text;
        if (c.lowerOk) {
            EXPECT_EQ(lo, c.lower) << c.text;
            EXPECT_EQ(hi, c.upper) << c.text;
        }
    }
}

TEST(ParamBlockRead, RangeValuesConverted)
{
    std::string lo, hi;
    int a = 0, b = 0;
    double x = 0, y = 0;
    ASSERT_TRUE(readParameterRange("[FreqrRnage]= [ 100 , 4000 ] ", "[FreqrRnage]=", lo, hi));
    EXPECT_TRUE(parseParameterInt(lo, a));
    EXPECT_TRUE(parseParameterInt(hi, b));
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 4000);
    // Upper bound in error.
    ASSERT_TRUE(readParameterRange("[FreqrRnage]=[100,] ", "[FreqrRnage]=", lo, hi));
    // The lower bound stays usable although the upper one is empty. Because the two are converted
    // separately, a caller can tell which bound is wrong, as the DbHigh finding for "[-160.0,]"
    // further down relies on.
    EXPECT_TRUE(parseParameterInt(lo, a));
    EXPECT_FALSE(parseParameterInt(hi, b));
    ASSERT_TRUE(readParameterRange("[dBRnage]=[-1.2e2,0]", "[dBRnage]=", lo, hi));
    EXPECT_TRUE(parseParameterReal(lo, x));
    EXPECT_TRUE(parseParameterReal(hi, y));
    EXPECT_EQ(x, -120.0);
    EXPECT_EQ(y, 0.0);
}

TEST(ParamBlockRead, NoiseParameterRoundTrip)
{
    // 0.0000004 is written as 0.000000, which reads back as 0.
    const std::string entry = paramEntryReal("[NoiseParameter]=", 0.0000004);
    std::string v;
    // Starts away from zero, so that the final comparison proves the value was written.
    double d = -1.0;
    ASSERT_TRUE(readParameterValue(entry, "[NoiseParameter]=", v));
    ASSERT_TRUE(parseParameterReal(v, d));
    EXPECT_EQ(d, 0.0);
}

TEST(ParamBlockRules, BlockSizesAndNoiseParameter)
{
    // Accepted are the powers of two from 512 to 32768.
    for (int n : {512, 1024, 2048, 4096, 8192, 16384, 32768})
        EXPECT_TRUE(isSsftBlockSize(n)) << n;
    // 3072 is a multiple of 512 but not a power of two, and 256 and 65536 are powers just outside
    // the limits. INT_MIN has a single bit set, as a power of two has, so a bit test without a
    // lower limit could let it through.
    for (int n : {0, -512, 4, 256, 511, 513, 1000, 3072, 65536, INT_MIN, INT_MAX})
        EXPECT_FALSE(isSsftBlockSize(n)) << n;

    // The limits are compared as doubles. After a conversion to float the first value above
    // FLT_MAX would round back to it and seem to fit. -0.0 passes because it equals zero, while
    // the smallest negative number does not.
    const double fltMax = static_cast<double>(FLT_MAX);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double noise;
        bool ok;
    } cases[] = {
        {0.0, true},
        {-0.0, true},
        {0.00001, true},
        {std::numeric_limits<double>::denorm_min(), true},
        {fltMax, true},
        // Rounds to FLT_MAX in single precision, yet lies beyond it.
        {std::nextafter(fltMax, inf), false},
        {1e39, false},
        {-std::numeric_limits<double>::denorm_min(), false},
        {-1.0, false},
        {inf, false},
        {-inf, false},
        {std::nan(""), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNoiseParameter(c.noise), c.ok) << c.noise;
}

TEST(ParamBlockRead, WrittenBlocksReadBack)
{
    struct Params {
        int rate, ssft, interval, repeat, fl, fh;
        double dl, dh;
    };
    // Values that survive the round trip: dB limits with at most one decimal, and upper
    // frequencies no higher than half the rate (4000 for 8000, 24000 for 48000). Anything beyond
    // would be rounded or clamped on the way and read back differently. The second set also covers
    // an interval of 0 with a single repeat.
    const Params sets[] = {
        {44100, 4096, 64, 100, 0, 5000, -160.0, 0.0},
        {8000, 512, 0, 1, 100, 4000, -90.5, -3.5},
        {48000, 32768, 1000, 60, 50, 24000, -200.0, -20.0},
    };
    for (const Params& p : sets) {
        CWavPara wave;
        CWorkMemory work;
        // Set before SetRange for the same reason as in loadExample: the upper frequency is
        // limited by the rate.
        wave.m_sampleFreq = p.rate;
        wave.m_quantBit = 16;
        wave.m_totalLength = 200000;
        ASSERT_EQ(work.Init(p.ssft, 100000, 4, 1, 0, p.interval, p.repeat), 0);
        ASSERT_EQ(wave.SetRange(p.fl, p.fh, p.dl, p.dh), 0);
        const std::string text = formatParameterBlock(wave, work);
        std::string v, lo, hi;
        int n = 0;
        double d = 0;
        ASSERT_TRUE(readParameterValue(text, "[SsftSize]=", v) && parseParameterInt(v, n));
        EXPECT_EQ(n, p.ssft);
        ASSERT_TRUE(readParameterValue(text, "[Interval]=", v) && parseParameterInt(v, n));
        EXPECT_EQ(n, p.interval);
        ASSERT_TRUE(readParameterValue(text, "[RepeatTimes]=", v) && parseParameterInt(v, n));
        EXPECT_EQ(n, p.repeat);
        ASSERT_TRUE(readParameterValue(text, "[NoiseParameter]=", v) && parseParameterReal(v, d));
        // The noise parameter is not assigned in this test, so this also pins the initial value of
        // a fresh CWavPara, which has to print as 0.000010.
        EXPECT_EQ(d, 0.00001);
        ASSERT_TRUE(readParameterRange(text, "[FreqrRnage]=", lo, hi));
        ASSERT_TRUE(parseParameterInt(lo, n));
        EXPECT_EQ(n, p.fl);
        ASSERT_TRUE(parseParameterInt(hi, n));
        EXPECT_EQ(n, p.fh);
        ASSERT_TRUE(readParameterRange(text, "[dBRnage]=", lo, hi));
        ASSERT_TRUE(parseParameterReal(lo, d));
        EXPECT_EQ(d, p.dl);
        ASSERT_TRUE(parseParameterReal(hi, d));
        EXPECT_EQ(d, p.dh);
    }
}

// Position text ------------------------------------------------------

TEST(PositionText, Table)
{
    // The seconds are the position divided by the rate, rounded to three decimals: 2 / 3 gives
    // 0.667, and 2147483647 / 8000 = 268435.455875 gives 268435.456. The blanks at both ends are
    // part of the result.
    EXPECT_EQ(formatPositionText(0, 44100), " 0 - 0.000[s] ");
    EXPECT_EQ(formatPositionText(154350, 44100), " 154350 - 3.500[s] ");
    EXPECT_EQ(formatPositionText(1, 3), " 1 - 0.333[s] ");
    EXPECT_EQ(formatPositionText(2, 3), " 2 - 0.667[s] ");
    EXPECT_EQ(formatPositionText(441000, 44100), " 441000 - 10.000[s] ");
    EXPECT_EQ(formatPositionText(2147483647L, 8000), " 2147483647 - 268435.456[s] ");
    // The confirm's move message around it: two blanks on each side of the position.
    EXPECT_EQ("X " + formatPositionText(0, 44100) + " Y", "X  0 - 0.000[s]  Y");
}

namespace paramcheck {

using quorvel::ParamFault;
using quorvel::ParamKey;

// Replaces the first occurrence only. If the text to replace is missing, the test is marked as
// failed and the block comes back unchanged. EXPECT is used because ASSERT needs a function
// returning void.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// One block read and checked under the window's rules and under the
// command line's: the same order and findings, except where the two are
// meant to differ (the hop of 0, ranges clamped or refused, the span).
TEST(ParamCheck, WindowAndCommandLineRulesOnOneBlock)
{
    const std::string base = testsupport::kExampleBlock;
    // One edit to the example block and the finding expected under each set of rules. Where the
    // fault is None the key is a filler that is not compared.
    struct Case {
        const char* from;
        const char* to;
        ParamFault window;
        ParamKey windowKey;
        ParamFault cli;
        ParamKey cliKey;
    };
    // The second row has two faults: a block size of 1000 and an unreadable interval, which wins
    // over the later 64 because the first occurrence counts. SsftSize must be reported, so it is
    // checked before the interval. In the [3000,3003] row the bins are 44100 / 4096 = 10.77 Hz
    // apart; number 278 lies at 2993.1 and 279 at 3003.9, so none falls inside.
    const Case cases[] = {
        {"", "", ParamFault::None, ParamKey::SsftSize, ParamFault::None, ParamKey::SsftSize},
        {"[SsftSize]=4096", "[SsftSize]=1000 [Interval]=x", ParamFault::NotBlockSize,
         ParamKey::SsftSize, ParamFault::NotBlockSize, ParamKey::SsftSize},
        {"[SsftSize]=4096", "[SsftSize]=4k", ParamFault::Unreadable, ParamKey::SsftSize,
         ParamFault::Unreadable, ParamKey::SsftSize},
        {"[Interval]=64", "[Interval]=0", ParamFault::None, ParamKey::SsftSize,
         ParamFault::TooSmall, ParamKey::Interval},
        {"[Interval]=64", "[Interval]=-1", ParamFault::TooSmall, ParamKey::Interval,
         ParamFault::TooSmall, ParamKey::Interval},
        {"[RepeatTimes]=100", "[RepeatTimes]=0", ParamFault::TooSmall, ParamKey::RepeatTimes,
         ParamFault::TooSmall, ParamKey::RepeatTimes},
        {"[NoiseParameter]=0.000010", "[NoiseParameter]=-1", ParamFault::NoiseRange,
         ParamKey::Noise, ParamFault::NoiseRange, ParamKey::Noise},
        {"[FreqrRnage]=[0,5000]", "[FreqrRnage]=[0;5000]", ParamFault::Unreadable,
         ParamKey::FreqLow, ParamFault::Unreadable, ParamKey::FreqLow},
        {"[dBRnage]=[-160.0,0.0]", "[dBRnage]=[-160.0,]", ParamFault::Unreadable, ParamKey::DbHigh,
         ParamFault::Unreadable, ParamKey::DbHigh},
        // Ranges: the window clamps, the command line refuses what the
        // window would turn into another range.
        {"[FreqrRnage]=[0,5000]", "[FreqrRnage]=[0,30000]", ParamFault::None, ParamKey::SsftSize,
         ParamFault::None, ParamKey::SsftSize},
        {"[FreqrRnage]=[0,5000]", "[FreqrRnage]=[30000,40000]", ParamFault::None,
         ParamKey::SsftSize, ParamFault::AboveNyquist, ParamKey::FreqRange},
        {"[FreqrRnage]=[0,5000]", "[FreqrRnage]=[22050,30000]", ParamFault::None,
         ParamKey::SsftSize, ParamFault::NoBin, ParamKey::FreqRange},
        {"[FreqrRnage]=[0,5000]", "[FreqrRnage]=[-100,-5]", ParamFault::None, ParamKey::SsftSize,
         ParamFault::NoBin, ParamKey::FreqRange},
        {"[FreqrRnage]=[0,5000]", "[FreqrRnage]=[3000,3003]", ParamFault::None, ParamKey::SsftSize,
         ParamFault::NoBin, ParamKey::FreqRange},
        {"[FreqrRnage]=[0,5000]", "[FreqrRnage]=[300,300]", ParamFault::None, ParamKey::SsftSize,
         ParamFault::NotAscending, ParamKey::FreqRange},
        {"[dBRnage]=[-160.0,0.0]", "[dBRnage]=[5.0,3.0]", ParamFault::None, ParamKey::SsftSize,
         ParamFault::NotAscending, ParamKey::DbRange},
        // The span is the window's: 4096 + 64 x 1499 = 99968 fits 100000
        // samples, 4096 + 64 x 1500 = 100032 does not.
        {"[RepeatTimes]=100", "[RepeatTimes]=1500", ParamFault::SpanTooLong, ParamKey::Span,
         ParamFault::None, ParamKey::SsftSize},
        {"[RepeatTimes]=100", "[RepeatTimes]=1499", ParamFault::None, ParamKey::SsftSize,
         ParamFault::None, ParamKey::SsftSize},
    };
    for (const Case& c : cases) {
        // An empty "from" stands for the unedited block.
        const std::string text = *c.from ? Replaced(base, c.from, c.to) : base;
        SCOPED_TRACE(text);
        quorvel::ParamSet windowSet;
        quorvel::readParameterSet(text, windowSet, true);
        // Copied before the check, because checkParameters writes the clamped ranges back into the
        // set. The copy keeps the values as read, which are needed below as input for SetRange.
        const quorvel::AnalysisOptions read = windowSet.options;
        quorvel::ParamRules window;
        window.sampleRate = 44100;
        window.refuseWithoutRate = true;
        // These two settings make the window more lenient than the command line: an interval of 0
        // is allowed, and ranges are clamped instead of refused.
        window.leastInterval = 0;
        window.strictRanges = false;
        window.spanSamples = 100000;
        const quorvel::ParamFinding w = quorvel::checkParameters(windowSet, window);
        EXPECT_EQ(w.fault, c.window) << quorvel::describeInBlockTerms(w);
        if (!w.ok()) {
            EXPECT_EQ(w.key, c.windowKey);
        }
        // Clamping under the window's rules must give the same numbers as CWavPara::SetRange, so
        // the two implementations cannot drift apart unnoticed. For [0,30000], for example, both
        // have to end at 22050. A block that fails on its span alone is compared as well.
        if (w.ok() || w.fault == ParamFault::SpanTooLong) {
            // The ranges as CWavPara::SetRange takes them.
            CWavPara wave;
            wave.m_sampleFreq = 44100;
            ASSERT_EQ(wave.SetRange(read.freqLow, read.freqHigh, read.dbLow, read.dbHigh), 0);
            EXPECT_EQ(windowSet.options.freqLow, wave.m_freqLow);
            EXPECT_EQ(windowSet.options.freqHigh, wave.m_freqHigh);
            EXPECT_EQ(windowSet.options.dbLow, wave.m_dbLow);
            EXPECT_EQ(windowSet.options.dbHigh, wave.m_dbHigh);
        }

        // Read again into a new set, since the first check has already altered the ranges of the
        // other one.
        quorvel::ParamSet cliSet;
        quorvel::readParameterSet(text, cliSet, false);
        quorvel::ParamRules cli;
        // The remaining rules keep their defaults, which are the command line's: an interval of at
        // least 1, strict ranges and no limit on the span. That is why 1500 repeats pass here.
        cli.sampleRate = 44100;
        const quorvel::ParamFinding k = quorvel::checkParameters(cliSet, cli);
        EXPECT_EQ(k.fault, c.cli) << quorvel::describeInBlockTerms(k);
        if (!k.ok()) {
            EXPECT_EQ(k.key, c.cliKey);
        }
    }
}

TEST(ParamCheck, FindingsInBlockTermsNameTheValues)
{
    struct Case {
        const char* block;
        int rate;
        const char* fact;
    };
    // The third block has bins 22050 / 1024 = 21.53 Hz apart, at 2993.1 and 3014.6 around the
    // range, so it holds none. A range above the limit and one that merely starts at it get
    // different messages. An empty fact means that no fault was found.
    const Case cases[] = {
        {"[FreqrRnage]=[30000,40000]", 44100,
         "[FreqrRnage] [30000,40000] lies above the Nyquist frequency 22050 Hz"},
        {"[FreqrRnage]=[22050,30000]", 44100,
         "[FreqrRnage] [22050,30000] holds no bin (the Nyquist frequency is 22050 Hz)"},
        {"[SsftSize]=1024 [FreqrRnage]=[3000,3001]", 22050,
         "[FreqrRnage] [3000,3001] holds no bin (the Nyquist frequency is 11025 Hz)"},
        // Without a rate only what holds for every rate is checked.
        {"[FreqrRnage]=[30000,40000]", 0, ""},
        {"[Interval]=0", 0, "[Interval] must be at least 1, not 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        quorvel::ParamSet set;
        // The blocks name one or two keys, and with false the absent ones raise no fault.
        quorvel::readParameterSet(c.block, set, false);
        quorvel::ParamRules rules;
        // 0 stands for an unknown rate. The Nyquist and bin tests are then left out, but the
        // interval is still checked.
        rules.sampleRate = c.rate;
        EXPECT_EQ(quorvel::describeInBlockTerms(quorvel::checkParameters(set, rules)), c.fact);
    }
    // Without a sound the window takes no ranges.
    quorvel::ParamSet set;
    // The block itself is valid, so the finding can come only from the rules: no rate is given and
    // refuseWithoutRate is set. In the table above a missing rate without that flag was accepted.
    quorvel::readParameterSet(testsupport::kExampleBlock, set, true);
    quorvel::ParamRules window;
    window.refuseWithoutRate = true;
    window.strictRanges = false;
    EXPECT_EQ(quorvel::checkParameters(set, window).fault, ParamFault::NoRate);
}

}  // namespace paramcheck
