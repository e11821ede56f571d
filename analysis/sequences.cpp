// The analysis sequences: a block's three spectra, the single-block
// analysis, the run block, and the conversion of spectra to dB.
#include "analysis/sequences.h"

#include "analysis/fft.h"
#include "analysis/spectrum.h"
#include "analysis/spectrum_wide.h"
#include "analysis/ssft.h"
#include "analysis/ssft_detail.h"
#include "signal/work_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using analysis_detail::DecibelScale;

namespace {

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

BlockSettings settingsOf(const CWorkMemory& work, float noiseParameter)
{
    BlockSettings s;
    s.blockSize = work.m_ssftSize;
    s.subSize = work.m_subSize;
    s.subBandHigh = work.m_subBandHigh;
    s.subBandLow = work.m_subBandLow;
    s.noise = noiseParameter;
    return s;
}

// The block's full spectra into m_power and m_ssftSpec: those the
// workspace holds after an analysed block, else those of a block without
// signal (power 0, SSFT -1 below N/2 but 0 in bin 0).
void storeFullSpectra(CWorkMemory& work, SsftWorkspace& ws, bool analysed)
{
    const int N = work.m_ssftSize;
    double* power = work.m_power.get();
    double* ssft = work.m_ssftSpec.get();
    if (analysed) {
        std::copy(ws.plainSpectrum(), ws.plainSpectrum() + N, power);
        std::copy(ws.ssftSpectrum(), ws.ssftSpectrum() + N, ssft);
        return;
    }
    for (int m = 0; m < N; ++m) {
        power[m] = 0.0;
        ssft[m] = m > 0 && m < N / 2 ? -1.0 : 0.0;
    }
}

// An SSFT value as the pair conversion spreads it over the reference's
// range before normalising: lambda * r / mb, and its exponential where that
// is positive; values that are not positive stay as they are.
inline double spreadValue(double r, double lambda, double mb)
{
    double s = r > 0.0 ? lambda * r / mb : r;
    if (s > 0.0)
        s = std::exp(s);
    return s;
}

// The scales of a pair conversion from the levels of the reference
// (largest of 0 and its values, smallest positive value) and of the SSFT
// values. spreadValue is monotonic in r, so the extremes of the spread
// values are those of the two extremes of r.
struct PairScales {
    DecibelScale ref;
    double lambda;
    double mb;
    DecibelScale restored;
};

PairScales pairScales(double refLargest, double refLeast, double resLargest,
                      double resLeast)
{
    PairScales p;
    p.ref = analysis_detail::decibelScale(refLargest, refLeast);
    p.lambda = std::log(p.ref.maximum);
    p.mb = resLargest > 0.0 ? resLargest : 1.0;
    double largest = 0.0;
    double least = std::numeric_limits<double>::infinity();
    if (resLargest > 0.0) {
        for (double r : {resLargest, resLeast}) {
            const double s = spreadValue(r, p.lambda, p.mb);
            largest = std::max(largest, s);
            if (s > 0.0)
                least = std::min(least, s);
        }
    }
    p.restored = analysis_detail::decibelScale(largest, least);
    return p;
}

void convertPair(const PairScales& p, double* ref, double* refDb,
                 double* restored, double* restoredDb, std::int64_t count)
{
    analysis_detail::toDecibelScaled(ref, refDb, count, p.ref);
    for (std::int64_t i = 0; i < count; ++i)
        restored[i] = spreadValue(restored[i], p.lambda, p.mb);
    analysis_detail::toDecibelScaled(restored, restoredDb, count, p.restored);
}

} // namespace

bool analyseBlockSpectra(const double* block, const BlockSettings& settings,
                         SsftWorkspace& ws, double* plain, double* windowed,
                         double* ssft)
{
    const int N = settings.blockSize;
    const int H = N / 2;
    if (!plain || !windowed || !ssft)
        return false;
    if (!block || !ws.fits(N, settings.subSize)) {
        for (int k = 0; k < H; ++k) {
            plain[k] = 0.0;
            windowed[k] = 0.0;
            ssft[k] = k == 0 ? 0.0 : -1.0;
        }
        return false;
    }
    double* re = SsftWorkspaceAccess::re(ws);
    double* im = SsftWorkspaceAccess::im(ws);
    double* power = SsftWorkspaceAccess::plain(ws);
    double* spectrum = SsftWorkspaceAccess::ssft(ws);

    const double* win = settings.subSize == 4 ? analysis_detail::hammingTable(N) : nullptr;
    if (win) {
        // Sub-transform length 4: the windowed spectrum is computed once
        // and serves both the windowed power and the SSFT; no phases and no
        // sub-band grid are needed.
        for (int m = 0; m < N; ++m) {
            re[m] = win[m] * block[m];
            im[m] = 0.0;
        }
        fft(re, im, N, 0);
        for (int k = 0; k < H; ++k)
            windowed[k] = re[k] * re[k] + im[k] * im[k];

        std::fill(spectrum, spectrum + N, 0.0);
        if (analysis_detail::sampleRange(block, N) < analysis_detail::kFlatRange) {
            std::fill(spectrum, spectrum + H, -1.0);
        } else {
            analysis_detail::ssftFromWindowedSpectrum(
                re, im, N, win, std::max(settings.subBandLow, 0),
                std::min(settings.subBandHigh, 3), settings.noise, spectrum, ws);
        }

        for (int m = 0; m < N; ++m) {
            re[m] = block[m];
            im[m] = 0.0;
        }
        fft(re, im, N, 0);
        for (int k = 0; k < N; ++k)
            power[k] = re[k] * re[k] + im[k] * im[k];
    } else {
        // Other sub-transform lengths: the windowed power spectrum, the
        // SSFT of the block, the plain power spectrum, each on its own.
        double* P = SsftWorkspaceAccess::power(ws);
        double* phase = SsftWorkspaceAccess::phase(ws);
        int h = 0;
        for (int m = 0; m < N; ++m) {
            re[m] = block[m];
            im[m] = 0.0;
        }
        applyWindow(re, N, 1);
        fft(re, im, N, 0);
        powerPhase(re, im, P, phase, N, &h);
        std::copy(P, P + H, windowed);

        analysis_detail::ssftWithWorkspace(block, re, im, N, settings.subSize,
                                           settings.subBandHigh, settings.subBandLow,
                                           spectrum, settings.noise, ws);

        for (int m = 0; m < N; ++m) {
            re[m] = block[m];
            im[m] = 0.0;
        }
        fft(re, im, N, 0);
        powerPhase(re, im, power, phase, N, &h);
    }
    // Bin 0 of the SSFT spectrum is shown as 0 (it is the -1 marker on a
    // block without signal, and 0 otherwise).
    spectrum[0] = 0.0;
    std::copy(power, power + H, plain);
    std::copy(spectrum, spectrum + H, ssft);
    return true;
}

void analyseSingleBlock(CWorkMemory& work, float noiseParameter)
{
    if (!workUsable(work))
        return;
    const int H = work.m_ssftSize / 2;
    SsftWorkspace& ws = analysis_detail::programWorkspace();
    const bool analysed = analyseBlockSpectra(
        work.m_execWave.get(), settingsOf(work, noiseParameter), ws,
        work.m_rawPowerRows.get(), work.m_powerRows.get(), work.m_ssftRows.get());
    storeFullSpectra(work, ws, analysed);
    decibelPair(work.m_powerRows.get(), work.m_powerDb.get(), work.m_ssftRows.get(),
                work.m_ssftDb.get(), H);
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

    const int H = N / 2;
    const std::int64_t rowStart = static_cast<std::int64_t>(b) * H;
    double* rawRow = work.m_rawPowerRows.get() + rowStart;
    double* powerRow = work.m_powerRows.get() + rowStart;
    SsftWorkspace& ws = analysis_detail::programWorkspace();
    const bool analysed = analyseBlockSpectra(
        work.m_execWave.get() + offset, settingsOf(work, noiseParameter), ws, rawRow,
        powerRow, work.m_ssftRows.get() + rowStart);
    storeFullSpectra(work, ws, analysed);
    // The spectrograms leave out the DC level of the power spectra.
    work.m_power[0] = 0.0;
    if (H >= 1) {
        rawRow[0] = 0.0;
        powerRow[0] = 0.0;
    }
}

void decibelPair(double* ref, double* refDb, double* restored,
                 double* restoredDb, int count)
{
    if (!ref || !refDb || !restored || !restoredDb || count <= 0)
        return;
    RunLevels levels;
    levels.add(ref, restored, nullptr, count);
    convertPair(pairScales(levels.powerLargest, levels.powerLeast, levels.ssftLargest,
                           levels.ssftLeast),
                ref, refDb, restored, restoredDb, count);
}

void RunLevels::add(const double* powerRows, const double* ssftRows,
                    const double* rawRows, std::int64_t count)
{
    using analysis_detail::gatherLevels;
    if (count <= 0)
        return;
    if (powerRows)
        gatherLevels(powerRows, count, powerLargest, powerLeast);
    if (ssftRows)
        gatherLevels(ssftRows, count, ssftLargest, ssftLeast);
    if (rawRows)
        gatherLevels(rawRows, count, rawLargest, rawLeast);
}

void RunLevels::merge(const RunLevels& o)
{
    powerLargest = std::max(powerLargest, o.powerLargest);
    powerLeast = std::min(powerLeast, o.powerLeast);
    ssftLargest = std::max(ssftLargest, o.ssftLargest);
    ssftLeast = std::min(ssftLeast, o.ssftLeast);
    rawLargest = std::max(rawLargest, o.rawLargest);
    rawLeast = std::min(rawLeast, o.rawLeast);
}

void convertRunRows(const RunLevels& levels, double* powerRows,
                    double* ssftRows, double* rawRows, double* powerDbRows,
                    double* ssftDbRows, double* rawDbRows, int rows,
                    int rowLength)
{
    if (!powerRows || !ssftRows || !rawRows || !powerDbRows || !ssftDbRows
        || !rawDbRows || rows < 1 || rowLength < 1)
        return;
    const std::int64_t count = static_cast<std::int64_t>(rows) * rowLength;
    convertPair(pairScales(levels.powerLargest, levels.powerLeast, levels.ssftLargest,
                           levels.ssftLeast),
                powerRows, powerDbRows, ssftRows, ssftDbRows, count);
    alignRowLevels(powerDbRows, ssftDbRows, rows, rowLength);
    analysis_detail::toDecibelScaled(
        rawRows, rawDbRows, count,
        analysis_detail::decibelScale(levels.rawLargest, levels.rawLeast));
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
    RunLevels levels;
    levels.add(work.m_powerRows.get(), work.m_ssftRows.get(), work.m_rawPowerRows.get(),
               static_cast<std::int64_t>(R) * H);
    convertRunRows(levels, work.m_powerRows.get(), work.m_ssftRows.get(),
                   work.m_rawPowerRows.get(), work.m_powerDbRows.get(),
                   work.m_ssftDbRows.get(), work.m_rawPowerDbRows.get(), R, H);
}
