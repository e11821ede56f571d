// The reassigned spectrogram written straight from its definition: plain
// DFT sums in long double for the three windowed spectra, the reassignment
// formulas as they are written, the energies summed into a full array of
// rows. Kept as the reference the fast form (analysis/reassigned.h) is
// checked against; nothing here is tuned.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace straight {

struct ReassignedBin {
    double energy;     // |X_h|^2 / (3/8)
    double frequency;  // bins
    double time;       // samples from the block's centre, clamped to +-N/2
};

inline std::vector<ReassignedBin> reassignedBins(const double* x, int N)
{
    using C = std::complex<long double>;
    const long double pi = 3.141592653589793238462643383279502884L;
    const int H = N / 2;
    std::vector<long double> h(N), th(N), dh(N);
    std::vector<C> w(N);
    for (int t = 0; t < N; ++t) {
        const long double a = 2 * pi * t / N;
        h[t] = 0.5L - 0.5L * std::cos(a);
        th[t] = (t - N / 2.0L) * h[t];
        dh[t] = pi / N * std::sin(a);
        w[t] = C(std::cos(a), -std::sin(a));  // exp(-2 pi i t / N)
    }
    std::vector<C> Xh(H), Xth(H), Xdh(H);
    for (int k = 0; k < H; ++k) {
        C sh = 0, sth = 0, sdh = 0;
        for (int t = 0; t < N; ++t) {
            const C e = w[(static_cast<std::int64_t>(k) * t) % N];
            sh += h[t] * x[t] * e;
            sth += th[t] * x[t] * e;
            sdh += dh[t] * x[t] * e;
        }
        Xh[k] = sh / static_cast<long double>(N);
        Xth[k] = sth / static_cast<long double>(N);
        Xdh[k] = sdh / static_cast<long double>(N);
    }
    long double largest = 0;
    for (int k = 0; k < H; ++k)
        largest = std::max(largest, std::norm(Xh[k]));
    std::vector<ReassignedBin> bins(H);
    for (int k = 0; k < H; ++k) {
        const long double p = std::norm(Xh[k]);
        ReassignedBin& b = bins[k];
        b.energy = static_cast<double>(p / 0.375L);
        if (!(p > 1e-14L * largest) || !(p > 0)) {
            b.frequency = k;
            b.time = 0;
            continue;
        }
        const long double fr = k - N / (2 * pi) * std::imag(Xdh[k] * std::conj(Xh[k])) / p;
        long double tt = std::real(Xth[k] * std::conj(Xh[k])) / p;
        if (tt > N / 2.0L)
            tt = N / 2.0L;
        if (tt < -N / 2.0L)
            tt = -N / 2.0L;
        b.frequency = static_cast<double>(fr);
        b.time = static_cast<double>(tt);
    }
    return bins;
}

// One block's reassigned spectrum: every bin's energy at its nearest bin.
inline std::vector<double> reassignedSpectrum(const double* x, int N)
{
    const int H = N / 2;
    std::vector<double> row(H, 0.0);
    for (const ReassignedBin& b : reassignedBins(x, N)) {
        const long long to = static_cast<long long>(std::floor(b.frequency + 0.5));
        if (to >= 0 && to < H)
            row[to] += b.energy;
    }
    return row;
}

// The spectrogram of `blocks` blocks every hop samples of signal: each
// block's energies at the nearest bin and the nearest block centre, rows
// outside 0 .. blocks-1 left out.
inline std::vector<std::vector<double>> reassignedSpectrogram(const double* signal, int N, int hop,
                                                              int blocks)
{
    const int H = N / 2;
    std::vector<std::vector<double>> rows(blocks, std::vector<double>(H, 0.0));
    for (int b = 0; b < blocks; ++b) {
        for (const ReassignedBin& r :
             reassignedBins(signal + static_cast<std::size_t>(b) * hop, N)) {
            const long long bin = static_cast<long long>(std::floor(r.frequency + 0.5));
            const long long row = b + static_cast<long long>(std::floor(r.time / hop + 0.5));
            if (bin >= 0 && bin < H && row >= 0 && row < blocks)
                rows[row][bin] += r.energy;
        }
    }
    return rows;
}

}  // namespace straight
