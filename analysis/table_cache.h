// Internal to the analysis engine: the size tests, the unit roots and the
// table cache that the transform, the window tables and the SSFT share.
#pragma once

#include <atomic>
#include <cmath>
#include <memory>

namespace analysis_detail {

constexpr bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// log2 of a power of two v >= 1 (for other v >= 1, that of the next power
// of two above it).
constexpr int log2Of(int v)
{
    int l = 0;
    while ((1 << l) < v)
        ++l;
    return l;
}

// cos and sin of 2*pi*k/len, computed in long double and rounded once, so
// every table built from them is as exact as a double can hold.
inline void unitRoot(long k, long len, double& c, double& s)
{
    const long double x = 2.0L * 3.141592653589793238462643383279502884L *
                          static_cast<long double>(k) / static_cast<long double>(len);
    c = static_cast<double>(std::cos(x));
    s = static_cast<double>(std::sin(x));
}

// Tables of the sizes 2^0 .. 2^MaxLog2, each built on first use and then
// shared read-only until exit. Lock-free: a table is published through an
// atomic slot, so two threads racing to build one size both build it, one
// publishes its copy and the other discards its own (both are identical).
template <class Table, int MaxLog2>
class PublishOnceCache {
public:
    // The table of size 2^log2n (0 <= log2n <= MaxLog2); build() makes it
    // (a std::unique_ptr<Table>, null when memory could not be obtained,
    // and then get returns null).
    template <class Build>
    const Table* get(int log2n, Build build)
    {
        std::atomic<Table*>& slot = m_slots[log2n];
        Table* table = slot.load(std::memory_order_acquire);
        if (table)
            return table;
        std::unique_ptr<Table> built = build();
        if (!built)
            return nullptr;
        Table* expected = nullptr;
        if (slot.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel,
                                         std::memory_order_acquire))
            return built.release();
        return expected;  // another thread published first; ours is discarded
    }

private:
    std::atomic<Table*> m_slots[MaxLog2 + 1] = {};
};

}  // namespace analysis_detail
