// The reassigned spectrogram on the project's FFT: the Hann and the
// time-ramped windowed block share one complex transform (real and
// imaginary part), the derivative-windowed block takes a second.
#include "analysis/reassigned.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "analysis/block_kernels.h"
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
    const analysis_detail::BlockKernels& loops = analysis_detail::blockKernels();
    loops.reassignWindows(block, ws.h_.get(), ws.th_.get(), ws.dh_.get(), N, re1, im1, re2, im2);
    if (fft(re1, im1, N, kFftForward) != kFftOk || fft(re2, im2, N, kFftForward) != kFftOk)
        return false;
    // Z = fft(a + i b) of two real sequences: A[k] = (Z[k] + conj Z[N-k]) / 2,
    // B[k] = (Z[k] - conj Z[N-k]) / 2i. The energy of bin k is |A[k]|^2 of
    // the Hann-windowed block (A), its time from B (the time-ramped
    // window) and its frequency from the derivative window's transform:
    //   frequency = k - (N / 2 pi) Im(X_dh conj X_h) / p,
    //   time = Re(X_th conj X_h) / p clamped to +-N/2.
    const double largest = loops.reassignEnergy(re1, im1, N, ws.energy_.get());
    loops.reassignPlaces(re1, im1, re2, im2, N, kReassignFloor * largest, N / (2.0 * kPi),
                         N / 2.0, kHannPowerMean, ws.energy_.get(), ws.frequency_.get(),
                         ws.time_.get());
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
