// Audio import: any recording libsndfile reads (WAV in every layout, FLAC,
// Ogg Vorbis/Opus, AIFF, MP3, ...) turned into the loaded sound as the
// narrow WAV reader (CWavPara::ReadWaveFile) holds it: 16-bit samples, the
// first channel in m_channel1 / m_wavData, the second in m_channel2.
//
// Conversion to 16-bit samples. A file the narrow reader accepts as it is
// goes through CWavPara::ReadWaveFile itself, so it is held exactly as the
// window holds it. Every other file is decoded forward from its start by
// libsndfile (signal/sound_decoder.h, the decoder the file sample source
// reads with too) to normalised doubles (integer PCM of b bits divided by
// 2^(b-1), so 16-bit sources give v/32768 exactly; float data as stored)
// and each value x becomes
//     round(x * 32768), half away from zero, clipped to -32768 .. 32767;
// NaN becomes 0. An integer source of 16 bits or fewer comes out
// bit-identical (8-bit values are multiplied by 256); 24- and 32-bit sources
// are rounded to the nearest 16-bit step; a float file holding 16-bit
// samples s as s/32768 (the usual -1 .. 1 scale) gives those samples back;
// float values at or above 1.0 clip to 32767, below -1.0 to -32768.
//
// Channels: a mono file gives one channel (m_channelCount 1), every other
// file the first two (m_channelCount 2); further channels are not kept
// (AudioImportInfo::channels reports the file's own count).
//
// No wxWidgets: part of the core, used by the command-line exporter and by
// the window's "Open audio file...".
#pragma once

#include <cstdint>
#include <string>

class CWavPara;

// What a file holds, as libsndfile describes it.
struct AudioImportInfo {
    std::string
        formatName;  // container, e.g. "WAV (Microsoft)", "FLAC (Free Lossless Audio Codec)"
    std::string encodingName;  // sample encoding, e.g. "Signed 16 bit PCM", "32 bit float"
    int bitDepth = 0;          // bits per stored sample; 0 for lossy codecs (no fixed depth)
    int sampleRate = 0;
    int channels = 0;         // channels in the file (the import keeps at most two)
    std::int64_t frames = 0;  // frames stated by the file
    double seconds = 0.0;     // frames / sampleRate
    // True when CWavPara::ReadWaveFile accepts the file as it is (the
    // window's "&Read data"); otherwise narrowReason says why not.
    bool narrowReadable = false;
    std::string narrowReason;
};

// Describes the file without reading its samples. 0 on success; 2 when the
// file cannot be opened or is not audio libsndfile reads (reason says why,
// in a few plain words, e.g. "No such file or directory", "empty file").
int describeAudioFile(const char* path, AudioImportInfo& info, std::string& reason);

// Reads the file into `out`, which should be a fresh CWavPara (its buffers
// are replaced). After success (0) the members are as ReadWaveFile leaves
// them: m_channelCount (1 or 2), m_sampleFreq, m_quantBit = 16,
// m_totalLength, m_loadLength = min(m_totalLength, m_maxLoadLength),
// m_loadData (not filled), m_channel1 and m_channel2 (both allocated;
// m_channel2 zero for mono), m_wavData = m_channel1, and m_fileName /
// m_fileNameSize a copy of path. Result codes as ReadWaveFile: 1 memory not
// obtained (buffers freed, lengths 0); 2 file missing, unreadable, not
// audio, truncated (fewer frames than it states: "the file ends after N of
// its M frames"; or no length stated at all, as for an Ogg file without its
// last page) or longer than 2^31-1 frames; `out` is not changed on 2.
// `reason` is set for every failure.
int importAudioFile(const char* path, CWavPara& out, AudioImportInfo& info, std::string& reason);

// The conversion above for one normalised value.
std::int16_t sampleFromNormalised(double x);

// The same scale without the rounding to 16 bits: x * 32768, not clamped
// either (a float file may hold values beyond full scale), except that a
// NaN gives 0 and an infinity the 16-bit limit, as above, so one bad value
// cannot turn a whole analysed block into NaN. For a 16-bit value
// (x = s / 32768) this is s exactly.
double fullFromNormalised(double x);

// The facts of the 44-byte header ReadWaveFile reads: the data block of
// dataBytes bytes starts at byte 44 and holds frames() frames of
// `channels` interleaved little-endian 16-bit samples.
struct NarrowLayout {
    int channels = 0;
    int sampleRate = 0;  // as the header states it
    std::uint32_t dataBytes = 0;
    std::int64_t frames() const
    {
        return channels > 0 ? static_cast<std::int64_t>((dataBytes / 2u) / channels) : 0;
    }
};

// The reason a stated sample rate cannot be analysed (0, or negative: a rate
// above 2^31-1 read into the signed field), or "" for a usable one. The
// import and the file source refuse such a file even where the window's
// reader takes it as it is.
std::string unusableSampleRate(int sampleRate);

// True when ReadWaveFile would accept the file as it is: a regular file
// whose first 44 bytes are "RIFF" size "WAVE" "fmt?" size, a format body
// with 1 or 2 channels and 16 bits per sample, "data" D, and at least D
// bytes after them; layout (when given) then receives the header's facts.
// Otherwise why says what differs.
bool narrowReaderAccepts(const char* path, std::string& why, NarrowLayout* layout = nullptr);
