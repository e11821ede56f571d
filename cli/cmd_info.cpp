// quorvel-export info: what the file is and whether the window's reader
// opens it as it is.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/commands.h"
#include "signal/sample_source.h"

namespace qexport {

// Prints what a file's header says, then tests it against the data. run() prints the description
// first, reads the frames through readEveryFrame(), and uses that outcome both to decide whether
// convert is worth advising and to set the exit status. The limit on convert comes from
// convertRefusal(), the check convert itself makes, so advice and command agree.
CLI::App* InfoCommand::add(CLI::App& app)
{
    CLI::App* cmd = app.add_subcommand("info", "Describe a sound file");
    cmd->footer(
        "Prints format, encoding, bit depth, rate, channels, frames, seconds, and whether\n"
        "the window's \"Read data\" opens the file as it is; then reads every frame and\n"
        "says when the data ends before the frames the header announces (status 2).");
    cmd->add_option("FILE", file, "Sound file")->required()->type_name("");
    return cmd;
}

namespace {

// Reads in order and drops the samples; just the first failure matters, and it is returned as it
// came. The buffer is reused and stays at 65536 samples however long the file is. An interrupt is
// noticed between chunks and returned as Cancelled.
quorvel::Outcome readEveryFrame(const std::string& path)
{
    std::unique_ptr<quorvel::FileSampleSource> source;
    if (quorvel::Outcome opened = quorvel::FileSampleSource::open(path, source); !opened)
        return opened;
    constexpr std::int64_t kChunk = 1 << 16;
    std::vector<short> samples(kChunk);
    for (std::int64_t at = 0; at < source->frames(); at += kChunk) {
        if (g_interrupted.load())
            return quorvel::Outcome::failure(quorvel::FailureKind::Cancelled, "interrupted");
        const std::int64_t count = std::min(kChunk, source->frames() - at);
        if (quorvel::Outcome got = source->read(at, count, samples.data()); !got)
            return got;
    }
    return quorvel::Outcome::success();
}

}  // namespace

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
    std::printf("channels:    %d (the first is analysed%s)\n", info.channels,
                info.channels > 1 ? "; convert keeps the first two" : "");
    std::printf("frames:      %lld\n", static_cast<long long>(info.frames));
    std::printf("seconds:     %.3f\n", info.seconds);
    // Shows the description before the read, which can take long, and ahead of anything report()
    // sends to stderr.
    std::fflush(stdout);
    // The header's frame count is a claim: read every frame to see whether
    // the data holds them (a cut-short download or copy does not).
    const quorvel::Outcome whole = readEveryFrame(file);
    // Has to come before the tests of whole below, which would print an interrupt as a fault of
    // the data.
    if (whole.kind == quorvel::FailureKind::Cancelled)
        return report({kExitInterrupted, ""});
    if (info.narrowReadable) {
        std::printf("window:      \"Read data\" opens it as it is\n");
    } else {
        // convert is advised only where it can work: it reads every frame
        // and writes a plain WAV file.
        const std::string refused =
            whole ? convertRefusal(info.frames, info.channels) : whole.reason;
        // A failed read gives its own reason in place of the length test. A readable six-channel
        // file of 1200000000 frames is refused too, since its two kept channels need 4800000000
        // bytes.
        if (refused.empty())
            std::printf(
                "window:      \"Read data\" cannot open it (%s); "
                "use `quorvel-export convert`\n",
                info.narrowReason.c_str());
        else
            std::printf(
                "window:      \"Read data\" cannot open it (%s), nor can "
                "`quorvel-export convert` make a file it opens (%s)\n",
                info.narrowReason.c_str(), refused.c_str());
    }
    // Applies even when the window opens the file; the status comes from the failure's kind, 2 for
    // Input.
    if (!whole) {
        std::printf("data:        ends early: %s\n", whole.reason.c_str());
        std::fflush(stdout);
        return report(failureOf(whole, file + ": "));
    }
    std::printf("data:        all %lld frames read\n", static_cast<long long>(info.frames));
    return 0;
}

}  // namespace qexport
