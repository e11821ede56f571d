// libFuzzer target: any bytes as a sound file, through the import every
// outside recording takes (libsndfile underneath, the conversion to 16-bit
// samples and the checks on top) and through the streaming file source.
// Invariants on success: what the description states is what the import
// holds, and the source reads exactly the samples the import holds, for the
// whole and for parts read out of order.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "signal/audio_import.h"
#include "signal/sample_source.h"
#include "signal/wav_para.h"

namespace {

// One scratch file per process, rewritten for every input.
const std::string& scratchPath()
{
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_import_XXXXXX";
        std::vector<char> name(templ.begin(), templ.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            std::abort();
        ::close(fd);
        std::atexit([] { ::unlink(scratchPath().c_str()); });
        return std::string(name.data());
    }();
    return path;
}

// An invariant that does not hold: the line, then a crash for libFuzzer.
#define check(condition)                                                          \
    do {                                                                          \
        if (!(condition)) {                                                       \
            std::fprintf(stderr, "invariant failed, line %d: %s\n", __LINE__, #condition); \
            std::abort();                                                         \
        }                                                                         \
    } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = scratchPath();
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return 0;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (!written)
        return 0;

    AudioImportInfo described;
    std::string reason;
    const int describedRc = describeAudioFile(path.c_str(), described, reason);
    check(describedRc == 0 || !reason.empty());

    CWavPara wave;
    AudioImportInfo info;
    reason.clear();
    const int rc = importAudioFile(path.c_str(), wave, info, reason);
    if (rc != 0) {
        check(!reason.empty());
        return 0;
    }
    check(describedRc == 0);
    check(wave.m_channelCount == 1 || wave.m_channelCount == 2);
    check(wave.m_sampleFreq == info.sampleRate && wave.m_sampleFreq > 0);
    check(wave.m_totalLength == info.frames && info.frames == described.frames);
    check(wave.m_loadLength <= wave.m_totalLength);
    check(wave.m_wavData == wave.m_channel1.get());

    // Every file the import reads, the source reads: the whole, and parts
    // in an order that makes a seeking format seek back and forth and a
    // forward-read one start again.
    std::unique_ptr<quorvel::FileSampleSource> source;
    const quorvel::Outcome opened = quorvel::FileSampleSource::open(path, source);
    check(opened.ok() && source);
    check(source->frames() == wave.m_totalLength);
    const std::int64_t frames = source->frames();
    std::vector<short> samples(static_cast<std::size_t>(frames));
    const quorvel::Outcome read = source->read(0, frames, samples.data());
    check(read.ok());
    for (std::int64_t i = 0; i < frames; ++i)
        check(samples[static_cast<std::size_t>(i)] == wave.m_channel1[i]);
    const std::int64_t parts[][2] = {
        {frames / 2, frames - frames / 2}, {frames / 3, frames / 4}, {frames / 7, frames / 5}};
    for (const auto& part : parts) {
        const quorvel::Outcome got = source->read(part[0], part[1], samples.data());
        check(got.ok());
        for (std::int64_t i = 0; i < part[1]; ++i)
            check(samples[static_cast<std::size_t>(i)] == wave.m_channel1[part[0] + i]);
    }
    // A range beyond the end is refused, not read.
    short one = 0;
    check(!source->read(source->frames(), 1, &one).ok());
    return 0;
}
