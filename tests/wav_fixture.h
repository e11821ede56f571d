// Test helper: writes small WAV files, well-formed or crafted field by
// field, through the program's byte helpers and WAV writer.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "signal/byte_order.h"
#include "signal/wav_image.h"

namespace testwav {

inline bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Every field of the 44-byte header, for crafted (also broken) files.
struct WavHeader {
    char riff[4] = {'R', 'I', 'F', 'F'};
    std::uint32_t riffSize = 0;  // 0: 36 + data bytes
    char wave[4] = {'W', 'A', 'V', 'E'};
    char fmt[4] = {'f', 'm', 't', ' '};
    std::uint32_t fmtSize = 16;
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 44100;
    std::uint32_t byteRate = 0;    // 0: computed
    std::uint16_t blockAlign = 0;  // 0: computed
    std::uint16_t bits = 16;
    std::vector<std::uint8_t> afterFmt;  // extra bytes between format body and "data"
    char data[4] = {'d', 'a', 't', 'a'};
    bool dataSizeGiven = false;  // true: dataSize below, else the payload size
    std::uint32_t dataSize = 0;
};

// Header fields, then the payload bytes as they are (not necessarily D).
inline std::vector<std::uint8_t> buildWav(const WavHeader& h,
                                          const std::vector<std::uint8_t>& payload)
{
    using namespace byteorder;
    std::vector<std::uint8_t> b;
    const std::uint32_t d =
        h.dataSizeGiven ? h.dataSize : static_cast<std::uint32_t>(payload.size());
    appendTag(b, h.riff);
    appendLe32(b, h.riffSize ? h.riffSize
                             : static_cast<std::uint32_t>(36 + h.afterFmt.size() + payload.size()));
    appendTag(b, h.wave);
    appendTag(b, h.fmt);
    appendLe32(b, h.fmtSize);
    appendLe16(b, h.formatTag);
    appendLe16(b, h.channels);
    appendLe32(b, h.sampleRate);
    appendLe32(b, h.byteRate ? h.byteRate : h.sampleRate * h.channels * h.bits / 8u);
    appendLe16(b,
               h.blockAlign ? h.blockAlign : static_cast<std::uint16_t>(h.channels * h.bits / 8));
    appendLe16(b, h.bits);
    b.insert(b.end(), h.afterFmt.begin(), h.afterFmt.end());
    appendTag(b, h.data);
    appendLe32(b, d);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Interleaved 16-bit samples as little-endian bytes.
inline std::vector<std::uint8_t> sampleBytes(const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> b(samples.size() * 2);
    writeLe16Samples(b.data(), samples.data(), samples.size());
    return b;
}

// The canonical 44-byte header followed by interleaved 16-bit samples,
// written by the program's own writer of that layout. A header that claims
// another bit depth, or samples that do not fill whole frames, go through
// buildWav with the same header fields.
inline std::vector<std::uint8_t> makeWav(const std::vector<std::int16_t>& samples,
                                         int sampleRate = 44100, int channels = 1, int bits = 16)
{
    if (bits == 16 && channels > 0 && samples.size() % static_cast<std::size_t>(channels) == 0)
        return makeWavImage(
            samples.data(),
            static_cast<std::uint32_t>(samples.size() / static_cast<std::size_t>(channels)),
            channels, sampleRate);
    WavHeader h;
    h.channels = static_cast<std::uint16_t>(channels);
    h.sampleRate = static_cast<std::uint32_t>(sampleRate);
    h.bits = static_cast<std::uint16_t>(bits);
    return buildWav(h, sampleBytes(samples));
}

// A fresh directory for one test, removed with its contents at the end.
// Created under $QUORVEL_TEST_TMP, else $TMPDIR, else /tmp.
class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("QUORVEL_TEST_TMP");
        if (!base || !*base)
            base = std::getenv("TMPDIR");
        if (!base || !*base)
            base = "/tmp";
        std::string templ = std::string(base) + "/quorvel_test_XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()))
            path_ = buf.data();
    }
    ~TempDir()
    {
        if (!path_.empty())
            removeTree(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    static void removeTree(const std::string& dir)
    {
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..")
                    continue;
                const std::string p = dir + "/" + name;
                struct stat st {};
                if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    removeTree(p);
                else
                    ::unlink(p.c_str());
            }
            ::closedir(d);
        }
        ::rmdir(dir.c_str());
    }

    std::string path_;
};

}  // namespace testwav
