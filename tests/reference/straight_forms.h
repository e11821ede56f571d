// The analysis written straight from its definition, kept as the
// reference the fast code is compared with (tests/core/fast_equivalence_test)
// and measured against (bench/analysis_bench).
//
// The radix-2 transform with the recurrence sine table and the bit-reversal
// table built at every call, the window through cos, the phases through
// atan, the restoration through cos and sin, every 4-point sub-transform
// through the general transform, and the single-block, run-block and
// conversion sequences step by step. Nothing here is tuned: keep it plain.
#pragma once

#include "analysis/fft.h"
#include "signal/work_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace straight {

// Turns blocks of samples into power and restored spectra in decibels, on buffers held in a
// CWorkMemory. A block is windowed, transformed and turned into power, then restored through
// ssftRestore, then transformed again without the window for the raw power. A single block is
// converted to decibels at once, while a run first fills one row per block and then needs one
// conversion over all rows. The transform buffers are scratch that the restoration overwrites, so
// the samples are reloaded before the raw pass.
inline constexpr double kPi = 3.14159265358979323846;

// Fills n + n/4 entries with sin(2 pi i / n). The extra quarter turn lets fft read a cosine as the
// entry n/4 further on.
inline void makeSinTable(int n, double* table)
{
    const int hv = n / 2;
    const int q = n / 4;
    const int oc = n / 8;
    double t = std::sin(kPi / n);
    double dc = 2.0 * t * t;
    double ds = std::sqrt(dc * (2.0 - dc));
    t = 2.0 * dc;
    double c = 1.0;
    table[q] = 1.0;
    double s = 0.0;
    table[0] = 0.0;
    // With a step angle of 2 pi / n, dc and ds hold the next differences of cosine and sine. Each
    // pass yields the sine of i and, as the cosine of i, the sine of q - i, so an eighth of the
    // circle fills a quarter.
    for (int i = 1; i < oc; ++i) {
        c -= dc;
        dc += t * c;
        s += ds;
        ds -= t * s;
        table[i] = s;
        table[q - i] = c;
    }
    // For n = 4 the eighth is 0, and writing here would overwrite the sine of 0.
    if (oc != 0)
        table[oc] = std::sqrt(0.5);
    for (int i = 0; i < q; ++i)
        table[hv - i] = table[i];
    // Must run upwards: from i = hv on, it reads entries this same loop has written.
    for (int i = 0; i < hv + q; ++i)
        table[i + hv] = -table[i];
}

// Counts with the bits mirrored: adding one starts at the top bit and carries downwards. For n = 8
// the table is 0, 4, 2, 6, 1, 5, 3, 7; going from 4 to 2 clears the 4 and then sets the 2.
inline void makeBitReverse(int n, int* table)
{
    int j = 0;
    table[0] = 0;
    for (int i = 1; i < n; ++i) {
        int k = n / 2;
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
        table[i] = j;
    }
}

// n a power of two, n >= 4.
inline void fft(double* re, double* im, int n, int inverse)
{
    std::vector<double> sine(static_cast<std::size_t>(n) + n / 4);
    std::vector<int> rev(static_cast<std::size_t>(n));
    makeSinTable(n, sine.data());
    makeBitReverse(n, rev.data());
    for (int i = 0; i < n; ++i) {
        const int j = rev[i];
        // Bit reversal is its own inverse, so each pair is swapped only from its lower index; a
        // second swap would undo the first.
        if (i < j) {
            double tr = re[i];
            re[i] = re[j];
            re[j] = tr;
            double ti = im[i];
            im[i] = im[j];
            im[j] = ti;
        }
    }
    const int quarter = n / 4;
    for (int k = 1; k < n; k *= 2) {
        // Stride through the sine table for butterflies of span k: for n = 8 it is 4, 2, 1 as k
        // goes 1, 2, 4.
        const int d = n / (2 * k);
        int h = 0;
        for (int j = 0; j < k; ++j) {
            const double c = sine[h + quarter];
            const double s = inverse ? -sine[h] : sine[h];
            h += d;
            for (int i = j; i < n; i += 2 * k) {
                const int m = i + k;
                // Multiplies the far element by c - i s. Both products are taken before re[m] is
                // overwritten, since dy needs the old value too.
                const double dx = s * im[m] + c * re[m];
                const double dy = c * im[m] - s * re[m];
                re[m] = re[i] - dx;
                re[i] += dx;
                im[m] = im[i] - dy;
                im[i] += dy;
            }
        }
    }
    // Only the forward direction divides by n, so a forward and then an inverse transform gives
    // back the input without further scaling.
    if (inverse == 0) {
        for (int i = 0; i < n; ++i) {
            re[i] /= n;
            im[i] /= n;
        }
    }
}

// Hamming window, from 0.08 at both ends to 1 in the middle. Dividing by n - 1 makes it symmetric
// and requires n of at least 2.
inline void applyWindow(double* values, int n)
{
    const double span = static_cast<double>(n - 1);
    for (int i = 0; i < n; ++i) {
        const double x = 2.0 * kPi * i / span;
        const double w = 0.54 - 0.46 * std::cos(x);
        values[i] = w * values[i];
    }
}

inline void powerPhase(const double* re, const double* im, double* power, double* phase, int n)
{
    for (int i = 0; i < n; ++i) {
        const double a = re[i];
        const double b = im[i];
        const double p = a * a + b * b;
        power[i] = p;
        double ph;
        // Near-zero bins get phase 0, which also keeps a zero over zero out of the division below.
        if (p <= 1e-16) {
            ph = 0.0;
        } else if (a > 0.0) {
            ph = std::atan(b / a);
        } else if (a < 0.0) {
            // Moves the angle to the left half plane and wraps it into the range up to pi: for -1
            // - i, pi/4 becomes 5 pi/4 and then -3 pi/4.
            ph = std::atan(b / a) + kPi;
            if (ph > kPi)
                ph -= 2.0 * kPi;
        } else {
            ph = b > 0.0 ? kPi / 2.0 : -kPi / 2.0;
        }
        phase[i] = ph;
    }
}

// Scales values in place to a peak of 1 and returns the peak they had before. Entries that are not
// positive get the level of the smallest positive one: 0, 1, 100 becomes -40, -40, 0 dB. With no
// positive entry the peak counts as 1 and every level is 0 dB.
inline double toDecibel(double* values, double* db, std::int64_t n)
{
    double m = 0.0;
    for (std::int64_t i = 0; i < n; ++i)
        if (values[i] > m)
            m = values[i];
    if (m <= 0.0)
        m = 1.0;
    for (std::int64_t i = 0; i < n; ++i)
        values[i] = values[i] / m;
    double f = 1.0;
    for (std::int64_t i = 0; i < n; ++i)
        if (values[i] > 0.0 && values[i] < f)
            f = values[i];
    const double floorDb = 20.0 * std::log10(f);
    for (std::int64_t i = 0; i < n; ++i)
        db[i] = values[i] > 0.0 ? 20.0 * std::log10(values[i]) : floorDb;
    return m;
}

// Shifts each target row so that its mean matches the reference row, then caps it at 0 dB. Column
// 0 is neither averaged nor changed, and L must be at least 2. With means of -30 and -40, c is 10
// and a level of -5 becomes -15.
inline void alignRowLevels(const double* refDb, double* targetDb, int rows, int L)
{
    for (std::int64_t r = 0; r < rows; ++r) {
        const double* ref = refDb + r * L;
        double* target = targetDb + r * L;
        double st = 0.0;
        double sr = 0.0;
        for (int j = 1; j < L; ++j) {
            st += target[j];
            sr += ref[j];
        }
        const double c = st / (L - 1) - sr / (L - 1);
        for (int j = 1; j < L; ++j) {
            const double v = target[j] - c;
            target[j] = v > 0.0 ? 0.0 : v;
        }
    }
}

inline void decibelPair(double* ref, double* refDb, double* restored, double* restoredDb,
                        std::int64_t count)
{
    // M is the peak before ref is normalised in place, so it has to be taken from this call.
    const double M = toDecibel(ref, refDb, count);
    const double lambda = std::log(M);
    double mb = 0.0;
    for (std::int64_t i = 0; i < count; ++i)
        if (restored[i] > mb)
            mb = restored[i];
    if (mb <= 0.0)
        mb = 1.0;
    // Together with the exponential below, this maps a positive value v to M raised to v / mb.
    // With M = 1000, half the peak becomes about 31.6, which is -30 dB after the conversion.
    for (std::int64_t i = 0; i < count; ++i)
        if (restored[i] > 0.0)
            restored[i] = lambda * restored[i] / mb;
    for (std::int64_t i = 0; i < count; ++i)
        if (restored[i] > 0.0)
            restored[i] = std::exp(restored[i]);
    toDecibel(restored, restoredDb, count);
}

// The gain rule of the program: 0 where P/(P+thr) is not a finite positive
// number.
inline double restorationGain(double p, double thr)
{
    const double ratio = p / (p + thr);
    // The negated comparison also catches NaN, which p = 0 with thr = 0 produces.
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return 0.0;
    return std::sqrt(ratio);
}

// ssftRestore for valid sizes, every step as written.
inline void ssftRestore(const double* block, double* re, double* im, int N, int n, int subBandHigh,
                        int subBandLow, double* spectrum, double noise)
{
    const int H = N / 2;
    std::vector<double> P(N), phi(N), subRe(n), subIm(n);
    std::vector<double> grid(static_cast<std::size_t>(n) * N);
    for (int m = 0; m < N; ++m)
        spectrum[m] = 0.0;
    for (int m = 0; m < N; ++m) {
        re[m] = block[m];
        im[m] = 0.0;
    }
    double lo = block[0];
    double hi = block[0];
    for (int m = 1; m < N; ++m) {
        lo = std::min(lo, block[m]);
        hi = std::max(hi, block[m]);
    }
    // A block with a range under 5 is not analysed: the lower half is marked -1, the upper half
    // stays 0.
    if (hi - lo < 5.0) {
        for (int m = 0; m < H; ++m)
            spectrum[m] = -1.0;
        return;
    }
    applyWindow(re, N);
    fft(re, im, N, kFftForward);
    powerPhase(re, im, P.data(), phi.data(), N);
    double pmax = 0.0;
    for (int k = 1; k < H; ++k)
        if (P[k] > pmax)
            pmax = P[k];
    const double thr = noise * pmax;
    // Cleared after the threshold, whose peak search skips bin 0 as well, so the gain of the
    // constant part is 0.
    P[0] = 0.0;
    for (int k = 0; k < N; ++k) {
        const double g = restorationGain(P[k], thr);
        // The magnitude is replaced by the gain and only the phase survives: a bin with power
        // equal to thr gets about 0.71, a much stronger one nearly 1.
        re[k] = g * std::cos(phi[k]);
        im[k] = g * std::sin(phi[k]);
    }
    fft(re, im, N, kFftInverse);
    for (int m = 0; m < N; ++m) {
        for (int o = 0; o < n; ++o) {
            // Windows that run past the block repeat its last sample: with N = 256, index 300
            // reads sample 255.
            subRe[o] = re[std::min(m + o, N - 1)];
            subIm[o] = 0.0;
        }
        fft(subRe.data(), subIm.data(), n, kFftForward);
        // Stored by sub-band first, so that each band can be read below as a series of N values
        // over time.
        for (int o = 0; o < n; ++o)
            grid[static_cast<std::size_t>(o) * N + m] = subRe[o];
    }
    // Limits the band range to the grid; if it ends up empty, the spectrum stays all zero.
    const int bLow = std::max(subBandLow, 0);
    const int bHigh = std::min(subBandHigh, n - 1);
    for (int b = bLow; b <= bHigh; ++b) {
        for (int m = 0; m < N; ++m) {
            re[m] = grid[static_cast<std::size_t>(b) * N + m];
            im[m] = 0.0;
        }
        applyWindow(re, N);
        fft(re, im, N, kFftForward);
        powerPhase(re, im, P.data(), phi.data(), N);
        P[0] = 0.0;
        const double w = b == 0 ? 0.5 : 1.0;
        for (int m = 0; m < N; ++m)
            spectrum[m] = spectrum[m] + w * P[m];
    }
}

inline void analyseSingleBlock(CWorkMemory& work, float noiseParameter)
{
    const int N = work.m_ssftSize;
    const int H = N / 2;
    const double* block = work.m_execWave.get();
    double* re = work.m_fftRe.get();
    double* im = work.m_fftIm.get();
    double* power = work.m_power.get();
    double* phase = work.m_phase.get();
    double* ssftSpec = work.m_ssftSpec.get();
    for (int m = 0; m < N; ++m) {
        im[m] = 0.0;
        re[m] = block[m];
    }
    applyWindow(re, N);
    fft(re, im, N, kFftForward);
    powerPhase(re, im, power, phase, N);
    for (int k = 0; k < H; ++k)
        work.m_powerRows[k] = power[k];
    // Takes the raw block, because the restoration applies its own window, and uses re and im as
    // scratch.
    ssftRestore(block, re, im, N, work.m_subSize, work.m_subBandHigh, work.m_subBandLow, ssftSpec,
                noiseParameter);
    // Also replaces the -1 mark in bin 0 of a flat block. The other marks stay negative, count as
    // not positive, and come out at 0 dB here.
    ssftSpec[0] = 0.0;
    for (int k = 0; k < H; ++k)
        work.m_ssftRows[k] = ssftSpec[k];
    decibelPair(work.m_powerRows.get(), work.m_powerDb.get(), work.m_ssftRows.get(),
                work.m_ssftDb.get(), H);
    for (int m = 0; m < N; ++m) {
        im[m] = 0.0;
        re[m] = block[m];
    }
    fft(re, im, N, kFftForward);
    powerPhase(re, im, power, phase, N);
    for (int k = 0; k < H; ++k)
        work.m_rawPowerRows[k] = power[k];
    toDecibel(work.m_rawPowerRows.get(), work.m_rawPowerDb.get(), H);
}

// Stores powers only, in row b. Decibels have to wait for convertRunSpectrograms, because the peak
// is taken over the whole run.
inline void analyseRunBlock(CWorkMemory& work, int b, float noiseParameter)
{
    const int N = work.m_ssftSize;
    const int H = N / 2;
    const double* block = work.m_execWave.get() + static_cast<std::int64_t>(b) * work.m_interval;
    double* re = work.m_fftRe.get();
    double* im = work.m_fftIm.get();
    double* power = work.m_power.get();
    double* phase = work.m_phase.get();
    double* ssftSpec = work.m_ssftSpec.get();
    const std::int64_t rowStart = static_cast<std::int64_t>(b) * H;
    for (int m = 0; m < N; ++m) {
        im[m] = 0.0;
        re[m] = block[m];
    }
    applyWindow(re, N);
    fft(re, im, N, kFftForward);
    powerPhase(re, im, power, phase, N);
    ssftRestore(block, re, im, N, work.m_subSize, work.m_subBandHigh, work.m_subBandLow, ssftSpec,
                noiseParameter);
    ssftSpec[0] = 0.0;
    // Unlike the single block, a run drops bin 0 from the power rows too, so it cannot set the
    // common peak.
    power[0] = 0.0;
    for (int k = 0; k < H; ++k) {
        work.m_powerRows[rowStart + k] = power[k];
        work.m_ssftRows[rowStart + k] = ssftSpec[k];
    }
    for (int m = 0; m < N; ++m) {
        im[m] = 0.0;
        re[m] = block[m];
    }
    fft(re, im, N, kFftForward);
    powerPhase(re, im, power, phase, N);
    power[0] = 0.0;
    for (int k = 0; k < H; ++k)
        work.m_rawPowerRows[rowStart + k] = power[k];
}

// Call once, after every row is filled. The rows are normalised in place, so a second call would
// find a peak of 1, whose logarithm of 0 wipes out the restored rows.
inline void convertRunSpectrograms(CWorkMemory& work)
{
    const int R = work.m_repeatTimes;
    const int H = work.m_ssftSize / 2;
    const std::int64_t count = static_cast<std::int64_t>(R) * H;
    decibelPair(work.m_powerRows.get(), work.m_powerDbRows.get(), work.m_ssftRows.get(),
                work.m_ssftDbRows.get(), count);
    // Works on the decibel rows, so it must follow decibelPair.
    alignRowLevels(work.m_powerDbRows.get(), work.m_ssftDbRows.get(), R, H);
    toDecibel(work.m_rawPowerRows.get(), work.m_rawPowerDbRows.get(), count);
}

}  // namespace straight
