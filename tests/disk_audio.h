// Test helper: reads what SDL's "disk" audio driver wrote (raw samples in
// the device's format, AUDIO_S16SYS mono here, to SDL_DISKAUDIOFILE) and
// counts the open audio devices. Shared by the playback layer's tests and
// the GUI's playback tests.
#pragma once

#include <SDL.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace diskaudio {

// The file's size in bytes, -1 if it does not exist.
inline long FileSize(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<long>(st.st_size);
}

// The disk file as samples in the device's format (AUDIO_S16SYS).
inline std::vector<std::int16_t> ReadSamples(const std::string& path)
{
    std::vector<std::int16_t> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    std::vector<char> bytes;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    out.resize(bytes.size() / 2);
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

inline std::size_t FirstNonZero(const std::vector<std::int16_t>& v, std::size_t from = 0)
{
    while (from < v.size() && v[from] == 0)
        ++from;
    return from;
}

inline std::size_t FirstZero(const std::vector<std::int16_t>& v, std::size_t from)
{
    while (from < v.size() && v[from] != 0)
        ++from;
    return from;
}

inline bool AllZeroFrom(const std::vector<std::int16_t>& v, std::size_t from)
{
    for (std::size_t i = from; i < v.size(); ++i)
        if (v[i] != 0)
            return false;
    return true;
}

// How many audio devices SDL has open (ids are small integers; a closed or
// unused id reports SDL_AUDIO_STOPPED).
inline int OpenDeviceCount()
{
    int n = 0;
    for (SDL_AudioDeviceID id = 1; id <= 64; ++id)
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED)
            ++n;
    return n;
}

}  // namespace diskaudio
