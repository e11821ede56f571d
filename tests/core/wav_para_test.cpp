// CWavPara (reader, SetRange, buffers) and maxOfShorts/minOfShorts.
#include "signal/wav_para.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "signal/byte_order.h"
#include "tests/test_support.h"
#include "tests/wav_fixture.h"

// The reader's results by name; their values are the ones callers compare with.
constexpr int kSuccess = CWavPara::kSuccess;
constexpr int kOutOfMemory = CWavPara::kOutOfMemory;
constexpr int kInvalidFile = CWavPara::kInvalidFile;
constexpr int kInvalidOperation = CWavPara::kInvalidOperation;
// Pins the numeric values, because several tests below compare the result with a bare 0 or 2
// instead of these names. Renumbering the reader's constants then stops the build here.
static_assert(kSuccess == 0 && kOutOfMemory == 1 && kInvalidFile == 2 && kInvalidOperation == 3);

using testwav::buildWav;
using testwav::makeWav;
using testwav::sampleBytes;
using testwav::TempDir;
using testwav::WavHeader;
using testwav::writeFile;

namespace {

// The vector comes in by value, so the caller's copy stays whole and can be cut again at the next
// length. A size above the current one would pad with zero bytes instead of cutting.
std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> b, std::size_t size)
{
    b.resize(size);
    return b;
}

// The reference to an array of four makes the compiler reject a destination of another size.
// Exactly four bytes are copied and no terminator is written, so the tag must not be used as a C
// string, and src must point to at least four characters.
void setTag(char (&dst)[4], const char* src)
{
    std::memcpy(dst, src, 4);
}

// One crafted file and what the reader must make of it. The format members
// are checked after success and failure alike (a failed read
// keeps the members read before the point of failure).
struct ReadCase {
    // Shown in the failure trace only. The file on disk is named after the case's index, so this
    // text may hold spaces and need not be unique.
    std::string name;
    std::vector<std::uint8_t> bytes;
    int result;
    int channelCount;
    int sampleFreq;
    int quantBit;
    int totalLength;  // checked on success only
};

// Builds the table that CraftedFilesTable runs. The expected format members follow the order in
// which the reader takes them: channels, rate, bits. Those behind the point of refusal keep the
// constructor's values 1, 0 and 0, so the expected numbers also tell how far a failed read got.
std::vector<ReadCase> readCases()
{
    std::vector<ReadCase> cases;
    const std::vector<std::int16_t> four = {1, -1, 2, -2, 3, -3, 4, -4};

    // Valid baselines.
    cases.push_back({"mono", makeWav(four, 44100, 1), kSuccess, 1, 44100, 16, 8});
    // The total length counts frames, not values: the same eight values make 8 frames in mono and
    // 4 in stereo.
    cases.push_back({"stereo", makeWav(four, 22050, 2), kSuccess, 2, 22050, 16, 4});

    // Truncated copies of a valid stereo file at 22050 Hz: the members
    // taken before the cut stay (channels at 22, rate at 24, bits at 34).
    const std::vector<std::uint8_t> full = makeWav(four, 22050, 2);  // 44 + 16 bytes
    // The cuts fall on both sides of the header's field boundaries. 44 leaves a complete header
    // that announces 16 data bytes with none behind it, and 59 is one byte short of the whole
    // 60-byte file; both are refused.
    const std::size_t cuts[] = {0,  1,  3,  4,  7,  8,  11, 12, 15, 16, 19, 20, 22, 23,
                                24, 27, 28, 31, 33, 34, 35, 36, 39, 40, 43, 44, 59};
    for (std::size_t cut : cuts) {
        // A member counts as read only when its last byte is present. Channels occupy bytes 22 and
        // 23, so a cut at 23 still expects the constructor's 1 and a cut at 24 expects 2. In the
        // same way the rate needs 28 bytes and the bit depth 36; a cut at 35 gives 2, 22050 and 0.
        const int cc = cut >= 24 ? 2 : 1;
        const int rate = cut >= 28 ? 22050 : 0;
        const int bits = cut >= 36 ? 16 : 0;
        cases.push_back(
            {"cut" + std::to_string(cut), truncated(full, cut), kInvalidFile, cc, rate, bits, 0});
    }

    // The file's bytes are built at the time of the call, so a block below may go on changing its
    // header and add another case without touching the earlier ones. Such changes add up within a
    // block.
    auto withHeader = [&](const std::string& name, const WavHeader& h,
                          const std::vector<std::uint8_t>& payload, int result, int cc, int rate,
                          int bits, int total) {
        cases.push_back({name, buildWav(h, payload), result, cc, rate, bits, total});
    };
    // Four 16-bit values, 8 bytes: 4 frames where the header says mono, 2 where it says stereo.
    const std::vector<std::uint8_t> payload8 = sampleBytes({10, 20, 30, 40});

    // Tags.
    {
        WavHeader h;
        setTag(h.riff, "RIFX");
        withHeader("RIFX", h, payload8, kInvalidFile, 1, 0, 0, 0);
        setTag(h.riff, "riff");
        withHeader("riff lower case", h, payload8, kInvalidFile, 1, 0, 0, 0);
    }
    {
        WavHeader h;
        setTag(h.wave, "WAVX");
        withHeader("WAVX", h, payload8, kInvalidFile, 1, 0, 0, 0);
    }
    {
        WavHeader h;
        setTag(h.fmt, "fmtX");
        // Only the first three characters of this tag decide, and their case matters. The fourth
        // may be anything: X, NUL and 0xff pass here, while "fmT " and "FMT " are refused before
        // the channels are taken.
        withHeader("fmtX accepted", h, payload8, kSuccess, 1, 44100, 16, 4);
        h.fmt[3] = '\0';
        withHeader("fmt NUL accepted", h, payload8, kSuccess, 1, 44100, 16, 4);
        h.fmt[3] = static_cast<char>(0xff);
        withHeader("fmt 0xff accepted", h, payload8, kSuccess, 1, 44100, 16, 4);
        setTag(h.fmt, "fmT ");
        withHeader("fmT rejected", h, payload8, kInvalidFile, 1, 0, 0, 0);
        setTag(h.fmt, "FMT ");
        withHeader("FMT rejected", h, payload8, kInvalidFile, 1, 0, 0, 0);
    }
    {
        WavHeader h;
        // Two channels differ from the constructor's 1, so the expected 2 proves that the format
        // was stored before the data tag was refused. "dat " shows that here, unlike in the format
        // tag, the fourth character counts.
        h.channels = 2;
        setTag(h.data, "DATA");
        withHeader("DATA rejected", h, payload8, kInvalidFile, 2, 44100, 16, 0);
        setTag(h.data, "dat ");
        withHeader("dat rejected", h, payload8, kInvalidFile, 2, 44100, 16, 0);
    }
    // Layouts other than the one accepted.
    {
        WavHeader h;
        h.channels = 2;
        h.fmtSize = 18;
        // The two extra bytes move the data tag from offset 36 to 38, and this shift is what gets
        // the file refused. A stated size other than 16 alone does not, as the "fmt size ignored"
        // case shows.
        h.afterFmt = {0, 0};  // cbSize of an 18-byte format chunk
        withHeader("18-byte fmt", h, payload8, kInvalidFile, 2, 44100, 16, 0);
    }
    {
        WavHeader h;
        h.channels = 2;
        std::vector<std::uint8_t> list;
        byteorder::appendTag(list, "LIST");
        // The size 4 covers "INFO" only, so this is a well-formed chunk of 12 bytes. It pushes the
        // data tag from offset 36 to 48, and the reader does not skip chunks to look for it there.
        byteorder::appendLe32(list, 4);
        byteorder::appendTag(list, "INFO");
        h.afterFmt = list;
        withHeader("LIST chunk", h, payload8, kInvalidFile, 2, 44100, 16, 0);
    }
    // Channels: only 1 and 2; nothing after the channels is taken.
    for (int ch : {0, 3, 0xffff}) {
        WavHeader h;
        h.channels = static_cast<std::uint16_t>(ch);
        // A bit depth of 8 would be refused later as well. The expected rate 0 and bits 0 show
        // that the channel count already ended the read, and the expected count 1 that the refused
        // number was not stored.
        h.bits = 8;
        withHeader("channels " + std::to_string(ch), h, payload8, kInvalidFile, 1, 0, 0, 0);
    }
    // Bits per sample: stored, then must be 16.
    for (int bits : {8, 24, 32, 0}) {
        WavHeader h;
        h.channels = 2;
        h.sampleRate = 8000;
        h.bits = static_cast<std::uint16_t>(bits);
        withHeader("bits " + std::to_string(bits), h, payload8, kInvalidFile, 2, 8000, bits, 0);
    }
    // Ignored fields.
    {
        WavHeader h;
        h.formatTag = 3;  // IEEE float: the tag is not examined
        withHeader("format tag 3", h, payload8, kSuccess, 1, 44100, 16, 4);
        // The header keeps the changes of the case before, so the last case of this block has all
        // of these fields off at the same time and must still load 4 frames.
        h.formatTag = 0xfffe;
        h.riffSize = 0xffffffffu;
        h.byteRate = 1;
        h.blockAlign = 7;
        withHeader("garbage ignored fields", h, payload8, kSuccess, 1, 44100, 16, 4);
        h.fmtSize = 40;  // stated size ignored: exactly 16 bytes are taken
        withHeader("fmt size ignored", h, payload8, kSuccess, 1, 44100, 16, 4);
    }
    {
        WavHeader h;
        // The reader accepts a rate of 0; it is SetRange that refuses it afterwards, as
        // SetRangeAfterReadingRateZeroFileRefuses checks.
        h.sampleRate = 0;
        withHeader("rate 0 accepted", h, payload8, kSuccess, 1, 0, 16, 4);
    }
    // Data sizes.
    {
        WavHeader h;
        withHeader("data size 0", h, {}, kSuccess, 1, 44100, 16, 0);
        // Up to here the size field followed the payload; from now on it is the stated value, and
        // the payload stays at 8 bytes. The large sizes surround the limit of a signed 32-bit
        // number: 0x80000000 and 0xffffffff would turn negative in one and could slip past a plain
        // comparison with the file size.
        h.dataSizeGiven = true;
        h.dataSize = 10;
        withHeader("D two bytes more than file", h, payload8, kInvalidFile, 1, 44100, 16, 0);
        h.dataSize = 0xffffffffu;
        withHeader("D 4 GiB", h, payload8, kInvalidFile, 1, 44100, 16, 0);
        h.dataSize = 0x7fffffffu;
        withHeader("D 2 GiB", h, payload8, kInvalidFile, 1, 44100, 16, 0);
        h.dataSize = 0x80000000u;
        withHeader("D 2 GiB + 1", h, payload8, kInvalidFile, 1, 44100, 16, 0);
        h.dataSize = 4;  // trailing bytes after the data are not read
        withHeader("D smaller than rest", h, payload8, kSuccess, 1, 44100, 16, 2);
        // 7 / 2 gives 3 whole values; the seventh byte is half a value and is dropped without an
        // error.
        h.dataSize = 7;  // odd byte count, mono: 3 frames
        withHeader("mono odd bytes", h, payload8, kSuccess, 1, 44100, 16, 3);
        h.dataSize = 0;
        withHeader("D 0 with bytes after", h, payload8, kSuccess, 1, 44100, 16, 0);
    }
    {
        WavHeader h;
        h.channels = 2;
        withHeader("stereo odd value count", h, sampleBytes({1, 2, 3, 4, 5}), kSuccess, 2, 44100,
                   16, 2);
        // A single value does not fill a stereo frame, so the read succeeds with 0 frames, just as
        // five values give 2.
        withHeader("stereo one value", h, sampleBytes({1}), kSuccess, 2, 44100, 16, 0);
    }
    return cases;
}

// Googletest creates a new fixture object for each test, so each one gets its own TempDir and
// tests may reuse file names. A fatal failure in SetUp keeps the test body from running without a
// directory.
class WavParaTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempDir dir;
};

}  // namespace

TEST(WavParaInit, ConstructedValues)
{
    CWavPara w;
    EXPECT_EQ(w.m_loadData, nullptr);
    EXPECT_EQ(w.m_wavData, nullptr);
    EXPECT_EQ(w.m_channel1, nullptr);
    EXPECT_EQ(w.m_channel2, nullptr);
    EXPECT_EQ(w.m_fileNameSize, 0);
    EXPECT_EQ(w.m_fileName, nullptr);
    EXPECT_EQ(w.m_maxLoadLength, 100000);
    EXPECT_EQ(w.m_loadLength, 0);
    EXPECT_EQ(w.m_loadStart, 0);
    EXPECT_EQ(w.m_totalLength, 0);
    EXPECT_EQ(w.m_execOffset, 0);
    EXPECT_EQ(w.m_execOffsetMax, 0);
    EXPECT_EQ(w.m_sliderSteps, 10000);
    EXPECT_EQ(w.m_samplesPerStep, 0.0);
    // The comparison is exact and needs the f suffix: 1e-5 as a double is a different number from
    // 1e-5f.
    EXPECT_EQ(w.m_noiseParameter, 1e-5f);
    EXPECT_EQ(w.m_sampleFreq, 0);
    EXPECT_EQ(w.m_quantBit, 0);
    // One channel, not zero, is the starting value. The table in readCases relies on it for files
    // refused before their channel count is stored.
    EXPECT_EQ(w.m_channelCount, 1);
    EXPECT_EQ(w.m_freqLow, 0);
    EXPECT_EQ(w.m_freqHigh, 0);
    EXPECT_EQ(w.m_dbLow, 0.0);
    EXPECT_EQ(w.m_dbHigh, 0.0);
}

TEST_F(WavParaTest, CraftedFilesTable)
{
    const std::vector<ReadCase> cases = readCases();
    int index = 0;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case" + std::to_string(index++) + ".wav");
        ASSERT_TRUE(writeFile(path, c.bytes));
        // A new object per case, so the values expected after a refusal are the constructor's and
        // not leftovers of the previous file.
        CWavPara w;
        EXPECT_EQ(w.ReadWaveFile(path.c_str()), c.result);
        EXPECT_EQ(w.m_channelCount, c.channelCount);
        EXPECT_EQ(w.m_sampleFreq, c.sampleFreq);
        EXPECT_EQ(w.m_quantBit, c.quantBit);
        if (c.result == kSuccess) {
            EXPECT_EQ(w.m_totalLength, c.totalLength);
            // The two lengths agree only because these files have far fewer frames than the
            // default load bound of 100000; LongFileLoadLengthCapped covers the other side.
            EXPECT_EQ(w.m_loadLength, c.totalLength);
            // The buffers must exist even where the file has 0 frames, so a null pointer means
            // "nothing loaded" and not "empty file".
            ASSERT_NE(w.m_channel1, nullptr);
            ASSERT_NE(w.m_channel2, nullptr);
            ASSERT_NE(w.m_loadData, nullptr);
            // m_wavData is a second pointer to the first channel's buffer, not a buffer of its
            // own. It has to change together with m_channel1, or it would point to released
            // memory.
            EXPECT_EQ(w.m_wavData, w.m_channel1.get());
            ASSERT_NE(w.m_fileName, nullptr);
            EXPECT_STREQ(w.m_fileName.get(), path.c_str());
        } else {
            // A failed read leaves a fresh object without buffers.
            EXPECT_EQ(w.m_channel1, nullptr);
            EXPECT_EQ(w.m_channel2, nullptr);
            EXPECT_EQ(w.m_loadData, nullptr);
            EXPECT_EQ(w.m_wavData, nullptr);
            EXPECT_EQ(w.m_fileName, nullptr);
            EXPECT_EQ(w.m_totalLength, 0);
            EXPECT_EQ(w.m_loadLength, 0);
        }
    }
}

TEST_F(WavParaTest, MonoSamplesDecodedLittleEndian)
{
    // The values reveal swapped bytes and lost signs. 256 is stored as 00 01 and would read as 1
    // the other way round; 32767 and -32768 are the limits of the type. Values such as 0 and -1
    // look the same in both orders and could not tell.
    const std::vector<std::int16_t> s = {0, 1, -1, 32767, -32768, 0x1234, -0x1234, 256, -256};
    const std::string path = dir.file("mono.wav");
    ASSERT_TRUE(writeFile(path, makeWav(s, 48000, 1)));
    CWavPara w;
    ASSERT_EQ(w.ReadWaveFile(path.c_str()), 0);
    EXPECT_EQ(w.m_sampleFreq, 48000);
    EXPECT_EQ(w.m_quantBit, 16);
    EXPECT_EQ(w.m_channelCount, 1);
    ASSERT_EQ(w.m_totalLength, static_cast<int>(s.size()));
    EXPECT_EQ(w.m_loadLength, static_cast<int>(s.size()));
    EXPECT_EQ(w.m_wavData, w.m_channel1.get());
    ASSERT_NE(w.m_channel2, nullptr);  // allocated for mono too
    for (std::size_t i = 0; i < s.size(); ++i)
        EXPECT_EQ(w.m_channel1[i], s[i]) << i;
    // The stored size includes the terminating NUL, so it is one more than the length of the path.
    EXPECT_EQ(w.m_fileNameSize, static_cast<int>(path.size() + 1));
    EXPECT_EQ(std::string(w.m_fileName.get()), path);
    // The reader does not touch the caller's members.
    EXPECT_EQ(w.m_loadStart, 0);
    EXPECT_EQ(w.m_execOffset, 0);
    EXPECT_EQ(w.m_noiseParameter, 1e-5f);
}

TEST_F(WavParaTest, StereoDeinterleaved)
{
    std::vector<std::int16_t> s;
    for (int i = 0; i < 100; ++i) {
        // The left values climb from -15000 to 14700 and the right ones fall from 3 to -690. They
        // do not meet at any index, so swapped channels or a shift by one value fail the
        // comparison.
        s.push_back(static_cast<std::int16_t>(i * 300 - 15000));
        s.push_back(static_cast<std::int16_t>(-i * 7 + 3));
    }
    const std::string path = dir.file("stereo.wav");
    ASSERT_TRUE(writeFile(path, makeWav(s, 22050, 2)));
    CWavPara w;
    ASSERT_EQ(w.ReadWaveFile(path.c_str()), 0);
    EXPECT_EQ(w.m_channelCount, 2);
    ASSERT_EQ(w.m_totalLength, 100);
    EXPECT_EQ(w.m_wavData, w.m_channel1.get());
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(w.m_channel1[i], i * 300 - 15000) << i;
        EXPECT_EQ(w.m_channel2[i], -i * 7 + 3) << i;
    }
}

TEST_F(WavParaTest, StereoOddValueCountDropsTrailingValue)
{
    WavHeader h;
    h.channels = 2;
    const std::string path = dir.file("odd.wav");
    // In the numbers, the tens give the frame and the units the channel: 11 and 12 form frame 0,
    // 21 and 22 frame 1. 31 has no partner and is dropped, which leaves two frames.
    ASSERT_TRUE(writeFile(path, buildWav(h, sampleBytes({11, 12, 21, 22, 31}))));
    CWavPara w;
    ASSERT_EQ(w.ReadWaveFile(path.c_str()), 0);
    ASSERT_EQ(w.m_totalLength, 2);
    EXPECT_EQ(w.m_channel1[0], 11);
    EXPECT_EQ(w.m_channel2[0], 12);
    EXPECT_EQ(w.m_channel1[1], 21);
    EXPECT_EQ(w.m_channel2[1], 22);
}

TEST_F(WavParaTest, LongFileLoadLengthCapped)
{
    std::vector<std::int16_t> s(150000);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>((i * 37) % 65536 - 32768);
    const std::string path = dir.file("long.wav");
    ASSERT_TRUE(writeFile(path, makeWav(s)));
    CWavPara w;
    ASSERT_EQ(w.ReadWaveFile(path.c_str()), 0);
    EXPECT_EQ(w.m_totalLength, 150000);
    EXPECT_EQ(w.m_loadLength, 100000);
    // The bound limits the load length only. The channel buffers hold the whole file, so the last
    // of the 150000 samples must be there, far beyond 100000.
    EXPECT_EQ(w.m_channel1[149999], s[149999]);
    EXPECT_NE(w.m_loadData, nullptr);
}

TEST_F(WavParaTest, LoadLengthFollowsMaxLoadLength)
{
    const std::string path = dir.file("ten.wav");
    ASSERT_TRUE(writeFile(path, makeWav(std::vector<std::int16_t>(10, 5))));
    CWavPara w;
    // The bound takes effect during the read, so it is set first. The load length is the smaller
    // of the two numbers, here 4 of 10 frames, while the total stays 10.
    w.m_maxLoadLength = 4;
    ASSERT_EQ(w.ReadWaveFile(path.c_str()), 0);
    EXPECT_EQ(w.m_totalLength, 10);
    EXPECT_EQ(w.m_loadLength, 4);
}

TEST_F(WavParaTest, DataSizeZeroGivesEmptyBuffers)
{
    const std::string path = dir.file("empty_data.wav");
    ASSERT_TRUE(writeFile(path, makeWav({})));
    CWavPara w;
    ASSERT_EQ(w.ReadWaveFile(path.c_str()), 0);
    EXPECT_EQ(w.m_totalLength, 0);
    EXPECT_EQ(w.m_loadLength, 0);
    EXPECT_EQ(w.m_quantBit, 16);
    // With a count of 0 both functions return -1 without needing a sample, so an empty file can be
    // passed to them directly.
    EXPECT_EQ(maxOfShorts(w.m_wavData, w.m_totalLength), -1);
    EXPECT_EQ(minOfShorts(w.m_wavData, w.m_totalLength), -1);
}

TEST_F(WavParaTest, EmptyFileMissingFileAndDirectory)
{
    const std::string empty = dir.file("empty.wav");
    ASSERT_TRUE(writeFile(empty, {}));
    CWavPara a;
    EXPECT_EQ(a.ReadWaveFile(empty.c_str()), kInvalidFile);
    EXPECT_EQ(a.m_channel1, nullptr);

    CWavPara b;
    EXPECT_EQ(b.ReadWaveFile(dir.file("does_not_exist.wav").c_str()), kInvalidFile);
    // The calls share one object on purpose: a refused read must leave it able to take the next
    // path. An empty and a null path count as unreadable files, not as errors of another kind.
    EXPECT_EQ(b.ReadWaveFile(""), kInvalidFile);
    EXPECT_EQ(b.ReadWaveFile(nullptr), kInvalidFile);

    // On Linux a directory can be opened for reading and only the read itself fails, so an open
    // that succeeds is not enough to accept a path. The .wav ending makes sure that the name is
    // not what decides.
    const std::string sub = dir.file("a_directory.wav");
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    CWavPara c;
    EXPECT_EQ(c.ReadWaveFile(sub.c_str()), kInvalidFile);
    EXPECT_EQ(c.ReadWaveFile(dir.path().c_str()), kInvalidFile);
    EXPECT_EQ(c.m_channel1, nullptr);
    EXPECT_EQ(c.m_fileName, nullptr);
}

// Every refusal names its cause and what was found, for the user's log;
// the result code stays the reader's own.
TEST_F(WavParaTest, RefusalsNameTheirCause)
{
    using K = WavReadFailure;
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        K::Kind kind;
        // What found and needed hold depends on the kind. For short files and data blocks they are
        // byte counts, found against needed. For channels, bit depth and format chunk size, found
        // is the value read and needed stays 0. Where a tag was unexpected both are 0 and the tag
        // tells the rest.
        std::int64_t found;
        std::int64_t needed;
        const char* tag;  // null: not checked
    };
    const std::vector<std::uint8_t> payload = sampleBytes({10, 20, 30, 40});
    const std::vector<std::uint8_t> full = buildWav(WavHeader(), payload);
    // Each call starts from a new default header, so the edits do not add up as they do in
    // readCases. The parameter is a plain function pointer, so the lambdas passed to it must not
    // capture anything.
    auto with = [&](void (*edit)(WavHeader&)) {
        WavHeader h;
        edit(h);
        return buildWav(h, payload);
    };
    std::vector<std::uint8_t> list;
    byteorder::appendTag(list, "LIST");
    byteorder::appendLe32(list, 4);
    byteorder::appendTag(list, "INFO");
    WavHeader listHeader;
    listHeader.afterFmt = list;

    const std::vector<Case> cases = {
        {"empty", {}, K::kTooShort, 0, 44, nullptr},
        {"cut 30", truncated(full, 30), K::kTooShort, 30, 44, nullptr},
        {"cut 43", truncated(full, 43), K::kTooShort, 43, 44, nullptr},
        {"RIFX", with([](WavHeader& h) { setTag(h.riff, "RIFX"); }), K::kNotRiff, 0, 0, "RIFX"},
        {"AVI", with([](WavHeader& h) { setTag(h.wave, "AVI "); }), K::kNotWave, 0, 0, "AVI "},
        {"JUNK at 12", with([](WavHeader& h) { setTag(h.fmt, "JUNK"); }), K::kNoFormatChunk, 0, 0,
         "JUNK"},
        {"3 channels", with([](WavHeader& h) { h.channels = 3; }), K::kChannelCount, 3, 0, nullptr},
        {"8 bits", with([](WavHeader& h) { h.bits = 8; }), K::kBitDepth, 8, 0, nullptr},
        {"18-byte fmt", with([](WavHeader& h) {
             // The reader finds no data tag at offset 36 here either, but since the stated size is
             // not 16 the cause given is the chunk size. With the usual size of 16, as in the LIST
             // case, the cause is the missing data chunk and the tag found there.
             h.fmtSize = 18;
             h.afterFmt = {0, 0};
         }),
         K::kFormatChunkSize, 18, 0, nullptr},
        {"40-byte fmt", with([](WavHeader& h) {
             h.fmtSize = 40;
             h.afterFmt = std::vector<std::uint8_t>(24, 0);
             // The 24 bytes after the basic 16 start with a 16-bit count of the bytes that follow
             // it: 2 + 22 = 24, and 16 + 24 gives the stated 40.
             h.afterFmt[0] = 22;
         }),
         K::kFormatChunkSize, 40, 0, nullptr},
        {"LIST", buildWav(listHeader, payload), K::kNoDataChunk, 0, 0, "LIST"},
        {"D beyond the file", with([](WavHeader& h) {
             // The 8 bytes found are those behind the header, not the file's full 52, so they
             // compare directly with the 1000 announced.
             h.dataSizeGiven = true;
             h.dataSize = 1000;
         }),
         K::kDataBeyondFile, 8, 1000, nullptr},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("why" + std::to_string(index++) + ".wav");
        ASSERT_TRUE(writeFile(path, c.bytes));
        CWavPara w;
        EXPECT_EQ(w.ReadWaveFile(path.c_str()), 2);
        const WavReadFailure& f = w.ReadFailure();
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.found, c.found);
        EXPECT_EQ(f.needed, c.needed);
        if (c.tag) {
            // The length is passed explicitly because a four-byte tag has no room for a
            // terminator.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.tag), 4), c.tag);
        }
    }

    // Files that cannot be read at all.
    CWavPara w;
    EXPECT_EQ(w.ReadWaveFile(dir.file("missing.wav").c_str()), 2);
    EXPECT_EQ(w.ReadFailure().kind, K::kNotFound);
    EXPECT_EQ(w.ReadWaveFile(dir.path().c_str()), 2);
    EXPECT_EQ(w.ReadFailure().kind, K::kDirectory);
    const std::string locked = dir.file("locked.wav");
    ASSERT_TRUE(writeFile(locked, full));
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    if (::geteuid() != 0) {  // root reads any file
        EXPECT_EQ(w.ReadWaveFile(locked.c_str()), 2);
        EXPECT_EQ(w.ReadFailure().kind, K::kNoPermission);
    }
    // A successful read clears the cause of an earlier refusal.
    const std::string good = dir.file("good.wav");
    ASSERT_TRUE(writeFile(good, full));
    EXPECT_EQ(w.ReadWaveFile(good.c_str()), 0);
    EXPECT_EQ(w.ReadFailure().kind, K::kNone);
}

// The words the import and the command line give for each refusal: every
// kind has its own, with what was found, and a memory failure is never told
// as a damaged or changed file.
TEST(WavReadFailureReason, EveryKindHasItsOwnWords)
{
    using K = WavReadFailure;
    struct Case {
        K::Kind kind;
        // These need 64 bits: the table has a data block of 4294967280 bytes, which a signed
        // 32-bit number cannot hold.
        std::int64_t found, needed;
        // The errno value of the failed call, or 0 if there is none. A missing file must get the
        // same words in both cases, so the text cannot depend on errno alone.
        int error;
        const char* part;
    };
    const Case cases[] = {
        {K::kNotFound, 0, 0, ENOENT, "No such file"},
        {K::kNotFound, 0, 0, 0, "No such file"},
        {K::kNoPermission, 0, 0, EACCES, "Permission denied"},
        {K::kNotOpened, 0, 0, EMFILE, "Too many open files"},
        {K::kDirectory, 0, 0, 0, "directory"},
        {K::kTooShort, 30, 44, 0, "30 of 44 bytes"},
        {K::kNotRiff, 0, 0, 0, "RIFF/WAVE"},
        {K::kNotWave, 0, 0, 0, "RIFF/WAVE"},
        {K::kNoFormatChunk, 0, 0, 0, "plain 44-byte layout"},
        {K::kChannelCount, 3, 0, 0, "1 or 2 channels only, the file has 3"},
        {K::kBitDepth, 8, 0, 0, "16-bit samples only, the file has 8-bit"},
        {K::kFormatChunkSize, 18, 0, 0, "plain 44-byte layout"},
        {K::kNoDataChunk, 0, 0, 0, "plain 44-byte layout"},
        {K::kDataBeyondFile, 8, 1000, 0, "larger than the file: 1000 bytes announced, 8 present"},
        {K::kDataIncomplete, 6, 1000, 0, "ended early: 1000 bytes announced, 6 read"},
        {K::kNoDataMemory, 0, 4294967280, 0, "no memory for the data block of 4294967280 bytes"},
        {K::kNoSampleMemory, 0, 2000, 0, "no memory for the samples of 2000 frames"},
        {K::kNoNameMemory, 0, 0, 0, "no memory for the copy of the file name"},
    };
    std::set<std::string> memoryAndData;
    for (const Case& c : cases) {
        WavReadFailure f;
        f.kind = c.kind;
        f.found = c.found;
        f.needed = c.needed;
        f.error = c.error;
        const std::string text = readFailureReason(f);
        SCOPED_TRACE(text);
        EXPECT_NE(text.find(c.part), std::string::npos);
        EXPECT_EQ(text.find("changed"), std::string::npos);
        // This relies on the order of the enumerators: kDataBeyondFile and the four data and
        // memory kinds of this table must not sort below it. A kind added behind it, with a row
        // here, also changes the count expected after the loop.
        if (c.kind >= K::kDataBeyondFile)
            memoryAndData.insert(text);
    }
    // The set drops equal texts, so a size of 5 proves that the five messages differ from one
    // another.
    EXPECT_EQ(memoryAndData.size(), 5u);
    EXPECT_EQ(readFailureReason(WavReadFailure()), "");
}

TEST_F(WavParaTest, JapaneseAndPercentFileNames)
{
    const std::vector<std::int16_t> s = {100, -200, 300};
    // A hex escape runs on as long as hex digits follow, so the character after one must not be
    // 0-9 or a-f; the dots and spaces here end it. The percent signs would be altered if a path
    // were ever used as a format string.
    const std::string names[] = {
        "\xe9\x9f\xb3\xe5\xa3\xb0\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.wav",  // 音声テスト.wav
        "100%_%s%n%d.wav",
        "with space \xe3\x81\x82 %25.wav",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        ASSERT_TRUE(writeFile(path, makeWav(s)));
        CWavPara w;
        ASSERT_EQ(w.ReadWaveFile(path.c_str()), 0);
        EXPECT_EQ(w.m_totalLength, 3);
        EXPECT_EQ(w.m_channel1[1], -200);
        EXPECT_EQ(std::string(w.m_fileName.get()), path);
        // Bytes are counted, not characters: the five Japanese characters of the first name take
        // 15 bytes in UTF-8, and ".wav" adds 4.
        EXPECT_EQ(w.m_fileNameSize, static_cast<int>(path.size()) + 1);
    }
}

TEST_F(WavParaTest, SampleBuffersFailingGivesResultOne)
{
    // A negative load bound makes the load buffer impossible to obtain:
    // the memory failure path of step 5, without exhausting real memory.
    const std::string path = dir.file("ok.wav");
    ASSERT_TRUE(writeFile(path, makeWav({1, 2, 3, 4}, 16000, 2)));
    CWavPara w;
    // Four stereo values make 2 frames; the smaller of 2 and -1 is -1, a length for which no
    // buffer can be had. The channel buffers could be obtained but must be null afterwards too:
    // the read gives all buffers or none.
    w.m_maxLoadLength = -1;
    EXPECT_EQ(w.ReadWaveFile(path.c_str()), kOutOfMemory);
    EXPECT_EQ(w.m_loadData, nullptr);
    EXPECT_EQ(w.m_channel1, nullptr);
    EXPECT_EQ(w.m_channel2, nullptr);
    EXPECT_EQ(w.m_wavData, nullptr);
    EXPECT_EQ(w.m_totalLength, 0);
    EXPECT_EQ(w.m_loadLength, 0);
    EXPECT_EQ(w.m_fileName, nullptr);
    // The format values read from the file stay.
    EXPECT_EQ(w.m_channelCount, 2);
    EXPECT_EQ(w.m_sampleFreq, 16000);
    EXPECT_EQ(w.m_quantBit, 16);
}

TEST_F(WavParaTest, ReadIntoLoadedObjectReplacesEverything)
{
    const std::string a = dir.file("a.wav");
    const std::string b = dir.file("bb.wav");
    // The two files differ in channels, rate, length and even in the length of their names, so
    // anything left over from the first read shows up after the second.
    ASSERT_TRUE(writeFile(a, makeWav({1, 2, 3, 4, 5, 6}, 44100, 2)));
    ASSERT_TRUE(writeFile(b, makeWav({9, 8}, 8000, 1)));
    CWavPara w;
    ASSERT_EQ(w.ReadWaveFile(a.c_str()), 0);
    ASSERT_EQ(w.ReadWaveFile(b.c_str()), 0);
    EXPECT_EQ(w.m_channelCount, 1);
    EXPECT_EQ(w.m_sampleFreq, 8000);
    EXPECT_EQ(w.m_totalLength, 2);
    EXPECT_EQ(w.m_channel1[0], 9);
    EXPECT_EQ(w.m_wavData, w.m_channel1.get());
    EXPECT_STREQ(w.m_fileName.get(), b.c_str());
}

TEST_F(WavParaTest, FifoIsReadAsItArrives)
{
    // Not a regular file: no size is known in advance; the block grows with
    // the bytes that come. A stated size beyond what arrives gives 2.
    std::vector<std::int16_t> s(300000);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(i % 1000);
    const std::vector<std::uint8_t> good = makeWav(s);
    WavHeader h;
    h.dataSizeGiven = true;
    // Nearly 4 GiB are announced but only 6 bytes arrive. The reader can notice this only at the
    // end of the stream, hence kDataIncomplete and not kDataBeyondFile.
    h.dataSize = 0xfffffff0u;
    const std::vector<std::uint8_t> shortData = buildWav(h, sampleBytes({1, 2, 3}));

    struct Run {
        const std::vector<std::uint8_t>* bytes;
        int result;
    };
    const Run runs[] = {{&good, 0}, {&shortData, 2}};
    // Should the reader stop early, the writer must get EPIPE, not a signal.
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    int k = 0;
    for (const Run& run : runs) {
        const std::string fifo = dir.file("pipe" + std::to_string(k++));
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Opening a FIFO blocks until the other end is opened too, so writing and reading need two
        // threads. Closing the stream is what gives the reader its end of file; without it the
        // short run would wait forever.
        std::thread writer([&] {
            std::FILE* f = std::fopen(fifo.c_str(), "wb");
            if (f) {
                std::fwrite(run.bytes->data(), 1, run.bytes->size(), f);
                std::fclose(f);
            }
        });
        CWavPara w;
        const int r = w.ReadWaveFile(fifo.c_str());
        // The thread uses fifo and run by reference and has to finish before this pass of the loop
        // ends. No ASSERT may stand between its start and the join: it would return from the test
        // and destroy a joinable thread, which ends the whole program.
        writer.join();
        EXPECT_EQ(r, run.result);
        if (r != 0) {
            EXPECT_EQ(w.ReadFailure().kind, WavReadFailure::kDataIncomplete);
            EXPECT_EQ(w.ReadFailure().needed, 0xfffffff0);
            EXPECT_EQ(w.ReadFailure().found, 6);
        }
        if (r == 0) {
            EXPECT_EQ(w.m_totalLength, 300000);
            EXPECT_EQ(w.m_channel1[299999], 999);
        }
    }
    std::signal(SIGPIPE, previous);
}

// A ten-minute stereo file is read whole and sample for sample. How fast it
// is read is measured in bench/core_bench.cpp against plain reads of the
// same bytes, not here: a wall-clock bound fails whenever the machine is busy.
TEST_F(WavParaTest, TenMinuteStereoLoadsWhole)
{
    // 26460000 frames of 4 bytes each, about 106 MB of payload.
    const std::uint32_t frames = 600u * 44100u;
    WavHeader h;
    h.channels = 2;
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(frames) * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint16_t l = static_cast<std::uint16_t>(i * 13u);
        // The right channel is the complement of another multiple of the index. Both would be
        // equal only if 18 * i + 1 were a multiple of 65536, which an odd number cannot be, so a
        // swap of the channels is noticed in any frame.
        const std::uint16_t r = static_cast<std::uint16_t>(~(i * 5u));
        std::uint8_t* p = &payload[static_cast<std::size_t>(i) * 4];
        byteorder::putLe16(p, l);
        byteorder::putLe16(p + 2, r);
    }
    const std::string path = dir.file("ten_minutes.wav");
    ASSERT_TRUE(writeFile(path, buildWav(h, payload)));
    // clear alone keeps the memory; shrink_to_fit asks for its release, so that the payload need
    // not stay in memory next to the reader's own buffers.
    payload.clear();
    payload.shrink_to_fit();

    CWavPara w;
    ASSERT_EQ(w.ReadWaveFile(path.c_str()), 0);
    ASSERT_EQ(w.m_totalLength, static_cast<int>(frames));
    EXPECT_EQ(w.m_loadLength, 100000);
    // One flag for the whole file instead of an EXPECT per sample: nearly 53 million checks would
    // be slow, and a shifted file would flood the log. The loop ends at the first difference.
    bool allEqual = true;
    for (std::uint32_t i = 0; i < frames && allEqual; ++i) {
        allEqual =
            w.m_channel1[i] == static_cast<std::int16_t>(static_cast<std::uint16_t>(i * 13u)) &&
            w.m_channel2[i] == static_cast<std::int16_t>(static_cast<std::uint16_t>(~(i * 5u)));
    }
    EXPECT_TRUE(allEqual);
}

// SetRange ------------------------------------------------------------------

TEST(WavParaSetRange, RefusedBeforeAnyRead)
{
    CWavPara w;
    // These four numbers differ both from the constructor's zeros and from the range asked for, so
    // a refused call that wrote even one of them would be noticed.
    w.m_freqLow = 7;
    w.m_freqHigh = 8;
    w.m_dbLow = -9.0;
    w.m_dbHigh = -1.0;
    EXPECT_EQ(w.SetRange(0, 5000, -160.0, 0.0), kInvalidOperation);
    EXPECT_EQ(w.m_freqLow, 7);
    EXPECT_EQ(w.m_freqHigh, 8);
    EXPECT_EQ(w.m_dbLow, -9.0);
    EXPECT_EQ(w.m_dbHigh, -1.0);
}

TEST(WavParaSetRange, ClampTable)
{
    // The first five columns are the rate and the arguments of SetRange, the last four what the
    // object must hold afterwards. The rate goes straight into the member, so no file is needed.
    struct Case {
        int rate;
        int fl, fh;
        double dl, dh;
        int efl, efh;
        double edl, edh;
    };
    // Limits are applied before low and high are compared. In the row 100, -1 the high end first
    // becomes 22050, so 100 stays; compared with -1 it would have become 0. In the second row 3000
    // lies above 1000 and becomes 0, and 20 dB above -10 becomes 20 - 200 = -180.
    const Case cases[] = {
        // Known clamping examples.
        {44100, -5, 99999, -80.0, 10.0, 0, 22050, -80.0, 0.0},
        {44100, 3000, 1000, 20.0, -10.0, 0, 1000, -180.0, -10.0},
        // Load defaults pass unchanged.
        {44100, 0, 5000, -160.0, 0.0, 0, 5000, -160.0, 0.0},
        // freqLow above nyq becomes 0; freqHigh below 0 becomes nyq.
        {44100, 30000, 4000, -100.0, -20.0, 0, 4000, -100.0, -20.0},
        {44100, 100, -1, -100.0, -20.0, 100, 22050, -100.0, -20.0},
        {44100, 22050, 22050, -1.0, -1.0, 22050, 22050, -1.0, -1.0},
        // Odd rate: nyq truncates.
        {11025, 0, 6000, -60.0, 0.0, 0, 5512, -60.0, 0.0},
        // dbLow above dbHigh: 200 subtracted once, not compared again.
        {8000, 0, 4000, 300.0, 5.0, 0, 4000, 100.0, 0.0},
        {8000, 0, 4000, 0.0, 0.0, 0, 4000, 0.0, 0.0},  // equal: kept
        // Smallest rates: nyq 0.
        {1, 10, 20, -10.0, 0.0, 0, 0, -10.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.fl) + " " +
                     std::to_string(c.fh));
        CWavPara w;
        w.m_sampleFreq = c.rate;
        EXPECT_EQ(w.SetRange(c.fl, c.fh, c.dl, c.dh), 0);
        EXPECT_EQ(w.m_freqLow, c.efl);
        EXPECT_EQ(w.m_freqHigh, c.efh);
        EXPECT_EQ(w.m_dbLow, c.edl);
        EXPECT_EQ(w.m_dbHigh, c.edh);
    }
}

TEST_F(WavParaTest, SetRangeAfterReadingRateZeroFileRefuses)
{
    WavHeader h;
    h.sampleRate = 0;
    const std::string path = dir.file("rate0.wav");
    // The object is loaded and has samples here, so the refusal comes from the rate alone and not
    // from a missing file.
    ASSERT_TRUE(writeFile(path, buildWav(h, sampleBytes({1, 2}))));
    CWavPara w;
    ASSERT_EQ(w.ReadWaveFile(path.c_str()), 0);
    EXPECT_EQ(w.SetRange(0, 5000, -160.0, 0.0), kInvalidOperation);
    EXPECT_EQ(w.m_freqHigh, 0);
}

TEST_F(WavParaTest, RateAboveInt32IsReadButSetRangeRefuses)
{
    // The reader does not check the rate; 0xB102AC44 does not fit the signed
    // member and reads as a negative number. No valid range exists for it,
    // so SetRange refuses as for rate 0 (the load then stops).
    WavHeader h;
    h.sampleRate = 0xb102ac44u;
    h.byteRate = 1;
    const std::string path = dir.file("rate_huge.wav");
    ASSERT_TRUE(writeFile(path, buildWav(h, sampleBytes({1, 2}))));
    CWavPara w;
    ASSERT_EQ(w.ReadWaveFile(path.c_str()), 0);
    EXPECT_LT(w.m_sampleFreq, 0);
    EXPECT_EQ(w.SetRange(-5, 99999, -80.0, 10.0), kInvalidOperation);
    EXPECT_EQ(w.m_freqLow, 0);
    EXPECT_EQ(w.m_freqHigh, 0);
    EXPECT_EQ(w.m_dbLow, 0.0);
    EXPECT_EQ(w.m_dbHigh, 0.0);
    w.m_sampleFreq = -8000;
    EXPECT_EQ(w.SetRange(0, 5000, -160.0, 0.0), kInvalidOperation);
    w.m_sampleFreq = INT_MAX;  // largest rate: nyq 1073741823
    // The largest rate must not overflow on the way: -5 becomes 0 and INT_MAX is cut to half the
    // rate.
    EXPECT_EQ(w.SetRange(-5, INT_MAX, -80.0, 10.0), 0);
    EXPECT_EQ(w.m_freqHigh, INT_MAX / 2);
}

// Buffers -------------------------------------------------------------------

TEST(WavParaBuffers, AllocAndFree)
{
    CWavPara w;
    // AllocBuffers takes its sizes from these two members, so they have to be set first: the load
    // length for m_loadData, the total length for both channels.
    w.m_loadLength = 10;
    w.m_totalLength = 20;
    ASSERT_TRUE(w.AllocBuffers());
    ASSERT_NE(w.m_loadData, nullptr);
    ASSERT_NE(w.m_channel1, nullptr);
    ASSERT_NE(w.m_channel2, nullptr);
    // Writing the last element of each buffer lets a memory checker catch one that is too short.
    w.m_loadData[9] = 1.0;
    w.m_channel1[19] = 1;
    w.m_channel2[19] = 2;
    w.FreeBuffers();
    EXPECT_EQ(w.m_loadData, nullptr);
    EXPECT_EQ(w.m_channel1, nullptr);
    EXPECT_EQ(w.m_channel2, nullptr);
    // FreeBuffers leaves the lengths alone, so a length above 0 does not prove that buffers exist.
    EXPECT_EQ(w.m_loadLength, 10);
    w.FreeBuffers();  // twice is harmless

    // A negative length is refused, while 0 is valid and succeeds; files without samples depend on
    // that.
    w.m_totalLength = -1;
    EXPECT_FALSE(w.AllocBuffers());
    w.m_totalLength = 0;
    w.m_loadLength = 0;
    EXPECT_TRUE(w.AllocBuffers());
}

// maxOfShorts / minOfShorts -------------------------------------------------

TEST(WavParaMinMax, Table)
{
    struct Case {
        std::vector<short> v;
        int count;  // -1: the vector's size
        short max, min;
    };
    // The maximum does not go below -1: for -7, -3, -9 it is -1 and not -3. The minimum has no
    // such bound and gives 100 for 100, 200, 300. A count of 0 or less gives -1 for both, whatever
    // the vector holds.
    const Case cases[] = {
        {{-7, -3, -9}, -1, -1, -9},
        {{}, -1, -1, -1},
        {{5}, 0, -1, -1},
        {{5}, -3, -1, -1},
        {{-1}, -1, -1, -1},
        {{-2}, -1, -1, -2},
        {{0}, -1, 0, 0},
        {{3, 9, -4, 2}, -1, 9, -4},
        {{3, 9, -4, 2}, 2, 9, 3},
        {{32767, -32768}, -1, 32767, -32768},
        {{-32768, -32768}, -1, -1, -32768},
        {{100, 200, 300}, -1, 300, 100},
    };
    for (const Case& c : cases) {
        const int n = c.count == -1 ? static_cast<int>(c.v.size()) : c.count;
        EXPECT_EQ(maxOfShorts(c.v.data(), n), c.max) << n;
        EXPECT_EQ(minOfShorts(c.v.data(), n), c.min) << n;
    }
    EXPECT_EQ(maxOfShorts(nullptr, 0), -1);
    EXPECT_EQ(minOfShorts(nullptr, 0), -1);
}

// The committed sample files (tools/make_samples.cpp) -------------------------

TEST(WavParaSamples, RepositorySamplesLoad)
{
    // The samples are found relative to this source file. __FILE__ is whatever path the compiler
    // was given, so the test is skipped if it does not end as expected. Moving or renaming this
    // file means changing the tail as well.
    std::string root = __FILE__;
    const std::string tail = "tests/core/wav_para_test.cpp";
    // The length is checked first because the subtraction is unsigned: a shorter path would wrap
    // to a huge position and compare would throw.
    if (root.size() < tail.size() ||
        root.compare(root.size() - tail.size(), tail.size(), tail) != 0)
        GTEST_SKIP() << "source path unknown: " << root;
    // What remains ends in a slash, or is empty if the path was relative to the repository root;
    // the samples are then looked for below the working directory.
    root.resize(root.size() - tail.size());
    struct Sample {
        const char* name;
        int channels, rate, frames;
    };
    const Sample samples[] = {
        {"voice.wav", 1, 44100, 88200},
        {"chirp_long.wav", 1, 44100, 264600},
        {"stereo.wav", 2, 22050, 66150},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        const std::string path = root + "samples/" + s.name;
        struct stat st {};
        // The skip leaves the whole test, not just this pass, so the samples after a missing one
        // are not read either.
        if (::stat(path.c_str(), &st) != 0)
            GTEST_SKIP() << path << " is missing";
        CWavPara w;
        ASSERT_EQ(w.ReadWaveFile(path.c_str()), 0);
        EXPECT_EQ(w.m_channelCount, s.channels);
        EXPECT_EQ(w.m_sampleFreq, s.rate);
        EXPECT_EQ(w.m_quantBit, 16);
        EXPECT_EQ(w.m_totalLength, s.frames);
        // Only chirp_long.wav, with 264600 frames, passes the bound and is capped at 100000; the
        // other two load at full length.
        EXPECT_EQ(w.m_loadLength, s.frames < 100000 ? s.frames : 100000);
        // A loud signal in both directions is expected, which silence or an empty buffer would not
        // give.
        EXPECT_GT(maxOfShorts(w.m_wavData, w.m_totalLength), 10000);
        EXPECT_LT(minOfShorts(w.m_wavData, w.m_totalLength), -10000);
        if (s.channels == 2) {
            // One differing frame is enough. It rules out that both channels were filled from the
            // same values.
            bool differ = false;
            for (int i = 0; i < w.m_totalLength && !differ; ++i)
                differ = w.m_channel1[i] != w.m_channel2[i];
            EXPECT_TRUE(differ);
        }
    }
}
