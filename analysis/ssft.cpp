// SSFT with phase restoration and the shared analysis sequences
// (Parts 2.3 and 2.4).
#include "analysis/ssft.h"

#include "analysis/fft.h"
#include "analysis/spectrum.h"
#include "analysis/spectrum_wide.h"
#include "signal/work_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kMaxBlock = 32768;   // largest N
constexpr int kMaxSub = 64;        // largest n
constexpr int kGridSize = 2097152; // largest n*N

// The fixed working storage of ssftRestore:
// allocated with the program (static storage, 16.5 MiB, pages touched only
// as far as used), shared by every call, never allocated per call.
struct SsftStorage {
    double power[kMaxBlock];
    double phase[kMaxBlock];
    double subRe[kMaxSub];
    double subIm[kMaxSub];
    double grid[kGridSize];
};
SsftStorage g_storage;

bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// spectrum[0 .. N/2-1] = -1, spectrum[N/2 .. N-1] = 0.
void markNoSignal(double* spectrum, int N)
{
    const int H = N / 2;
    for (int m = 0; m < N; ++m)
        spectrum[m] = m < H ? -1.0 : 0.0;
}

// Restoration gain sqrt(P/(P+thr)), 0 where that is not a finite
// non-negative number (P + thr = 0, negative ratio, NaN noise).
double restorationGain(double p, double thr)
{
    const double ratio = p / (p + thr);
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return 0.0;
    return std::sqrt(ratio);
}

void decibelPairWide(double* ref, double* refDb, double* restored,
                     double* restoredDb, std::int64_t count)
{
    if (!ref || !refDb || !restored || !restoredDb || count <= 0)
        return;
    // 1. Reference in dB; M its normalising maximum.
    const double M = analysis_detail::toDecibelWide(ref, refDb, count);
    // 2.
    const double lambda = std::log(M);
    // 3.
    double mb = 0.0;
    for (std::int64_t i = 0; i < count; ++i)
        if (restored[i] > mb)
            mb = restored[i];
    if (mb <= 0.0)
        mb = 1.0;
    // 4.
    for (std::int64_t i = 0; i < count; ++i)
        if (restored[i] > 0.0)
            restored[i] = lambda * restored[i] / mb;
    // 5.
    for (std::int64_t i = 0; i < count; ++i)
        if (restored[i] > 0.0)
            restored[i] = std::exp(restored[i]);
    // 6.
    analysis_detail::toDecibelWide(restored, restoredDb, count);
}

// Every array the sequences use is present and the sizes allow one block
// and one row.
bool workUsable(const CWorkMemory& w)
{
    return w.m_execWave && w.m_fftRe && w.m_fftIm && w.m_power && w.m_phase
        && w.m_ssftSpec && w.m_rawPowerRows && w.m_rawPowerDb
        && w.m_powerRows && w.m_powerDb && w.m_ssftRows && w.m_ssftDb
        && w.m_ssftSize >= 1 && w.m_repeatTimes >= 1
        && w.m_excutionSize >= w.m_ssftSize;
}

} // namespace

void ssftRestore(const double* block, double* re, double* im, int N, int n,
                 int subBandHigh, int subBandLow, double* spectrum, int* half,
                 double noise)
{
    // 1 (first half). *half = N/2.
    if (half)
        *half = N / 2;

    const bool valid = block && re && im && spectrum
        && isPowerOfTwo(N) && N >= 4 && N <= kMaxBlock
        && isPowerOfTwo(n) && n >= 4 && n <= kMaxSub
        && static_cast<std::int64_t>(n) * N <= kGridSize;
    if (!valid) {
        if (spectrum && N > 0)
            markNoSignal(spectrum, N);
        return;
    }

    double* P = g_storage.power;
    double* phi = g_storage.phase;
    double* subRe = g_storage.subRe;
    double* subIm = g_storage.subIm;
    double* grid = g_storage.grid;
    const int H = N / 2;

    // 1. spectrum = 0.
    for (int m = 0; m < N; ++m)
        spectrum[m] = 0.0;

    // 2. re = block, im = 0.
    for (int m = 0; m < N; ++m) {
        re[m] = block[m];
        im[m] = 0.0;
    }

    // 3. Flat-block rule.
    double lo = block[0];
    double hi = block[0];
    for (int m = 1; m < N; ++m) {
        lo = std::min(lo, block[m]);
        hi = std::max(hi, block[m]);
    }
    if (hi - lo < 5.0) {
        for (int m = 0; m < H; ++m)
            spectrum[m] = -1.0;
        return;
    }

    // 4. Block spectrum.
    int h = 0;
    applyWindow(re, N, 1);
    fft(re, im, N, 0);
    powerPhase(re, im, P, phi, N, &h);

    // 5. Noise floor over bins 1 .. N/2-1.
    double pmax = 0.0;
    for (int k = 1; k < H; ++k)
        if (P[k] > pmax)
            pmax = P[k];
    const double thr = noise * pmax;

    // 6. DC removed.
    P[0] = 0.0;

    // 7. Restoration.
    for (int k = 0; k < N; ++k) {
        const double g = restorationGain(P[k], thr);
        re[k] = g * std::cos(phi[k]);
        im[k] = g * std::sin(phi[k]);
    }

    // 8. Restored signal y = re.
    fft(re, im, N, 1);

    // 9. Sub-band grid: grid[o*N + m] = Re(bin o of the n-point transform
    //    of y[m .. m+n-1]), the last sample repeated near the end.
    for (int m = 0; m < N; ++m) {
        for (int o = 0; o < n; ++o) {
            subRe[o] = re[std::min(m + o, N - 1)];
            subIm[o] = 0.0;
        }
        fft(subRe, subIm, n, 0);
        for (int o = 0; o < n; ++o)
            grid[static_cast<std::int64_t>(o) * N + m] = subRe[o];
    }

    // 10. Sum of the power spectra of the selected sub-band series
    //     (sub-bands that do not exist are skipped).
    const int bLow = std::max(subBandLow, 0);
    const int bHigh = std::min(subBandHigh, n - 1);
    for (int b = bLow; b <= bHigh; ++b) {
        const double* row = grid + static_cast<std::int64_t>(b) * N;
        for (int m = 0; m < N; ++m) {
            re[m] = row[m];
            im[m] = 0.0;
        }
        applyWindow(re, N, 1);
        fft(re, im, N, 0);
        powerPhase(re, im, P, phi, N, &h);
        P[0] = 0.0;
        const double w = b == 0 ? 0.5 : 1.0;
        for (int m = 0; m < N; ++m)
            spectrum[m] = spectrum[m] + w * P[m];
    }
    // 11. spectrum[0] is 0 on this path.
}

void decibelPair(double* ref, double* refDb, double* restored,
                 double* restoredDb, int count)
{
    decibelPairWide(ref, refDb, restored, restoredDb, count);
}

void analyseSingleBlock(CWorkMemory& work, float noiseParameter)
{
    if (!workUsable(work))
        return;
    const int N = work.m_ssftSize;
    const double* block = work.m_execWave.get();
    double* re = work.m_fftRe.get();
    double* im = work.m_fftIm.get();
    double* power = work.m_power.get();
    double* phase = work.m_phase.get();
    double* ssftSpec = work.m_ssftSpec.get();
    int H = N / 2;

    // 1-2. Hamming-windowed power spectrum.
    for (int m = 0; m < N; ++m) {
        im[m] = 0.0;
        re[m] = block[m];
    }
    applyWindow(re, N, 1);
    fft(re, im, N, 0);
    powerPhase(re, im, power, phase, N, &H);
    // 3.
    for (int k = 0; k < H; ++k)
        work.m_powerRows[k] = power[k];
    // 4.
    ssftRestore(block, re, im, N, work.m_subSize, work.m_subBandHigh,
                work.m_subBandLow, ssftSpec, &H, noiseParameter);
    // 5.
    ssftSpec[0] = 0.0;
    for (int k = 0; k < H; ++k)
        work.m_ssftRows[k] = ssftSpec[k];
    // 6.
    decibelPair(work.m_powerRows.get(), work.m_powerDb.get(),
                work.m_ssftRows.get(), work.m_ssftDb.get(), H);
    // 7. Power spectrum without window.
    for (int m = 0; m < N; ++m) {
        im[m] = 0.0;
        re[m] = block[m];
    }
    fft(re, im, N, 0);
    powerPhase(re, im, power, phase, N, &H);
    for (int k = 0; k < H; ++k)
        work.m_rawPowerRows[k] = power[k];
    // 8.
    toDecibel(work.m_rawPowerRows.get(), work.m_rawPowerDb.get(), H);
}

void analyseRunBlock(CWorkMemory& work, int b, float noiseParameter)
{
    if (!workUsable(work))
        return;
    if (b < 0 || b >= work.m_repeatTimes)
        return;
    const int N = work.m_ssftSize;
    const std::int64_t offset = static_cast<std::int64_t>(b) * work.m_interval;
    if (offset < 0 || offset + N > work.m_excutionSize)
        return;

    // 2.2. The block.
    const double* block = work.m_execWave.get() + offset;
    double* re = work.m_fftRe.get();
    double* im = work.m_fftIm.get();
    double* power = work.m_power.get();
    double* phase = work.m_phase.get();
    double* ssftSpec = work.m_ssftSpec.get();
    int H = N / 2;
    const std::int64_t rowStart = static_cast<std::int64_t>(b) * H;

    // 2.3. Hamming-windowed power spectrum.
    for (int m = 0; m < N; ++m) {
        im[m] = 0.0;
        re[m] = block[m];
    }
    applyWindow(re, N, 1);
    fft(re, im, N, 0);
    powerPhase(re, im, power, phase, N, &H);
    // 2.4.
    ssftRestore(block, re, im, N, work.m_subSize, work.m_subBandHigh,
                work.m_subBandLow, ssftSpec, &H, noiseParameter);
    // 2.5.
    ssftSpec[0] = 0.0;
    power[0] = 0.0;
    // 2.6.
    for (int k = 0; k < H; ++k) {
        work.m_powerRows[rowStart + k] = power[k];
        work.m_ssftRows[rowStart + k] = ssftSpec[k];
    }
    // 2.7. Power spectrum without window.
    for (int m = 0; m < N; ++m) {
        im[m] = 0.0;
        re[m] = block[m];
    }
    fft(re, im, N, 0);
    powerPhase(re, im, power, phase, N, &H);
    power[0] = 0.0;
    // 2.8.
    for (int k = 0; k < H; ++k)
        work.m_rawPowerRows[rowStart + k] = power[k];
}

void convertRunSpectrograms(CWorkMemory& work)
{
    if (!work.m_powerRows || !work.m_powerDbRows || !work.m_ssftRows
        || !work.m_ssftDbRows || !work.m_rawPowerRows
        || !work.m_rawPowerDbRows)
        return;
    const int R = work.m_repeatTimes;
    const int H = work.m_ssftSize / 2;
    if (R < 1 || H < 1)
        return;
    const std::int64_t count = static_cast<std::int64_t>(R) * H;
    decibelPairWide(work.m_powerRows.get(), work.m_powerDbRows.get(),
                    work.m_ssftRows.get(), work.m_ssftDbRows.get(), count);
    alignRowLevels(work.m_powerDbRows.get(), work.m_ssftDbRows.get(), R, H);
    analysis_detail::toDecibelWide(work.m_rawPowerRows.get(),
                                   work.m_rawPowerDbRows.get(), count);
}
