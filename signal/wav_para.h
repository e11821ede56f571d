// CWavPara: the loaded sound. Format values, the channel arrays, the loaded
// stretch as doubles, the offsets of stretch and span, the noise parameter
// and the frequency and dB display ranges.
//
// ReadWaveFile accepts exactly one layout (little-endian throughout):
//   "RIFF" size "WAVE" "fmt?" size, a 16-byte format body, "data" D, samples.
// Channels must be 1 or 2 and bits per sample 16; the format tag is not
// examined. Result codes: 0 success, 1 memory could not be obtained,
// 2 the file could not be opened or was rejected.
#pragma once

#include <memory>

class CWavPara {
public:
    CWavPara();
    virtual ~CWavPara();
    CWavPara(const CWavPara&) = delete;
    CWavPara& operator=(const CWavPara&) = delete;

    // path: the file system's narrow name (UTF-8 bytes on Linux), used as is.
    int ReadWaveFile(const char* path);
    // Clamps and stores the display ranges; 3 while no sound is read (rate 0).
    int SetRange(int freqLow, int freqHigh, double dbLow, double dbHigh);
    bool AllocBuffers();
    void FreeBuffers();

    std::unique_ptr<double[]> m_loadData;
    short* m_wavData = nullptr;  // designates m_channel1 after a read
    std::unique_ptr<short[]> m_channel1;
    std::unique_ptr<short[]> m_channel2;
    int m_fileNameSize = 0;
    std::unique_ptr<char[]> m_fileName;
    int m_maxLoadLength = 100000;
    int m_loadLength = 0;
    int m_loadStart = 0;
    int m_totalLength = 0;
    int m_execOffset = 0;
    int m_execOffsetMax = 0;
    int m_sliderSteps = 10000;
    double m_samplesPerStep = 0.0;
    float m_noiseParameter = 1e-5f;
    int m_sampleFreq = 0;
    int m_quantBit = 0;
    int m_channelCount = 1;
    int m_freqLow = 0;
    int m_freqHigh = 0;
    double m_dbLow = 0.0;
    double m_dbHigh = 0.0;
};

// Largest sample, starting from -1 (so the result is -1 when every sample is
// below -1, and for count <= 0).
short maxOfShorts(const short* values, int count);
// Smallest sample; -1 for count <= 0.
short minOfShorts(const short* values, int count);
