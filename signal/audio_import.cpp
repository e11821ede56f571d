// Audio import through libsndfile; see audio_import.h for the conversion.
#include "signal/audio_import.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "signal/byte_order.h"
#include "signal/nothrow_array.h"
#include "signal/sndfile_open.h"
#include "signal/sound_decoder.h"
#include "signal/wav_image.h"
#include "signal/wav_para.h"

using audio_import_detail::openSound;
using audio_import_detail::SndHandle;
using audio_import_detail::sndfileMessage;
using quorvel_signal::newArrayNoThrow;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Name of a major format or subtype as libsndfile lists it.
std::string formatInfoName(int format)
{
    SF_FORMAT_INFO fi{};
    fi.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof(fi)) != 0 || fi.name == nullptr)
        return "unknown";
    return fi.name;
}

int bitDepthOf(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_ALAC_16: return 16;
    case SF_FORMAT_ALAC_20: return 20;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_ALAC_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_ALAC_32: return 32;
    case SF_FORMAT_DOUBLE: return 64;
    case SF_FORMAT_DWVW_12: return 12;
    default: return 0;
    }
}

// A few plain words for a file that cannot be taken as audio at all, or ""
// when it is a non-empty file that can be opened (libsndfile decides next).
std::string fileProblem(const char* path)
{
    struct stat st {};
    if (stat(path, &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
    if (!f)
        return std::strerror(errno);
    if (S_ISREG(st.st_mode) && st.st_size == 0)
        return "empty file";
    return "";
}

// Decodes `frames` frames forward from the decoder's start into c1 (and c2
// when keep == 2), converted, in the decoder's pieces (the pieces
// decodableFrames asks for, so both find the same end). The arrays grow
// with the data actually decoded, starting small and doubling up to the
// stated count, so a short file that states a huge length costs only what
// it holds before it is found to end early. 0 done; 1 no memory; 2 the file
// ends early (reason says after how many frames).
int decodeFrames(audio_import_detail::SoundDecoder& decoder, int keep, std::int64_t frames,
                 std::unique_ptr<short[]>& c1, std::unique_ptr<short[]>& c2, std::string& reason)
{
    using audio_import_detail::SoundDecoder;
    constexpr std::int64_t kFirstCapacity = std::int64_t{1} << 20;
    std::int64_t capacity = 0;
    const auto grow = [&](std::int64_t atLeast) {
        std::int64_t next = capacity == 0 ? kFirstCapacity : capacity * 2;
        next = std::min(std::max(next, atLeast), frames);
        auto n1 = newArrayNoThrow<short>(next);
        auto n2 = keep == 2 ? newArrayNoThrow<short>(next) : nullptr;
        if (!n1 || (keep == 2 && !n2))
            return false;
        if (capacity > 0) {
            std::copy(c1.get(), c1.get() + capacity, n1.get());
            if (keep == 2)
                std::copy(c2.get(), c2.get() + capacity, n2.get());
        }
        c1 = std::move(n1);
        c2 = std::move(n2);
        capacity = next;
        return true;
    };
    if (!grow(0))
        return 1;
    std::int64_t done = 0;
    while (done < frames) {
        const std::int64_t want = std::min(frames - done, SoundDecoder::kPiece);
        if (done + want > capacity && !grow(done + want))
            return 1;
        const std::int64_t got =
            decoder.decode(want, c1.get() + done, keep == 2 ? c2.get() + done : nullptr);
        if (decoder.bufferFailed())
            return 1;
        done += got;
        if (got < want)
            break;
    }
    if (done < frames) {
        reason = audio_import_detail::endsEarlyReason(done, frames);
        return 2;
    }
    if (keep == 1) {
        c2 = newArrayNoThrow<short>(frames);
        if (!c2)
            return 1;
        std::fill(c2.get(), c2.get() + frames, short{0});
    }
    return 0;
}

// Why the window's reader refused a file the check before it accepted. A
// refusal of the header or the data means the file changed in between and
// says so; memory that could not be obtained, or a file that could not be
// opened, is told as it is.
std::string narrowReadReason(const WavReadFailure& failure)
{
    using K = WavReadFailure;
    switch (failure.kind) {
    case K::kNotFound:
    case K::kNoPermission:
    case K::kNotOpened:
    case K::kNoDataMemory:
    case K::kNoSampleMemory:
    case K::kNoNameMemory: return readFailureReason(failure);
    default: return "the file changed while it was read: " + readFailureReason(failure);
    }
}

}  // namespace

namespace audio_import_detail {

std::string sndfileMessage(SNDFILE* f)
{
    std::string m = sf_strerror(f);
    while (!m.empty() && (m.back() == '.' || m.back() == '\n' || m.back() == ' '))
        m.pop_back();
    return m;
}

SndHandle openSound(const char* path, SF_INFO& sfi, AudioImportInfo& info, std::string& reason)
{
    reason = fileProblem(path);
    if (!reason.empty())
        return nullptr;
    sfi = SF_INFO{};
    SndHandle snd(sf_open(path, SFM_READ, &sfi));
    if (!snd) {
        reason = "not a sound file that can be read (" + sndfileMessage(nullptr) + ")";
        return nullptr;
    }
    info.formatName = formatInfoName(sfi.format & SF_FORMAT_TYPEMASK);
    info.encodingName = formatInfoName(sfi.format & SF_FORMAT_SUBMASK);
    info.bitDepth = bitDepthOf(sfi.format & SF_FORMAT_SUBMASK);
    info.sampleRate = sfi.samplerate;
    info.channels = sfi.channels;
    info.frames = sfi.frames;
    info.seconds = sfi.samplerate > 0 ? static_cast<double>(sfi.frames) / sfi.samplerate : 0.0;
    if (sfi.channels < 1 || sfi.samplerate < 1) {
        reason = "no channels or no sample rate";
        return nullptr;
    }
    // libsndfile's count for a file whose length it could not find (an Ogg
    // file cut short, whose last page is missing).
    if (sfi.frames < 0 || sfi.frames == SF_COUNT_MAX) {
        reason = "the file does not state its length (its end may be missing)";
        return nullptr;
    }
    return snd;
}

AudioImportInfo narrowFileInfo(const char* path, const NarrowLayout& layout)
{
    AudioImportInfo info;
    SF_INFO sfi{};
    std::string ignored;
    // libsndfile's names are kept only where it reads the same frames as
    // the window's reader; a format tag it decodes otherwise (mu-law, ADPCM)
    // would describe samples that are not the ones read.
    const bool same = openSound(path, sfi, info, ignored) && sfi.frames == layout.frames() &&
                      sfi.channels == layout.channels && sfi.samplerate == layout.sampleRate;
    if (!same) {
        info = AudioImportInfo{};
        info.formatName = "WAV";
        info.encodingName = "16 bit PCM";
        info.bitDepth = 16;
        info.sampleRate = layout.sampleRate;
        info.channels = layout.channels;
        info.frames = layout.frames();
        info.seconds = layout.sampleRate > 0
                           ? static_cast<double>(layout.frames()) / layout.sampleRate
                           : 0.0;
    }
    info.narrowReadable = true;
    info.narrowReason.clear();
    return info;
}

}  // namespace audio_import_detail

std::int16_t sampleFromNormalised(double x)
{
    if (std::isnan(x))
        return 0;
    const double v = std::round(x * 32768.0);
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return static_cast<std::int16_t>(v);
}

double fullFromNormalised(double x)
{
    if (std::isnan(x))
        return 0.0;
    if (std::isinf(x))
        return x > 0 ? 32767.0 : -32768.0;
    return x * 32768.0;
}

bool narrowReaderAccepts(const char* path, std::string& why, NarrowLayout* layout)
{
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    std::uint8_t h[kWavHeaderBytes];
    const std::size_t n = std::fread(h, 1, sizeof(h), f.get());
    // The walk of the window's reader; its first refusal is told here in
    // the import's words.
    int channels = 0, rate = 0, bits = 0;
    std::uint32_t data = 0;
    WavReadFailure failure;
    const int walked = walkWavHeader(h, n, channels, rate, bits, data, failure);
    if (n < kWavHeaderBytes || failure.kind == WavReadFailure::kNotRiff ||
        failure.kind == WavReadFailure::kNotWave) {
        failure.kind = WavReadFailure::kNotRiff;
        why = readFailureReason(failure);
        return false;
    }
    if (walked != CWavPara::kSuccess) {
        // The walk meets the channel count and the sample size before the
        // "data" id at offset 36; a header that is not the plain layout is
        // named as such first.
        const bool plainLayout = byteorder::tagIs(h + 36, "data");
        if (!plainLayout)
            failure.kind = WavReadFailure::kNoDataChunk;
        why = readFailureReason(failure);
        return false;
    }
    if (data > static_cast<std::uint64_t>(st.st_size) - kWavHeaderBytes) {
        failure.kind = WavReadFailure::kDataBeyondFile;
        failure.needed = data;
        failure.found = static_cast<std::int64_t>(st.st_size) - kWavHeaderBytes;
        why = readFailureReason(failure);
        return false;
    }
    why.clear();
    if (layout) {
        layout->channels = channels;
        layout->sampleRate = rate;
        layout->dataBytes = data;
    }
    return true;
}

std::string unusableSampleRate(int sampleRate)
{
    if (sampleRate > 0)
        return "";
    return "the header states a sample rate of " +
           std::to_string(static_cast<std::uint32_t>(sampleRate)) + " Hz, which is not usable";
}

int describeAudioFile(const char* path, AudioImportInfo& info, std::string& reason)
{
    info = AudioImportInfo{};
    if (path == nullptr) {
        reason = "no file name";
        return 2;
    }
    // A file the window's reader takes is described as the import reads
    // it, even where libsndfile does not know its format tag.
    NarrowLayout layout;
    std::string narrowReason;
    const bool narrow = narrowReaderAccepts(path, narrowReason, &layout);
    if (narrow && unusableSampleRate(layout.sampleRate).empty()) {
        info = audio_import_detail::narrowFileInfo(path, layout);
        return 0;
    }
    SF_INFO sfi{};
    SndHandle snd = openSound(path, sfi, info, reason);
    info.narrowReadable = narrow;
    info.narrowReason = narrowReason;
    return snd ? 0 : 2;
}

int importAudioFile(const char* path, CWavPara& out, AudioImportInfo& info, std::string& reason)
{
    info = AudioImportInfo{};
    reason.clear();
    if (path == nullptr) {
        reason = "no file name";
        return 2;
    }

    // A file the window reads as it is goes through the window's own reader.
    NarrowLayout layout;
    info.narrowReadable = narrowReaderAccepts(path, info.narrowReason, &layout);
    if (info.narrowReadable) {
        reason = unusableSampleRate(layout.sampleRate);
        if (!reason.empty())
            return 2;
        // libsndfile's description of the file, when it gives one; its
        // handle closes again before the window's reader opens the file.
        const AudioImportInfo described = audio_import_detail::narrowFileInfo(path, layout);
        const int rc = out.ReadWaveFile(path);
        if (rc != 0) {
            reason = narrowReadReason(out.ReadFailure());
            return rc;
        }
        info = described;
        return 0;
    }

    audio_import_detail::SoundDecoder decoder;
    if (!decoder.open(path, info, reason))
        return 2;
    const SF_INFO& sfi = decoder.sfInfo();
    if (sfi.frames < 0 || sfi.frames > std::numeric_limits<int>::max()) {
        reason = "too long: " + std::to_string(sfi.frames) + " frames, at most " +
                 std::to_string(std::numeric_limits<int>::max()) + " can be held";
        return 2;
    }
    const int frames = static_cast<int>(sfi.frames);
    const int keep = sfi.channels == 1 ? 1 : 2;

    // Decode into arrays of our own first, so a truncated file leaves `out`
    // as it was.
    std::unique_ptr<short[]> c1, c2;
    const int decoded = decodeFrames(decoder, keep, frames, c1, c2, reason);
    if (decoded == 1) {
        out.FreeBuffers();
        out.m_totalLength = 0;
        out.m_loadLength = 0;
        reason = "not enough memory";
        return 1;
    }
    if (decoded != 0)
        return 2;
    const int rate = sfi.samplerate;
    decoder.close();

    out.FreeBuffers();
    out.m_channelCount = keep;
    out.m_sampleFreq = rate;
    out.m_quantBit = 16;
    out.m_totalLength = frames;
    out.m_loadLength = frames > out.m_maxLoadLength ? out.m_maxLoadLength : frames;
    out.m_loadData = newArrayNoThrow<double>(out.m_loadLength);
    if (!out.m_loadData) {
        out.m_totalLength = 0;
        out.m_loadLength = 0;
        reason = "not enough memory";
        return 1;
    }
    out.m_channel1 = std::move(c1);
    out.m_channel2 = std::move(c2);
    out.m_wavData = out.m_channel1.get();
    if (!out.StoreFileName(path)) {
        reason = "not enough memory";
        return 1;
    }
    return 0;
}
