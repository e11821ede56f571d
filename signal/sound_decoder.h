// Internal to the import and the file sample source: the one place where
// libsndfile decodes a file's frames and they become 16-bit samples, and
// where it is known which formats may be entered by seeking.
//
// How a format's frames are reached (frameAccessOf):
//   Seek     libsndfile's sf_seek lands exactly on the frame asked for:
//            uncompressed integer and float PCM, mu-law and A-law in WAV,
//            WAV (extensible), W64, RF64, AIFF, AU and CAF; IMA and Microsoft
//            ADPCM in WAV; native FLAC (an intact one: see the source for a
//            cut one). Checked again on every open (seeksMatchReading):
//            a file whose seeks do not land is read forward.
//   Forward  everything else, among it Ogg Vorbis, Ogg Opus and MP3, whose
//            seeks in libsndfile 1.2 report success and then decode from a
//            nearby position instead (a shift of hundreds of frames, samples
//            off by one step, or zeros), and every format or encoding not
//            checked against a whole-file decode (the tests hold the table
//            of checked ones). These are read forward from one decoder; going
//            back means opening the file again.
// Reading forward from a fresh open gives the whole-file import's samples
// for every format.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "signal/audio_import.h"
#include "signal/sndfile_open.h"

namespace audio_import_detail {

enum class FrameAccess { Seek, Forward };

// The access for a file libsndfile opened with this SF_INFO.
FrameAccess frameAccessOf(const SF_INFO& sfi);

// One libsndfile handle that decodes frames forward and converts them with
// sampleFromNormalised (or, decodeFull, to the same scale unrounded). Not shared between threads.
class SoundDecoder {
public:
    // Frames asked of libsndfile at a time.
    static constexpr std::int64_t kPiece = 16384;

    // Opens path as openSound does; false with reason when it cannot.
    bool open(const char* path, AudioImportInfo& info, std::string& reason);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    const SF_INFO& sfInfo() const { return sfi_; }

    // The frame the next decode starts at; -1 after a failed seek or read.
    std::int64_t position() const { return position_; }

    // Decodes up to n frames from position(): the first channel into c1 and,
    // when c2 is given, the second (the first again for a mono file); null
    // c1 discards them. Asks libsndfile for min(kPiece, left) frames at a
    // time and returns the frames decoded: fewer than n where the decodable
    // data ends or decoding fails (position() is then -1), 0 with
    // bufferFailed() when the decoding buffer could not be had.
    std::int64_t decode(std::int64_t n, short* c1, short* c2 = nullptr);
    // The same frames without the rounding to 16 bits: each normalised
    // value x becomes fullFromNormalised(x) = x * 32768 unrounded, so a
    // 16-bit file gives its samples exactly.
    std::int64_t decodeFull(std::int64_t n, double* c1, double* c2 = nullptr);

    // libsndfile's seek to frame; true when it reports landing there. Exact
    // only for FrameAccess::Seek.
    bool seek(std::int64_t frame);

    bool bufferFailed() const { return bufferFailed_; }

    // On a freshly opened decoder: true when seeks near the start land on
    // the frames that reading from the open gave (libsndfile starts reading
    // where it finished the header but seeks from the data offset the header
    // states, and a damaged header makes the two differ, e.g. an AU header
    // stating offset 0). False also when a seek fails; the decoder then
    // stands nowhere (position() -1).
    bool seeksMatchReading();

private:
    template <class T>
    std::int64_t decodeAs(std::int64_t n, T* c1, T* c2);

    SndHandle handle_;
    SF_INFO sfi_{};
    std::vector<double> buffer_;
    std::int64_t position_ = -1;
    bool bufferFailed_ = false;
};

// The frames decodable from the start of the file at path, decoding
// forward from a fresh open as the import does, up to `stated` frames.
// -1 when the file cannot be opened again.
std::int64_t decodableFrames(const char* path, std::int64_t stated);

// The reason given for a file whose data ends before the frames it states.
std::string endsEarlyReason(std::int64_t decodable, std::int64_t stated);

}  // namespace audio_import_detail
