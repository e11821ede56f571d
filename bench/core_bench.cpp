// Benchmarks of the GUI-free core: loading a long WAV file.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

void BM_ReadWaveFile_TenMinutesStereo(benchmark::State& state)
{
    const std::string& path = LongStereoFile();
    for (auto _ : state) {
        CWavPara wave;
        const int rc = wave.ReadWaveFile(path.c_str());
        if (rc != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(wave.m_channel1.get());
    }
    state.SetBytesProcessed(state.iterations() * 26460000LL * 4);
}
BENCHMARK(BM_ReadWaveFile_TenMinutesStereo)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
