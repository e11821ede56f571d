// Where an analysis takes its samples from: frames [first, first + count)
// of the first channel as 16-bit samples, read into the caller's buffer.
// Two kinds: an array in memory, and a sound file read piece by piece
// (seek and read, so a recording of any length is never held whole).
//
// The file source gives exactly the samples the audio import
// (signal/audio_import.h) holds for the same file: a file the window's
// narrow reader accepts as it is is read as that reader reads it (the
// 16-bit values behind the 44-byte header, the header's rate and frame
// count); every other file is decoded by libsndfile and converted by
// sampleFromNormalised.
#pragma once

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

// A sound file read on demand. Each concurrent reader gets a libsndfile
// handle of its own (kept for reuse), so threads read at once without
// waiting for each other; memory is a few decoding buffers, whatever the
// file's length.
class FileSampleSource final : public SampleSource {
public:
    ~FileSampleSource() override;
    FileSampleSource(const FileSampleSource&) = delete;
    FileSampleSource& operator=(const FileSampleSource&) = delete;

    // Opens path; on failure (kind Input, the import's reason) out stays
    // null. A file is read piece by piece in any order, so an encoding
    // libsndfile cannot seek in (some ADPCM variants in WAV) is refused with
    // the reason "the file cannot be read out of order", although the
    // whole-file import reads it.
    static Outcome open(const std::string& path, std::unique_ptr<FileSampleSource>& out);

    std::int64_t frames() const override { return frames_; }
    int sampleRate() const override { return rate_; }
    Outcome read(std::int64_t first, std::int64_t count, short* out) const override;

    // What the file holds, as describeAudioFile and importAudioFile report it.
    const AudioImportInfo& info() const { return info_; }
    const std::string& path() const { return path_; }

private:
    struct Decoder;  // one libsndfile handle, its buffer and position
    FileSampleSource() = default;
    Outcome readNarrow(std::int64_t first, std::int64_t count, short* out) const;
    Outcome readDecoded(std::int64_t first, std::int64_t count, short* out) const;

    std::string path_;
    AudioImportInfo info_;
    std::int64_t frames_ = 0;
    int rate_ = 0;
    int channels_ = 1;  // channels interleaved in the file
    int narrowFd_ = -1;  // the window's layout: raw 16-bit frames behind 44 bytes
    mutable std::mutex idleMutex_;
    mutable std::vector<std::unique_ptr<Decoder>> idle_;
};

// Checks that [first, first + count) lies inside frames; Input failure
// naming the range otherwise.
Outcome checkFrameRange(std::int64_t first, std::int64_t count, std::int64_t frames);

}  // namespace quorvel
