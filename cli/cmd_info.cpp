// quorvel-export info: what the file is and whether the window's reader
// opens it as it is.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands.h"

namespace qexport {

CLI::App* InfoCommand::add(CLI::App& app)
{
    CLI::App* cmd = app.add_subcommand("info", "Describe a sound file");
    cmd->footer(
        "Prints format, encoding, bit depth, rate, channels, frames, seconds, and whether\n"
        "the window's \"Read data\" opens the file as it is.");
    cmd->add_option("FILE", file, "Sound file")->required()->type_name("");
    return cmd;
}

int InfoCommand::run() const
{
    AudioImportInfo info;
    std::string reason;
    if (describeAudioFile(file.c_str(), info, reason) != 0)
        return report({kExitInput, file + ": " + reason});
    std::printf("file:        %s\n", file.c_str());
    std::printf("format:      %s\n", info.formatName.c_str());
    std::printf("encoding:    %s\n", info.encodingName.c_str());
    if (info.bitDepth > 0)
        std::printf("bit depth:   %d\n", info.bitDepth);
    else
        std::printf("bit depth:   none (compressed)\n");
    std::printf("rate:        %d Hz\n", info.sampleRate);
    std::printf("channels:    %d%s\n", info.channels,
                info.channels > 2 ? " (the first two are used)" : "");
    std::printf("frames:      %lld\n", static_cast<long long>(info.frames));
    std::printf("seconds:     %.3f\n", info.seconds);
    if (info.narrowReadable)
        std::printf("window:      \"Read data\" opens it as it is\n");
    else
        std::printf(
            "window:      \"Read data\" cannot open it (%s); "
            "use `quorvel-export convert`\n",
            info.narrowReason.c_str());
    return 0;
}

}  // namespace qexport
