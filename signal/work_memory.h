// CWorkMemory: every buffer the analysis writes. N = m_ssftSize, R =
// m_repeatTimes, H = N/2. The span arrays hold m_excutionSize values, the
// per-block arrays N values, and the spectrogram arrays N*R/2 values (row b
// of block b at b*H ... b*H + H - 1). Sizes are computed in 64 bits; a size
// that cannot be allocated is a result code, never an exception.
//
// Init result: kSuccess (sized), kOutOfMemory (memory could not be obtained;
// the object is then empty with all integers 0), kOutOfRange (the span does
// not fit in the data; nothing changes).
// Init and Check compute the span in 64 bits. Init does not refuse a
// negative interval or a repeat count below 1 (the parameter check
// refuses those); an array length that is negative (negative N, negative span, N*R/2
// below 0) or whose byte size cannot be represented counts as memory not
// obtained: kOutOfMemory. No array is ever smaller than the table says.
#pragma once

#include <cstdint>
#include <memory>

class CWorkMemory {
public:
    CWorkMemory();
    virtual ~CWorkMemory();
    CWorkMemory(const CWorkMemory&) = delete;
    CWorkMemory& operator=(const CWorkMemory&) = delete;

    // What Init and Check return (as int: callers and tests compare with
    // these values, which stay as they are).
    enum Result : int {
        kSuccess = 0,
        kOutOfMemory = 1,  // an array could not be obtained
        kOutOfRange = 2,   // the span ssftSize + interval*(repeatTimes-1) exceeds dataLength
    };

    // The sub-transform every analysis of the window uses: the sliding
    // 4-point transform (n = 4) and its sub-bands 1 (high) and 0 (low), the
    // subSize, subBandHigh and subBandLow of Init and Check.
    static constexpr int kSubSize = 4;
    static constexpr int kSubBandHigh = 1;
    static constexpr int kSubBandLow = 0;

    int Init(int ssftSize, int dataLength, int subSize, int subBandHigh, int subBandLow,
             int interval, int repeatTimes);
    // kOutOfRange when ssftSize + interval*(repeatTimes-1) > dataLength,
    // else kSuccess.
    int Check(int ssftSize, int dataLength, int subSize, int subBandHigh, int subBandLow,
              int interval, int repeatTimes) const;
    bool AllocBuffers();
    void FreeBuffers();

    // Number of values of each spectrogram array: N*R/2 (64-bit).
    std::int64_t RowValueCount() const;

    std::unique_ptr<double[]> m_execWave;
    std::unique_ptr<double[]> m_fftRe;
    std::unique_ptr<double[]> m_fftIm;
    std::unique_ptr<double[]> m_power;
    std::unique_ptr<double[]> m_phase;
    std::unique_ptr<double[]> m_ssftSpec;
    std::unique_ptr<double[]> m_rawPowerRows;
    std::unique_ptr<double[]> m_rawPowerDb;
    std::unique_ptr<double[]> m_powerRows;
    std::unique_ptr<double[]> m_powerDb;
    std::unique_ptr<double[]> m_ssftRows;
    std::unique_ptr<double[]> m_ssftDb;
    std::unique_ptr<double[]> m_powerDbRows;
    std::unique_ptr<double[]> m_ssftDbRows;
    std::unique_ptr<double[]> m_rawPowerDbRows;

    int m_ssftSize = 0;
    int m_dataLength = 0;
    int m_excutionSize = 0;
    int m_subSize = 0;
    int m_subBandHigh = 0;
    int m_subBandLow = 0;
    int m_interval = 0;
    int m_repeatTimes = 0;
};
