// Radix-2 decimation-in-time FFT.
#include "analysis/fft.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;

bool isPowerOfTwoAtLeast4(int n)
{
    return n >= 4 && (n & (n - 1)) == 0;
}

// The two tables of one transform length.
struct FftTables {
    std::unique_ptr<double[]> sine; // n + n/4 entries
    std::unique_ptr<int[]> rev;     // n entries
};

// Builds both tables for n (a power of two >= 4); null if memory could not
// be obtained. Never throws.
std::unique_ptr<FftTables> buildTables(int n)
{
    std::unique_ptr<FftTables> t(new (std::nothrow) FftTables);
    if (!t)
        return nullptr;
    t->sine.reset(new (std::nothrow) double[static_cast<std::size_t>(n) + n / 4]);
    t->rev.reset(new (std::nothrow) int[static_cast<std::size_t>(n)]);
    if (!t->sine || !t->rev)
        return nullptr;
    makeSinTable(n, t->sine.get());
    makeBitReverse(n, t->rev.get());
    return t;
}

// Tables of the sizes 2^0 ... 2^15 (only 2^2 and up are used), built once on
// first use and never released: they stay reachable until exit. A table set
// is immutable once published; two threads racing to build the same size
// both build it, one wins the compare-exchange and the other discards its
// copy (both are identical).
constexpr int kMaxCachedLog2 = 15;
std::atomic<FftTables*> g_cache[kMaxCachedLog2 + 1] = {};

int log2Of(int n)
{
    int l = 0;
    while ((1 << l) < n)
        ++l;
    return l;
}

const FftTables* cachedTables(int n)
{
    std::atomic<FftTables*>& slot = g_cache[log2Of(n)];
    FftTables* t = slot.load(std::memory_order_acquire);
    if (t)
        return t;
    std::unique_ptr<FftTables> built = buildTables(n);
    if (!built)
        return nullptr;
    FftTables* expected = nullptr;
    if (slot.compare_exchange_strong(expected, built.get(),
                                     std::memory_order_acq_rel,
                                     std::memory_order_acquire))
        return built.release();
    return expected; // another thread published first; ours is discarded
}

} // namespace

void makeSinTable(int n, double* table)
{
    if (n < 1 || !table)
        return;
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
    for (int i = 1; i < oc; ++i) {
        c -= dc;
        dc += t * c;
        s += ds;
        ds -= t * s;
        table[i] = s;
        table[q - i] = c;
    }
    if (oc != 0)
        table[oc] = std::sqrt(0.5);
    for (int i = 0; i < q; ++i)
        table[hv - i] = table[i];
    for (int i = 0; i < hv + q; ++i)
        table[i + hv] = -table[i];
}

void makeBitReverse(int n, int* table)
{
    if (n < 1 || !table)
        return;
    int j = 0;
    table[0] = 0;
    for (int i = 1; i < n; ++i) {
        int k = n / 2;
        // k > 0 never fails for a power of two; it only ends the loop for
        // other n, where the plain recurrence would not terminate.
        while (k > 0 && k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
        table[i] = j;
    }
}

int fft(double* re, double* im, int n, int inverse)
{
    if (!re || !im || !isPowerOfTwoAtLeast4(n))
        return 2;

    // Step 1-2: obtain and build the tables.
    std::unique_ptr<FftTables> own;
    const FftTables* tables = nullptr;
    if (n <= (1 << kMaxCachedLog2)) {
        tables = cachedTables(n);
    } else {
        own = buildTables(n);
        tables = own.get();
    }
    if (!tables)
        return 1;
    const double* sine = tables->sine.get();
    const int* rev = tables->rev.get();

    // Step 3: permutation.
    for (int i = 0; i < n; ++i) {
        const int j = rev[i];
        if (i < j) {
            double tr = re[i];
            re[i] = re[j];
            re[j] = tr;
            double ti = im[i];
            im[i] = im[j];
            im[j] = ti;
        }
    }

    // Step 4: butterflies.
    const int quarter = n / 4;
    for (int k = 1; k < n; k *= 2) {
        const int d = n / (2 * k);
        int h = 0;
        for (int j = 0; j < k; ++j) {
            const double c = sine[h + quarter];
            const double s = inverse ? -sine[h] : sine[h];
            h += d;
            for (int i = j; i < n; i += 2 * k) {
                const int m = i + k;
                const double dx = s * im[m] + c * re[m];
                const double dy = c * im[m] - s * re[m];
                re[m] = re[i] - dx;
                re[i] += dx;
                im[m] = im[i] - dy;
                im[i] += dy;
            }
        }
    }

    // Step 5: 1/n scaling of the forward transform.
    if (inverse == 0) {
        for (int i = 0; i < n; ++i) {
            re[i] /= n;
            im[i] /= n;
        }
    }
    return 0;
}
