// CWorkMemory: the buffers of the analysis.
#include "signal/work_memory.h"

#include <limits>

#include "signal/nothrow_array.h"

using quorvel_signal::newArrayNoThrow;

namespace {

// ssftSize + interval*(repeatTimes-1), exact in 64 bits (|result| < 2^63).
std::int64_t spanOf(int ssftSize, int interval, int repeatTimes)
{
    // Both operands are widened before the subtraction and the product, so neither can overflow
    // int. With 1024, 256 and 10 the span is 1024 + 256*9 = 3328.
    return static_cast<std::int64_t>(ssftSize) +
           static_cast<std::int64_t>(interval) * (static_cast<std::int64_t>(repeatTimes) - 1);
}

}  // namespace

CWorkMemory::CWorkMemory() = default;

CWorkMemory::~CWorkMemory()
{
    FreeBuffers();
}

int CWorkMemory::Init(int ssftSize, int dataLength, int subSize, int subBandHigh, int subBandLow,
                      int interval, int repeatTimes)
{
    const std::int64_t span = spanOf(ssftSize, interval, repeatTimes);
    // A span equal to dataLength is accepted: 3328 fits in 3328 samples but not in 3327. The test
    // precedes every assignment, so a refusal keeps the earlier buffers and sizes.
    if (span > dataLength)
        return kOutOfRange;  // nothing changes

    // These are stored before the allocation because AllocBuffers takes its lengths from the
    // members, not from arguments.
    m_ssftSize = ssftSize;
    m_dataLength = dataLength;
    m_subSize = subSize;
    m_subBandHigh = subBandHigh;
    m_subBandLow = subBandLow;
    m_interval = interval;
    m_repeatTimes = repeatTimes;

    FreeBuffers();
    // A span below the int range (negative interval) has no array length:
    // it counts as memory that cannot be obtained, as any negative length.
    bool ok = span >= std::numeric_limits<int>::min();
    if (ok) {
        // The cast is exact: the test against dataLength, itself an int, has already bounded the
        // span from above.
        m_excutionSize = static_cast<int>(span);
        ok = AllocBuffers();
    }
    if (!ok) {
        // AllocBuffers may have stopped partway, so the arrays it did obtain are released here,
        // and the sizes are cleared to match.
        FreeBuffers();
        m_ssftSize = 0;
        m_dataLength = 0;
        m_excutionSize = 0;
        m_subSize = 0;
        m_subBandHigh = 0;
        m_subBandLow = 0;
        m_interval = 0;
        m_repeatTimes = 0;
        return kOutOfMemory;
    }
    return kSuccess;
}

int CWorkMemory::Check(int ssftSize, int dataLength, int /*subSize*/, int /*subBandHigh*/,
                       int /*subBandLow*/, int interval, int repeatTimes) const
{
    // Only the span is judged, so Init can still return kOutOfMemory after a kSuccess here.
    return spanOf(ssftSize, interval, repeatTimes) > dataLength ? kOutOfRange : kSuccess;
}

std::int64_t CWorkMemory::RowValueCount() const
{
    // N*R halved with truncation; the product can exceed 32 bits.
    return static_cast<std::int64_t>(m_ssftSize) * static_cast<std::int64_t>(m_repeatTimes) / 2;
}

bool CWorkMemory::AllocBuffers()
{
    const std::int64_t n = m_ssftSize;
    const std::int64_t rows = RowValueCount();
    // Holds the address of the member pointer, so the loop fills the member itself.
    struct Entry {
        std::unique_ptr<double[]>* array;
        std::int64_t count;
    };
    // In member order; lengths as in the header.
    const Entry entries[] = {
        {&m_execWave, m_excutionSize},
        {&m_fftRe, n},
        {&m_fftIm, n},
        {&m_power, n},
        {&m_phase, n},
        {&m_ssftSpec, n},
        {&m_rawPowerRows, rows},
        {&m_rawPowerDb, n},
        {&m_powerRows, rows},
        {&m_powerDb, n},
        {&m_ssftRows, rows},
        {&m_ssftDb, n},
        {&m_powerDbRows, rows},
        {&m_ssftDbRows, rows},
        {&m_rawPowerDbRows, rows},
    };
    FreeBuffers();
    for (const Entry& e : entries) {
        *e.array = newArrayNoThrow<double>(e.count);
        // Arrays obtained before the failing one stay allocated; the caller has to free them.
        if (!*e.array)
            return false;
    }
    return true;
}

// Can be repeated, as resetting an empty pointer does nothing. The integer members keep their
// values.
void CWorkMemory::FreeBuffers()
{
    m_execWave.reset();
    m_fftRe.reset();
    m_fftIm.reset();
    m_power.reset();
    m_phase.reset();
    m_ssftSpec.reset();
    m_rawPowerRows.reset();
    m_rawPowerDb.reset();
    m_powerRows.reset();
    m_powerDb.reset();
    m_ssftRows.reset();
    m_ssftDb.reset();
    m_powerDbRows.reset();
    m_ssftDbRows.reset();
    m_rawPowerDbRows.reset();
}
