// The memory and file sample sources; see sample_source.h.
#include "signal/sample_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "signal/byte_order.h"
#include "signal/sndfile_open.h"
#include "signal/wav_image.h"

namespace quorvel {

using audio_import_detail::SndHandle;

Outcome checkFrameRange(std::int64_t first, std::int64_t count, std::int64_t frames)
{
    // The order of the tests matters: once first is known to lie in 0 .. frames, frames - first
    // cannot go negative, so the last test needs no sum that could overflow. With 100 frames,
    // first 90 accepts a count of 10 but not 11, and first 100 with count 0 passes.
    if (first < 0 || count < 0 || first > frames || count > frames - first)
        return Outcome::failure(FailureKind::Input,
                                "frames " + std::to_string(first) + " to " +
                                    std::to_string(first + count) + " do not lie inside the " +
                                    std::to_string(frames) + " frames of the file");
    return Outcome::success();
}

Outcome MemorySampleSource::read(std::int64_t first, std::int64_t count, short* out) const
{
    Outcome range = checkFrameRange(first, count, frames_);
    if (!range)
        return range;
    // A source built on a null array has 0 frames, so only the empty range gets this far and
    // nothing is dereferenced.
    std::copy(samples_ + first, samples_ + first + count, out);
    return Outcome::success();
}

// One open libsndfile handle, the frame it stands at and its decoding buffer.
struct FileSampleSource::Decoder {
    SndHandle handle;
    // The frame the next decode delivers, or -1 when unknown after a failed seek or a short read;
    // -1 matches no valid first, so the next use has to seek.
    std::int64_t position = 0;
    std::vector<double> buffer;
};

FileSampleSource::~FileSampleSource()
{
    if (narrowFd_ >= 0)
        ::close(narrowFd_);
}

Outcome FileSampleSource::open(const std::string& path, std::unique_ptr<FileSampleSource>& out)
{
    // Cleared first and assigned only at the two successful ends, so every failure in between
    // leaves the caller with null.
    out.reset();
    std::unique_ptr<FileSampleSource> src(new (std::nothrow) FileSampleSource());
    if (!src)
        return Outcome::failure(FailureKind::NoMemory, "not enough memory");
    src->path_ = path;
    NarrowLayout layout;
    std::string why;
    if (narrowReaderAccepts(path.c_str(), why, &layout)) {
        if (const std::string bad = unusableSampleRate(layout.sampleRate); !bad.empty())
            return Outcome::failure(FailureKind::Input, bad);
        // Read as the window's reader reads it: the raw frames at byte 44.
        src->narrowFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (src->narrowFd_ < 0)
            return Outcome::failure(FailureKind::Input, std::strerror(errno));
        src->info_ = audio_import_detail::narrowFileInfo(path.c_str(), layout);
        src->frames_ = layout.frames();
        src->rate_ = layout.sampleRate;
        src->channels_ = layout.channels;
        out = std::move(src);
        return Outcome::success();
    }
    SF_INFO sfi{};
    std::string reason;
    auto decoder = std::make_unique<Decoder>();
    decoder->handle = audio_import_detail::openSound(path.c_str(), sfi, src->info_, reason);
    if (!decoder->handle)
        return Outcome::failure(FailureKind::Input, reason);
    if (sfi.frames < 0)
        return Outcome::failure(FailureKind::Input, "the file does not state its length");
    // An unseekable file of 0 frames still passes, because read() then accepts only the empty
    // range and returns before any seek.
    if (!sfi.seekable && sfi.frames > 0)
        return Outcome::failure(FailureKind::Input, "the file cannot be read out of order");
    src->info_.narrowReadable = false;
    src->info_.narrowReason = why;
    src->frames_ = sfi.frames;
    src->rate_ = sfi.samplerate;
    src->channels_ = sfi.channels;
    // The handle used to examine the file becomes the first idle decoder; its position is 0, so a
    // first read from the start needs neither another open nor a seek.
    src->idle_.push_back(std::move(decoder));
    out = std::move(src);
    return Outcome::success();
}

Outcome FileSampleSource::read(std::int64_t first, std::int64_t count, short* out) const
{
    Outcome range = checkFrameRange(first, count, frames_);
    if (!range || count == 0)
        return range;
    return narrowFd_ >= 0 ? readNarrow(first, count, out) : readDecoded(first, count, out);
}

Outcome FileSampleSource::readNarrow(std::int64_t first, std::int64_t count, short* out) const
{
    constexpr std::int64_t kPiece = 16384;  // frames per read
    const std::int64_t frameBytes = 2 * static_cast<std::int64_t>(channels_);
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(std::min(count, kPiece) * frameBytes));
    } catch (const std::bad_alloc&) {
        return Outcome::failure(FailureKind::NoMemory, "not enough memory");
    }
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t n = std::min(count - done, kPiece);
        const std::size_t want = static_cast<std::size_t>(n * frameBytes);
        // The offset goes to pread with each call and the descriptor's own position is never used,
        // so concurrent reads can share narrowFd_ without a lock. In a stereo file a frame is 4
        // bytes, so frame 10 starts at 44 + 10 * 4 = 84.
        const off_t at = static_cast<off_t>(kWavHeaderBytes + (first + done) * frameBytes);
        std::size_t got = 0;
        // pread may deliver less than asked, so the piece is filled in steps; an interrupted call
        // is simply repeated.
        while (got < want) {
            const ssize_t r = ::pread(narrowFd_, bytes.data() + got, want - got,
                                      at + static_cast<off_t>(got));
            if (r < 0 && errno == EINTR)
                continue;
            // A result of 0 means end of file, where errno holds no reason, hence the separate
            // text.
            if (r <= 0)
                return Outcome::failure(FailureKind::Input,
                                        r < 0 ? std::string(std::strerror(errno))
                                              : "the file changed while it was read");
            got += static_cast<std::size_t>(r);
        }
        // Stepping by whole frames and taking the first two bytes of each picks out the first
        // channel.
        for (std::int64_t i = 0; i < n; ++i)
            out[done + i] = byteorder::getLe16s(bytes.data() + i * frameBytes);
        done += n;
    }
    return Outcome::success();
}

Outcome FileSampleSource::readDecoded(std::int64_t first, std::int64_t count, short* out) const
{
    // A handle of our own for this read: an idle one standing at `first`
    // if there is one (no seek), else any idle one, else a new one.
    std::unique_ptr<Decoder> d;
    {
        // The lock covers only the list. A decoder moved out of it belongs to this call alone, so
        // opening, seeking and decoding run unlocked and do not hold up other readers.
        std::lock_guard<std::mutex> lock(idleMutex_);
        auto at = std::find_if(idle_.begin(), idle_.end(),
                               [&](const auto& x) { return x->position == first; });
        if (at == idle_.end() && !idle_.empty())
            at = idle_.end() - 1;
        if (at != idle_.end()) {
            d = std::move(*at);
            idle_.erase(at);
        }
    }
    if (!d) {
        try {
            d = std::make_unique<Decoder>();
        } catch (const std::bad_alloc&) {
            return Outcome::failure(FailureKind::NoMemory, "not enough memory");
        }
        SF_INFO sfi{};
        AudioImportInfo ignored;
        std::string reason;
        d->handle = audio_import_detail::openSound(path_.c_str(), sfi, ignored, reason);
        if (!d->handle)
            return Outcome::failure(FailureKind::Input, reason);
        // The path is opened anew here, so it may lead to different contents by now. Another
        // channel count would break the indexing below, and another length the range already
        // checked.
        if (sfi.channels != channels_ || sfi.frames != frames_)
            return Outcome::failure(FailureKind::Input, "the file changed while it was read");
    }
    constexpr std::int64_t kPiece = 16384;  // frames per decode
    Outcome result = Outcome::success();
    try {
        // The buffer holds the frames of all channels, at most 16384 * 2 = 32768 doubles for
        // stereo. It stays with the decoder, so later reads can reuse its storage.
        d->buffer.resize(static_cast<std::size_t>(std::min(count, kPiece) * channels_));
    } catch (const std::bad_alloc&) {
        return Outcome::failure(FailureKind::NoMemory, "not enough memory");
    }
    // A caller reading forward in adjoining ranges usually finds a decoder already at first and
    // skips the seek: after frames 0 to 16383 it stands at 16384.
    if (d->position != first) {
        if (sf_seek(d->handle.get(), first, SEEK_SET) != first) {
            d->position = -1;
            result = Outcome::failure(FailureKind::Input,
                                      "cannot seek to frame " + std::to_string(first) + ": " +
                                          audio_import_detail::sndfileMessage(d->handle.get()));
        } else {
            d->position = first;
        }
    }
    for (std::int64_t done = 0; result && done < count;) {
        const std::int64_t n = std::min(count - done, kPiece);
        const sf_count_t got = sf_readf_double(d->handle.get(), d->buffer.data(), n);
        // A negative count is treated as no frames. The index steps by channels_ to take the first
        // channel, so frame 3 of a stereo piece comes from buffer[6].
        for (sf_count_t i = 0; i < std::max<sf_count_t>(got, 0); ++i)
            out[done + i] = sampleFromNormalised(d->buffer[static_cast<std::size_t>(i) * channels_]);
        if (got > 0) {
            d->position += got;
            done += got;
        }
        // A short piece counts as failure even though its samples are already in out; the failed
        // result also ends the loop. The position is given up because the handle can no longer be
        // trusted to stand where the count says.
        if (got < n) {
            const std::string err = sf_error(d->handle.get()) != SF_ERR_NO_ERROR
                                        ? ": " + audio_import_detail::sndfileMessage(d->handle.get())
                                        : "";
            result = Outcome::failure(FailureKind::Input,
                                      "the file ends after " + std::to_string(first + done) +
                                          " of its " + std::to_string(frames_) + " frames" + err);
            d->position = -1;
        }
    }
    std::lock_guard<std::mutex> lock(idleMutex_);
    // The decoder goes back even after a failed seek or read, since position -1 makes its next
    // user seek first; the early returns above close the handle instead.
    idle_.push_back(std::move(d));
    return result;
}

}  // namespace quorvel
