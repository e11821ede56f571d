// Little-endian byte helpers: the one set the program uses to read and write
// RIFF/WAVE headers, sample data and other little-endian files (NPY).
//
// Readers take a pointer to at least 2 or 4 readable bytes; callers check
// the length first. Signed values are decoded arithmetically, never by
// converting an out-of-range unsigned value. Writers either store into a
// buffer the caller sized, or append to a byte vector.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace byteorder {

inline std::uint16_t getLe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t getLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::int16_t getLe16s(const std::uint8_t* p)
{
    const int v = getLe16(p);
    return static_cast<std::int16_t>(v >= 0x8000 ? v - 0x10000 : v);
}

inline std::int32_t getLe32s(const std::uint8_t* p)
{
    const std::uint32_t u = getLe32(p);
    if (u <= 0x7fffffffu)
        return static_cast<std::int32_t>(u);
    return static_cast<std::int32_t>(static_cast<std::int64_t>(u) - 0x100000000LL);
}

// True when the four bytes at p spell tag (a RIFF chunk id such as "data").
inline bool tagIs(const std::uint8_t* p, const char* tag)
{
    return std::memcmp(p, tag, 4) == 0;
}

inline void putLe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v & 0xff);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void putLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
}

inline void putTag(std::uint8_t* p, const char* tag)
{
    std::memcpy(p, tag, 4);
}

inline void appendLe16(std::vector<std::uint8_t>& b, std::uint16_t v)
{
    const std::size_t at = b.size();
    b.resize(at + 2);
    putLe16(b.data() + at, v);
}

inline void appendLe32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    const std::size_t at = b.size();
    b.resize(at + 4);
    putLe32(b.data() + at, v);
}

inline void appendTag(std::vector<std::uint8_t>& b, const char* tag)
{
    b.insert(b.end(), tag, tag + 4);
}

}  // namespace byteorder
