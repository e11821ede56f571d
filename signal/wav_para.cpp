// CWavPara: the loaded sound and its narrow WAV reader.
#include "signal/wav_para.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "signal/nothrow_array.h"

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

std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Signed 16-bit little-endian value, decoded without relying on the
// conversion of out-of-range unsigned values.
int le16s(const unsigned char* p)
{
    const int v = static_cast<int>(p[0]) | (static_cast<int>(p[1]) << 8);
    return v >= 0x8000 ? v - 0x10000 : v;
}

std::int32_t le32s(const unsigned char* p)
{
    const std::uint32_t u = le32(p);
    if (u <= 0x7fffffffu)
        return static_cast<std::int32_t>(u);
    return static_cast<std::int32_t>(static_cast<std::int64_t>(u) - 0x100000000LL);
}

bool tagIs(const unsigned char* p, const char* tag, int count)
{
    for (int i = 0; i < count; ++i)
        if (p[i] != static_cast<unsigned char>(tag[i]))
            return false;
    return true;
}

// Reads exactly `size` bytes into a new block. For a regular file the size
// still available is checked first, so a data size larger than the file
// never leads to an allocation of that size. For other files (pipes,
// devices) the block grows with what actually arrives. Null when the block
// cannot be obtained or fewer bytes are present.
std::unique_ptr<unsigned char[]> readDataBlock(std::FILE* f, std::uint32_t size)
{
    struct stat st {};
    const int fd = fileno(f);
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        return nullptr;

    if (S_ISREG(st.st_mode)) {
        const off_t pos = ftello(f);
        if (pos < 0 || st.st_size < pos)
            return nullptr;
        const std::uint64_t remaining =
            static_cast<std::uint64_t>(st.st_size) - static_cast<std::uint64_t>(pos);
        if (size > remaining)
            return nullptr;
        auto block = newArrayNoThrow<unsigned char>(size);
        if (!block)
            return nullptr;
        if (size > 0 && std::fread(block.get(), 1, size, f) != size)
            return nullptr;
        return block;
    }

    // Not a regular file: grow the block as the bytes come in.
    std::uint64_t capacity = size < (1u << 20) ? size : (1u << 20);
    auto block = newArrayNoThrow<unsigned char>(static_cast<std::int64_t>(capacity));
    if (!block)
        return nullptr;
    std::uint64_t have = 0;
    while (have < size) {
        if (have == capacity) {
            std::uint64_t next = capacity * 2;
            if (next > size)
                next = size;
            auto bigger = newArrayNoThrow<unsigned char>(static_cast<std::int64_t>(next));
            if (!bigger)
                return nullptr;
            std::memcpy(bigger.get(), block.get(), static_cast<std::size_t>(have));
            block = std::move(bigger);
            capacity = next;
        }
        const std::size_t got = std::fread(block.get() + have, 1,
                                           static_cast<std::size_t>(capacity - have), f);
        if (got == 0)
            return nullptr;
        have += got;
    }
    return block;
}

}  // namespace

CWavPara::CWavPara() = default;

CWavPara::~CWavPara()
{
    FreeBuffers();
    m_fileName.reset();
}

int CWavPara::ReadWaveFile(const char* path)
{
    if (path == nullptr)
        return 2;

    // Step 1: open. The name goes to the file system as given (UTF-8 bytes).
    FileCloser file{std::fopen(path, "rb")};
    if (!file.f)
        return 2;

    // Step 2: walk the header in sequence. Whatever is missing or differs
    // stops the walk with 2; the format members taken so far stay.
    unsigned char hdr[kHeaderSize];
    const std::size_t n = std::fread(hdr, 1, kHeaderSize, file.f);
    if (n < 4 || !tagIs(hdr + 0, "RIFF", 4))
        return 2;
    if (n < 8)  // RIFF size: read and ignored
        return 2;
    if (n < 12 || !tagIs(hdr + 8, "WAVE", 4))
        return 2;
    if (n < 16 || !tagIs(hdr + 12, "fmt", 3))  // fourth byte not checked
        return 2;
    if (n < 20)  // format chunk size: ignored
        return 2;
    if (n < 22)  // format tag: ignored
        return 2;
    if (n < 24)
        return 2;
    const int channels = le16s(hdr + 22);
    if (channels != 1 && channels != 2)
        return 2;
    m_channelCount = channels;
    if (n < 28)
        return 2;
    m_sampleFreq = le32s(hdr + 24);
    if (n < 32)  // bytes per second: ignored
        return 2;
    if (n < 34)  // block alignment: ignored
        return 2;
    if (n < 36)
        return 2;
    m_quantBit = le16s(hdr + 34);
    if (m_quantBit != 16)
        return 2;
    if (n < 40 || !tagIs(hdr + 36, "data", 4))
        return 2;
    if (n < 44)
        return 2;
    const std::uint32_t dataBytes = le32(hdr + 40);

    // Step 3: the raw block of D bytes; all of them must be present.
    std::unique_ptr<unsigned char[]> raw = readDataBlock(file.f, dataBytes);
    if (!raw)
        return 2;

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
        m_totalLength = 0;
        m_loadLength = 0;
        return 1;
    }

    // Step 6: de-interleave.
    const unsigned char* p = raw.get();
    short* c1 = m_channel1.get();
    if (channels == 1) {
        for (std::uint32_t i = 0; i < frames; ++i, p += 2)
            c1[i] = static_cast<short>(le16s(p));
    } else {
        short* c2 = m_channel2.get();
        for (std::uint32_t i = 0; i < frames; ++i, p += 4) {
            c1[i] = static_cast<short>(le16s(p));
            c2[i] = static_cast<short>(le16s(p + 2));
        }
    }
    m_wavData = m_channel1.get();

    // Step 7: close the file, release the raw block.
    std::fclose(file.f);
    file.f = nullptr;
    raw.reset();

    // Step 8: the stored copy of the path.
    m_fileName.reset();
    m_fileNameSize = 0;
    const std::size_t len = std::strlen(path);
    if (len >= static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return 1;
    auto name = newArrayNoThrow<char>(static_cast<std::int64_t>(len) + 1);
    if (!name)
        return 1;
    std::memset(name.get(), 0, len + 1);
    std::memcpy(name.get(), path, len);
    m_fileName = std::move(name);
    m_fileNameSize = static_cast<int>(len) + 1;
    return 0;
}

int CWavPara::SetRange(int freqLow, int freqHigh, double dbLow, double dbHigh)
{
    // 0: no sound read yet (or a file stating rate 0). A negative rate (a
    // stated rate above 2^31-1 read into the signed member) admits no range
    // 0 <= low <= high <= rate/2 either, so it is refused the same way.
    if (m_sampleFreq <= 0)
        return 3;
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
    return 0;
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
