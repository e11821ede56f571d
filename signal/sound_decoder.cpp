// Decoding through libsndfile and the formats' frame access; see
// sound_decoder.h.
#include "signal/sound_decoder.h"

#include <algorithm>
#include <new>

namespace audio_import_detail {

// Combinations not matched below fall to Forward, which is slower for scattered reads but does not
// depend on where a seek lands, so a format belongs here only once its seeks are known to be
// exact.
FrameAccess frameAccessOf(const SF_INFO& sfi)
{
    if (!sfi.seekable)
        return FrameAccess::Forward;
    // The format word also carries the byte order, which the two masks drop, so big- and
    // little-endian files get the same answer.
    const int major = sfi.format & SF_FORMAT_TYPEMASK;
    const int subtype = sfi.format & SF_FORMAT_SUBMASK;
    const bool plainSubtype =
        subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_16 ||
        subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32 || subtype == SF_FORMAT_FLOAT ||
        subtype == SF_FORMAT_DOUBLE || subtype == SF_FORMAT_ULAW || subtype == SF_FORMAT_ALAW;
    switch (major) {
    case SF_FORMAT_WAV:
        return plainSubtype || subtype == SF_FORMAT_IMA_ADPCM || subtype == SF_FORMAT_MS_ADPCM
                   ? FrameAccess::Seek
                   : FrameAccess::Forward;
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_CAF: return plainSubtype ? FrameAccess::Seek : FrameAccess::Forward;
    case SF_FORMAT_FLAC:
        return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_16 ||
                       subtype == SF_FORMAT_PCM_24
                   ? FrameAccess::Seek
                   : FrameAccess::Forward;
    default: return FrameAccess::Forward;
    }
}

bool SoundDecoder::open(const char* path, AudioImportInfo& info, std::string& reason)
{
    // Closing first means a failed open leaves no handle and position -1, so a later decode gives
    // 0 frames rather than the previous file's samples.
    close();
    handle_ = openSound(path, sfi_, info, reason);
    if (!handle_)
        return false;
    position_ = 0;
    return true;
}

void SoundDecoder::close()
{
    handle_.reset();
    sfi_ = SF_INFO{};
    position_ = -1;
}

namespace {

// The two conversions of a normalised value (signal/audio_import.h).
inline void convertTo(double x, short& out) { out = sampleFromNormalised(x); }
inline void convertTo(double x, double& out) { out = fullFromNormalised(x); }

}  // namespace

// Shared by decode and decodeFull: T picks the convertTo overload, while reading and position
// handling stay the same for both.
template <class T>
std::int64_t SoundDecoder::decodeAs(std::int64_t n, T* c1, T* c2)
{
    if (!handle_ || position_ < 0 || n <= 0)
        return 0;
    const int channels = sfi_.channels;
    // The buffer holds one piece, or fewer frames when fewer are asked for,
    // and at most a piece of eight channels: a file may state up to 1024.
    const std::int64_t frames =
        std::min({n, kPiece, std::max<std::int64_t>(kPiece * 8 / channels, 1)});
    // Stereo with n = 20000 needs 16384 * 2 values; with 1024 channels the piece shrinks to 131072
    // / 1024 = 128 frames. The floor of 1 keeps room for a whole frame.
    const std::size_t want = static_cast<std::size_t>(frames) * channels;
    if (buffer_.size() < want) {
        try {
            buffer_.resize(want);
        } catch (const std::bad_alloc&) {
            // No frame has been consumed yet, so position_ stays as it was; the flag tells this 0
            // from the end of the data.
            bufferFailed_ = true;
            return 0;
        }
    }
    const std::int64_t pieceFrames = static_cast<std::int64_t>(buffer_.size()) / channels;
    const int second = channels > 1 ? 1 : 0;
    std::int64_t done = 0;
    while (done < n) {
        const sf_count_t ask = static_cast<sf_count_t>(std::min(n - done, pieceFrames));
        const sf_count_t got = sf_readf_double(handle_.get(), buffer_.data(), ask);
        const std::int64_t kept = std::max<sf_count_t>(got, 0);
        if (c1) {
            for (std::int64_t i = 0; i < kept; ++i)
                convertTo(buffer_[static_cast<std::size_t>(i) * channels], c1[done + i]);
        }
        if (c2) {
            for (std::int64_t i = 0; i < kept; ++i)
                convertTo(buffer_[static_cast<std::size_t>(i) * channels + second], c2[done + i]);
        }
        done += kept;
        // Frames converted before a short piece still count: for mono n = 20000, getting 16384 and
        // then 1000 of 3616 returns 17384. With position_ at -1, later decodes give 0 until a seek
        // or open succeeds.
        if (got < ask) {
            position_ = -1;
            return done;
        }
    }
    position_ += done;
    return done;
}

std::int64_t SoundDecoder::decode(std::int64_t n, short* c1, short* c2)
{
    return decodeAs(n, c1, c2);
}

std::int64_t SoundDecoder::decodeFull(std::int64_t n, double* c1, double* c2)
{
    return decodeAs(n, c1, c2);
}

bool SoundDecoder::seek(std::int64_t frame)
{
    if (!handle_)
        return false;
    // The old position_ is not checked, so a successful seek also revives a decoder that a short
    // read left at -1.
    if (sf_seek(handle_.get(), static_cast<sf_count_t>(frame), SEEK_SET) != frame) {
        position_ = -1;
        return false;
    }
    position_ = frame;
    return true;
}

bool SoundDecoder::seeksMatchReading()
{
    // The reference samples must come from reading straight after the open; taken after a seek,
    // both sides would share the same offset error.
    if (position_ != 0)
        return false;
    const std::int64_t n = std::min<std::int64_t>(sfi_.frames, 512);
    if (n <= 0)
        return true;
    std::vector<short> read1(n), read2(n), seek1(n), seek2(n);
    if (decode(n, read1.data(), read2.data()) < n)
        return true;  // too short to tell: a read that comes back short is handled as such
    const std::int64_t half = n / 2;
    // With n = 512, frames 0 to 511 and then 256 to 511 are compared. On success the decoder
    // stands at n, not 0, so a caller must seek before reading from the start.
    for (const std::int64_t at : {std::int64_t{0}, half}) {
        if (!seek(at) || decode(n - at, seek1.data(), seek2.data()) < n - at)
            return false;
        if (!std::equal(seek1.begin(), seek1.begin() + (n - at), read1.begin() + at) ||
            !std::equal(seek2.begin(), seek2.begin() + (n - at), read2.begin() + at)) {
            position_ = -1;
            return false;
        }
    }
    return true;
}

std::int64_t decodableFrames(const char* path, std::int64_t stated)
{
    SoundDecoder d;
    AudioImportInfo ignored;
    std::string reason;
    if (!d.open(path, ignored, reason))
        return -1;
    // In pieces, as the import asks for them.
    std::int64_t done = 0;
    // For 40000 stated frames the requests are 16384, 16384 and 7232; if the last gives 232, the
    // result is 33000.
    while (done < stated) {
        const std::int64_t want = std::min(stated - done, SoundDecoder::kPiece);
        const std::int64_t got = d.decode(want, nullptr);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

std::string endsEarlyReason(std::int64_t decodable, std::int64_t stated)
{
    return "the file ends after " + std::to_string(decodable) + " of its " +
           std::to_string(stated) + " frames";
}

}  // namespace audio_import_detail
