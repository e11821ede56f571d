// Spectrum helpers.
#include "analysis/spectrum.h"

#include "analysis/decibel_lanes.h"
#include "analysis/spectrum_wide.h"
#include "analysis/table_cache.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Hamming factor of position i of n, the expression applyWindow evaluates.
inline double hammingFactor(int i, double span)
{
    const double x = 2.0 * kPi * i / span;
    return 0.54 - 0.46 * std::cos(x);
}

// Hamming tables of the sizes up to 2^15, built once and never released.
struct WindowTable {
    std::unique_ptr<double[]> factors;
};
constexpr int kMaxWindowLog2 = 15;
analysis_detail::PublishOnceCache<WindowTable, kMaxWindowLog2> g_windows;

}  // namespace

void applyWindow(double* values, int n, int type)
{
    if (type != kWindowHamming && type != kWindowHann && type != kWindowBlackman)
        return;  // unknown type: nothing is touched
    if (!values || n <= 1)
        return;  // n == 1: the one-point window is 1 (value unchanged)
    const double span = static_cast<double>(n - 1);
    for (int i = 0; i < n; ++i) {
        const double x = 2.0 * kPi * i / span;
        double w;
        switch (type) {
        case kWindowHamming: w = hammingFactor(i, span); break;
        case kWindowHann: w = 0.5 - 0.5 * std::cos(x); break;
        default:  // kWindowBlackman
            w = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(4.0 * kPi * i / span);
            break;
        }
        values[i] = w * values[i];
    }
}

void powerPhase(const double* re, const double* im, double* power, double* phase, int n, int* half)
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
    if (n < 4 || !isPowerOfTwo(n) || n > (1 << kMaxWindowLog2))
        return nullptr;
    const WindowTable* table = g_windows.get(log2Of(n), [n] {
        std::unique_ptr<WindowTable> built(new (std::nothrow) WindowTable);
        if (!built)
            return built;
        built->factors.reset(new (std::nothrow) double[n]);
        if (!built->factors)
            return std::unique_ptr<WindowTable>();
        const double span = static_cast<double>(n - 1);
        for (int i = 0; i < n; ++i)
            built->factors[i] = hammingFactor(i, span);
        return built;
    });
    return table ? table->factors.get() : nullptr;
}

void gatherLevels(const double* v, std::int64_t n, double& largest, double& leastPositive)
{
    gatherLevelsLanes(v, n, largest, leastPositive);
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
    return {m, levelDb(f)};
}

void toDecibelScaled(double* values, double* db, std::int64_t n, const DecibelScale& scale)
{
    // q = values[i] / m, db[i] = kDbPerNeper * ln q (levelDb(q), bit for
    // bit) where q > 0, the floor elsewhere.
    toDecibelLanes(values, db, n, scale.maximum, scale.floorDb);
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

}  // namespace analysis_detail

void toDecibel(double* values, double* db, int n)
{
    analysis_detail::toDecibelWide(values, db, n);
}

void alignRowLevels(const double* refDb, double* targetDb, int rows, int rowLength)
{
    if (!refDb || !targetDb || rows <= 0 || rowLength <= 1)
        return;
    const std::int64_t L = rowLength;
    for (std::int64_t r = 0; r < rows; ++r) {
        const double* ref = refDb + r * L;
        double* target = targetDb + r * L;
        // The row means over columns 1 .. L-1, summed in eight fixed lanes:
        // the same sums on every path.
        const double st = analysis_detail::laneSum(target + 1, L - 1);
        const double sr = analysis_detail::laneSum(ref + 1, L - 1);
        const double count = static_cast<double>(L - 1);
        const double c = st / count - sr / count;
        for (std::int64_t j = 1; j < L; ++j) {
            const double v = target[j] - c;
            target[j] = v > 0.0 ? 0.0 : v;
        }
    }
}
