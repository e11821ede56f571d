// Spectrum helpers.
#include "analysis/spectrum.h"

#include "analysis/spectrum_wide.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Hamming factor of position i of n, the expression applyWindow evaluates.
inline double hammingFactor(int i, double span)
{
    const double x = 2.0 * kPi * i / span;
    return 0.54 - 0.46 * std::cos(x);
}

// Window tables of the sizes 2^2 ... 2^15, built once and never released;
// two threads racing to build a size both build it and one copy is kept.
constexpr int kMaxWindowLog2 = 15;
std::atomic<double*> g_windows[kMaxWindowLog2 + 1] = {};

} // namespace

void applyWindow(double* values, int n, int type)
{
    if (type < 1 || type > 3)
        return; // unknown type: nothing is touched
    if (!values || n <= 1)
        return; // n == 1: the one-point window is 1 (value unchanged)
    const double span = static_cast<double>(n - 1);
    for (int i = 0; i < n; ++i) {
        const double x = 2.0 * kPi * i / span;
        double w;
        switch (type) {
        case 1:
            w = hammingFactor(i, span);
            break;
        case 2:
            w = 0.5 - 0.5 * std::cos(x);
            break;
        default:
            w = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(4.0 * kPi * i / span);
            break;
        }
        values[i] = w * values[i];
    }
}

void powerPhase(const double* re, const double* im, double* power,
                double* phase, int n, int* half)
{
    if (half)
        *half = n / 2;
    if (!re || !im || !power || !phase)
        return;
    for (int i = 0; i < n; ++i) {
        const double a = re[i];
        const double b = im[i];
        const double p = a * a + b * b;
        power[i] = p;
        double ph;
        if (p <= 1e-16) {
            ph = 0.0;
        } else if (a > 0.0) {
            ph = std::atan(b / a);
        } else if (a < 0.0) {
            ph = std::atan(b / a) + kPi;
            if (ph > kPi)
                ph -= 2.0 * kPi;
        } else {
            // a == 0 and p > 1e-16, so b != 0.
            ph = b > 0.0 ? kPi / 2.0 : -kPi / 2.0;
        }
        phase[i] = ph;
    }
}

namespace analysis_detail {

const double* hammingTable(int n)
{
    if (n < 4 || (n & (n - 1)) != 0 || n > (1 << kMaxWindowLog2))
        return nullptr;
    int log2n = 0;
    while ((1 << log2n) < n)
        ++log2n;
    std::atomic<double*>& slot = g_windows[log2n];
    double* table = slot.load(std::memory_order_acquire);
    if (table)
        return table;
    double* built = new (std::nothrow) double[n];
    if (!built)
        return nullptr;
    const double span = static_cast<double>(n - 1);
    for (int i = 0; i < n; ++i)
        built[i] = hammingFactor(i, span);
    double* expected = nullptr;
    if (slot.compare_exchange_strong(expected, built, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
        return built;
    delete[] built; // another thread published first
    return expected;
}

void gatherLevels(const double* v, std::int64_t n, double& largest,
                  double& leastPositive)
{
    double top = largest;
    double least = leastPositive;
    for (std::int64_t i = 0; i < n; ++i) {
        const double x = v[i];
        if (x > top)
            top = x;
        if (x > 0.0 && x < least)
            least = x;
    }
    largest = top;
    leastPositive = least;
}

DecibelScale decibelScale(double largest, double leastPositive)
{
    const double m = largest > 0.0 ? largest : 1.0;
    // Division by a positive number keeps the order of the values, so the
    // smallest positive normalised value is that of the smallest positive
    // value.
    double f = 1.0;
    const double q = leastPositive / m;
    if (q > 0.0 && q < f)
        f = q;
    return {m, 20.0 * std::log10(f)};
}

void toDecibelScaled(double* values, double* db, std::int64_t n,
                     const DecibelScale& scale)
{
    const double m = scale.maximum;
    for (std::int64_t i = 0; i < n; ++i) {
        const double q = values[i] / m;
        values[i] = q;
        db[i] = q > 0.0 ? 20.0 * std::log10(q) : scale.floorDb;
    }
}

double toDecibelWide(double* values, double* db, std::int64_t n)
{
    if (!values || !db || n <= 0)
        return 1.0;
    double largest = 0.0;
    double least = std::numeric_limits<double>::infinity();
    gatherLevels(values, n, largest, least);
    const DecibelScale scale = decibelScale(largest, least);
    toDecibelScaled(values, db, n, scale);
    return scale.maximum;
}

} // namespace analysis_detail

void toDecibel(double* values, double* db, int n)
{
    analysis_detail::toDecibelWide(values, db, n);
}

void alignRowLevels(const double* refDb, double* targetDb, int rows,
                    int rowLength)
{
    if (!refDb || !targetDb || rows <= 0 || rowLength <= 1)
        return;
    const std::int64_t L = rowLength;
    for (std::int64_t r = 0; r < rows; ++r) {
        const double* ref = refDb + r * L;
        double* target = targetDb + r * L;
        double st = 0.0;
        double sr = 0.0;
        for (std::int64_t j = 1; j < L; ++j) {
            st += target[j];
            sr += ref[j];
        }
        const double count = static_cast<double>(L - 1);
        const double c = st / count - sr / count;
        for (std::int64_t j = 1; j < L; ++j) {
            const double v = target[j] - c;
            target[j] = v > 0.0 ? 0.0 : v;
        }
    }
}
