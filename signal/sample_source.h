// Where an analysis takes its samples from: frames [first, first + count)
// of the first channel as 16-bit samples (read), or on the same scale
// without the rounding to 16 bits (readFull), into the caller's buffer.
// Two kinds: an array in memory, and a sound file read piece by piece (so a
// recording of any length is never held whole).
//
// The file source gives exactly the samples the audio import
// (signal/audio_import.h) holds for the same file, for every range: a file
// the window's narrow reader accepts as it is is read as that reader reads
// it (the 16-bit values behind the 44-byte header, the header's rate and
// frame count); every other file is decoded by the import's own decoder
// (signal/sound_decoder.h) and converted by sampleFromNormalised.
//
// Which formats seek and which are read forward (signal/sound_decoder.h
// has the list): uncompressed PCM and float in WAV, W64, RF64, AIFF, AU and
// CAF, mu-law and A-law, IMA and Microsoft ADPCM in WAV and native FLAC
// seek to the first frame of a read. Every other format (Ogg Vorbis, Ogg
// Opus, MP3, GSM 6.10 ...) is read forward: each decoder remembers the last 65536 frames
// it gave, so the overlapping reads of consecutive blocks cost no
// decoding twice, a read further on decodes forward to it, and a read
// before a decoder's memory starts again from a fresh open.
//
// A file whose data ends (or cannot be decoded) before the frames it
// states: a read that reaches beyond the decodable data fails with the
// import's reason, "the file ends after N of its M frames", N found once by
// decoding forward from a fresh open, as the import does; a read inside the
// decodable data gives its samples (read forward from then on when a seek
// failed). The same reason whatever the order, the threads or the ranges
// of the reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "signal/audio_import.h"
#include "signal/outcome.h"

namespace quorvel {

class SampleSource {
public:
    virtual ~SampleSource() = default;
    // Frames of the first channel.
    virtual std::int64_t frames() const = 0;
    // Samples per second (as the file states it).
    virtual int sampleRate() const = 0;
    // Reads frames [first, first + count) of the first channel into out
    // (count values). Fails with kind Input when the range does not lie in
    // 0 .. frames() or the file cannot give them (the reason says why).
    // Safe to call from several threads at once.
    virtual Outcome read(std::int64_t first, std::int64_t count, short* out) const = 0;
    // The same frames without the rounding to 16 bits, on the same scale:
    // where read() gives round(x * 32768) clamped to 16 bits of a
    // normalised value x, this gives x * 32768 unrounded (a 16-bit
    // source's samples are the same numbers in both). This default gives
    // read()'s samples as doubles; a file source decodes its 24-bit and
    // float files finer. Failures and threads as read().
    virtual Outcome readFull(std::int64_t first, std::int64_t count, double* out) const;
};

// Samples already in memory (not copied: the array must outlive the source).
class MemorySampleSource final : public SampleSource {
public:
    MemorySampleSource(const short* samples, std::int64_t frames, int sampleRate = 0)
        : samples_(samples), frames_(samples ? frames : 0), rate_(sampleRate)
    {
    }
    std::int64_t frames() const override { return frames_; }
    int sampleRate() const override { return rate_; }
    Outcome read(std::int64_t first, std::int64_t count, short* out) const override;

private:
    const short* samples_;
    std::int64_t frames_;
    int rate_;
};

// A sound file read on demand. Each concurrent reader gets a decoder of
// its own (kept for reuse, and chosen by where it stands), so threads read
// at once without waiting for each other; memory is a few decoding buffers
// and remembered frames per decoder, whatever the file's length.
class FileSampleSource final : public SampleSource {
public:
    ~FileSampleSource() override;
    FileSampleSource(const FileSampleSource&) = delete;
    FileSampleSource& operator=(const FileSampleSource&) = delete;

    // Opens path; on failure (kind Input, the import's reason) out stays
    // null. Every file the import reads opens.
    static Outcome open(const std::string& path, std::unique_ptr<FileSampleSource>& out);

    std::int64_t frames() const override { return frames_; }
    int sampleRate() const override { return rate_; }
    Outcome read(std::int64_t first, std::int64_t count, short* out) const override;
    // Files decoded by libsndfile: its normalised values * 32768 (see
    // SoundDecoder::decodeFull); the window's 16-bit layout: its samples.
    Outcome readFull(std::int64_t first, std::int64_t count, double* out) const override;

    // What the file holds, as describeAudioFile and importAudioFile report it.
    const AudioImportInfo& info() const { return info_; }
    const std::string& path() const { return path_; }

private:
    struct Decoder;  // one decoder, where it stands and the frames it last gave
    FileSampleSource() = default;
    template <class T>
    Outcome readAs(std::int64_t first, std::int64_t count, T* out) const;
    template <class T>
    Outcome readNarrow(std::int64_t first, std::int64_t count, T* out) const;
    template <class T>
    Outcome readDecoded(std::int64_t first, std::int64_t count, T* out) const;
    std::unique_ptr<Decoder> takeDecoder(std::int64_t first, bool forward) const;
    void giveBack(std::unique_ptr<Decoder> d) const;
    enum class Read { Done, Short, Failed };
    template <class T>
    Read readWith(Decoder& d, std::int64_t first, std::int64_t count, T* out, bool forward,
                  Outcome& failed) const;
    // Frames decodable from the start (found once, then kept).
    std::int64_t decodableFrames() const;
    Outcome endFailure(std::int64_t first, std::int64_t count) const;

    std::string path_;
    AudioImportInfo info_;
    std::int64_t frames_ = 0;
    int rate_ = 0;
    int channels_ = 1;    // channels interleaved in the file
    int narrowFd_ = -1;   // the window's layout: raw 16-bit frames behind 44 bytes
    bool seeks_ = false;  // the format's seeks land exactly
    mutable std::mutex idleMutex_;
    mutable std::vector<std::unique_ptr<Decoder>> idle_;
    // Set once a seek failed or a read came back short: every read then
    // goes forward and is checked against decodable_.
    mutable std::atomic<bool> damaged_{false};
    mutable std::mutex endMutex_;
    mutable std::int64_t decodable_ = -2;  // -2: not determined yet
};

// Checks that [first, first + count) lies inside frames; Input failure
// naming the range otherwise.
Outcome checkFrameRange(std::int64_t first, std::int64_t count, std::int64_t frames);

}  // namespace quorvel
