// quorvel-export spectra: the three dB spectra of one block as CSV, to a
// file or (-o -) to standard output.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "writers/axes_json.h"
#include "writers/csv_writer.h"
#include "writers/output_file.h"

namespace qexport {

// Computes the spectra of one block and writes them as CSV. run() turns the option strings into
// settings, opens the source, finds the start sample, calls computeSpectra() and picks the bins of
// the frequency range. The text is built whole in memory before it goes either to standard output
// or, through an OutputFile, to a named file, so a failed computation writes nothing to either.
CLI::App* SpectraCommand::add(CLI::App& app)
{
    CLI::App* cmd = app.add_subcommand("spectra", "The three dB spectra of one block, as CSV");
    cmd->footer(
        "Writes the header frequency_hz,ssft_db,plain_db,hamming_db and one line per\n"
        "bin of the frequency range (the bins the window draws), as the window's\n"
        "single-block analysis computes them for a span starting at the position.\n"
        "Numbers use \".\" and round-trip digits. -o - writes to standard output.\n"
        "--levels power relates each estimate to its largest value of the block (columns\n"
        "ESTIMATE_db_re_max), --levels dbfs to a full-scale sine (ESTIMATE_dbfs);\n"
        "--estimates chooses the columns (reassigned: the reassigned spectrum).\n"
        "--samples full analyses 24-bit and float files without rounding their samples\n"
        "to 16 bits (the same scale: a 16-bit file gives the same numbers).");
    cmd->add_option("FILE", file, "Sound file")->required()->type_name("");
    cmd->add_option("-o,--output", out, "CSV file to write, or - for standard output")
        ->type_name("OUT.csv")
        ->required();
    CLI::Option* atOpt = cmd->add_option("--at", at, "Block start in seconds [0]")
                             ->type_name("SECONDS");
    // excludes() makes the parser reject both options together, so run() never has to choose
    // between two starts.
    cmd->add_option("--at-sample", atSample, "Block start as a sample number")
        ->type_name("N")
        ->excludes(atOpt);
    addAnalysisOptions(cmd, analysis);
    addLevelsOptions(cmd, levels);
    return cmd;
}

namespace {

// Exit status of a run that found its standard output closed: what a shell
// reports for a program ended by SIGPIPE, without a message.
constexpr int kExitBrokenPipe = 128 + 13;

// Returns the exit status. A closed pipe shows up as EPIPE only while SIGPIPE is ignored, as
// installSignalHandlers() arranges; it then gives 141 without a message. The flush belongs to the
// test because fwrite may just fill the buffer, and the error appears when that is emptied.
int writeToStandardOutput(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        if (errno == EPIPE)
            return kExitBrokenPipe;
        return report({kExitWrite, std::string("standard output: ") + std::strerror(errno)});
    }
    return 0;
}

}  // namespace

int SpectraCommand::run() const
{
    AnalysisOptions o;
    const std::string problem = resolveAnalysis(analysis, o, nullptr);
    if (!problem.empty())
        return report({kExitInput, file + ": " + problem});
    LevelsMode mode = LevelsMode::Window;
    // Indexed ssft, plain, hamming, reassigned, the order of columns below. It starts
    // uninitialised, so resolveLevels() must succeed before it is read.
    bool estimates[4];
    if (const std::string bad = resolveLevels(levels, mode, estimates); !bad.empty())
        return report({kExitInput, file + ": " + bad});
    bool fullSamples = false;
    if (const std::string bad = resolveSamples(levels, fullSamples); !bad.empty())
        return report({kExitInput, file + ": " + bad});
    Failure fail{};
    std::unique_ptr<quorvel::FileSampleSource> source = openForAnalysis(file, o, fail);
    if (!source)
        return report(fail);
    const int rate = source->sampleRate();

    // Without either option the block starts at sample 0; an empty string counts as not given.
    std::int64_t position = 0;
    if (!at.empty() && !secondsToSample(at, rate, position))
        return report({kExitInput, file + ": --at " + at + ": not a time in seconds (0 or more)"});
    if (!atSample.empty() && !parseCount(atSample, position, 0))
        return report(
            {kExitInput, file + ": --at-sample " + atSample + ": not a sample number (0 or more)"});

    BlockSpectra spectra;
    if (quorvel::Outcome computed = quorvel::computeSpectra(*source, position, o, spectra, mode,
                                                                 estimates[3], fullSamples);
        !computed)
        return report(failureOf(computed, file + ": "));

    const int half = o.ssftSize / 2;
    const BinRange bins = binRange(rate, half, o.freqLow, o.freqHigh);
    // hz and bins must describe the same range, hence the same rate, size and limits: hz.size() is
    // the row count, and row i takes its level from bin bins.low + i. With bins.low at 10, row 0
    // reads element 10.
    const std::vector<double> hz =
        quorvel::axesFrequencies(rate, o.ssftSize, o.freqLow, o.freqHigh);
    // A null column marks an estimate that was not chosen; its vector is then not touched here.
    // estimates[3] also goes to computeSpectra() above.
    const double* const columns[4] = {
        estimates[0] ? spectra.ssftDb.data() + bins.low : nullptr,
        estimates[1] ? spectra.plainDb.data() + bins.low : nullptr,
        estimates[2] ? spectra.hammingDb.data() + bins.low : nullptr,
        estimates[3] ? spectra.reassignedDb.data() + bins.low : nullptr};
    const std::string csv = quorvel::spectraCsv(mode, hz.data(), columns, hz.size());
    if (g_interrupted.load())
        return report({kExitInterrupted, ""});
    if (out == "-")
        return writeToStandardOutput(csv);

    quorvel::OutputFile output(out);
    if (quorvel::Outcome o2 = output.open(); !o2)
        return report(failureOf(o2));
    output.write(csv.data(), csv.size());
    // Last look at the flag here before commit() puts the file in place.
    if (g_interrupted.load())
        return report({kExitInterrupted, ""});
    if (quorvel::Outcome o2 = output.commit(); !o2)
        return report(failureOf(o2));
    return 0;
}

}  // namespace qexport
