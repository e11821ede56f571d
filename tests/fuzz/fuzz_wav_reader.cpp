// Fuzz target: arbitrary bytes as a WAV file. The reader must return 0, 1 or
// 2, never read or write out of bounds, and keep its invariants on success.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "signal/wav_para.h"
#include "signal/work_memory.h"

namespace {

const std::string& ScratchPath()
{
    static std::string path;
    if (path.empty()) {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(dir) + "/quorvel-fuzz-wav-" + std::to_string(getpid()) + ".wav";
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = ScratchPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size > 0 && std::fwrite(data, 1, size, f) != size) {
        std::fclose(f);
        return 0;
    }
    std::fclose(f);

    CWavPara wave;
    const int rc = wave.ReadWaveFile(path.c_str());
    if (rc != CWavPara::kSuccess && rc != CWavPara::kOutOfMemory && rc != CWavPara::kInvalidFile)
        std::abort();
    if (rc != CWavPara::kSuccess)
        return 0;

    const int expectedLoad =
        wave.m_totalLength < wave.m_maxLoadLength ? wave.m_totalLength : wave.m_maxLoadLength;
    if (wave.m_loadLength != expectedLoad || wave.m_quantBit != 16 ||
        (wave.m_channelCount != 1 && wave.m_channelCount != 2) ||
        wave.m_wavData != wave.m_channel1.get() || wave.m_totalLength < 0 ||
        static_cast<std::uint64_t>(wave.m_totalLength) * 2u * wave.m_channelCount > size)
        std::abort();

    // Touch every sample and fill the stretch, as the loading step does.
    const short mx = maxOfShorts(wave.m_wavData, wave.m_totalLength);
    const short mn = minOfShorts(wave.m_wavData, wave.m_totalLength);
    if (wave.m_totalLength > 0 && mn > mx && mx != -1)
        std::abort();
    for (int i = 0; i < wave.m_loadLength; ++i)
        wave.m_loadData[i] = wave.m_wavData[i];
    if (wave.m_channelCount == 2 && wave.m_totalLength > 0)
        (void)wave.m_channel2[wave.m_totalLength - 1];

    // The ranges clamp whatever rate the file states.
    if (wave.SetRange(-5, 99999, -80.0, 10.0) == CWavPara::kSuccess) {
        if (wave.m_freqLow < 0 || wave.m_freqHigh < wave.m_freqLow || wave.m_dbHigh > 0.0)
            std::abort();
    }
    CWorkMemory work;
    (void)work.Check(4096, wave.m_loadLength, 4, 1, 0, 64, 100);
    return 0;
}
