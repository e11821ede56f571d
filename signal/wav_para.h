// CWavPara: the loaded sound. Format values, the channel arrays, the loaded
// stretch as doubles, the offsets of stretch and span, the noise parameter
// and the frequency and dB display ranges.
//
// ReadWaveFile accepts exactly one layout (little-endian throughout):
//   "RIFF" size "WAVE" "fmt?" size, a 16-byte format body, "data" D, samples.
// Channels must be 1 or 2 and bits per sample 16; the format tag is not
// examined. Results (CWavPara::Result): kSuccess, kOutOfMemory (memory
// could not be obtained), kInvalidFile (the file could not be opened or
// was rejected).
//
// Implementation notes (signal/wav_para.cpp):
// - The header is decoded byte by byte (little-endian) from one 44-byte
//   read; a short or mismatching header gives kInvalidFile and keeps
//   m_channelCount, m_sampleFreq and m_quantBit as far as they were taken.
// - The data size D is checked against what a regular file still holds
//   before any block is allocated; a directory, an empty or truncated file
//   gives kInvalidFile. Pipes and devices are read as the bytes arrive.
// - kOutOfMemory from the sample buffers leaves no buffers and m_totalLength
//   = m_loadLength = 0. kOutOfMemory from the copy of the name leaves the
//   samples in place with m_fileName absent and m_fileNameSize 0.
// - FreeBuffers (and AllocBuffers, which first frees) set m_wavData to null.
// - Arrays are obtained with new (std::nothrow); a negative length or a byte
//   count that cannot be represented counts as memory not obtained.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Why the last ReadWaveFile refused a file, with what it found there. The
// result codes of ReadWaveFile stay as they are; this only names the cause
// so that the user can be told (kind kNone after a successful read).
struct WavReadFailure {
    enum Kind {
        kNone,
        kNotFound,         // no such file (error: errno)
        kNoPermission,     // the file may not be read (error: errno)
        kNotOpened,        // any other reason the file did not open (error: errno)
        kDirectory,        // the path names a directory
        kTooShort,         // found: bytes in the file, needed: 44 (one header)
        kNotRiff,          // tag: the first four bytes
        kNotWave,          // tag: the form type at offset 8
        kNoFormatChunk,    // tag: the chunk id at offset 12
        kChannelCount,     // found: the channel count
        kBitDepth,         // found: the bits per sample
        kFormatChunkSize,  // found: the format chunk's size (not 16); tag: bytes at 36
        kNoDataChunk,      // tag: the chunk id found at offset 36 instead of "data"
        kDataBeyondFile,   // needed: the data size D, found: bytes after the header
        kDataIncomplete,   // needed: D, found: bytes that arrived before the end
        kNoDataMemory,     // needed: D (the raw block could not be obtained)
        kNoSampleMemory,   // needed: the frames whose buffers could not be obtained
        kNoNameMemory,     // the copy of the path could not be obtained
    };
    Kind kind = kNone;
    std::int64_t found = 0;
    std::int64_t needed = 0;
    unsigned char tag[4] = {0, 0, 0, 0};
    int error = 0;
};

class CWavPara {
public:
    CWavPara();
    virtual ~CWavPara();
    CWavPara(const CWavPara&) = delete;
    CWavPara& operator=(const CWavPara&) = delete;

    // What ReadWaveFile and SetRange return (as int: callers and tests
    // compare with these values, which stay as they are).
    enum Result : int {
        kSuccess = 0,
        kOutOfMemory = 1,       // an array could not be obtained
        kInvalidFile = 2,       // not opened, not read, or not the accepted layout
        kInvalidOperation = 3,  // SetRange without a usable sample rate
    };

    // path: the file system's narrow name (UTF-8 bytes on Linux), used as is.
    int ReadWaveFile(const char* path);
    // The cause of the last non-zero result of ReadWaveFile.
    const WavReadFailure& ReadFailure() const { return m_readFailure; }
    // Clamps and stores the display ranges; kSuccess, or kInvalidOperation
    // while no sound is read (rate 0) and also for a negative rate (a file
    // stating more than 2^31-1 samples per second), for which no range
    // 0 <= low <= high <= rate/2 exists.
    int SetRange(int freqLow, int freqHigh, double dbLow, double dbHigh);
    // Keeps a copy of path, its terminating zero included, in m_fileName
    // (m_fileNameSize bytes). False when the copy cannot be obtained; the
    // name is then absent and m_fileNameSize 0.
    bool StoreFileName(const char* path);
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

private:
    WavReadFailure m_readFailure;
};

// The header walk of ReadWaveFile over the first n bytes of a file (n up
// to 44), in file order: the first thing missing or different ends it with
// kInvalidFile and is named in why. channels, sampleFreq and quantBit are
// written as the walk reaches them (channels once accepted, quantBit before
// it is checked), so what was taken stays after a refusal; dataBytes is
// written with kSuccess.
int walkWavHeader(const unsigned char* hdr, std::size_t n, int& channels, int& sampleFreq,
                  int& quantBit, std::uint32_t& dataBytes, WavReadFailure& why);

// A refusal in a few plain English words, with what was found, as the
// import and the command line report it ("" for kNone). Every kind has its
// own text; the window logs its own messages instead.
std::string readFailureReason(const WavReadFailure& why);

// Largest sample, starting from -1 (so the result is -1 when every sample is
// below -1, and for count <= 0).
short maxOfShorts(const short* values, int count);
// Smallest sample; -1 for count <= 0.
short minOfShorts(const short* values, int count);
