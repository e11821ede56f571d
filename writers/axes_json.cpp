#include "writers/axes_json.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "analysis/spectrogram_map.h"

namespace quorvel {

namespace {

const char* const kKinds[3] = {"ssft", "plain", "hamming"};

}  // namespace

SpectrogramAxes spectrogramAxesOf(const AnalysisOptions& o, std::string version,
                                  std::string input, int sampleRate, std::int64_t frames,
                                  std::int64_t startSample, std::int64_t blocks)
{
    SpectrogramAxes axes;
    axes.version = std::move(version);
    axes.input = std::move(input);
    axes.sampleRate = sampleRate;
    axes.frames = frames;
    axes.ssftSize = o.ssftSize;
    axes.interval = o.interval;
    axes.noise = o.noise;
    axes.freqLow = o.freqLow;
    axes.freqHigh = o.freqHigh;
    axes.dbLow = o.dbLow;
    axes.dbHigh = o.dbHigh;
    axes.startSample = startSample;
    axes.blocks = blocks;
    return axes;
}

std::vector<double> axesFrequencies(int sampleRate, int ssftSize, int freqLow, int freqHigh)
{
    const int half = ssftSize / 2;
    const spectromap::BinRange bins = spectromap::binRange(sampleRate, half, freqLow, freqHigh);
    std::vector<double> hz;
    hz.reserve(static_cast<std::size_t>(bins.count()));
    for (int k = bins.low; k < bins.high; ++k)
        hz.push_back(spectromap::binFrequency(sampleRate, half, k));
    return hz;
}

std::string spectrogramAxesJson(const SpectrogramAxes& a)
{
    using nlohmann::ordered_json;
    const double rate = a.sampleRate > 0 ? a.sampleRate : 1.0;
    ordered_json j;
    j["format"] = "quorvel-spectrogram-axes";
    j["format_version"] = 1;
    j["version"] = a.version;
    j["input"] = a.input;
    j["sample_rate_hz"] = a.sampleRate;
    j["frames"] = a.frames;
    j["options"] = {{"ssft_size", a.ssftSize},
                    {"interval", a.interval},
                    {"noise", a.noise},
                    {"freq_range_hz", {a.freqLow, a.freqHigh}},
                    {"db_range", {a.dbLow, a.dbHigh}}};
    j["first_block_start_s"] = static_cast<double>(a.startSample) / rate;
    j["first_block_start_sample"] = a.startSample;
    // The centre of block 0; block b's centre is this plus b * hop_s.
    j["first_block_centre_s"] = static_cast<double>(a.startSample + a.ssftSize / 2) / rate;
    j["hop_s"] = a.interval / rate;
    j["hop_samples"] = a.interval;
    j["block_length_s"] = a.ssftSize / rate;
    j["blocks"] = a.blocks;
    j["frequency_hz"] = axesFrequencies(a.sampleRate, a.ssftSize, a.freqLow, a.freqHigh);
    j["levels"] = {
        {"plain", "20*log10 of the power without window, relative to the largest power of the "
                  "run: 0 dB at the maximum, never above"},
        {"hamming", "20*log10 of the Hamming-windowed power, relative to the largest power of the "
                    "run: 0 dB at the maximum, never above"},
        {"ssft", "not a level in dB: the SSFT magnitude stretched linearly over the dynamic range "
                 "of the Hamming levels (largest value 0), each row then shifted so its mean "
                 "matches the Hamming row's mean, clipped at 0"},
        {"pictures", "grey 0 (black) at db_range[0] to 255 (white) at db_range[1], clipped; the "
                     "arrays are not clipped"}};
    ordered_json arrays = ordered_json::object();
    ordered_json pictures = ordered_json::object();
    for (int i = 0; i < 3; ++i) {
        if (!a.arrays[i].empty())
            arrays[kKinds[i]] = a.arrays[i];
        if (!a.pictures[i].empty())
            pictures[kKinds[i]] = a.pictures[i];
    }
    if (!arrays.empty())
        j["arrays"] = arrays;
    if (!pictures.empty())
        j["pictures"] = {{"files", pictures},
                         {"width", a.pictureWidth},
                         {"height", a.pictureHeight},
                         {"blocks_per_column", a.blocksPerColumn}};
    return j.dump(2) + "\n";
}

Outcome writeSpectrogramAxes(OutputFile& file, const SpectrogramAxes& axes)
{
    const std::string text = spectrogramAxesJson(axes);
    file.write(text.data(), text.size());
    return file.outcome();
}

}  // namespace quorvel
