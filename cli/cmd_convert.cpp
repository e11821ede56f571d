// quorvel-export convert: a 16-bit PCM WAV behind the plain 44-byte header,
// which the window's "Read data" opens.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <vector>

#include "cli/commands.h"
#include "signal/wav_image.h"
#include "signal/wav_para.h"
#include "writers/output_file.h"

namespace qexport {

// Copies a sound file into a 16-bit WAV. add() binds the command line to the members file and out,
// and run() uses them after parsing: it loads the input into memory, asks convertRefusal() whether
// the length fits the header, then writes the header and the interleaved samples through an
// OutputFile. The output takes its name only at commit(), so an early return leaves none.
CLI::App* ConvertCommand::add(CLI::App& app)
{
    CLI::App* cmd = app.add_subcommand("convert", "A WAV file the window opens");
    cmd->footer(
        "Writes 16-bit PCM samples behind the plain 44-byte header, mono or stereo as\n"
        "the input (the first two channels of a wider file), which the window's\n"
        "\"Read data\" accepts.");
    cmd->add_option("FILE", file, "Sound file")->required()->type_name("");
    cmd->add_option("-o,--output", out, "WAV file to write")->type_name("OUT.wav")->required();
    return cmd;
}

// Returns an empty string when the samples fit. The 32-bit RIFF size counts the data plus the
// header less 8 bytes, so with 44 header bytes stereo stops at 1073741814 frames and mono at
// 2147483629. More than two channels count as two, and the negative test must precede the unsigned
// cast.
std::string convertRefusal(std::int64_t frames, int channels)
{
    const std::uint64_t kept = channels >= 2 ? 2 : 1;
    if (frames < 0 ||
        static_cast<std::uint64_t>(frames) > (0xffffffffull - (kWavHeaderBytes - 8)) / (kept * 2))
        return "too long for a plain WAV file (" + std::to_string(frames) + " frames)";
    return "";
}

int ConvertCommand::run() const
{
    AudioImportInfo info;
    Failure fail{};
    std::unique_ptr<CWavPara> wave = loadInput(file, info, fail);
    if (!wave)
        return report(fail);
    const int channels = wave->m_channelCount;
    const std::uint64_t frames = static_cast<std::uint64_t>(wave->m_totalLength);
    if (const std::string refused = convertRefusal(wave->m_totalLength, channels); !refused.empty())
        return report({kExitInput, file + ": " + refused});
    quorvel::OutputFile output(out);
    if (quorvel::Outcome o = output.open(); !o)
        return report(failureOf(o));
    std::uint8_t header[kWavHeaderBytes];
    writeWavHeader(header, channels, wave->m_sampleFreq, static_cast<std::uint32_t>(frames));
    if (!output.write(header, sizeof header))
        return report(failureOf(output.outcome()));
    constexpr std::size_t kChunk = 65536;
    std::vector<std::int16_t> interleaved(kChunk * channels);
    std::vector<std::uint8_t> bytes(kChunk * channels * 2);
    // 150000 frames go out as 65536, 65536 and 18928; zero frames leave just the header.
    for (std::uint64_t at = 0; at < frames; at += kChunk) {
        if (g_interrupted.load())
            return report({kExitInterrupted, ""});
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, frames - at));
        for (std::size_t i = 0; i < count; ++i) {
            interleaved[i * channels] = wave->m_channel1[at + i];
            if (channels == 2)
                interleaved[i * 2 + 1] = wave->m_channel2[at + i];
        }
        writeLe16Samples(bytes.data(), interleaved.data(), count * channels);
        if (!output.write(bytes.data(), count * channels * 2))
            return report(failureOf(output.outcome()));
    }
    // A signal during the last chunk comes after the loop's last look at the flag; without this
    // test commit() would still put the file in place.
    if (g_interrupted.load())
        return report({kExitInterrupted, ""});
    if (quorvel::Outcome o = output.commit(); !o)
        return report(failureOf(o));
    return 0;
}

}  // namespace qexport
