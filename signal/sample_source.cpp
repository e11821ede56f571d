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
#include "signal/sound_decoder.h"
#include "signal/wav_image.h"

namespace quorvel {

namespace {

// Serves ranges of a recording's frames, as 16-bit values or as doubles on the same scale, from
// memory or from a file. A file source settles its route once in open: raw samples are fetched by
// positioned reads, anything else goes through a pool of decoders. A decoded read takes a decoder
// out of the pool under a lock, works with it unlocked and puts it back, so reads can overlap. If
// seeking or decoding falls short, the source is marked damaged, the end of the decodable data is
// looked up, and later reads decode forward only.
Outcome noMemory()
{
    return Outcome::failure(FailureKind::NoMemory, "not enough memory");
}

// Reported when the file no longer gives what open found, for instance when raw data ends early or
// a reopened decoder states another frame or channel count.
Outcome fileChanged()
{
    return Outcome::failure(FailureKind::Input, "the file changed while it was read");
}

}  // namespace

// The count is compared with the frames left after first: with 100 frames, first 90 and count 20
// fail because only 10 remain. An empty range at the very end (first 100, count 0) is accepted.
Outcome checkFrameRange(std::int64_t first, std::int64_t count, std::int64_t frames)
{
    if (first < 0 || count < 0 || first > frames || count > frames - first)
        return Outcome::failure(FailureKind::Input,
                                "frames " + std::to_string(first) + " to " +
                                    std::to_string(first + count) + " do not lie inside the " +
                                    std::to_string(frames) + " frames of the file");
    return Outcome::success();
}

// The caller's buffer must have room for count values; on a refused range it is not touched.
Outcome MemorySampleSource::read(std::int64_t first, std::int64_t count, short* out) const
{
    Outcome range = checkFrameRange(first, count, frames_);
    if (!range)
        return range;
    std::copy(samples_ + first, samples_ + first + count, out);
    return Outcome::success();
}

// The fallback for a source that has only 16-bit samples: it reads them into a temporary buffer
// and widens each one unchanged, so -12345 becomes -12345.0. The caller's buffer is written only
// after the read has succeeded.
Outcome SampleSource::readFull(std::int64_t first, std::int64_t count, double* out) const
{
    Outcome range = checkFrameRange(first, count, frames());
    if (!range || count == 0)
        return range;
    std::vector<short> samples;
    try {
        samples.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return noMemory();
    }
    const Outcome got = read(first, count, samples.data());
    if (!got)
        return got;
    std::copy(samples.begin(), samples.end(), out);
    return Outcome::success();
}

using audio_import_detail::FrameAccess;
using audio_import_detail::SoundDecoder;

namespace {

// Frames a forward-reading decoder remembers behind where it stands: more
// than the overlap of two consecutive block reads for the largest block.
constexpr std::int64_t kRecentFrames = 65536;

}  // namespace

// Decoding into each sample type.
static std::int64_t decodeInto(SoundDecoder& d, std::int64_t n, short* out)
{
    return d.decode(n, out);
}
// Both overloads share a name so that the templates below choose decode or decodeFull by the type
// of their output pointer.
static std::int64_t decodeInto(SoundDecoder& d, std::int64_t n, double* out)
{
    return d.decodeFull(n, out);
}

// One decoder, where it stands, and (read forward) the frames
// [position - remembered, position) it gave last, of the sample type of
// the last read (the other one is then empty).
struct FileSampleSource::Decoder {
    SoundDecoder decoder;
    std::vector<short> recent16;
    std::vector<double> recentFull;
    // At most one of the two buffers is filled, so subtracting both sizes takes off the one in
    // use. A decoder at frame 1000 with 300 remembered frames gives 700; with none remembered the
    // result is the position itself.
    std::int64_t recentFirst() const
    {
        return decoder.position() - static_cast<std::int64_t>(recent16.size()) -
               static_cast<std::int64_t>(recentFull.size());
    }
    // The pointer argument is never read; its type alone selects the buffer.
    std::vector<short>& recent(short*) { return recent16; }
    std::vector<double>& recent(double*) { return recentFull; }
    // Forgets the frames of the type other than T.
    void keepOnly(short*) { recentFull.clear(); }
    void keepOnly(double*) { recent16.clear(); }
};

FileSampleSource::~FileSampleSource()
{
    if (narrowFd_ >= 0)
        ::close(narrowFd_);
}

// The output is emptied first and set only on success, so a failed open leaves the caller with a
// null pointer. Raw reading is tried first, and the reason it was declined is kept in the file's
// information.
Outcome FileSampleSource::open(const std::string& path, std::unique_ptr<FileSampleSource>& out)
{
    out.reset();
    std::unique_ptr<FileSampleSource> src(new (std::nothrow) FileSampleSource());
    if (!src)
        return noMemory();
    src->path_ = path;
    NarrowLayout layout;
    std::string why;
    if (narrowReaderAccepts(path.c_str(), why, &layout)) {
        if (const std::string bad = unusableSampleRate(layout.sampleRate); !bad.empty())
            return Outcome::failure(FailureKind::Input, bad);
        // Read as the window's reader reads it: the raw frames at byte 44.
        src->narrowFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // The descriptor stays open for the life of the source and is closed by the destructor.
        // O_CLOEXEC keeps it from passing to programs started by this process.
        if (src->narrowFd_ < 0)
            return Outcome::failure(FailureKind::Input, std::strerror(errno));
        src->info_ = audio_import_detail::narrowFileInfo(path.c_str(), layout);
        src->frames_ = layout.frames();
        src->rate_ = layout.sampleRate;
        src->channels_ = layout.channels;
        out = std::move(src);
        return Outcome::success();
    }
    std::unique_ptr<Decoder> decoder(new (std::nothrow) Decoder());
    if (!decoder)
        return noMemory();
    std::string reason;
    if (!decoder->decoder.open(path.c_str(), src->info_, reason))
        return Outcome::failure(FailureKind::Input, reason);
    const SF_INFO& sfi = decoder->decoder.sfInfo();
    // Set after the decoder's open, which is handed the same info_ to fill in.
    src->info_.narrowReadable = false;
    src->info_.narrowReason = why;
    src->frames_ = sfi.frames;
    src->rate_ = sfi.samplerate;
    src->channels_ = sfi.channels;
    // Seeking is used only when the format allows it and the decoder confirms that a seek lands on
    // the same samples as reading on. Otherwise every read goes forward.
    src->seeks_ = audio_import_detail::frameAccessOf(sfi) == FrameAccess::Seek &&
                  decoder->decoder.seeksMatchReading();
    src->idle_.push_back(std::move(decoder));
    out = std::move(src);
    return Outcome::success();
}

Outcome FileSampleSource::read(std::int64_t first, std::int64_t count, short* out) const
{
    return readAs(first, count, out);
}

Outcome FileSampleSource::readFull(std::int64_t first, std::int64_t count, double* out) const
{
    return readAs(first, count, out);
}

// The common front of both public reads: the range is checked before the file is touched, and an
// empty read succeeds without any file access.
template <class T>
Outcome FileSampleSource::readAs(std::int64_t first, std::int64_t count, T* out) const
{
    Outcome range = checkFrameRange(first, count, frames_);
    if (!range || count == 0)
        return range;
    return narrowFd_ >= 0 ? readNarrow(first, count, out) : readDecoded(first, count, out);
}

template <class T>
Outcome FileSampleSource::readNarrow(std::int64_t first, std::int64_t count, T* out) const
{
    constexpr std::int64_t kPiece = 16384;  // frames per read
    // Two bytes for each channel's sample, so a stereo frame takes 4 bytes.
    const std::int64_t frameBytes = 2 * static_cast<std::int64_t>(channels_);
    std::vector<std::uint8_t> bytes;
    try {
        // The buffer holds one piece at most, 65536 bytes for stereo, however long the requested
        // range is.
        bytes.resize(static_cast<std::size_t>(std::min(count, kPiece) * frameBytes));
    } catch (const std::bad_alloc&) {
        return noMemory();
    }
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t n = std::min(count - done, kPiece);
        const std::size_t want = static_cast<std::size_t>(n * frameBytes);
        // With the 44-byte header, frame 100 of a stereo file starts at byte 44 + 400 = 444.
        const off_t at = static_cast<off_t>(kWavHeaderBytes + (first + done) * frameBytes);
        std::size_t got = 0;
        while (got < want) {
            // pread takes its own offset and leaves the descriptor's position alone, so
            // overlapping reads can share the descriptor. It may return fewer bytes than asked,
            // hence the loop.
            const ssize_t r =
                ::pread(narrowFd_, bytes.data() + got, want - got, at + static_cast<off_t>(got));
            if (r < 0 && errno == EINTR)
                continue;
            // Zero means the end of the file, which cannot occur inside a checked range unless the
            // file has become shorter since open.
            if (r <= 0)
                return r < 0 ? Outcome::failure(FailureKind::Input, std::strerror(errno))
                             : fileChanged();
            got += static_cast<std::size_t>(r);
        }
        // Stepping by whole frames takes the first channel's sample and passes over the second.
        for (std::int64_t i = 0; i < n; ++i)
            out[done + i] = byteorder::getLe16s(bytes.data() + i * frameBytes);
        done += n;
    }
    return Outcome::success();
}

// The decoder is removed from the pool, so the caller has it to itself until giveBack. A new,
// unopened one is made only when the pool is empty; null means that memory ran out.
std::unique_ptr<FileSampleSource::Decoder> FileSampleSource::takeDecoder(std::int64_t first,
                                                                         bool forward) const
{
    std::lock_guard<std::mutex> lock(idleMutex_);
    auto chosen = idle_.end();
    if (forward) {
        // The one that reaches `first` with the least decoding: its
        // remembered frames start at or before it, and it stands closest
        // before (or beyond) it.
        std::int64_t least = -1;
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            const Decoder& d = **it;
            // A negative position means the decoder cannot be continued, and frames before its
            // remembered ones are out of reach without starting over.
            if (d.decoder.position() < 0 || d.recentFirst() > first)
                continue;
            // For first = 5000, a decoder at 4000 costs 1000 frames of decoding, while one at 6000
            // that remembers from 4500 costs nothing and wins.
            const std::int64_t cost = std::max<std::int64_t>(first - d.decoder.position(), 0);
            if (least < 0 || cost < least) {
                least = cost;
                chosen = it;
            }
        }
    } else {
        // When seeking is allowed, a decoder already standing at the wanted frame saves the seek.
        chosen = std::find_if(idle_.begin(), idle_.end(),
                              [&](const auto& d) { return d->decoder.position() == first; });
    }
    // None fits: any idle one is opened again rather than a new one made.
    if (chosen == idle_.end() && !idle_.empty())
        chosen = idle_.end() - 1;
    if (chosen == idle_.end())
        return std::unique_ptr<Decoder>(new (std::nothrow) Decoder());
    std::unique_ptr<Decoder> d = std::move(*chosen);
    idle_.erase(chosen);
    return d;
}

// Decoders come back after failed reads too, since readWith checks each one again before using it.
void FileSampleSource::giveBack(std::unique_ptr<Decoder> d) const
{
    std::lock_guard<std::mutex> lock(idleMutex_);
    try {
        idle_.push_back(std::move(d));
    } catch (const std::bad_alloc&) {
        // Dropped: the next read opens another.
    }
}

// Done means that out is complete. Failed means that the reason is in failed. Short means that a
// seek failed or too few frames came, with failed left unset for the caller to investigate; out
// may then be partly written.
template <class T>
FileSampleSource::Read FileSampleSource::readWith(Decoder& d, std::int64_t first,
                                                  std::int64_t count, T* out, bool forward,
                                                  Outcome& failed) const
{
    SoundDecoder& dec = d.decoder;
    // Must come before the test below: dropping the other type's frames moves recentFirst up to
    // the position, which can make a decoder unusable for an earlier frame.
    d.keepOnly(out);
    std::vector<T>& remembered = d.recent(out);
    const bool usable =
        dec.isOpen() && dec.position() >= 0 && (!forward || d.recentFirst() <= first);
    if (!usable) {
        AudioImportInfo ignored;
        std::string reason;
        remembered.clear();
        if (!dec.open(path_.c_str(), ignored, reason)) {
            failed = Outcome::failure(FailureKind::Input, reason);
            return Read::Failed;
        }
        // The file is opened again by path and may have been replaced, so its facts are compared
        // with those from open. Closing the decoder makes the next user open it afresh.
        if (dec.sfInfo().channels != channels_ || dec.sfInfo().frames != frames_) {
            dec.close();
            failed = fileChanged();
            return Read::Failed;
        }
    }
    if (!forward) {
        // Remembered frames must end where the decoder stands. This branch moves it without
        // recording what it gives, so stale ones would make recentFirst wrong for a later forward
        // read.
        remembered.clear();
        if (dec.position() != first && !dec.seek(first))
            return Read::Short;
        const std::int64_t got = decodeInto(dec, count, out);
        // A short count can also come from a failed buffer, so that is ruled out before the data
        // is taken to have ended.
        if (dec.bufferFailed()) {
            failed = noMemory();
            return Read::Failed;
        }
        return got == count ? Read::Done : Read::Short;
    }

    // Forward: the remembered frames first, then decoding on from where the
    // decoder stands (after decoding past any frames before `first`).
    const std::int64_t at = dec.position();
    // Taken before decoding, because recentFirst is worked out from the live position, which the
    // calls below move.
    const std::int64_t recentFirst = d.recentFirst();
    std::int64_t done = 0;
    if (first < at) {
        // With the decoder at 10000, remembering from 4000, a read of 4000 frames from 8000 copies
        // 2000 frames starting at index 4000 and leaves 2000 to decode.
        done = std::min(at, first + count) - first;
        std::copy_n(remembered.begin() + (first - recentFirst), done, out);
    } else if (first > at) {
        // A null output decodes the frames in between and throws them away.
        const std::int64_t skipped = dec.decode(first - at, nullptr);
        if (skipped < first - at) {
            remembered.clear();
            return dec.bufferFailed() ? (failed = noMemory(), Read::Failed) : Read::Short;
        }
    }
    if (done < count) {
        const std::int64_t got = decodeInto(dec, count - done, out + done);
        if (got < count - done) {
            remembered.clear();
            return dec.bufferFailed() ? (failed = noMemory(), Read::Failed) : Read::Short;
        }
    }
    // Remember the last frames up to where the decoder now stands: the old
    // ones where they join on, then this read's.
    const std::int64_t end = first + count;
    // A read served wholly from remembered frames has not moved the decoder, so what it remembers
    // still fits.
    if (end > at) {
        // Frames skipped over were not stored, so after a gap the memory starts at first;
        // otherwise it reaches back to the old start, limited to the last kRecentFrames.
        const std::int64_t keepFrom =
            std::max(end - kRecentFrames, first <= at ? recentFirst : first);
        std::vector<T> recent;
        try {
            recent.resize(static_cast<std::size_t>(end - keepFrom));
        } catch (const std::bad_alloc&) {
            remembered.clear();
            dec.close();  // its position no longer matches what it remembers
            return Read::Done;
        }
        for (std::int64_t f = keepFrom; f < end; ++f)
            recent[static_cast<std::size_t>(f - keepFrom)] =
                f < first ? remembered[static_cast<std::size_t>(f - recentFirst)] : out[f - first];
        // The new buffer is built apart because the loop still reads the old one. After the swap
        // it ends exactly at the decoder's position again.
        remembered.swap(recent);
    }
    return Read::Done;
}

std::int64_t FileSampleSource::decodableFrames() const
{
    // The lock is held during the search so that other readers wait for its result instead of
    // repeating it; -2 marks it as not yet done.
    std::lock_guard<std::mutex> lock(endMutex_);
    if (decodable_ == -2)
        decodable_ = audio_import_detail::decodableFrames(path_.c_str(), frames_);
    return decodable_;
}

// Picks the reason for a read that could not be completed. With 1000 frames stated and 800
// decodable, a read of 700 to 900 is told that the file ends early; a failed read inside the 800
// is reported as a changed file.
Outcome FileSampleSource::endFailure(std::int64_t first, std::int64_t count) const
{
    const std::int64_t decodable = decodableFrames();
    if (decodable < 0)
        return Outcome::failure(FailureKind::Input, "the file can no longer be opened");
    if (first + count > decodable && decodable < frames_)
        return Outcome::failure(FailureKind::Input,
                                audio_import_detail::endsEarlyReason(decodable, frames_));
    return fileChanged();
}

template <class T>
Outcome FileSampleSource::readDecoded(std::int64_t first, std::int64_t count, T* out) const
{
    // A file found to end early: a read beyond its decodable frames gives
    // the one reason without decoding anything.
    if (damaged_.load()) {
        const std::int64_t decodable = decodableFrames();
        if (decodable < 0 || first + count > decodable)
            return endFailure(first, count);
    }
    // The first attempt may seek; if it comes back short, the second one decodes forward.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool forward = !seeks_ || damaged_.load();
        std::unique_ptr<Decoder> d = takeDecoder(first, forward);
        if (!d)
            return noMemory();
        Outcome failed;
        const Read r = readWith(*d, first, count, out, forward, failed);
        // Given back before the result is looked at, so the decoder returns to the pool on every
        // path.
        giveBack(std::move(d));
        if (r == Read::Done)
            return Outcome::success();
        if (r == Read::Failed)
            return failed;
        // A seek that failed or a read that came back short: where the
        // decodable data ends is found once, and a read inside it is done
        // again forward (as every read is from now on).
        damaged_.store(true);
        const std::int64_t decodable = decodableFrames();
        // A forward read that fell short is not repeated, as trying again would take the same
        // route.
        if (decodable < 0 || first + count > decodable || forward)
            return endFailure(first, count);
    }
    return fileChanged();
}

}  // namespace quorvel
