// make_samples: writes the project's sample WAV files (16-bit PCM, the
// canonical 44-byte header that CWavPara::ReadWaveFile accepts) into the
// directory given as the first argument.
//
//   voice.wav       2 s mono 44100 Hz: a vowel-like harmonic series whose
//                   pitch glides from 110 to 180 Hz, with formant weighting
//                   and a little breath noise.
//   chirp_long.wav  6 s mono 44100 Hz (264600 samples): a linear chirp
//                   100 Hz -> 8 kHz with two noise segments and a short
//                   stretch of digital silence.
//   stereo.wav      3 s stereo 22050 Hz: left a tremolo tone pair, right a
//                   falling chirp with gated noise bursts.
//
// Deterministic: the noise comes from a fixed-seed xorshift generator.
// The files are written by the program's own WAV writer (signal/wav_image.h);
// nothing else beyond the standard library and POSIX mkdir.
// Usage: make_samples <output directory>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "signal/wav_image.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed ? seed : 1) {}
    // Uniform in [-1, 1).
    double next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<double>(state_ >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state_;
};

std::int16_t toSample(double v)
{
    double s = std::lround(v * 32767.0);
    if (s > 32767.0)
        s = 32767.0;
    if (s < -32768.0)
        s = -32768.0;
    return static_cast<std::int16_t>(s);
}

// channels: one vector per channel, all of the same length, values in [-1, 1].
bool writeWav(const std::string& path, int rate, const std::vector<std::vector<double>>& channels)
{
    const std::uint32_t count = static_cast<std::uint32_t>(channels.size());
    const std::uint32_t frames = static_cast<std::uint32_t>(channels[0].size());
    std::vector<std::int16_t> interleaved;
    interleaved.reserve(static_cast<std::size_t>(frames) * count);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < count; ++c)
            interleaved.push_back(toSample(channels[c][i]));
    const std::vector<std::uint8_t> b =
        makeWavImage(interleaved.data(), frames, static_cast<int>(count), rate);

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "%s: write failed\n", path.c_str());
        return false;
    }
    std::printf("%s: %u frames, %u channel(s), %d Hz, %zu bytes\n", path.c_str(), frames, count,
                rate, b.size());
    return true;
}

// Scales so that the largest magnitude becomes `peak`.
void normalise(std::vector<double>& v, double peak)
{
    double m = 0.0;
    for (double x : v)
        m = std::fmax(m, std::fabs(x));
    if (m > 0.0)
        for (double& x : v)
            x *= peak / m;
}

// Linear fade in over `in` and out over `out` samples.
double envelope(std::size_t i, std::size_t n, std::size_t in, std::size_t out)
{
    double g = 1.0;
    if (in > 0 && i < in)
        g = static_cast<double>(i) / static_cast<double>(in);
    if (out > 0 && i + out > n)
        g = std::fmin(g, static_cast<double>(n - i) / static_cast<double>(out));
    return g;
}

// Resonance weight of a formant at `centre` with bandwidth `width`.
double formant(double f, double centre, double width)
{
    const double x = (f - centre) / (0.5 * width);
    return 1.0 / (1.0 + x * x);
}

std::vector<double> makeVoice(int rate)
{
    const std::size_t n = static_cast<std::size_t>(2 * rate);
    const double seconds = static_cast<double>(n) / rate;
    std::vector<double> out(n, 0.0);
    Noise noise(0x5eed0001u);
    double phase = 0.0;  // of the fundamental, in cycles
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Pitch glides 110 -> 180 Hz (smooth ramp) with a light vibrato.
        const double ramp = 0.5 - 0.5 * std::cos(kPi * t / seconds);
        const double f0 = 110.0 + 70.0 * ramp + 1.5 * std::sin(2.0 * kPi * 5.5 * t);
        phase += f0 / rate;
        phase -= std::floor(phase);
        double v = 0.0;
        for (int k = 1; k * f0 < 5500.0; ++k) {
            const double f = k * f0;
            // /a/-like formants: 730, 1090, 2440 Hz; a gentle source tilt.
            const double w = 1.0 * formant(f, 730.0, 110.0) + 0.6 * formant(f, 1090.0, 120.0) +
                             0.25 * formant(f, 2440.0, 180.0) + 0.02;
            v += w / std::sqrt(static_cast<double>(k)) * std::sin(2.0 * kPi * k * phase);
        }
        v += 0.015 * noise.next();  // breath
        const std::size_t fade = static_cast<std::size_t>(0.05 * rate);
        out[i] = v * envelope(i, n, fade, 2 * fade);
    }
    normalise(out, 0.8);
    return out;
}

std::vector<double> makeChirpLong(int rate)
{
    const std::size_t n = static_cast<std::size_t>(6 * rate);  // 264600 at 44100 Hz
    const double seconds = static_cast<double>(n) / rate;
    const double f0 = 100.0, f1 = 8000.0;
    std::vector<double> out(n, 0.0);
    Noise noise(0x5eed0002u);
    double low = 0.0;  // one-pole low-pass state for the second noise segment
    const std::size_t ramp = static_cast<std::size_t>(0.005 * rate);
    auto inside = [rate](std::size_t i, double from, double to) {
        const double t = static_cast<double>(i) / rate;
        return t >= from && t < to;
    };
    auto segmentGain = [&](std::size_t i, double from, double to) {
        const std::size_t a = static_cast<std::size_t>(from * rate);
        const std::size_t b = static_cast<std::size_t>(to * rate);
        return envelope(i - a, b - a, ramp, ramp);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Linear chirp: instantaneous frequency f0 + (f1 - f0) t / T.
        const double cycles = f0 * t + 0.5 * (f1 - f0) * t * t / seconds;
        double v = 0.5 * std::sin(2.0 * kPi * (cycles - std::floor(cycles)));
        const double white = noise.next();
        low += 0.08 * (white - low);
        if (inside(i, 1.0, 1.4))  // white noise burst
            v += 0.25 * white * segmentGain(i, 1.0, 1.4);
        if (inside(i, 3.0, 3.6))  // low-passed (rumbling) noise
            v += 0.9 * low * segmentGain(i, 3.0, 3.6);
        if (inside(i, 4.6, 4.85))  // digital silence: exact zeros
            v = 0.0;
        else if (inside(i, 4.5, 4.6) || inside(i, 4.85, 4.95))
            v *= inside(i, 4.5, 4.6) ? (4.6 - t) / 0.1 : (t - 4.85) / 0.1;
        out[i] = v * envelope(i, n, ramp, ramp);
    }
    return out;  // peak stays below 0.9: no normalising, so silence stays 0
}

std::vector<std::vector<double>> makeStereo(int rate)
{
    const std::size_t n = static_cast<std::size_t>(3 * rate);
    const double seconds = static_cast<double>(n) / rate;
    std::vector<double> left(n), right(n);
    Noise noise(0x5eed0003u);
    const std::size_t fade = static_cast<std::size_t>(0.02 * rate);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Left: 330 Hz and 495 Hz (a fifth) with 3 Hz tremolo.
        const double trem = 0.75 + 0.25 * std::sin(2.0 * kPi * 3.0 * t);
        left[i] = trem *
                  (0.5 * std::sin(2.0 * kPi * 330.0 * t) + 0.25 * std::sin(2.0 * kPi * 495.0 * t)) *
                  envelope(i, n, fade, fade);
        // Right: linear chirp falling 4000 -> 300 Hz, plus noise bursts of
        // 50 ms every half second.
        const double fa = 4000.0, fb = 300.0;
        const double cycles = fa * t + 0.5 * (fb - fa) * t * t / seconds;
        double r = 0.45 * std::sin(2.0 * kPi * (cycles - std::floor(cycles)));
        const double inBurst = std::fmod(t, 0.5);
        const double w = noise.next();
        if (inBurst < 0.05)
            r += 0.3 * w * std::sin(kPi * inBurst / 0.05);
        right[i] = r * envelope(i, n, fade, fade);
    }
    return {left, right};
}

bool ensureDirectory(const std::string& dir)
{
    if (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST)
        return true;
    std::perror(dir.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argc > 0 ? argv[0] : "make_samples");
        return 2;
    }
    const std::string dir = argv[1];
    if (!ensureDirectory(dir))
        return 1;
    bool ok = writeWav(dir + "/voice.wav", 44100, {makeVoice(44100)});
    ok = writeWav(dir + "/chirp_long.wav", 44100, {makeChirpLong(44100)}) && ok;
    ok = writeWav(dir + "/stereo.wav", 22050, makeStereo(22050)) && ok;
    return ok ? 0 : 1;
}
