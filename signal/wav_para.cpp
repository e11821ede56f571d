// CWavPara: the loaded sound and its narrow WAV reader.
#include "signal/wav_para.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "signal/byte_order.h"
#include "signal/nothrow_array.h"

using namespace byteorder;
using quorvel_signal::newArrayNoThrow;

namespace {

constexpr std::size_t kHeaderSize = 44;

// Closes the file on every path out of ReadWaveFile.
struct FileCloser {
    std::FILE* f;
    ~FileCloser()
    {
        if (f)
            std::fclose(f);
    }
};

// Reads exactly `size` bytes into a new block. For a regular file the size
// still available is checked first, so a data size larger than the file
// never leads to an allocation of that size. For other files (pipes,
// devices) the block grows with what actually arrives. Null when the block
// cannot be obtained or fewer bytes are present; `why` then says which.
std::unique_ptr<unsigned char[]> readDataBlock(std::FILE* f, std::uint32_t size,
                                               WavReadFailure& why)
{
    why.needed = size;
    struct stat st {};
    const int fd = fileno(f);
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        why.kind = WavReadFailure::kDataIncomplete;
        return nullptr;
    }

    if (S_ISREG(st.st_mode)) {
        const off_t pos = ftello(f);
        if (pos < 0 || st.st_size < pos) {
            why.kind = WavReadFailure::kDataIncomplete;
            return nullptr;
        }
        const std::uint64_t remaining =
            static_cast<std::uint64_t>(st.st_size) - static_cast<std::uint64_t>(pos);
        if (size > remaining) {
            why.kind = WavReadFailure::kDataBeyondFile;
            why.found = static_cast<std::int64_t>(remaining);
            return nullptr;
        }
        auto block = newArrayNoThrow<unsigned char>(size);
        if (!block) {
            why.kind = WavReadFailure::kNoDataMemory;
            return nullptr;
        }
        if (size > 0) {
            const std::size_t got = std::fread(block.get(), 1, size, f);
            if (got != size) {
                why.kind = WavReadFailure::kDataIncomplete;
                why.found = static_cast<std::int64_t>(got);
                return nullptr;
            }
        }
        return block;
    }

    // Not a regular file: grow the block as the bytes come in.
    std::uint64_t capacity = size < (1u << 20) ? size : (1u << 20);
    auto block = newArrayNoThrow<unsigned char>(static_cast<std::int64_t>(capacity));
    if (!block) {
        why.kind = WavReadFailure::kNoDataMemory;
        return nullptr;
    }
    std::uint64_t have = 0;
    while (have < size) {
        if (have == capacity) {
            std::uint64_t next = capacity * 2;
            if (next > size)
                next = size;
            auto bigger = newArrayNoThrow<unsigned char>(static_cast<std::int64_t>(next));
            if (!bigger) {
                why.kind = WavReadFailure::kNoDataMemory;
                return nullptr;
            }
            std::memcpy(bigger.get(), block.get(), static_cast<std::size_t>(have));
            block = std::move(bigger);
            capacity = next;
        }
        const std::size_t got =
            std::fread(block.get() + have, 1, static_cast<std::size_t>(capacity - have), f);
        if (got == 0) {
            why.kind = WavReadFailure::kDataIncomplete;
            why.found = static_cast<std::int64_t>(have);
            return nullptr;
        }
        have += got;
    }
    return block;
}

// Records a refusal of the header walk and gives ReadWaveFile's result kInvalidFile.
int refuse(WavReadFailure& why, WavReadFailure::Kind kind, std::int64_t found = 0,
           const unsigned char* tag = nullptr)
{
    why.kind = kind;
    why.found = found;
    if (tag)
        std::memcpy(why.tag, tag, 4);
    return CWavPara::kInvalidFile;
}

// The header ended before `need` bytes (the walk stops there).
int tooShort(WavReadFailure& why, std::size_t n)
{
    why.needed = static_cast<std::int64_t>(kHeaderSize);
    return refuse(why, WavReadFailure::kTooShort, static_cast<std::int64_t>(n));
}

}  // namespace

int walkWavHeader(const unsigned char* hdr, std::size_t n, int& channels, int& sampleFreq,
                  int& quantBit, std::uint32_t& dataBytes, WavReadFailure& why)
{
    if (n < 4)
        return tooShort(why, n);
    if (!tagIs(hdr + 0, "RIFF"))
        return refuse(why, WavReadFailure::kNotRiff, 0, hdr + 0);
    if (n < 8)  // RIFF size: read and ignored
        return tooShort(why, n);
    if (n < 12)
        return tooShort(why, n);
    if (!tagIs(hdr + 8, "WAVE"))
        return refuse(why, WavReadFailure::kNotWave, 0, hdr + 8);
    if (n < 16)
        return tooShort(why, n);
    if (std::memcmp(hdr + 12, "fmt", 3) != 0)  // fourth byte not checked
        return refuse(why, WavReadFailure::kNoFormatChunk, 0, hdr + 12);
    if (n < 20)  // format chunk size: ignored
        return tooShort(why, n);
    if (n < 22)  // format tag: ignored
        return tooShort(why, n);
    if (n < 24)
        return tooShort(why, n);
    const int channelCount = getLe16s(hdr + 22);
    if (channelCount != 1 && channelCount != 2)
        return refuse(why, WavReadFailure::kChannelCount, channelCount);
    channels = channelCount;
    if (n < 28)
        return tooShort(why, n);
    sampleFreq = getLe32s(hdr + 24);
    if (n < 32)  // bytes per second: ignored
        return tooShort(why, n);
    if (n < 34)  // block alignment: ignored
        return tooShort(why, n);
    if (n < 36)
        return tooShort(why, n);
    quantBit = getLe16s(hdr + 34);
    if (quantBit != 16)
        return refuse(why, WavReadFailure::kBitDepth, quantBit);
    if (n < 40)
        return tooShort(why, n);
    if (!tagIs(hdr + 36, "data")) {
        // A longer format chunk (18 bytes with an extension size, 40 bytes
        // of the extensible form) puts its extra bytes where "data" should
        // be; otherwise another chunk (LIST, fact, ...) stands there.
        const std::uint32_t formatSize = getLe32(hdr + 16);
        if (formatSize != 16)
            return refuse(why, WavReadFailure::kFormatChunkSize, formatSize, hdr + 36);
        return refuse(why, WavReadFailure::kNoDataChunk, 0, hdr + 36);
    }
    if (n < 44)
        return tooShort(why, n);
    dataBytes = getLe32(hdr + 40);
    return CWavPara::kSuccess;
}

CWavPara::CWavPara() = default;

CWavPara::~CWavPara()
{
    FreeBuffers();
    m_fileName.reset();
}

int CWavPara::ReadWaveFile(const char* path)
{
    WavReadFailure& why = m_readFailure;
    why = WavReadFailure();
    if (path == nullptr)
        return refuse(why, WavReadFailure::kNotFound);

    // Step 1: open. The name goes to the file system as given (UTF-8 bytes).
    FileCloser file{std::fopen(path, "rb")};
    if (!file.f) {
        why.error = errno;
        if (why.error == ENOENT || why.error == ENOTDIR)
            return refuse(why, WavReadFailure::kNotFound);
        if (why.error == EACCES || why.error == EPERM)
            return refuse(why, WavReadFailure::kNoPermission);
        if (why.error == EISDIR)
            return refuse(why, WavReadFailure::kDirectory);
        return refuse(why, WavReadFailure::kNotOpened);
    }
    // A directory opens for reading but yields no bytes (refused below in
    // any case); name it as such.
    struct stat st {};
    if (fstat(fileno(file.f), &st) == 0 && S_ISDIR(st.st_mode))
        return refuse(why, WavReadFailure::kDirectory);

    // Step 2: walk the header in sequence. Whatever is missing or differs
    // stops the walk with 2; the format members taken so far stay.
    unsigned char hdr[kHeaderSize];
    const std::size_t n = std::fread(hdr, 1, kHeaderSize, file.f);
    std::uint32_t dataBytes = 0;
    const int walked =
        walkWavHeader(hdr, n, m_channelCount, m_sampleFreq, m_quantBit, dataBytes, why);
    if (walked != kSuccess)
        return walked;
    const int channels = m_channelCount;

    // Step 3: the raw block of D bytes; all of them must be present.
    std::unique_ptr<unsigned char[]> raw = readDataBlock(file.f, dataBytes, why);
    if (!raw)
        return kInvalidFile;
    why = WavReadFailure();

    // Step 4: frames. D < 2^32, so F < 2^31 fits a signed 32-bit integer.
    const std::uint32_t frames = (dataBytes / 2u) / static_cast<std::uint32_t>(channels);
    m_totalLength = static_cast<int>(frames);
    m_loadLength = m_totalLength > m_maxLoadLength ? m_maxLoadLength : m_totalLength;

    // Step 5: the three buffers.
    FreeBuffers();
    if (!AllocBuffers()) {
        FreeBuffers();
        // Leave a fresh object without buffers: no length refers to an
        // absent array.
        why.kind = WavReadFailure::kNoSampleMemory;
        why.needed = static_cast<std::int64_t>(frames);
        m_totalLength = 0;
        m_loadLength = 0;
        return kOutOfMemory;
    }

    // Step 6: de-interleave.
    const unsigned char* p = raw.get();
    short* c1 = m_channel1.get();
    if (channels == 1) {
        for (std::uint32_t i = 0; i < frames; ++i, p += 2)
            c1[i] = getLe16s(p);
    } else {
        short* c2 = m_channel2.get();
        for (std::uint32_t i = 0; i < frames; ++i, p += 4) {
            c1[i] = getLe16s(p);
            c2[i] = getLe16s(p + 2);
        }
    }
    m_wavData = m_channel1.get();

    // Step 7: close the file, release the raw block.
    std::fclose(file.f);
    file.f = nullptr;
    raw.reset();

    // Step 8: the stored copy of the path.
    if (!StoreFileName(path)) {
        why.kind = WavReadFailure::kNoNameMemory;
        return kOutOfMemory;
    }
    return kSuccess;
}

bool CWavPara::StoreFileName(const char* path)
{
    m_fileName.reset();
    m_fileNameSize = 0;
    const std::size_t len = std::strlen(path);
    if (len >= static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    auto name = newArrayNoThrow<char>(static_cast<std::int64_t>(len) + 1);
    if (!name)
        return false;
    std::memcpy(name.get(), path, len + 1);
    m_fileName = std::move(name);
    m_fileNameSize = static_cast<int>(len) + 1;
    return true;
}

int CWavPara::SetRange(int freqLow, int freqHigh, double dbLow, double dbHigh)
{
    // 0: no sound read yet (or a file stating rate 0). A negative rate (a
    // stated rate above 2^31-1 read into the signed member) admits no range
    // 0 <= low <= high <= rate/2 either, so it is refused the same way.
    if (m_sampleFreq <= 0)
        return kInvalidOperation;
    const int nyq = m_sampleFreq / 2;
    if (freqLow < 0)
        freqLow = 0;
    if (freqLow > nyq)
        freqLow = 0;
    if (freqHigh < 0)
        freqHigh = nyq;
    if (freqHigh > nyq)
        freqHigh = nyq;
    if (freqHigh < freqLow)
        freqLow = 0;
    if (dbHigh > 0.0)
        dbHigh = 0.0;
    if (dbLow > dbHigh)
        dbLow -= 200.0;
    m_freqLow = freqLow;
    m_freqHigh = freqHigh;
    m_dbLow = dbLow;
    m_dbHigh = dbHigh;
    return kSuccess;
}

bool CWavPara::AllocBuffers()
{
    // Any previous arrays go first (m_wavData would designate a released
    // array otherwise); stop at the first array that cannot be obtained.
    FreeBuffers();
    m_loadData = newArrayNoThrow<double>(m_loadLength);
    if (!m_loadData)
        return false;
    m_channel1 = newArrayNoThrow<short>(m_totalLength);
    if (!m_channel1)
        return false;
    m_channel2 = newArrayNoThrow<short>(m_totalLength);
    return static_cast<bool>(m_channel2);
}

void CWavPara::FreeBuffers()
{
    m_loadData.reset();
    m_channel1.reset();
    m_channel2.reset();
    m_wavData = nullptr;
}

short maxOfShorts(const short* values, int count)
{
    short result = -1;
    for (int i = 0; i < count; ++i)
        if (values[i] > result)
            result = values[i];
    return result;
}

short minOfShorts(const short* values, int count)
{
    if (count <= 0)
        return -1;
    short result = values[0];
    for (int i = 1; i < count; ++i)
        if (values[i] < result)
            result = values[i];
    return result;
}

std::string readFailureReason(const WavReadFailure& why)
{
    using K = WavReadFailure;
    const std::string found = std::to_string(why.found);
    const std::string needed = std::to_string(why.needed);
    switch (why.kind) {
    case K::kNone: return "";
    case K::kNotFound:
    case K::kNoPermission:
    case K::kNotOpened:
        if (why.error != 0)
            return std::strerror(why.error);
        return why.kind == K::kNotFound       ? "No such file or directory"
               : why.kind == K::kNoPermission ? "Permission denied"
                                              : "the file could not be opened";
    case K::kDirectory: return "a directory, not a file";
    case K::kTooShort: return "too short for a WAV header: " + found + " of " + needed + " bytes";
    case K::kNotRiff:
    case K::kNotWave: return "not a RIFF/WAVE file";
    case K::kChannelCount: return "it reads 1 or 2 channels only, the file has " + found;
    case K::kBitDepth: return "it reads 16-bit samples only, the file has " + found + "-bit";
    case K::kNoFormatChunk:
    case K::kFormatChunkSize:
    case K::kNoDataChunk:
        return "the header is not the plain 44-byte layout (other chunks, or a longer format "
               "chunk)";
    case K::kDataBeyondFile:
        return "the data size in the header is larger than the file: " + needed +
               " bytes announced, " + found + " present";
    case K::kDataIncomplete:
        return "the sample data ended early: " + needed + " bytes announced, " + found + " read";
    case K::kNoDataMemory: return "no memory for the data block of " + needed + " bytes";
    case K::kNoSampleMemory: return "no memory for the samples of " + needed + " frames";
    case K::kNoNameMemory: return "no memory for the copy of the file name";
    }
    return "refused for an unknown reason";
}
