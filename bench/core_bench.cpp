// Benchmarks of the GUI-free core: loading a long WAV file, through the
// window's reader and through the libsndfile import, against the plain
// reads of the same bytes in the same run (the ratio is the figure to watch;
// the absolute times depend on the machine and its disk cache).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "signal/audio_import.h"
#include "signal/byte_order.h"
#include "signal/wav_para.h"
#include "tests/wav_fixture.h"

namespace {

// Ten minutes of 44.1 kHz stereo: 26,460,000 frames, about 106 MB.
const std::string& LongStereoFile()
{
    static std::string path;
    if (path.empty()) {
        const int frames = 26460000;
        std::vector<std::int16_t> samples(static_cast<size_t>(frames) * 2);
        std::uint32_t x = 12345;
        for (auto& s : samples) {
            x = x * 1664525u + 1013904223u;
            s = static_cast<std::int16_t>(x >> 16);
        }
        char templ[] = "/tmp/quorvel-bench-XXXXXX";
        const int fd = mkstemp(templ);
        if (fd >= 0)
            close(fd);
        path = templ;
        testwav::writeFile(path, testwav::makeWav(samples, 44100, 2));
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

// Times one whole load of the long file into a fresh CWavPara by `load`,
// which returns 0 on success.
template <typename Load>
void timeLoad(benchmark::State& state, Load load)
{
    const std::string& path = LongStereoFile();
    for (auto _ : state) {
        CWavPara wave;
        if (load(path.c_str(), wave) != 0)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(wave.m_channel1.get());
    }
    state.SetBytesProcessed(state.iterations() * 26460000LL * 4);
}

void BM_ReadWaveFile_TenMinutesStereo(benchmark::State& state)
{
    timeLoad(state, [](const char* path, CWavPara& wave) { return wave.ReadWaveFile(path); });
}
BENCHMARK(BM_ReadWaveFile_TenMinutesStereo)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same file through the import every other format takes (first channel).
void BM_ImportAudioFile_TenMinutesStereo(benchmark::State& state)
{
    timeLoad(state, [](const char* path, CWavPara& wave) {
        AudioImportInfo info;
        std::string reason;
        return importAudioFile(path, wave, info, reason);
    });
}
BENCHMARK(BM_ImportAudioFile_TenMinutesStereo)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reference: the least any reader must do, the file read in 1 MiB pieces
// with fread and its frames split into two channel arrays.
void BM_FreadAndSplit_TenMinutesStereo(benchmark::State& state)
{
    const std::string& path = LongStereoFile();
    constexpr std::size_t kPiece = 1 << 20;
    std::vector<std::uint8_t> piece(kPiece);
    for (auto _ : state) {
        std::vector<std::int16_t> left(26460000), right(26460000);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            state.SkipWithError("open failed");
            break;
        }
        std::fseek(f, 44, SEEK_SET);
        std::size_t frame = 0;
        std::size_t got;
        while ((got = std::fread(piece.data(), 1, kPiece, f)) > 0) {
            for (std::size_t i = 0; i + 4 <= got && frame < left.size(); i += 4, ++frame) {
                left[frame] = byteorder::getLe16s(&piece[i]);
                right[frame] = byteorder::getLe16s(&piece[i + 2]);
            }
        }
        std::fclose(f);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetBytesProcessed(state.iterations() * 26460000LL * 4);
}
BENCHMARK(BM_FreadAndSplit_TenMinutesStereo)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
