// quorvel-export spectrogram: the SSFT, plain and Hamming spectrograms of
// one or many recordings as PNG pictures, NPY arrays and a JSON axes file
// (writers/spectrogram_outputs.h). With -O OUTDIR each input FILE writes
// OUTDIR/STEM-*; an input that fails is reported and the others go on, and
// the exit status is the worst of them.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "cli/commands.h"
#include "cli/progress.h"
#include "signal/param_block.h"
#include "writers/spectrogram_outputs.h"

#ifndef QUORVEL_VERSION
// Stands in when the build defines no version; the string goes into the axes description through
// spectrogramAxesOf.
#define QUORVEL_VERSION "0"
#endif

namespace qexport {

// CLI11 fills the members bound here by reference, so this object must outlive the parse. Times,
// counts and sizes stay text: an empty string then means "not given", and run() or runOne() can
// quote a bad value exactly as it was typed.
CLI::App* SpectrogramCommand::add(CLI::App& app)
{
    CLI::App* cmd =
        app.add_subcommand("spectrogram", "SSFT, plain and Hamming spectrograms, as PNG and NPY");
    cmd->footer(
        "Analyses every block from --from to --to (the whole file by default) with hop\n"
        "--interval, or --repeat N blocks from --from ([RepeatTimes] of --params when\n"
        "neither --repeat nor --to is given), and converts to dB as the window's run does\n"
        "(normalised over all analysed blocks). Writes PREFIX-ssft.png, PREFIX-plain.png\n"
        "and PREFIX-hamming.png: one row per bin of the frequency range, low frequencies\n"
        "at the bottom, the dB range from black to white, one column per block (a run of\n"
        "more than 8192 blocks: at most 8192 columns, each the loudest of the blocks it\n"
        "covers, unless --full-width). --npy also writes PREFIX-ssft.npy, PREFIX-plain.npy,\n"
        "PREFIX-hamming.npy: float32 dB of every block, shape (blocks, bins), unclipped.\n"
        "PREFIX.json gives the axes: frequency of every bin, start and hop in seconds,\n"
        "the options and what the levels mean. The outputs are the same bytes for every\n"
        "--threads. With -O OUTDIR several files are analysed, each into\n"
        "OUTDIR/STEM-*; a file that fails is reported and the others go on.\n"
        "--levels power gives 10*log10 of each estimate relative to its largest value of\n"
        "the run (no row shift); --levels dbfs relative to a full-scale sine, each block\n"
        "converted as it is analysed (one pass, no temporary file). --estimates chooses\n"
        "the estimates written; reassigned adds PREFIX-reassigned.png/.npy.\n"
        "--samples full analyses 24-bit and float files without rounding their samples\n"
        "to 16 bits (the same scale: a 16-bit file gives the same rows).");
    cmd->add_option("FILE", files, "Sound file(s); several need -O")->required()->type_name("");
    CLI::Option* prefixOpt = cmd->add_option("-o,--output", prefix, "Prefix of the files to write")
                                 ->type_name("PREFIX");
    // excludes() lets the parser refuse -o together with -O. Giving neither is legal to the parser
    // and is caught in usageProblem().
    cmd->add_option("-O,--output-dir", outDir, "Folder for the outputs of every input")
        ->type_name("OUTDIR")
        ->excludes(prefixOpt);
    cmd->add_flag("--skip-existing", skipExisting,
                  "Leave an input whose outputs are all there (a retried batch job)");
    cmd->add_option("--from", from, "Start in seconds [0]")->type_name("SECONDS");
    CLI::Option* toOpt =
        cmd->add_option("--to", to, "End in seconds [end of file]")->type_name("SECONDS");
    // --to and --repeat both fix the end of the run, so only one may be given; runOne() relies on
    // that when it passes both to planRun.
    cmd->add_option("--repeat", repeat, "Exactly N blocks from --from")
        ->type_name("N")
        ->excludes(toOpt);
    cmd->add_flag("--no-png", noPng, "Write no PNG pictures");
    cmd->add_flag("--npy", npy, "Also write the dB values as NPY arrays");
    CLI::Option* sizeOpt =
        cmd->add_option("--size", size,
                        "Pictures of W x H pixels (at most 2^30), interpolated as the window draws")
            ->type_name("WxH");
    // A sized picture already has its width fixed, so one column per block cannot apply to it.
    cmd->add_flag("--full-width", fullWidth, "One picture column per block, however many")
        ->excludes(sizeOpt);
    cmd->add_option("--threads", threads, "Analysis threads, 1 to 256 [all cores]")
        ->type_name("N");
    cmd->add_flag("-q,--quiet", quiet, "No progress on stderr");
    addAnalysisOptions(cmd, analysis);
    addLevelsOptions(cmd, levels);
    return cmd;
}

namespace {

// Drops the folders and the last extension only: "a/take.1.wav" gives "take.1". usageProblem() and
// run() must both name outputs through this function, or the collision check would no longer match
// the files written.
std::string stemOf(const std::string& path)
{
    return std::filesystem::path(path).stem().string();
}

// What every input of one call shares, read once.
struct Settings {
    AnalysisOptions options;
    // 0 means that --params gave no [RepeatTimes]; runOne() uses the value only when it is above
    // 0.
    int repeatFromParams = 0;
    int threads = 1;
    // 0 x 0 means no --size was given; runOne() then checks the column count, which follows from
    // the number of blocks.
    int width = 0, height = 0;
    LevelsMode levels = LevelsMode::Window;
    // Order: ssft, plain, hamming, reassigned. Index 3 also switches on the reassigned analysis in
    // runOne().
    bool estimates[4] = {true, true, true, false};
    bool fullSamples = false;
};

// True only if each path exists and is a regular file; a folder of that name does not count. stat
// follows symbolic links, so a link to a regular file does.
bool outputsComplete(const std::vector<std::string>& paths)
{
    for (const std::string& p : paths) {
        struct stat st;
        if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
    }
    return true;
}

}  // namespace

// Tests the combinations the parser cannot express, using only the parsed members. run() does not
// repeat them: it assumes a prefix or a folder is set and that the names of several inputs differ.
std::string SpectrogramCommand::usageProblem() const
{
    if (noPng && !npy)
        return "--no-png without --npy writes nothing";
    if (prefix.empty() && outDir.empty())
        return "spectrogram needs -o PREFIX (one input) or -O OUTDIR";
    // Every input would get the same prefix, so each would write to the names of the one before.
    if (!prefix.empty() && files.size() > 1)
        return "-o PREFIX takes one input; use -O OUTDIR for " + std::to_string(files.size());
    if (!outDir.empty()) {
        std::map<std::string, std::string> stems;
        for (const std::string& f : files) {
            // emplace keeps the entry already there, so on a clash it->second is the earlier
            // input. "a/x.wav" and "b/x.flac" both have stem "x" and are refused before anything
            // is analysed; so is the same file listed twice.
            auto [it, fresh] = stems.emplace(stemOf(f), f);
            if (!fresh)
                return it->second + " and " + f + " would both write " + outDir + "/" +
                       it->first + "-*";
        }
    }
    return "";
}

namespace {

// Analyses one input and returns its exit status. The settings come by value because
// openForAnalysis rewrites the options for this file's sample rate; the next input must start from
// the values as resolved, not from ranges clamped for another rate.
int runOne(const std::string& path, const std::string& prefix, const SpectrogramCommand& c,
           Settings s)
{
    AnalysisOptions& o = s.options;
    Failure fail{};
    std::unique_ptr<quorvel::FileSampleSource> source = openForAnalysis(path, o, fail);
    if (!source)
        return report(fail);
    const int rate = source->sampleRate();
    const std::int64_t total = source->frames();

    // A stop of -1 and a repeat of 0 stand for "not given" when they reach planRun.
    std::int64_t start = 0, stop = -1, repeat = 0;
    if (!c.from.empty() && !secondsToSample(c.from, rate, start))
        return report(
            {kExitInput, path + ": --from " + c.from + ": not a time in seconds (0 or more)"});
    if (!c.to.empty() && !secondsToSample(c.to, rate, stop))
        return report(
            {kExitInput, path + ": --to " + c.to + ": not a time in seconds (0 or more)"});
    if (!c.repeat.empty() && !parseCount(c.repeat, repeat, 1))
        return report({kExitInput, path + ": --repeat " + c.repeat + ": not a count of 1 or more"});
    // [RepeatTimes] of --params counts when the command line sets no end.
    const bool repeatFromParams = c.repeat.empty() && c.to.empty() && s.repeatFromParams > 0;
    // A count from --params yields to either --repeat or --to. The flag is kept so that a plan
    // failure can name [RepeatTimes] as the source of a number the user did not type as an option.
    if (repeatFromParams)
        repeat = s.repeatFromParams;
    RunPlan plan;
    if (quorvel::Outcome planned = quorvel::planRun(total, o, start, stop, repeat, plan); !planned)
        return report(failureOf(planned, path + ": " +
                                             (repeatFromParams ? "[RepeatTimes] of --params: "
                                                               : "")));
    // openForAnalysis refused a range without a bin.
    const BinRange bins = binRange(rate, o.ssftSize / 2, o.freqLow, o.freqHigh);

    quorvel::SpectrogramOutputOptions oo;
    oo.prefix = prefix;
    oo.png = !c.noPng;
    oo.npy = c.npy;
    oo.width = s.width;
    oo.height = s.height;
    oo.fullWidth = c.fullWidth;
    std::copy(s.estimates, s.estimates + 4, oo.estimates);
    // 0x7fffffff is the largest 32-bit signed int, the limit for a picture's column count. With
    // --size the width is already known to fit, so the test is left out.
    if (oo.png && oo.width == 0 &&
        quorvel::ColumnPicture::columnsFor(plan.blocks,
                                           quorvel::spectrogramBlocksPerColumn(oo, plan.blocks)) >
            0x7fffffff)
        return report({kExitInput, path + ": too many blocks for one picture; use --size"});

    // Built from the options after clamping and from the finished plan, so the axes describe what
    // is analysed rather than what was typed.
    quorvel::SpectrogramAxes axes = quorvel::spectrogramAxesOf(
        o, QUORVEL_VERSION, path, rate, total, plan.start, plan.blocks);
    axes.levels = s.levels;
    axes.fullSamples = s.fullSamples;

    quorvel::SpectrogramOutputs outputs(oo, axes);
    // Lack of memory gets its own message because the user can act on it by choosing a smaller
    // picture; other failures are passed on as they are.
    if (quorvel::Outcome opened = outputs.open(); !opened) {
        if (opened.kind == quorvel::FailureKind::NoMemory)
            return report({kExitInput, path + ": " + opened.reason + "; use --size"});
        return report(failureOf(opened));
    }

    // The run delivers its rows straight into the writers: the workers
    // write the NPY rows at their place, the pictures take them in order.
    outputs.placeArrays();
    // Forwards the run's rows to the writers. placeRows must not touch the reassigned member,
    // since worker threads call it while the ordered calls, reassignedRow and then row, use that
    // member. The pointer stays null when no reassigned rows are delivered.
    struct Sink : RowSink {
        quorvel::SpectrogramOutputs& out;
        const double* reassigned = nullptr;  // the block's, delivered just before its row
        explicit Sink(quorvel::SpectrogramOutputs& o) : out(o) {}
        bool placesRows() const override { return true; }
        bool placeRows(std::int64_t first, int count, std::size_t stride, const double* ssftDb,
                       const double* plainDb, const double* hammingDb) override
        {
            return out.placeRows(first, count, stride, ssftDb, plainDb, hammingDb);
        }
        bool reassignedRow(std::int64_t, const double* db) override
        {
            // Only the pointer is kept, so the values must stay valid until the row() call for the
            // same block has returned.
            reassigned = db;
            return true;
        }
        bool row(std::int64_t block, const double* ssftDb, const double* plainDb,
                 const double* hammingDb) override
        {
            return out.row(block, ssftDb, plainDb, hammingDb, reassigned);
        }
    } sink(outputs);

    // Progress shows only when stderr is a terminal, so logs and pipes stay free of it. From here
    // on, each exit calls progress.finish() before it reports.
    Progress progress(!c.quiet && ::isatty(STDERR_FILENO));
    RunControl control;
    control.threads = s.threads;
    control.cancel = &g_interrupted;
    control.levels = s.levels;
    control.reassigned = s.estimates[3];
    control.fullSamples = s.fullSamples;
    // Captures progress and plan by reference; both outlive the runSpectrogram call that uses this
    // function.
    control.progress = [&](std::int64_t done, std::int64_t all) {
        progress.update(done, all, plan.blocks);
    };
    // The writers read the bins of the range; a sized picture interpolates
    // up to two bins beyond its top.
    control.binLow = bins.low;
    control.binHigh = bins.high + 2;
    // The raw rows wait between the two passes in memory within the run's
    // default budget; beyond it beside the outputs, on the disk that has
    // room for them, not in a /tmp that may be memory.
    {
        // The folder part of the prefix: "out/take" gives "out", "/take" gives "/", and "take"
        // gives ".". The root needs its own case because substr(0, 0) would be empty.
        const std::string::size_type slash = prefix.rfind('/');
        control.spillDirectory =
            slash == std::string::npos ? "." : slash == 0 ? "/" : prefix.substr(0, slash);
    }
    const quorvel::Outcome result = quorvel::runSpectrogram(*source, plan, control, sink);
    if (!result) {
        progress.finish();
        // A sink can only answer false, so for an Output failure the reason is fetched from the
        // writers. A cancelled run has no text to print, only its status.
        switch (result.kind) {
        case quorvel::FailureKind::Cancelled: return report({kExitInterrupted, ""});
        case quorvel::FailureKind::Output: return report(failureOf(outputs.outcome()));
        default: return report(failureOf(result, path + ": "));
        }
    }
    // The order matters: finish() first, then the interrupt flag, then commit(). An interrupt that
    // arrives after the last block, while the writers finish, thus still ends the input before its
    // outputs are committed.
    if (quorvel::Outcome done = outputs.finish(); !done) {
        progress.finish();
        return report(failureOf(done));
    }
    if (g_interrupted.load()) {
        progress.finish();
        return report({kExitInterrupted, ""});
    }
    if (quorvel::Outcome committed = outputs.commit(); !committed) {
        progress.finish();
        return report(failureOf(committed));
    }
    const std::size_t written = quorvel::spectrogramOutputPaths(oo).size();
    char summary[160];
    // Only numbers go into the fixed buffer; the path and the prefix, whose lengths have no bound,
    // are joined as strings afterwards.
    std::snprintf(summary, sizeof summary, "%lld blocks in %.1f s; %zu files written: ",
                  static_cast<long long>(plan.blocks), progress.elapsed(), written);
    progress.finish(path + ": " + summary + prefix + "-*" + (oo.json ? ", " + prefix + ".json" : ""));
    return 0;
}

}  // namespace

// Resolves the shared settings first, so a bad option ends the call before any input is opened,
// then handles the inputs one after the other. The messages name the file only when there is a
// single one, since an option error belongs to none of several.
int SpectrogramCommand::run() const
{
    // What does not depend on the input is read once, before any file.
    const std::string where = files.size() == 1 ? files[0] + ": " : "";
    Settings s;
    const std::string problem = resolveAnalysis(analysis, s.options, &s.repeatFromParams);
    if (!problem.empty())
        return report({kExitInput, where + problem});
    if (const std::string bad = resolveLevels(levels, s.levels, s.estimates); !bad.empty())
        return report({kExitInput, where + bad});
    if (const std::string bad = resolveSamples(levels, s.fullSamples); !bad.empty())
        return report({kExitInput, where + bad});
    // hardware_concurrency() may return 0 when the number is unknown; max turns that into one
    // thread.
    std::int64_t count = std::max(1u, std::thread::hardware_concurrency());
    if (!threads.empty() && (!parseCount(threads, count, 1) || count > 256))
        return report({kExitInput, where + "--threads " + threads + ": not a count from 1 to 256"});
    // Caps the detected number only: a machine with 300 cores runs 256 threads, while a typed 300
    // was refused above.
    s.threads = static_cast<int>(std::min<std::int64_t>(count, 256));
    if (!size.empty()) {
        // "1920x1080" splits at index 4 into 1920 and 1080. The product is taken in 64 bits
        // because 65536x65536 would overflow an int; 32768x32768 is exactly 2^30 and passes.
        const std::size_t x = size.find_first_of("xX");
        if (x == std::string::npos || !parseParameterInt(size.substr(0, x), s.width) ||
            !parseParameterInt(size.substr(x + 1), s.height) || s.width < 1 || s.height < 1 ||
            static_cast<std::int64_t>(s.width) * s.height > (1ll << 30))
            return report({kExitInput, where + "--size " + size +
                                           ": not a size WIDTHxHEIGHT of at most 2^30 pixels"});
    }
    if (!outDir.empty()) {
        std::error_code ec;
        // A folder that already exists is no error here, so a batch can be repeated into the same
        // place.
        std::filesystem::create_directories(outDir, ec);
        if (ec)
            return report({kExitWrite, outDir + ": " + ec.message()});
    }

    // The worst status is the largest number, so this depends on the numeric order of the exit
    // codes.
    int worst = 0;
    for (const std::string& file : files) {
        // Tested before each input because a skipped one never reaches the run that watches the
        // flag.
        if (g_interrupted.load())
            return report({kExitInterrupted, ""});
        const std::string pre = outDir.empty() ? prefix : outDir + "/" + stemOf(file);
        if (skipExisting) {
            // The prefix, formats and estimates must be set as runOne() sets them; otherwise the
            // paths tested would not be those it writes.
            quorvel::SpectrogramOutputOptions oo;
            oo.prefix = pre;
            oo.png = !noPng;
            oo.npy = npy;
            std::copy(s.estimates, s.estimates + 4, oo.estimates);
            if (outputsComplete(quorvel::spectrogramOutputPaths(oo))) {
                if (!quiet)
                    std::fprintf(stderr, "quorvel-export: %s: outputs %s-* complete; skipped\n",
                                 file.c_str(), pre.c_str());
                continue;
            }
        }
        const int code = runOne(file, pre, *this, s);
        // An interrupt ends the whole batch, unlike other failures, which only count towards the
        // worst status.
        if (code == kExitInterrupted)
            return code;
        worst = std::max(worst, code);
    }
    return worst;
}

}  // namespace qexport
