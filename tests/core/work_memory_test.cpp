// CWorkMemory (Init, Check, buffers, row count).
#include "signal/work_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/test_support.h"

namespace {

// Init's and Check's results by name; their values are the ones callers
// compare with.
constexpr int kSuccess = CWorkMemory::kSuccess;
constexpr int kOutOfMemory = CWorkMemory::kOutOfMemory;
constexpr int kOutOfRange = CWorkMemory::kOutOfRange;
static_assert(kSuccess == 0 && kOutOfMemory == 1 && kOutOfRange == 2);

// Every array of the object, in member order, with its table length.
struct ArrayView {
    const char* name;
    const std::unique_ptr<double[]>* array;
    bool rows;  // N*R/2
    bool span;  // m_excutionSize
};

std::vector<ArrayView> arraysOf(const CWorkMemory& m)
{
    return {
        {"m_execWave", &m.m_execWave, false, true},
        {"m_fftRe", &m.m_fftRe, false, false},
        {"m_fftIm", &m.m_fftIm, false, false},
        {"m_power", &m.m_power, false, false},
        {"m_phase", &m.m_phase, false, false},
        {"m_ssftSpec", &m.m_ssftSpec, false, false},
        {"m_rawPowerRows", &m.m_rawPowerRows, true, false},
        {"m_rawPowerDb", &m.m_rawPowerDb, false, false},
        {"m_powerRows", &m.m_powerRows, true, false},
        {"m_powerDb", &m.m_powerDb, false, false},
        {"m_ssftRows", &m.m_ssftRows, true, false},
        {"m_ssftDb", &m.m_ssftDb, false, false},
        {"m_powerDbRows", &m.m_powerDbRows, true, false},
        {"m_ssftDbRows", &m.m_ssftDbRows, true, false},
        {"m_rawPowerDbRows", &m.m_rawPowerDbRows, true, false},
    };
}

bool allAbsent(const CWorkMemory& m)
{
    for (const ArrayView& a : arraysOf(m))
        if (*a.array)
            return false;
    return true;
}

bool allIntegersZero(const CWorkMemory& m)
{
    return m.m_ssftSize == 0 && m.m_dataLength == 0 && m.m_excutionSize == 0 && m.m_subSize == 0 &&
           m.m_subBandHigh == 0 && m.m_subBandLow == 0 && m.m_interval == 0 && m.m_repeatTimes == 0;
}

// Writes the first and the last element of every array at its table length
// (AddressSanitizer reports an array that is shorter).
void touchAll(CWorkMemory& m)
{
    const std::int64_t n = m.m_ssftSize;
    for (const ArrayView& a : arraysOf(m)) {
        const std::int64_t len = a.rows ? m.RowValueCount() : a.span ? m.m_excutionSize : n;
        ASSERT_NE(*a.array, nullptr) << a.name;
        if (len > 0) {
            (*a.array)[0] = 1.0;
            (*a.array)[static_cast<std::size_t>(len - 1)] = 2.0;
        }
    }
}

}  // namespace

TEST(WorkMemory, ConstructedEmpty)
{
    CWorkMemory m;
    EXPECT_TRUE(allAbsent(m));
    EXPECT_TRUE(allIntegersZero(m));
    EXPECT_EQ(m.RowValueCount(), 0);
}

TEST(WorkMemory, InitLoadDefaults)
{
    CWorkMemory m;
    ASSERT_EQ(m.Init(4096, 100000, 4, 1, 0, 64, 100), 0);
    EXPECT_EQ(m.m_ssftSize, 4096);
    EXPECT_EQ(m.m_dataLength, 100000);
    EXPECT_EQ(m.m_excutionSize, 10432);
    EXPECT_EQ(m.m_subSize, 4);
    EXPECT_EQ(m.m_subBandHigh, 1);
    EXPECT_EQ(m.m_subBandLow, 0);
    EXPECT_EQ(m.m_interval, 64);
    EXPECT_EQ(m.m_repeatTimes, 100);
    EXPECT_EQ(m.RowValueCount(), 204800);
    touchAll(m);
}

TEST(WorkMemory, InitSpanTooLongChangesNothing)
{
    CWorkMemory m;
    ASSERT_EQ(m.Init(512, 100000, 4, 1, 0, 100, 11), 0);
    const double* execWave = m.m_execWave.get();
    const double* rows = m.m_ssftRows.get();

    // Span 10432 > 10431.
    EXPECT_EQ(m.Init(4096, 10431, 4, 1, 0, 64, 100), kOutOfRange);
    EXPECT_EQ(m.m_ssftSize, 512);
    EXPECT_EQ(m.m_dataLength, 100000);
    EXPECT_EQ(m.m_excutionSize, 1512);
    EXPECT_EQ(m.m_interval, 100);
    EXPECT_EQ(m.m_repeatTimes, 11);
    EXPECT_EQ(m.m_execWave.get(), execWave);
    EXPECT_EQ(m.m_ssftRows.get(), rows);

    // Span equal to the data length fits.
    EXPECT_EQ(m.Init(4096, 10432, 4, 1, 0, 64, 100), 0);
    EXPECT_EQ(m.m_excutionSize, 10432);
    EXPECT_EQ(m.m_dataLength, 10432);
    touchAll(m);

    // A span too long on an empty object leaves it empty.
    CWorkMemory e;
    EXPECT_EQ(e.Init(4096, 4095, 4, 1, 0, 64, 1), kOutOfRange);
    EXPECT_TRUE(allAbsent(e));
    EXPECT_TRUE(allIntegersZero(e));
}

TEST(WorkMemory, SpectrogramLengthExample)
{
    CWorkMemory m;
    ASSERT_EQ(m.Init(512, 100000, 4, 1, 0, 100, 11), 0);
    EXPECT_EQ(m.m_excutionSize, 512 + 100 * 10);
    EXPECT_EQ(m.RowValueCount(), 2816);  // 11 rows of 256
    touchAll(m);
}

TEST(WorkMemory, CheckTable)
{
    struct Case {
        int ssft, data, interval, repeat;
        int expected;
    };
    const Case cases[] = {
        {4096, 10431, 64, 100, kOutOfRange},
        {4096, 10432, 64, 100, kSuccess},
        {4096, 100000, 64, 1499, kSuccess},     // span 99968
        {4096, 100000, 64, 1500, kOutOfRange},  // span 100032
        // repeatTimes 1: ssftSize alone against dataLength, whatever the interval.
        {4096, 4096, INT_MAX, 1, kSuccess},
        {4097, 4096, 0, 1, kOutOfRange},
        {4096, 4096, INT_MIN, 1, kSuccess},
        // 32-bit products that would wrap: 65536*65536 = 2^32 wraps to 0.
        {1, 100, 65536, 65537, kOutOfRange},
        {32768, INT_MAX, INT_MAX, INT_MAX, kOutOfRange},
        {INT_MAX, INT_MAX, 1, 2, kOutOfRange},     // INT_MAX + 1 does not wrap
        {INT_MAX, INT_MAX, 0, INT_MIN, kSuccess},  // repeatTimes - 1 does not wrap
        {32768, 32768, 0, 131073, kSuccess},
        {32768, 32767, 0, 131073, kOutOfRange},
        // Negative spans fit (the frame refuses such values itself).
        {512, 100, -100, 11, kSuccess},
        {512, 100, INT_MIN, INT_MIN, kOutOfRange},  // product positive, about 2^62
    };
    const CWorkMemory m;
    for (const Case& c : cases) {
        EXPECT_EQ(m.Check(c.ssft, c.data, 4, 1, 0, c.interval, c.repeat), c.expected)
            << c.ssft << " " << c.data << " " << c.interval << " " << c.repeat;
    }
    EXPECT_TRUE(allIntegersZero(m));
}

TEST(WorkMemory, CheckChangesNothing)
{
    CWorkMemory m;
    ASSERT_EQ(m.Init(1024, 5000, 4, 1, 0, 32, 10), 0);
    const double* fftRe = m.m_fftRe.get();
    EXPECT_EQ(m.Check(4096, 100000, 4, 1, 0, 64, 100), kSuccess);
    EXPECT_EQ(m.Check(4096, 10, 4, 1, 0, 64, 100), kOutOfRange);
    EXPECT_EQ(m.m_ssftSize, 1024);
    EXPECT_EQ(m.m_excutionSize, 1024 + 32 * 9);
    EXPECT_EQ(m.m_fftRe.get(), fftRe);
}

TEST(WorkMemory, RowValueCountIn64Bits)
{
    CWorkMemory m;
    m.m_ssftSize = 32768;
    m.m_repeatTimes = 131073;
    EXPECT_EQ(m.RowValueCount(), std::int64_t{32768} * 131073 / 2);
    EXPECT_EQ(m.RowValueCount(), 2147500032);
    m.m_ssftSize = 3;
    m.m_repeatTimes = 3;
    EXPECT_EQ(m.RowValueCount(), 4);  // 9/2 truncated
    m.m_ssftSize = INT_MAX;
    m.m_repeatTimes = INT_MAX;
    EXPECT_EQ(m.RowValueCount(), std::int64_t{INT_MAX} * INT_MAX / 2);
}

TEST(WorkMemory, RowCountOverflowingThirtyTwoBitsNeverShort)
{
    // N*R = 4295000064 > 2^32. Either every array is obtained at the full
    // size (2147500032 values each, about 17 GB of address space, never
    // touched) or Init reports kOutOfMemory and leaves the object empty.
#if QV_SANITIZED
    // A sanitizer poisons the shadow of all six arrays (about 100 GB): far
    // too slow. The 64-bit arithmetic is covered by RowValueCountIn64Bits.
    GTEST_SKIP() << "too slow under a sanitizer";
#endif
    CWorkMemory m;
    const int r = m.Init(32768, 32768, 4, 1, 0, 0, 131073);
    ASSERT_TRUE(r == kSuccess || r == kOutOfMemory) << r;
    RecordProperty("init_result", r);
    if (r == kSuccess) {
        EXPECT_EQ(m.RowValueCount(), 2147500032);
        EXPECT_EQ(m.m_excutionSize, 32768);
        for (const ArrayView& a : arraysOf(m))
            EXPECT_NE(*a.array, nullptr) << a.name;
        // The last element of a row array lies inside it.
        m.m_ssftDbRows[2147500031] = 1.0;
        m.m_ssftDbRows[0] = 1.0;
    } else {
        EXPECT_TRUE(allAbsent(m));
        EXPECT_TRUE(allIntegersZero(m));
    }
    m.FreeBuffers();
}

TEST(WorkMemoryDeathStyle, AllocationFailureGivesOneAndEmptiesObject)
{
#if QV_SANITIZED
    GTEST_SKIP() << "address-space limits do not work with a sanitizer's shadow memory";
#else
    // In a child process limited to a little more address space than it
    // uses, the spectrogram arrays cannot be obtained: Init must report
    // kOutOfMemory and leave the object empty with all integers 0.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            CWorkMemory m;
            bool ok = m.Init(512, 100000, 4, 1, 0, 100, 11) == 0;
            struct rlimit lim {};
            lim.rlim_cur = 1ull << 33;  // 8 GiB of address space in all
            lim.rlim_max = RLIM_INFINITY;
            ok = ok && ::setrlimit(RLIMIT_AS, &lim) == 0;
            ok = ok && m.Init(32768, 32768, 4, 1, 0, 0, 131073) == kOutOfMemory;
            ok = ok && allAbsent(m) && allIntegersZero(m);
            // The object is usable again afterwards.
            ok = ok && m.Init(1024, 2048, 4, 1, 0, 16, 3) == 0 && m.m_excutionSize == 1056;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

TEST(WorkMemory, ImpossibleLengthsGiveOne)
{
    struct Case {
        int ssft, data, interval, repeat;
    };
    const Case cases[] = {
        {-2, 100, 0, 1},                  // negative block length
        {512, 100, -100, 11},             // negative span
        {512, 100000, INT_MIN, INT_MAX},  // span far below the int range
        {512, 100000, 0, -4},             // negative row count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ssft) + " " + std::to_string(c.interval) + " " +
                     std::to_string(c.repeat));
        CWorkMemory m;
        ASSERT_EQ(m.Init(1024, 5000, 4, 1, 0, 32, 10), 0);
        EXPECT_EQ(m.Init(c.ssft, c.data, 4, 1, 0, c.interval, c.repeat), kOutOfMemory);
        EXPECT_TRUE(allAbsent(m));
        EXPECT_TRUE(allIntegersZero(m));
    }
}

TEST(WorkMemory, ZeroSizesAreAllowed)
{
    CWorkMemory m;
    ASSERT_EQ(m.Init(0, 0, 4, 1, 0, 0, 1), 0);
    EXPECT_EQ(m.m_excutionSize, 0);
    EXPECT_EQ(m.RowValueCount(), 0);
    for (const ArrayView& a : arraysOf(m))
        EXPECT_NE(*a.array, nullptr) << a.name;
}

TEST(WorkMemory, ReInitResizesAndFreeKeepsIntegers)
{
    CWorkMemory m;
    ASSERT_EQ(m.Init(4096, 100000, 4, 1, 0, 64, 100), 0);
    ASSERT_EQ(m.Init(2048, 100000, 4, 1, 0, 64, 100), 0);
    EXPECT_EQ(m.m_excutionSize, 8384);
    EXPECT_EQ(m.RowValueCount(), 102400);
    touchAll(m);
    ASSERT_EQ(m.Init(32768, 100000, 4, 1, 0, 512, 130), 0);
    EXPECT_EQ(m.m_excutionSize, 32768 + 512 * 129);
    touchAll(m);

    m.FreeBuffers();
    EXPECT_TRUE(allAbsent(m));
    EXPECT_EQ(m.m_ssftSize, 32768);
    EXPECT_EQ(m.m_repeatTimes, 130);
    m.FreeBuffers();

    EXPECT_TRUE(m.AllocBuffers());
    touchAll(m);
}
