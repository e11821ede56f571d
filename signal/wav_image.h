// The plain 16-bit PCM WAV layout that CWavPara::ReadWaveFile accepts:
//   "RIFF" 36+D "WAVE" "fmt " 16, a 16-byte PCM format body, "data" D,
//   then D bytes of interleaved little-endian 16-bit samples.
// Used for the playback image, for `quorvel-export convert`, and by the
// sample generator and test fixtures, so the layout is written in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t kWavHeaderBytes = 44;

// Writes the 44-byte header for `frames` frames of `channels` 16-bit samples
// at `sampleRate` into out[0..43]. Sizes are stored modulo 2^32; callers
// keep D = frames * channels * 2 below 2^32 - 36.
void writeWavHeader(std::uint8_t* out, int channels, int sampleRate, std::uint32_t frames);

// Stores `count` samples as little-endian 16-bit values at out.
void writeLe16Samples(std::uint8_t* out, const std::int16_t* samples, std::size_t count);

// A whole image: header plus `frames` interleaved frames of `channels`
// samples taken from `interleaved` (frames * channels values).
std::vector<std::uint8_t> makeWavImage(const std::int16_t* interleaved, std::uint32_t frames,
                                       int channels, int sampleRate);
