// libFuzzer target: any bytes as a sound file, through the import every
// outside recording takes (libsndfile underneath, the conversion to 16-bit
// samples and the checks on top) and through the streaming file source.
// Invariants on success: what the description states is what the import
// holds, and the source reads exactly the samples the import holds.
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

    std::unique_ptr<quorvel::FileSampleSource> source;
    const quorvel::Outcome opened = quorvel::FileSampleSource::open(path, source);
    // The one file the import reads and the source refuses, by its contract:
    // an encoding that cannot be read out of order.
    if (!opened.ok() && opened.reason == "the file cannot be read out of order")
        return 0;
    check(opened.ok() && source);
    check(source->frames() == wave.m_totalLength);
    std::vector<short> samples(static_cast<std::size_t>(source->frames()));
    const quorvel::Outcome read = source->read(0, source->frames(), samples.data());
    check(read.ok());
    for (std::int64_t i = 0; i < source->frames(); ++i)
        check(samples[static_cast<std::size_t>(i)] == wave.m_channel1[i]);
    // A range beyond the end is refused, not read.
    short one = 0;
    check(!source->read(source->frames(), 1, &one).ok());
    return 0;
}
