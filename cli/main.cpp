// quorvel-export: the window's analysis on the command line, for any
// recording libsndfile reads. Subcommands info, spectra, spectrogram and
// convert; see --help.
//
// Exit codes: 0 success; 1 usage error (the usage is printed); 2 an input
// that cannot be read or a wrong parameter (one line "quorvel-export: FILE:
// reason"); 3 an output that cannot be written; 130 interrupted. Outputs are
// written to temporaries beside their names and renamed at the end; a
// failure or Ctrl+C removes them.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/export_core.h"
#include "cli/output_files.h"
#include "signal/audio_import.h"
#include "signal/byte_order.h"
#include "signal/param_block.h"
#include "signal/wav_image.h"
#include "signal/wav_para.h"

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "0"
#endif

using namespace qexport;

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitInput = 2;
constexpr int kExitWrite = 3;
constexpr int kExitInterrupted = 130;

std::atomic<bool> g_interrupted{false};

extern "C" void onInterrupt(int sig)
{
    g_interrupted.store(true);
    // A second Ctrl+C ends the program at once.
    std::signal(sig, SIG_DFL);
}

// A failure with its exit code and the text after "quorvel-export: ".
struct Failure {
    int code;
    std::string message;
};

int report(const Failure& f)
{
    if (f.code == kExitInterrupted)
        std::fprintf(stderr, "\nquorvel-export: interrupted; no output written\n");
    else
        std::fprintf(stderr, "quorvel-export: %s\n", f.message.c_str());
    return f.code;
}

// Renames the complete outputs to their names, unless interrupted; the
// exit code.
int finishOutputs(const std::vector<OutputFile*>& files)
{
    if (g_interrupted.load())
        return report({kExitInterrupted, ""});
    const std::string err = commitAll(files);
    if (!err.empty())
        return report({kExitWrite, err});
    return 0;
}

// ---- Option values, read with the parameter block's number grammar ----

struct AnalysisArgs {
    std::string ssftSize, interval, noise, freq, db, params;
};

void addAnalysisOptions(CLI::App* cmd, AnalysisArgs& a)
{
    cmd->add_option("--ssft-size", a.ssftSize,
                    "Block length N: 512, 1024, 2048, 4096, 8192, 16384 or 32768 [4096]")
        ->type_name("N")
        ->group("Analysis");
    cmd->add_option("--interval", a.interval, "Hop between blocks, samples [64]")
        ->type_name("N")
        ->group("Analysis");
    cmd->add_option("--noise", a.noise, "Noise parameter of the phase restoration [0.00001]")
        ->type_name("X")
        ->group("Analysis");
    cmd->add_option("--freq", a.freq, "Frequency range in Hz [0,5000]")
        ->type_name("LOW,HIGH")
        ->group("Analysis");
    cmd->add_option("--db", a.db, "Level range in dB, black to white [-160,0]")
        ->type_name("LOW,HIGH")
        ->group("Analysis");
    cmd->add_option("--params", a.params,
                    "Parameter block as the window shows it; options beside it win")
        ->type_name("TEXT")
        ->group("Analysis");
}

bool splitPair(const std::string& text, std::string& a, std::string& b)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
        return false;
    a = text.substr(0, comma);
    b = text.substr(comma + 1);
    return true;
}

// "" or the fact that is wrong.
std::string resolveAnalysis(const AnalysisArgs& a, AnalysisOptions& o, int* repeatFromParams)
{
    if (!a.params.empty()) {
        const std::string problem = applyParameterBlock(a.params, o, repeatFromParams);
        if (!problem.empty())
            return "--params: " + problem;
    }
    if (!a.ssftSize.empty() && !parseParameterInt(a.ssftSize, o.ssftSize))
        return "--ssft-size " + a.ssftSize + ": not a whole number";
    if (!a.interval.empty() && !parseParameterInt(a.interval, o.interval))
        return "--interval " + a.interval + ": not a whole number";
    if (!a.noise.empty() && !parseParameterReal(a.noise, o.noise))
        return "--noise " + a.noise + ": not a number";
    std::string lo, hi;
    if (!a.freq.empty() && (!splitPair(a.freq, lo, hi) || !parseParameterInt(lo, o.freqLow) ||
                            !parseParameterInt(hi, o.freqHigh)))
        return "--freq " + a.freq + ": not two whole numbers LOW,HIGH";
    if (!a.db.empty() && (!splitPair(a.db, lo, hi) || !parseParameterReal(lo, o.dbLow) ||
                          !parseParameterReal(hi, o.dbHigh)))
        return "--db " + a.db + ": not two numbers LOW,HIGH";
    const std::string problem = checkOptions(o);
    if (!problem.empty()) {
        const char* opt = problem.rfind("[SsftSize]", 0) == 0   ? "--ssft-size: "
                          : problem.rfind("[Interval]", 0) == 0 ? "--interval: "
                                                                : "--noise: ";
        return opt + problem;
    }
    return "";
}

// Seconds to the nearest sample; false for a negative or unreadable time.
bool secondsToSample(const std::string& text, int rate, std::int64_t& sample)
{
    double s = 0.0;
    if (!parseParameterReal(text, s) || s < 0.0 || s * rate > 9.0e18)
        return false;
    sample = static_cast<std::int64_t>(std::llround(s * rate));
    return true;
}

bool parseCount(const std::string& text, std::int64_t& value, std::int64_t least)
{
    int v = 0;
    if (!parseParameterInt(text, v) || v < least)
        return false;
    value = v;
    return true;
}

// Reads the input; Failure on error.
std::unique_ptr<CWavPara> loadInput(const std::string& path, AudioImportInfo& info, Failure& fail)
{
    auto wave = std::make_unique<CWavPara>();
    std::string reason;
    const int rc = importAudioFile(path.c_str(), *wave, info, reason);
    if (rc != 0) {
        fail = {kExitInput, path + ": " + reason};
        return nullptr;
    }
    return wave;
}

// Reads the input and applies the ranges to it as the window does
// (SetRange clamps them); the options receive the clamped ranges.
std::unique_ptr<CWavPara> loadForAnalysis(const std::string& path, AnalysisOptions& o,
                                          Failure& fail)
{
    AudioImportInfo info;
    std::unique_ptr<CWavPara> wave = loadInput(path, info, fail);
    if (!wave)
        return nullptr;
    wave->SetRange(o.freqLow, o.freqHigh, o.dbLow, o.dbHigh);
    o.freqLow = wave->m_freqLow;
    o.freqHigh = wave->m_freqHigh;
    o.dbLow = wave->m_dbLow;
    o.dbHigh = wave->m_dbHigh;
    return wave;
}

// ---- Progress on a terminal ----

class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled), start_(Clock::now()), last_(start_) {}
    // done of total blocks; a total above the blocks of one pass means the
    // run goes over the blocks twice, and the pass at hand is shown.
    void update(std::int64_t done, std::int64_t total, std::int64_t blocksPerPass)
    {
        if (!enabled_)
            return;
        const auto now = Clock::now();
        if (done < total && now - last_ < std::chrono::milliseconds(200))
            return;
        last_ = now;
        const double secs = std::chrono::duration<double>(now - start_).count();
        const double rate = secs > 0 ? done / secs : 0.0;
        const double left = rate > 0 ? (total - done) / rate : 0.0;
        const int pct = total > 0 ? static_cast<int>(100 * done / total) : 100;
        const int pass =
            blocksPerPass > 0 && total > blocksPerPass ? (done > blocksPerPass ? 2 : 1) : 0;
        char passText[32] = "";
        if (pass)
            std::snprintf(passText, sizeof passText, " (pass %d of 2)", pass);
        std::fprintf(stderr, "\r%3d%%  %.0f blocks/s  %d:%02d left%s   ", pct, rate,
                     static_cast<int>(left) / 60, static_cast<int>(left) % 60, passText);
        std::fflush(stderr);
        shown_ = true;
    }
    void finish()
    {
        if (shown_)
            std::fprintf(stderr, "\n");
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    Clock::time_point start_, last_;
    bool shown_ = false;
};

// ---- info ----

int runInfo(const std::string& path)
{
    AudioImportInfo info;
    std::string reason;
    if (describeAudioFile(path.c_str(), info, reason) != 0)
        return report({kExitInput, path + ": " + reason});
    std::printf("file:        %s\n", path.c_str());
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
        std::printf("window:      \"&Read data\" opens it as it is\n");
    else
        std::printf(
            "window:      \"&Read data\" cannot open it (%s); "
            "use `quorvel-export convert`\n",
            info.narrowReason.c_str());
    return 0;
}

// ---- spectra ----

std::string formatNumber(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

int runSpectra(const std::string& path, const std::string& out, const AnalysisArgs& args,
               const std::string& at, const std::string& atSample)
{
    AnalysisOptions o;
    const std::string problem = resolveAnalysis(args, o, nullptr);
    if (!problem.empty())
        return report({kExitInput, path + ": " + problem});
    Failure fail{};
    std::unique_ptr<CWavPara> wave = loadForAnalysis(path, o, fail);
    if (!wave)
        return report(fail);

    std::int64_t position = 0;
    if (!at.empty() && !secondsToSample(at, wave->m_sampleFreq, position))
        return report({kExitInput, path + ": --at " + at + ": not a time in seconds (0 or more)"});
    if (!atSample.empty() && !parseCount(atSample, position, 0))
        return report(
            {kExitInput, path + ": --at-sample " + atSample + ": not a sample number (0 or more)"});

    BlockSpectra spectra;
    std::string reason;
    if (!computeSpectra(*wave, position, o, spectra, reason))
        return report({kExitInput, path + ": " + reason});

    const int half = o.ssftSize / 2;
    const BinRange bins = binRange(wave->m_sampleFreq, half, o.freqLow, o.freqHigh);
    std::string csv = "frequency_hz,ssft_db,plain_db,hamming_db\n";
    for (int k = bins.low; k < bins.high; ++k) {
        csv += formatNumber(binFrequency(wave->m_sampleFreq, half, k)) + "," +
               formatNumber(spectra.ssftDb[k]) + "," + formatNumber(spectra.plainDb[k]) + "," +
               formatNumber(spectra.hammingDb[k]) + "\n";
    }
    OutputFile file(out);
    if (!file.open() || !file.write(csv.data(), csv.size()))
        return report({kExitWrite, file.error()});
    return finishOutputs({&file});
}

// ---- spectrogram ----

// Collects the rows into images and NPY files.
class SpectrogramOutputs : public RowSink {
public:
    struct Kind {
        const char* name;
        std::unique_ptr<OutputFile> png, npy;
        std::vector<unsigned char> direct;  // one column per block (no --size)
        std::unique_ptr<BilinearRenderer> renderer;
    };

    SpectrogramOutputs(const std::string& prefix, bool png, bool npy, int width, int height,
                       std::int64_t blocks, int half, int rate, const AnalysisOptions& o)
        : blocks_(blocks),
          bins_(binRange(rate, half, o.freqLow, o.freqHigh)),
          width_(width),
          height_(height),
          dbLow_(o.dbLow),
          dbHigh_(o.dbHigh)
    {
        const char* names[3] = {"ssft", "plain", "hamming"};
        for (int i = 0; i < 3; ++i) {
            Kind& k = kinds_[i];
            k.name = names[i];
            if (png) {
                k.png = std::make_unique<OutputFile>(prefix + "-" + names[i] + ".png");
                if (width > 0)
                    k.renderer = std::make_unique<BilinearRenderer>(width, height, blocks, half,
                                                                    rate, o.freqLow, o.freqHigh,
                                                                    o.dbLow, o.dbHigh);
            }
            if (npy)
                k.npy = std::make_unique<OutputFile>(prefix + "-" + names[i] + ".npy");
        }
        rowBytes_.resize(static_cast<std::size_t>(bins_.count()) * 4);
    }

    // Creates the temporaries and headers, and the direct images; "" or the error.
    std::string open(bool& memory)
    {
        memory = true;
        for (Kind& k : kinds_) {
            if (k.png && !k.renderer) {
                try {
                    k.direct.assign(static_cast<std::size_t>(blocks_) * bins_.count(), 0);
                } catch (const std::bad_alloc&) {
                    memory = false;
                    return "";
                }
            }
            if (k.png && !k.png->open())
                return k.png->error();
            if (k.npy && (!k.npy->open() || !k.npy->write(npyHeader(blocks_, bins_.count()))))
                return k.npy->error();
        }
        return "";
    }

    bool row(std::int64_t block, const double* ssftDb, const double* plainDb,
             const double* hammingDb) override
    {
        const double* rows[3] = {ssftDb, plainDb, hammingDb};
        for (int i = 0; i < 3; ++i) {
            Kind& k = kinds_[i];
            const double* r = rows[i];
            if (k.renderer)
                k.renderer->addRow(r);
            if (!k.direct.empty()) {
                const int n = bins_.count();
                for (int b = 0; b < n; ++b)
                    k.direct[static_cast<std::size_t>(n - 1 - b) * blocks_ + block] =
                        greyOf(r[bins_.low + b], dbLow_, dbHigh_);
            }
            if (k.npy) {
                for (int b = 0; b < bins_.count(); ++b) {
                    const float f = static_cast<float>(r[bins_.low + b]);
                    std::uint32_t u;
                    std::memcpy(&u, &f, 4);
                    byteorder::putLe32(rowBytes_.data() + 4 * b, u);
                }
                if (!k.npy->write(rowBytes_))
                    return false;
            }
        }
        return true;
    }

    // Encodes the images; "" or the error.
    std::string finishImages()
    {
        for (Kind& k : kinds_) {
            if (!k.png)
                continue;
            const bool ok = k.renderer
                                ? writeGreyPng(*k.png, width_, height_, k.renderer->image().data())
                                : writeGreyPng(*k.png, static_cast<int>(blocks_), bins_.count(),
                                               k.direct.data());
            if (!ok)
                return k.png->error();
        }
        return "";
    }

    std::string firstError() const
    {
        for (const Kind& k : kinds_) {
            if (k.png && k.png->failed())
                return k.png->error();
            if (k.npy && k.npy->failed())
                return k.npy->error();
        }
        return "write failed";
    }

    std::vector<OutputFile*> files()
    {
        std::vector<OutputFile*> f;
        for (Kind& k : kinds_) {
            if (k.png)
                f.push_back(k.png.get());
            if (k.npy)
                f.push_back(k.npy.get());
        }
        return f;
    }

private:
    std::int64_t blocks_;
    BinRange bins_;
    int width_, height_;
    double dbLow_, dbHigh_;
    Kind kinds_[3];
    std::vector<std::uint8_t> rowBytes_;
};

struct SpectrogramArgs {
    std::string from, to, repeat, size, threads;
    bool noPng = false;
    bool npy = false;
    bool quiet = false;
};

int runSpectrogramCommand(const std::string& path, const std::string& prefix,
                          const AnalysisArgs& args, const SpectrogramArgs& s)
{
    AnalysisOptions o;
    int repeatFromParams = 0;
    const std::string problem = resolveAnalysis(args, o, &repeatFromParams);
    if (!problem.empty())
        return report({kExitInput, path + ": " + problem});
    std::int64_t threads = std::max(1u, std::thread::hardware_concurrency());
    if (!s.threads.empty() && (!parseCount(s.threads, threads, 1) || threads > 256))
        return report(
            {kExitInput, path + ": --threads " + s.threads + ": not a count from 1 to 256"});
    int width = 0, height = 0;
    if (!s.size.empty()) {
        const std::size_t x = s.size.find_first_of("xX");
        if (x == std::string::npos || !parseParameterInt(s.size.substr(0, x), width) ||
            !parseParameterInt(s.size.substr(x + 1), height) || width < 1 || height < 1 ||
            static_cast<std::int64_t>(width) * height > (1ll << 30))
            return report({kExitInput, path + ": --size " + s.size +
                                           ": not a size WIDTHxHEIGHT of at most 2^30 pixels"});
    }

    Failure fail{};
    std::unique_ptr<CWavPara> wave = loadForAnalysis(path, o, fail);
    if (!wave)
        return report(fail);
    const int rate = wave->m_sampleFreq;
    const std::int64_t total = wave->m_totalLength;

    RunPlan plan;
    plan.ssftSize = o.ssftSize;
    plan.interval = o.interval;
    plan.noise = static_cast<float>(o.noise);
    if (!s.from.empty() && !secondsToSample(s.from, rate, plan.start))
        return report(
            {kExitInput, path + ": --from " + s.from + ": not a time in seconds (0 or more)"});
    const std::int64_t n = o.ssftSize;
    if (!s.repeat.empty()) {
        if (!parseCount(s.repeat, plan.blocks, 1))
            return report(
                {kExitInput, path + ": --repeat " + s.repeat + ": not a count of 1 or more"});
        const std::int64_t end = plan.start + n + o.interval * (plan.blocks - 1);
        if (end > total)
            return report({kExitInput, path + ": " + std::to_string(plan.blocks) +
                                           " blocks from sample " + std::to_string(plan.start) +
                                           " need samples up to " + std::to_string(end) +
                                           ", the file has " + std::to_string(total)});
    } else {
        std::int64_t to = total;
        if (!s.to.empty() && !secondsToSample(s.to, rate, to))
            return report(
                {kExitInput, path + ": --to " + s.to + ": not a time in seconds (0 or more)"});
        if (to > total)
            to = total;
        if (to - plan.start < n)
            return report({kExitInput, path + ": from sample " + std::to_string(plan.start) +
                                           " to " + std::to_string(to) +
                                           " there is no room for one block of " +
                                           std::to_string(n) + " samples"});
        plan.blocks = (to - plan.start - n) / o.interval + 1;
    }
    const BinRange bins = binRange(rate, o.ssftSize / 2, o.freqLow, o.freqHigh);
    if (bins.count() < 1)
        return report({kExitInput, path + ": the frequency range " + std::to_string(o.freqLow) +
                                       "," + std::to_string(o.freqHigh) + " Hz holds no bin"});
    if (!s.noPng && s.size.empty() && plan.blocks > 0x7fffffff)
        return report({kExitInput, path + ": too many blocks for one picture; use --size"});

    SpectrogramOutputs outputs(prefix, !s.noPng, s.npy, width, height, plan.blocks, o.ssftSize / 2,
                               rate, o);
    bool memory = true;
    std::string err = outputs.open(memory);
    if (!memory)
        return report({kExitInput, path + ": not enough memory for pictures of " +
                                       std::to_string(plan.blocks) + " blocks; use --size"});
    if (!err.empty())
        return report({kExitWrite, err});

    Progress progress(!s.quiet && ::isatty(STDERR_FILENO));
    RunControl control;
    control.threads = static_cast<int>(threads);
    control.cancel = &g_interrupted;
    control.progress = [&](std::int64_t done, std::int64_t all) {
        progress.update(done, all, plan.blocks);
    };
    const RunResult result = runSpectrogram(wave->m_wavData, plan, control, outputs);
    progress.finish();
    switch (result) {
    case RunResult::Done: break;
    case RunResult::Cancelled: return report({kExitInterrupted, ""});
    case RunResult::SinkFailed: return report({kExitWrite, outputs.firstError()});
    case RunResult::NoMemory:
        return report({kExitInput, path + ": not enough memory for the analysis"});
    }
    err = outputs.finishImages();
    if (!err.empty())
        return report({kExitWrite, err});
    return finishOutputs(outputs.files());
}

// ---- convert ----

int runConvert(const std::string& path, const std::string& out)
{
    AudioImportInfo info;
    Failure fail{};
    std::unique_ptr<CWavPara> wave = loadInput(path, info, fail);
    if (!wave)
        return report(fail);
    const int channels = wave->m_channelCount;
    const std::uint64_t frames = static_cast<std::uint64_t>(wave->m_totalLength);
    if (frames * channels * 2 > 0xffffffffull - 36)
        return report({kExitInput, path + ": too long for a plain WAV file (" +
                                       std::to_string(frames) + " frames)"});
    OutputFile file(out);
    if (!file.open())
        return report({kExitWrite, file.error()});
    std::uint8_t header[kWavHeaderBytes];
    writeWavHeader(header, channels, wave->m_sampleFreq, static_cast<std::uint32_t>(frames));
    if (!file.write(header, sizeof header))
        return report({kExitWrite, file.error()});
    constexpr std::size_t kChunk = 65536;
    std::vector<std::int16_t> interleaved(kChunk * channels);
    std::vector<std::uint8_t> bytes(kChunk * channels * 2);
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
        if (!file.write(bytes.data(), count * channels * 2))
            return report({kExitWrite, file.error()});
    }
    return finishOutputs({&file});
}

const char* const kFooter =
    "Input: any file libsndfile reads (WAV of every layout, FLAC, Ogg Vorbis/Opus, AIFF, MP3, "
    "...).\n"
    "The first channel is analysed, as 16-bit samples: integer sources of 16 bits or fewer "
    "exactly,\n"
    "wider or float sources scaled by 32768, rounded half away from zero and clipped.\n"
    "\n"
    "Exit status: 0 success; 1 usage error; 2 unreadable input or wrong parameter;\n"
    "3 an output could not be written; 130 interrupted. Outputs appear only when complete.";

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{
        "quorvel-export: the SSFT, plain and Hamming spectra of any recording as CSV,\n"
        "PNG and NPY files, computed as the Quorvel window computes them.",
        "quorvel-export"};
    app.footer(kFooter);
    app.formatter(std::make_shared<CLI::Formatter>());
    app.get_formatter()->column_width(24);
    app.set_version_flag("--version", "quorvel-export " QUORVEL_VERSION);
    app.require_subcommand(1, 1);
    app.fallthrough(false);

    std::string file, out;

    CLI::App* info = app.add_subcommand("info", "Describe a sound file");
    info->footer(
        "Prints format, encoding, bit depth, rate, channels, frames, seconds, and whether\n"
        "the window's \"&Read data\" opens the file as it is.");
    info->add_option("FILE", file, "Sound file")->required()->type_name("");

    AnalysisArgs spectraArgs;
    std::string at, atSample;
    CLI::App* spectra = app.add_subcommand("spectra", "The three dB spectra of one block, as CSV");
    spectra->footer(
        "Writes the header frequency_hz,ssft_db,plain_db,hamming_db and one line per\n"
        "bin of the frequency range (the bins the window draws), as the window's\n"
        "single-block analysis computes them for a span starting at the position.\n"
        "Numbers use \".\" and round-trip digits.");
    spectra->add_option("FILE", file, "Sound file")->required()->type_name("");
    spectra->add_option("-o,--output", out, "CSV file to write")->type_name("OUT.csv")->required();
    CLI::Option* atOpt =
        spectra->add_option("--at", at, "Block start in seconds [0]")->type_name("SECONDS");
    spectra->add_option("--at-sample", atSample, "Block start as a sample number")
        ->type_name("N")
        ->excludes(atOpt);
    addAnalysisOptions(spectra, spectraArgs);

    AnalysisArgs gramArgs;
    SpectrogramArgs gram;
    CLI::App* spectrogram =
        app.add_subcommand("spectrogram", "SSFT, plain and Hamming spectrograms, as PNG and NPY");
    spectrogram->footer(
        "Analyses every block from --from to --to (the whole file by default) with hop\n"
        "--interval, or --repeat N blocks from --from, and converts to dB as the window's\n"
        "run does (normalised over all analysed blocks). Writes PREFIX-ssft.png,\n"
        "PREFIX-plain.png and PREFIX-hamming.png: one column per block, one row per bin of\n"
        "the frequency range, low frequencies at the bottom, the dB range from black to\n"
        "white. --npy also writes PREFIX-ssft.npy, PREFIX-plain.npy, PREFIX-hamming.npy:\n"
        "float32 dB, shape (blocks, bins), for numpy.load. The outputs are the same bytes\n"
        "for every --threads. Progress goes to stderr when it is a terminal.");
    spectrogram->add_option("FILE", file, "Sound file")->required()->type_name("");
    spectrogram->add_option("-o,--output", out, "Prefix of the files to write")
        ->type_name("PREFIX")
        ->required();
    spectrogram->add_option("--from", gram.from, "Start in seconds [0]")->type_name("SECONDS");
    CLI::Option* toOpt = spectrogram->add_option("--to", gram.to, "End in seconds [end of file]")
                             ->type_name("SECONDS");
    spectrogram->add_option("--repeat", gram.repeat, "Exactly N blocks from --from")
        ->type_name("N")
        ->excludes(toOpt);
    spectrogram->add_flag("--no-png", gram.noPng, "Write no PNG pictures");
    spectrogram->add_flag("--npy", gram.npy, "Also write the dB values as NPY arrays");
    spectrogram
        ->add_option("--size", gram.size,
                     "Pictures of W x H pixels, interpolated as the window draws")
        ->type_name("WxH");
    spectrogram->add_option("--threads", gram.threads, "Analysis threads [all cores]")
        ->type_name("N");
    spectrogram->add_flag("-q,--quiet", gram.quiet, "No progress on stderr");
    addAnalysisOptions(spectrogram, gramArgs);

    CLI::App* convert = app.add_subcommand("convert", "A WAV file the window opens");
    convert->footer(
        "Writes 16-bit PCM samples behind the plain 44-byte header, mono or stereo as\n"
        "the input (the first two channels of a wider file), which the window's\n"
        "\"&Read data\" accepts.");
    convert->add_option("FILE", file, "Sound file")->required()->type_name("");
    convert->add_option("-o,--output", out, "WAV file to write")->type_name("OUT.wav")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << "quorvel-export " QUORVEL_VERSION "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "quorvel-export: " << e.what() << "\n\n" << app.help();
        return kExitUsage;
    }
    if (spectrogram->parsed() && gram.noPng && !gram.npy) {
        std::cerr << "quorvel-export: --no-png without --npy writes nothing\n\n" << app.help();
        return kExitUsage;
    }

    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);

    if (info->parsed())
        return runInfo(file);
    if (spectra->parsed())
        return runSpectra(file, out, spectraArgs, at, atSample);
    if (spectrogram->parsed())
        return runSpectrogramCommand(file, out, gramArgs, gram);
    return runConvert(file, out);
}
