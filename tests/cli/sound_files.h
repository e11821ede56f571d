// Test helper: sound files in any format, written by libsndfile.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testsound {

// Writes interleaved values through libsndfile in `format` (major |
// subtype) with the writer for their type: 16-bit samples (converted by
// libsndfile to the subtype), left-justified 32-bit values (a 24-bit value v
// is v << 8), or float values as they are (no normalisation applied).
template <class T, class Writer>
bool writeWith(Writer write, const std::string& path, int format, int channels, int rate,
               const std::vector<T>& interleaved)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    const sf_count_t n = static_cast<sf_count_t>(interleaved.size());
    const bool ok = write(f, interleaved.data(), n) == n;
    return sf_close(f) == 0 && ok;
}

inline bool writeShorts(const std::string& path, int format, int channels, int rate,
                        const std::vector<std::int16_t>& interleaved)
{
    return writeWith(sf_write_short, path, format, channels, rate, interleaved);
}

inline bool writeInts(const std::string& path, int format, int channels, int rate,
                      const std::vector<int>& interleaved)
{
    return writeWith(sf_write_int, path, format, channels, rate, interleaved);
}

inline bool writeFloats(const std::string& path, int format, int channels, int rate,
                        const std::vector<float>& interleaved)
{
    return writeWith(sf_write_float, path, format, channels, rate, interleaved);
}

// A test signal: two tones and a little deterministic noise, full 16-bit
// range used (including -32768 and 32767).
inline std::vector<std::int16_t> testSignal(int frames, int rate = 44100, unsigned seed = 1)
{
    std::vector<std::int16_t> s(static_cast<std::size_t>(frames));
    unsigned x = seed;
    for (int i = 0; i < frames; ++i) {
        x = x * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / rate;
        const double v = 14000.0 * std::sin(2 * 3.14159265358979 * 440.0 * t) +
                         9000.0 * std::sin(2 * 3.14159265358979 * 2300.0 * t) +
                         static_cast<double>(static_cast<int>(x >> 22) - 512);
        s[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v);
    }
    if (frames > 2) {
        s[1] = 32767;
        s[2] = -32768;
    }
    return s;
}

}  // namespace testsound
