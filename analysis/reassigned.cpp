// The reassigned spectrogram on the project's FFT: the Hann and the
// time-ramped windowed block share one complex transform (real and
// imaginary part), the derivative-windowed block takes a second.
#include "analysis/reassigned.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "analysis/fft.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHannPowerMean = 0.375;  // (1/N) sum h[t]^2 of the periodic Hann window
constexpr std::int64_t kFreeSlot = std::numeric_limits<std::int64_t>::min();

bool powerOfTwoIn(int N, int low, int high)
{
    return N >= low && N <= high && (N & (N - 1)) == 0;
}

// Nearest integer, halves up: the rounding the reference form uses too.
inline std::int64_t nearest(double x)
{
    return static_cast<std::int64_t>(std::floor(x + 0.5));
}

}  // namespace

ReassignedWorkspace::ReassignedWorkspace(int maxBlock)
{
    if (maxBlock < 4 || maxBlock > 32768)
        return;
    const std::size_t n = static_cast<std::size_t>(maxBlock);
    h_.reset(new (std::nothrow) double[n]);
    th_.reset(new (std::nothrow) double[n]);
    dh_.reset(new (std::nothrow) double[n]);
    re1_.reset(new (std::nothrow) double[n]);
    im1_.reset(new (std::nothrow) double[n]);
    re2_.reset(new (std::nothrow) double[n]);
    im2_.reset(new (std::nothrow) double[n]);
    energy_.reset(new (std::nothrow) double[n / 2]);
    frequency_.reset(new (std::nothrow) double[n / 2]);
    time_.reset(new (std::nothrow) double[n / 2]);
    if (h_ && th_ && dh_ && re1_ && im1_ && re2_ && im2_ && energy_ && frequency_ && time_)
        maxBlock_ = maxBlock;
}

ReassignedWorkspace::~ReassignedWorkspace() = default;

bool ReassignedWorkspace::fits(int N) const
{
    return ok() && powerOfTwoIn(N, 4, maxBlock_);
}

bool ReassignedWorkspace::prepare(int N)
{
    if (!fits(N))
        return false;
    if (windowSize_ == N)
        return true;
    const double half = N / 2.0;
    for (int t = 0; t < N; ++t) {
        const double x = 2.0 * kPi * t / N;
        h_[t] = 0.5 - 0.5 * std::cos(x);
        th_[t] = (t - half) * h_[t];
        dh_[t] = kPi / N * std::sin(x);
    }
    windowSize_ = N;
    return true;
}

bool reassignBlock(const double* block, int N, ReassignedWorkspace& ws)
{
    ws.analysed_ = 0;
    if (!block || !ws.prepare(N))
        return false;
    double* re1 = ws.re1_.get();
    double* im1 = ws.im1_.get();
    double* re2 = ws.re2_.get();
    double* im2 = ws.im2_.get();
    for (int t = 0; t < N; ++t) {
        const double x = block[t];
        re1[t] = ws.h_[t] * x;
        im1[t] = ws.th_[t] * x;
        re2[t] = ws.dh_[t] * x;
        im2[t] = 0.0;
    }
    if (fft(re1, im1, N, kFftForward) != kFftOk || fft(re2, im2, N, kFftForward) != kFftOk)
        return false;
    const int H = N / 2;
    double* energy = ws.energy_.get();
    double* frequency = ws.frequency_.get();
    double* time = ws.time_.get();
    // Z = fft(a + i b) of two real sequences: A[k] = (Z[k] + conj Z[N-k]) / 2,
    // B[k] = (Z[k] - conj Z[N-k]) / 2i.
    double largest = 0.0;
    for (int k = 0; k < H; ++k) {
        const int m = k == 0 ? 0 : N - k;
        const double hr = 0.5 * (re1[k] + re1[m]);
        const double hi = 0.5 * (im1[k] - im1[m]);
        const double p = hr * hr + hi * hi;
        energy[k] = p;
        largest = std::max(largest, p);
    }
    const double floor = kReassignFloor * largest;
    const double binsPerRadian = N / (2.0 * kPi);
    const double limit = N / 2.0;
    for (int k = 0; k < H; ++k) {
        const double p = energy[k];
        energy[k] = p / kHannPowerMean;
        if (!(p > floor) || !(p > 0.0)) {
            frequency[k] = k;
            time[k] = 0.0;
            continue;
        }
        const int m = k == 0 ? 0 : N - k;
        const double hr = 0.5 * (re1[k] + re1[m]);
        const double hi = 0.5 * (im1[k] - im1[m]);
        const double tr = 0.5 * (im1[k] + im1[m]);
        const double ti = -0.5 * (re1[k] - re1[m]);
        const double dr = re2[k];
        const double di = im2[k];
        // X_dh conj X_h and X_th conj X_h.
        const double dIm = di * hr - dr * hi;
        const double tRe = tr * hr + ti * hi;
        frequency[k] = k - binsPerRadian * dIm / p;
        time[k] = std::clamp(tRe / p, -limit, limit);
    }
    ws.analysed_ = N;
    return true;
}

bool reassignedSpectrum(const double* block, int N, ReassignedWorkspace& ws, double* row)
{
    const int H = N / 2;
    if (row && N >= 2)
        std::fill(row, row + H, 0.0);
    if (!row || !reassignBlock(block, N, ws))
        return false;
    for (int k = 0; k < H; ++k) {
        const std::int64_t to = nearest(ws.frequency()[k]);
        if (to >= 0 && to < H)
            row[to] += ws.energy()[k];
    }
    return true;
}

int reassignedReach(int N, int hop)
{
    if (hop < 1 || N < 1)
        return 0;
    return static_cast<int>((static_cast<std::int64_t>(N) + hop) /
                            (2 * static_cast<std::int64_t>(hop)));
}

ReassignedRowRing::ReassignedRowRing(int N, int hop)
{
    if (!powerOfTwoIn(N, 4, 32768) || hop < 1)
        return;
    N_ = N;
    H_ = N / 2;
    hop_ = hop;
    reach_ = reassignedReach(N, hop);
    slots_ = 2 * reach_ + 1;
    owner_.reset(new (std::nothrow) std::int64_t[slots_]);
    rows_.reset(new (std::nothrow) double[static_cast<std::size_t>(slots_) * H_]);
    if (!owner_ || !rows_) {
        rows_.reset();
        return;
    }
    std::fill(owner_.get(), owner_.get() + slots_, kFreeSlot);
}

double* ReassignedRowRing::slot(std::int64_t row)
{
    std::int64_t s = row % slots_;
    if (s < 0)
        s += slots_;
    double* r = rows_.get() + s * H_;
    if (owner_[s] != row) {
        std::fill(r, r + H_, 0.0);
        owner_[s] = row;
    }
    return r;
}

void ReassignedRowRing::add(std::int64_t block, const ReassignedWorkspace& ws)
{
    if (ws.blockSize() != N_)
        return;
    add(block, ws.energy(), ws.frequency(), ws.time());
}

void ReassignedRowRing::add(std::int64_t block, const double* energy, const double* frequency,
                            const double* time)
{
    if (!ok() || !energy || !frequency || !time || (anyBlock_ && block <= lastBlock_))
        return;
    anyBlock_ = true;
    lastBlock_ = block;
    for (int k = 0; k < H_; ++k) {
        std::int64_t bin, shift;
        if (reassignedPlace(frequency[k], time[k], H_, hop_, reach_, bin, shift))
            slot(block + shift)[bin] += energy[k];
    }
}

void ReassignedRowRing::take(std::int64_t row, double* out)
{
    if (!ok() || !out)
        return;
    std::int64_t s = row % slots_;
    if (s < 0)
        s += slots_;
    double* r = rows_.get() + s * H_;
    if (owner_[s] == row) {
        std::copy(r, r + H_, out);
        owner_[s] = kFreeSlot;
    } else {
        std::fill(out, out + H_, 0.0);
    }
}
