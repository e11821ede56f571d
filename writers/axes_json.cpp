/*
 * Builds the JSON text that tells a reader of exported spectrogram data what its rows, columns and
 * values mean, and writes it to an output file. The analysis options and run position are first
 * copied into an axes record, and the caller may then set the remaining fields, such as the levels
 * mode, estimates, arrays and pictures. Rendering the record computes times and bin frequencies
 * from it and adds a sentence on the meaning of each estimate's values. One table of names,
 * indexed by the numeric value of the estimate, supplies the JSON keys throughout.
 */
#include "writers/axes_json.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "analysis/spectrogram_map.h"

namespace quorvel {

namespace {

// The order must match the numeric values of Estimate, and the per-estimate arrays in
// SpectrogramAxes use the same index. Reordering one alone would put data under the wrong key.
const char* const kKinds[4] = {"ssft", "plain", "hamming", "reassigned"};

}  // namespace

const char* estimateName(Estimate estimate)
{
    // Going through int lets a value outside the table give an empty string instead of an
    // out-of-bounds read.
    const int i = static_cast<int>(estimate);
    return i >= 0 && i < 4 ? kKinds[i] : "";
}

// The SSFT returns early in each mode with its own wording, because its values are not signal
// levels; the other three estimates share one sentence with their name inserted. overRun changes
// only the wording of the reference maximum, and the Dbfs texts do not use it.
std::string levelsMeaning(LevelsMode mode, Estimate e, bool overRun)
{
    const std::string of = overRun ? "of the run" : "of the block";
    // Ssft also falls through to the last text here, harmlessly, since its branches return before
    // `what` is read.
    const char* what = e == Estimate::Plain     ? "the power without window"
                       : e == Estimate::Hamming ? "the Hamming-windowed power"
                                                : "the reassigned power (Hann window)";
    switch (mode) {
    case LevelsMode::Power:
        if (e == Estimate::Ssft)
            return "10*log10 of the SSFT's restored value relative to its largest value " + of +
                   ": 0 at the maximum, never above, no row shift; the restoration brings every "
                   "bin near magnitude 1, so it says how concentrated a bin's restored power is, "
                   "not how strong the signal is";
        // Doubling the amplitude quadruples the power: 10*log10(4) = 6.02.
        return std::string("10*log10 of ") + what + " relative to its largest value " + of +
               ": a power level in dB, 0 at the maximum, never above (a tone twice as strong "
               "reads +6.02)";
    case LevelsMode::Dbfs:
        if (e == Estimate::Ssft)
            return "not a signal level: 10*log10 of the SSFT's restored value relative to the "
                   "largest SSFT value of a full-scale sine at a quarter of the sample rate; a "
                   "sine of any amplitude reads the same, and tones at other frequencies read "
                   "above or below 0 at their peak";
        return std::string("dBFS: 10*log10 of ") + what +
               " relative to that of a full-scale sine (amplitude 32768 in 16-bit units, 1.0 "
               "in a float file) at a bin centre: such a sine reads 0, one of half its "
               "amplitude -6.02; " +
               (e == Estimate::Reassigned
                    ? "a row holds the energy its block and the neighbouring blocks within half "
                      "a block move onto it"
                    : "each block's values depend on that block alone");
    // Being the default, this also gives a text for any value other than Power and Dbfs, so no
    // path leaves without a return. The factor 20 on a power gives 20*log10(4) = 12.04 for a
    // doubled amplitude.
    default:
        if (e == Estimate::Ssft)
            return "not a level in dB: the SSFT's restored value spread linearly over the "
                   "dynamic range of the Hamming levels (largest value 0), each row then shifted "
                   "so its mean matches the Hamming row's mean, clipped at 0";
        return std::string("20*log10 of ") + what + " relative to its largest value " + of +
               ": 0 at the maximum, never above; note 20, not 10: twice the usual power level "
               "in dB (a tone twice as strong reads +12.04)";
    }
}

// Levels, estimates, sample format, arrays and pictures are not set here and keep the defaults of
// SpectrogramAxes until the caller fills them in.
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
    // bins.high is exclusive, and the frequencies come out in ascending bin order.
    for (int k = bins.low; k < bins.high; ++k)
        hz.push_back(spectromap::binFrequency(sampleRate, half, k));
    return hz;
}

std::string spectrogramAxesJson(const SpectrogramAxes& a)
{
    using nlohmann::ordered_json;
    // The fallback of 1.0 avoids a division by zero, while sample_rate_hz still reports the stored
    // value. Being a double, it also keeps interval / rate from being an integer division.
    const double rate = a.sampleRate > 0 ? a.sampleRate : 1.0;
    ordered_json j;
    j["format"] = "quorvel-spectrogram-axes";
    j["format_version"] = 1;
    j["version"] = a.version;
    j["input"] = a.input;
    j["sample_rate_hz"] = a.sampleRate;
    j["frames"] = a.frames;
    ordered_json estimates = ordered_json::array();
    for (int i = 0; i < 4; ++i)
        if (a.estimates[i])
            estimates.push_back(kKinds[i]);
    const LevelsDescriptor& mode = levelsDescriptor(a.levels);
    // A brace list whose elements are all pairs starting with a string becomes a JSON object; the
    // two ranges hold numbers, so they become arrays.
    j["options"] = {{"ssft_size", a.ssftSize},
                    {"interval", a.interval},
                    {"noise", a.noise},
                    {"freq_range_hz", {a.freqLow, a.freqHigh}},
                    {"db_range", {a.dbLow, a.dbHigh}},
                    {"levels", mode.name},
                    {"estimates", estimates},
                    {"samples", a.fullSamples ? "full" : "16bit"}};
    j["first_block_start_s"] = static_cast<double>(a.startSample) / rate;
    j["first_block_start_sample"] = a.startSample;
    // The centre of block 0; block b's centre is this plus b * hop_s.
    j["first_block_centre_s"] = static_cast<double>(a.startSample + a.ssftSize / 2) / rate;
    // At 44100 Hz with start sample 0, size 4096 and interval 64, block 0 is centred at 2048/44100
    // = 0.0464 s, the hop is 0.00145 s, and block 10 is centred at about 0.061 s.
    j["hop_s"] = a.interval / rate;
    j["hop_samples"] = a.interval;
    j["block_length_s"] = a.ssftSize / rate;
    j["blocks"] = a.blocks;
    j["frequency_hz"] = axesFrequencies(a.sampleRate, a.ssftSize, a.freqLow, a.freqHigh);
    ordered_json levels = ordered_json::object();
    levels["mode"] = mode.name;
    levels["unit"] = mode.unit;
    // Reassigned is described only if it was requested; the other three always are, even when
    // absent from options.estimates.
    for (Estimate e : {Estimate::Plain, Estimate::Hamming, Estimate::Ssft, Estimate::Reassigned})
        if (e != Estimate::Reassigned || a.estimates[static_cast<int>(e)])
            levels[kKinds[static_cast<int>(e)]] = levelsMeaning(a.levels, e, true);
    levels["pictures"] = "grey 0 (black) at db_range[0] to 255 (white) at db_range[1], clipped; "
                         "the arrays are not clipped";
    j["levels"] = levels;
    ordered_json arrays = ordered_json::object();
    ordered_json pictures = ordered_json::object();
    for (int i = 0; i < 4; ++i) {
        // An empty name means no file for that estimate, so its key is left out.
        if (!a.arrays[i].empty())
            arrays[kKinds[i]] = a.arrays[i];
        if (!a.pictures[i].empty())
            pictures[kKinds[i]] = a.pictures[i];
    }
    // Without any entry the whole key is omitted, so readers must test for "arrays" and "pictures"
    // before using them.
    if (!arrays.empty())
        j["arrays"] = arrays;
    if (!pictures.empty())
        j["pictures"] = {{"files", pictures},
                         {"width", a.pictureWidth},
                         {"height", a.pictureHeight},
                         {"blocks_per_column", a.blocksPerColumn}};
    // dump throws on strings that are not valid UTF-8, which matters for the input name and the
    // file names.
    return j.dump(2) + "\n";
}

// The text is complete before the first write, so an exception while building it leaves the file
// untouched by this function. Opening and closing the file is left to the caller.
Outcome writeSpectrogramAxes(OutputFile& file, const SpectrogramAxes& axes)
{
    const std::string text = spectrogramAxesJson(axes);
    file.write(text.data(), text.size());
    return file.outcome();
}

}  // namespace quorvel
