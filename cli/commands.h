// The subcommands of quorvel-export, one file each (cmd_*.cpp): each adds
// its options to the program's CLI11 parser and runs when it was chosen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"

namespace CLI {
class App;
}

namespace qexport {

// info FILE
struct InfoCommand {
    std::string file;
    CLI::App* add(CLI::App& app);
    int run() const;
};

// spectra FILE -o OUT.csv|-
struct SpectraCommand {
    std::string file, out, at, atSample;
    AnalysisArgs analysis;
    LevelsArgs levels;
    CLI::App* add(CLI::App& app);
    int run() const;
};

// spectrogram FILE... (-o PREFIX | -O OUTDIR)
struct SpectrogramCommand {
    std::vector<std::string> files;
    std::string prefix, outDir;
    std::string from, to, repeat, size, threads;
    bool noPng = false;
    bool npy = false;
    bool quiet = false;
    bool fullWidth = false;
    bool skipExisting = false;
    AnalysisArgs analysis;
    LevelsArgs levels;
    CLI::App* add(CLI::App& app);
    // A usage error found after parsing ("" when none).
    std::string usageProblem() const;
    int run() const;
};

// Why convert cannot write a recording of `frames` frames and `channels`
// channels (it keeps the first two) as a plain WAV file, whose sizes are
// 32-bit; "" when it can. info advises convert only where this is "".
std::string convertRefusal(std::int64_t frames, int channels);

// convert FILE -o OUT.wav
struct ConvertCommand {
    std::string file, out;
    CLI::App* add(CLI::App& app);
    int run() const;
};

}  // namespace qexport
