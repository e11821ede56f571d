// Export throughput: the spectrogram run of quorvel-export on 1 and 2
// threads (and with the reassigned estimate on 1 and 4), against the
// window's own run (analyseRunBlock over the blocks of
// one work memory, then convertRunSpectrograms) in the same process.
// Counters: blocks per second of wall time; the CPU column counts every
// thread of the process, so CPU per block compares the work done even when
// other processes share the cores.
//
//   export_bench                      run the benchmarks
//   export_bench --write-sweep PATH   write the ten-minute 44.1 kHz sweep
//                                     used for the whole-file measurement
//                                     (see bench/README.md)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/ssft.h"
#include "cli/export_core.h"
#include "signal/wav_image.h"
#include "signal/work_memory.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 4096;
constexpr int kInterval = 64;
constexpr int kBlocks = 1000;

// A sine sweep 50 Hz -> 20 kHz over `seconds`, with a little noise.
std::vector<short> sweep(double seconds)
{
    const std::size_t n = static_cast<std::size_t>(seconds * kRate);
    std::vector<short> s(n);
    const double f0 = 50.0, f1 = 20000.0;
    const double k = std::log(f1 / f0) / seconds;
    unsigned x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double phase = 2 * 3.14159265358979 * f0 * (std::exp(k * t) - 1) / k;
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<short>(20000.0 * std::sin(phase) + static_cast<int>(x >> 24) - 128);
    }
    return s;
}

const std::vector<short>& samples()
{
    static const std::vector<short> s =
        sweep(static_cast<double>(kBlock + kInterval * kBlocks) / kRate + 0.01);
    return s;
}

class NullSink : public qexport::RowSink {
public:
    bool row(std::int64_t, const double* s, const double*, const double*) override
    {
        benchmark::DoNotOptimize(s[1]);
        return true;
    }
};

void BM_WindowRun(benchmark::State& state)
{
    const std::vector<short>& s = samples();
    CWorkMemory work;
    if (work.Init(kBlock, kBlock + kInterval * (kBlocks - 1), 4, 1, 0, kInterval, kBlocks) != 0) {
        state.SkipWithError("no memory");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < work.m_excutionSize; ++i)
            work.m_execWave[i] = s[static_cast<std::size_t>(i)];
        for (int b = 0; b < kBlocks; ++b)
            analyseRunBlock(work, b, 1e-5f);
        convertRunSpectrograms(work);
        benchmark::DoNotOptimize(work.m_ssftDbRows[1]);
    }
    state.counters["blocks/s"] = benchmark::Counter(
        static_cast<double>(kBlocks) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindowRun)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The export's run of the 1000 blocks, 0 .. 5000 Hz, with control's
// threads, store and estimates, into sink.
void runExport(benchmark::State& state, qexport::RunControl control, qexport::RowSink& sink)
{
    qexport::RunPlan plan;
    plan.blocks = kBlocks;
    plan.ssftSize = kBlock;
    plan.interval = kInterval;
    control.binLow = 0;
    control.binHigh = 5000 * kBlock / kRate + 2;
    for (auto _ : state) {
        if (qexport::runSpectrogram(samples().data(), plan, control, sink) !=
            qexport::RunResult::Done)
            state.SkipWithError("run failed");
    }
    state.counters["blocks/s"] = benchmark::Counter(
        static_cast<double>(kBlocks) * state.iterations(), benchmark::Counter::kIsRate);
}

// Arg 0: threads; arg 1: where the raw bins of 0 .. 5000 Hz wait between
// the passes: 1 in memory (the default within the budget), 2 in a temporary
// file in $TMPDIR (the default beyond it), 0 nowhere (every block analysed
// twice: levels, then rows).
void BM_ExportRun(benchmark::State& state)
{
    qexport::RunControl control;
    control.threads = static_cast<int>(state.range(0));
    control.spill = state.range(1) != 0;
    control.memoryBudget = state.range(1) == 2 ? 0 : -1;
    NullSink sink;
    runExport(state, control, sink);
}
BENCHMARK(BM_ExportRun)
    ->ArgNames({"threads", "store"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 2})
    ->Args({2, 2})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

class ReassignedSink : public NullSink {
public:
    bool reassignedRow(std::int64_t, const double* db) override
    {
        benchmark::DoNotOptimize(db[1]);
        return true;
    }
};

// The export's run with the reassigned estimate too. Arg 0: threads; arg 1:
// the levels, 0 window (two passes, the reassigned rows kept between them),
// 2 dbfs (one pass).
void BM_ExportReassigned(benchmark::State& state)
{
    qexport::RunControl control;
    control.threads = static_cast<int>(state.range(0));
    control.levels = static_cast<LevelsMode>(state.range(1));
    control.reassigned = true;
    ReassignedSink sink;
    runExport(state, control, sink);
}
BENCHMARK(BM_ExportReassigned)
    ->ArgNames({"threads", "levels"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({1, 2})
    ->Args({4, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

int writeSweep(const char* path)
{
    const std::vector<short> s = sweep(600.0);
    std::vector<std::uint8_t> image =
        makeWavImage(s.data(), static_cast<std::uint32_t>(s.size()), 1, kRate);
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return 1;
    const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-sweep") == 0)
        return writeSweep(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
