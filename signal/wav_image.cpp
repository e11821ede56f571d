/*
 * Builds a 16-bit PCM WAV file in memory, byte by byte in little-endian order whatever the
 * machine's own. makeWavImage sizes the block, then has the header and the samples written into it
 * one behind the other; both writers rely on the caller for enough room.
 */
#include "signal/wav_image.h"

#include "signal/byte_order.h"

using namespace byteorder;

void writeWavHeader(std::uint8_t* out, int channels, int sampleRate, std::uint32_t frames)
{
    const std::uint32_t ch = static_cast<std::uint32_t>(channels);
    const std::uint32_t rate = static_cast<std::uint32_t>(sampleRate);
    const std::uint32_t dataBytes = frames * ch * 2u;
    putTag(out, "RIFF");
    // Counts everything after this field: the other 36 header bytes plus the data. 100 stereo
    // frames give 400 data bytes and 436 here.
    putLe32(out + 4, 36u + dataBytes);
    putTag(out + 8, "WAVE");
    putTag(out + 12, "fmt ");
    putLe32(out + 16, 16u);
    putLe16(out + 20, 1u);  // PCM
    putLe16(out + 22, static_cast<std::uint16_t>(ch));
    putLe32(out + 24, rate);
    putLe32(out + 28, rate * ch * 2u);                       // bytes per second
    putLe16(out + 32, static_cast<std::uint16_t>(ch * 2u));  // bytes per frame
    putLe16(out + 34, 16u);
    putTag(out + 36, "data");
    putLe32(out + 40, dataBytes);
}

void writeLe16Samples(std::uint8_t* out, const std::int16_t* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        putLe16(out + 2 * i, static_cast<std::uint16_t>(samples[i]));
}

std::vector<std::uint8_t> makeWavImage(const std::int16_t* interleaved, std::uint32_t frames,
                                       int channels, int sampleRate)
{
    // Widened before multiplying, so the product is not cut to 32 bits where size_t is wider.
    const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
    std::vector<std::uint8_t> image(kWavHeaderBytes + 2 * count);
    writeWavHeader(image.data(), channels, sampleRate, frames);
    writeLe16Samples(image.data() + kWavHeaderBytes, interleaved, count);
    return image;
}
