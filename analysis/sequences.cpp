// The analysis sequences: a block's three spectra, the single-block
// analysis, the run block, and the conversion of spectra to dB.
#include "analysis/sequences.h"

#include "analysis/block_kernels.h"
#include "analysis/decibel_lanes.h"
#include "analysis/fft.h"
#include "analysis/fft_real.h"
#include "analysis/spectrum.h"
#include "analysis/spectrum_wide.h"
#include "analysis/ssft.h"
#include "analysis/ssft_detail.h"
#include "signal/work_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>

using analysis_detail::DecibelScale;

namespace {

// Every array the sequences use is present and the sizes allow one block
// and one row.
bool workUsable(const CWorkMemory& w)
{
    return w.m_execWave && w.m_fftRe && w.m_fftIm && w.m_power && w.m_phase && w.m_ssftSpec &&
           w.m_rawPowerRows && w.m_rawPowerDb && w.m_powerRows && w.m_powerDb && w.m_ssftRows &&
           w.m_ssftDb && w.m_ssftSize >= 1 && w.m_repeatTimes >= 1 &&
           w.m_excutionSize >= w.m_ssftSize;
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

// The pair conversion spreads the SSFT values r over the reference's
// range before normalising them: x = lambda * r / mb for r > 0 (lambda the
// natural logarithm of the reference's normalising maximum, mb the largest
// SSFT value), s = exp(x) where x > 0; values that are not positive stay as
// they are. The normalised value is s / m2, m2 the largest s (1 when no s
// is positive), and its level 20*log10(s / m2) = kDbPerNeper * (x - xTop)
// with m2 = exp(xTop): no logarithm per value.
inline double spreadExponent(double r, double lambda, double mb)
{
    return r > 0.0 ? lambda * r / mb : r;
}

// The scales of a pair conversion from the levels of the reference
// (largest of 0 and its values, smallest positive value) and of the SSFT
// values. x is monotonic in r, so the extremes of the spread values are
// those of the two extremes of r.
struct PairScales {
    DecibelScale ref;
    double lambda;
    double mb;
    double top;      // m2
    double xTop;     // its exponent (0 when top is 1)
    double floorDb;  // the SSFT's lowest level
};

PairScales pairScales(double refLargest, double refLeast, double resLargest, double resLeast)
{
    PairScales p;
    p.ref = analysis_detail::decibelScale(refLargest, refLeast);
    p.lambda = analysis_detail::lnOf(p.ref.maximum);
    p.mb = resLargest > 0.0 ? resLargest : 1.0;
    p.top = 1.0;
    p.xTop = 0.0;
    p.floorDb = 0.0;
    if (!(resLargest > 0.0))
        return p;
    const double xHigh = spreadExponent(resLargest, p.lambda, p.mb);
    const double xLow = spreadExponent(resLeast, p.lambda, p.mb);
    // Spread values are positive only where x > 0, and x rises with r
    // (lambda > 0 then).
    if (!(xHigh > 0.0))
        return p;
    // The same exponential as the conversion's lanes: the largest value
    // normalises to exactly 1.
    p.top = analysis_detail::expOf(xHigh);
    p.xTop = xHigh;
    if (xLow > 0.0) {
        const double q = analysis_detail::expOf(xLow) / p.top;
        if (q > 0.0 && q < 1.0)
            p.floorDb = analysis_detail::kDbPerNeper * (xLow - xHigh);
    }
    return p;
}

void convertPair(const PairScales& p, double* ref, double* refDb, double* restored,
                 double* restoredDb, std::int64_t count)
{
    analysis_detail::toDecibelScaled(ref, refDb, count, p.ref);
    // x = spreadExponent(r), s = exp(x) where x > 0, q = s / top,
    // kDbPerNeper * (x - xTop) where q > 0, the floor elsewhere.
    analysis_detail::spreadToDecibelLanes(restored, restoredDb, count, p.lambda, p.mb, p.top,
                                          p.xTop, p.floorDb);
}

}  // namespace

namespace {

// analyseBlockSpectra with the block's full N-value spectra in plainFull
// and ssftFull (the workspace's own arrays, or the caller's).
bool blockSpectra(const double* block, const BlockSettings& settings, SsftWorkspace& ws,
                  double* plain, double* windowed, double* ssft, double* plainFull,
                  double* ssftFull)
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
    double* power = plainFull;
    double* spectrum = ssftFull;

    const double* win = settings.subSize == 4 ? analysis_detail::hammingTable(N) : nullptr;
    if (win) {
        // Sub-transform length 4: the windowed and the plain block share one
        // complex transform (real and imaginary part); the windowed spectrum
        // serves both its power and the SSFT, whose restored signal comes
        // from a transform of N/2 values; no phases and no sub-band grid.
        double* ar = SsftWorkspaceAccess::halfRe(ws);
        double* ai = SsftWorkspaceAccess::halfIm(ws);
        // One pass over the block (window, plain block, sample range), one
        // over the spectrum (both real spectra, the plain power with its
        // mirror and its row, the windowed power row and its largest value,
        // which the restoration takes).
        const analysis_detail::BlockKernels& loops = analysis_detail::blockKernels();
        const double range = loops.windowAndBlock(block, win, N, re, im);
        fft(re, im, N, kFftForward);
        const double largest = loops.unpackTwoReal(re, im, N, ar, ai, power, plain, windowed);
        if (range < analysis_detail::kFlatRange) {
            std::fill(spectrum, spectrum + H, -1.0);
            std::fill(spectrum + H, spectrum + N, 0.0);
        } else {
            analysis_detail::ssftFromHalfSpectrum(
                ar, ai, N, win, std::max(settings.subBandLow, 0), std::min(settings.subBandHigh, 3),
                settings.noise, spectrum, SsftWorkspaceAccess::phase(ws), re, im, ws, windowed,
                largest);
        }
        spectrum[0] = 0.0;
        std::copy(spectrum, spectrum + H, ssft);
        return true;
    }

    // Other sub-transform lengths: the windowed power spectrum, the
    // SSFT of the block, the plain power spectrum, each on its own.
    double* P = SsftWorkspaceAccess::power(ws);
    double* phase = SsftWorkspaceAccess::phase(ws);
    analysis_detail::windowedPowerPhase(block, N, re, im, P, phase);
    std::copy(P, P + H, windowed);

    analysis_detail::ssftWithWorkspace(block, re, im, N, settings.subSize, settings.subBandHigh,
                                       settings.subBandLow, spectrum, settings.noise, ws);

    for (int m = 0; m < N; ++m) {
        re[m] = block[m];
        im[m] = 0.0;
    }
    fft(re, im, N, kFftForward);
    powerPhase(re, im, power, phase, N, nullptr);
    // Bin 0 of the SSFT spectrum is shown as 0 (it is the -1 marker on a
    // block without signal, and 0 otherwise).
    spectrum[0] = 0.0;
    std::copy(power, power + H, plain);
    std::copy(spectrum, spectrum + H, ssft);
    return true;
}

// The block's full spectra into m_power and m_ssftSpec as blockSpectra
// leaves them, or, when the block was not analysed, those of a block
// without signal (power 0, SSFT -1 below N/2 but 0 in bin 0).
bool workBlockSpectra(CWorkMemory& work, const double* block, float noiseParameter, double* plain,
                      double* windowed, double* ssft)
{
    const int N = work.m_ssftSize;
    double* power = work.m_power.get();
    double* full = work.m_ssftSpec.get();
    SsftWorkspace& ws = analysis_detail::programWorkspace();
    if (blockSpectra(block, settingsOf(work, noiseParameter), ws, plain, windowed, ssft, power,
                     full))
        return true;
    for (int m = 0; m < N; ++m) {
        power[m] = 0.0;
        full[m] = m > 0 && m < N / 2 ? -1.0 : 0.0;
    }
    return false;
}

}  // namespace

bool analyseBlockSpectra(const double* block, const BlockSettings& settings, SsftWorkspace& ws,
                         double* plain, double* windowed, double* ssft)
{
    return blockSpectra(block, settings, ws, plain, windowed, ssft, SsftWorkspaceAccess::plain(ws),
                        SsftWorkspaceAccess::ssft(ws));
}

void analyseSingleBlock(CWorkMemory& work, float noiseParameter)
{
    if (!workUsable(work))
        return;
    const int H = work.m_ssftSize / 2;
    workBlockSpectra(work, work.m_execWave.get(), noiseParameter, work.m_rawPowerRows.get(),
                     work.m_powerRows.get(), work.m_ssftRows.get());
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
    workBlockSpectra(work, work.m_execWave.get() + offset, noiseParameter, rawRow, powerRow,
                     work.m_ssftRows.get() + rowStart);
    // The spectrograms leave out the DC level of the power spectra.
    work.m_power[0] = 0.0;
    if (H >= 1) {
        rawRow[0] = 0.0;
        powerRow[0] = 0.0;
    }
}

void decibelPair(double* ref, double* refDb, double* restored, double* restoredDb, int count)
{
    if (!ref || !refDb || !restored || !restoredDb || count <= 0)
        return;
    RunLevels levels;
    levels.add(ref, restored, nullptr, count);
    convertPair(
        pairScales(levels.powerLargest, levels.powerLeast, levels.ssftLargest, levels.ssftLeast),
        ref, refDb, restored, restoredDb, count);
}

void RunLevels::add(const double* powerRows, const double* ssftRows, const double* rawRows,
                    std::int64_t count)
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

void convertRunRows(const RunLevels& levels, double* powerRows, double* ssftRows, double* rawRows,
                    double* powerDbRows, double* ssftDbRows, double* rawDbRows, int rows,
                    int rowLength)
{
    if (!powerRows || !ssftRows || !rawRows || !powerDbRows || !ssftDbRows || !rawDbRows ||
        rows < 1 || rowLength < 1)
        return;
    const std::int64_t count = static_cast<std::int64_t>(rows) * rowLength;
    convertPair(
        pairScales(levels.powerLargest, levels.powerLeast, levels.ssftLargest, levels.ssftLeast),
        powerRows, powerDbRows, ssftRows, ssftDbRows, count);
    alignRowLevels(powerDbRows, ssftDbRows, rows, rowLength);
    analysis_detail::toDecibelScaled(
        rawRows, rawDbRows, count,
        analysis_detail::decibelScale(levels.rawLargest, levels.rawLeast));
}

void convertRunSpectrograms(CWorkMemory& work)
{
    if (!work.m_powerRows || !work.m_powerDbRows || !work.m_ssftRows || !work.m_ssftDbRows ||
        !work.m_rawPowerRows || !work.m_rawPowerDbRows)
        return;
    const int R = work.m_repeatTimes;
    const int H = work.m_ssftSize / 2;
    if (R < 1 || H < 1)
        return;
    RunLevels levels;
    levels.add(work.m_powerRows.get(), work.m_ssftRows.get(), work.m_rawPowerRows.get(),
               static_cast<std::int64_t>(R) * H);
    convertRunRows(levels, work.m_powerRows.get(), work.m_ssftRows.get(), work.m_rawPowerRows.get(),
                   work.m_powerDbRows.get(), work.m_ssftDbRows.get(), work.m_rawPowerDbRows.get(),
                   R, H);
}

RowFigures rowFiguresOf(const double* powerRow, const double* ssftRow, int rowLength)
{
    RowFigures f;
    if (!powerRow || !ssftRow || rowLength < 2)
        return f;
    const std::int64_t n = rowLength - 1;
    const double* power = powerRow + 1;
    const double* ssft = ssftRow + 1;
    // The sum of kDbPerNeper * ln p over bins 1 .. H-1 where p > 0, as
    // kDbPerNeper * (logs + exponents * ln 2): the logarithms of products
    // of up to 32 mantissas in [1, 2) (below 2^32; their rounding is some
    // 1e-14 of a level) and the sum of the exponents, one logarithm for 32
    // values, in eight fixed lanes (sumLogs): the same figure on every path
    // and every thread.
    const analysis_detail::LogSum s = analysis_detail::sumLogs(power, n);
    const double logs = s.logs;
    const std::int64_t exponents = s.exponents;
    const std::int64_t positive = s.positive;
    const double levels = analysis_detail::kDbPerNeper *
                          (logs + static_cast<double>(exponents) * 0.69314718055994530942);
    // The positive SSFT values in eight fixed lanes (positiveSum): the
    // same sum on every path.
    std::int64_t ssftPositive = 0;
    const double sum = analysis_detail::positiveSum(ssft, n, ssftPositive);
    f.powerLevelSum = levels;
    f.powerPositive = positive;
    f.ssftSum = sum;
    f.ssftPositive = ssftPositive;
    return f;
}

RunRowConverter::RunRowConverter(const RunLevels& levels)
{
    const PairScales p =
        pairScales(levels.powerLargest, levels.powerLeast, levels.ssftLargest, levels.ssftLeast);
    powerMaximum_ = p.ref.maximum;
    powerFloorDb_ = p.ref.floorDb;
    lambda_ = p.lambda;
    ssftMaximum_ = p.mb;
    top_ = p.top;
    xTop_ = p.xTop;
    ssftFloorDb_ = p.floorDb;
    const DecibelScale raw = analysis_detail::decibelScale(levels.rawLargest, levels.rawLeast);
    rawMaximum_ = raw.maximum;
    rawFloorDb_ = raw.floorDb;
}

void RunRowConverter::widen(int rowLength, int& low, int& high)
{
    low = std::clamp(low, 0, std::max(rowLength, 0)) & ~3;
    high = std::clamp(high, low, std::max(rowLength, 0));
    high = std::min((high + 3) & ~3, std::max(rowLength, 0));
}

void RunRowConverter::convert(const RowFigures& figures, int rowLength, int low, int high,
                              double* powerRow, double* ssftRow, double* rawRow, double* powerDb,
                              double* ssftDb, double* rawDb) const
{
    widen(rowLength, low, high);
    if (!powerRow || !ssftRow || !rawRow || !powerDb || !ssftDb || !rawDb || high <= low)
        return;
    const std::int64_t count = high - low;
    // Each value converts to the same bits alone and in any slice (every
    // lane width does the same operations), so the widened bins are the
    // whole run's conversion.
    PairScales p;
    p.ref = {powerMaximum_, powerFloorDb_};
    p.lambda = lambda_;
    p.mb = ssftMaximum_;
    p.top = top_;
    p.xTop = xTop_;
    p.floorDb = ssftFloorDb_;
    convertPair(p, powerRow + low, powerDb + low, ssftRow + low, ssftDb + low, count);

    if (rowLength > 1) {
        // alignRowLevels' shift: the mean SSFT level minus the mean power
        // level over bins 1 .. H-1. Power: levelDb(p / m) = levelDb(p) -
        // levelDb(m) where p > 0, the floor elsewhere. SSFT: where the
        // spread is in use (xTop > 0), kDbPerNeper * (lambda * r / mb - xTop)
        // where r > 0 and the floor elsewhere; otherwise every value is the
        // floor.
        const double n = static_cast<double>(rowLength - 1);
        const double powerZero = n - static_cast<double>(figures.powerPositive);
        const double refSum = figures.powerLevelSum -
                              static_cast<double>(figures.powerPositive) *
                                  analysis_detail::levelDb(powerMaximum_) +
                              powerZero * powerFloorDb_;
        double targetSum = n * ssftFloorDb_;
        if (xTop_ > 0.0) {
            const double positive = static_cast<double>(figures.ssftPositive);
            targetSum = analysis_detail::kDbPerNeper *
                            (lambda_ * figures.ssftSum / ssftMaximum_ - positive * xTop_) +
                        (n - positive) * ssftFloorDb_;
        }
        const double c = targetSum / n - refSum / n;
        for (int j = std::max(low, 1); j < high; ++j) {
            const double v = ssftDb[j] - c;
            ssftDb[j] = v > 0.0 ? 0.0 : v;
        }
    }
    analysis_detail::toDecibelScaled(rawRow + low, rawDb + low, count, {rawMaximum_, rawFloorDb_});
}
