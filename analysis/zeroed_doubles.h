// Doubles in anonymous memory of their own (mmap), zero until written and
// faulted in only where touched. Internal to the core.
#pragma once

#include <cstddef>

namespace quorvel {
namespace run_detail {

// The run's chunks of rows (run_pipeline.h) are converted only in the bins
// of the range (a quarter of a row at 0 .. 5000 Hz and N 4096): the pages
// of the other bins are never faulted in, and read as the zeros the rows
// must hold there. A store of raw rows (row_store.cpp) is written by the
// workers, in parallel, where a zeroing std::vector would touch every page
// on one thread first.
class ZeroedDoubles {
public:
    ZeroedDoubles() = default;
    ~ZeroedDoubles();
    ZeroedDoubles(const ZeroedDoubles&) = delete;
    ZeroedDoubles& operator=(const ZeroedDoubles&) = delete;
    ZeroedDoubles(ZeroedDoubles&& o) noexcept : data_(o.data_), n_(o.n_)
    {
        o.data_ = nullptr;
        o.n_ = 0;
    }
    ZeroedDoubles& operator=(ZeroedDoubles&& o) noexcept;
    // n zeros in place of what was held; false (holding nothing) without
    // the memory.
    bool allocate(std::size_t n);
    double* data() { return data_; }
    const double* data() const { return data_; }
    bool empty() const { return n_ == 0; }
    std::size_t size() const { return n_; }

private:
    double* data_ = nullptr;
    std::size_t n_ = 0;
};

}  // namespace run_detail
}  // namespace quorvel
