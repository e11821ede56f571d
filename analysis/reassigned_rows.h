// The reassigned rows of a spectrogram run (analysis/reassigned.h) for the
// run's passes (analysis/spectrogram_run.cpp), made on several threads.
//
// Row r of a run sums the energy that the plan's blocks r - reach .. r +
// reach move to it. ReassignedRowRing adds the blocks one after the other,
// each bin by bin; here every row is summed in that same order (block by
// block, and within a block bin by bin), so a row is the same bytes as the
// ring gives, for any thread count and any split of the run into calls.
//
// The rows come a span at a time. A span's blocks are analysed
// (reassignBlock) in parallel, and each block's energies sorted, stable in
// bin order, by the row they go to; then the span's rows are summed in
// parallel, a group of rows per task, each group from the blocks within
// reach in increasing order, taking only the energies that go to its rows.
// With threads > 1 this runs on threads of its own, up to two spans ahead
// of the caller; with one thread, on the caller's thread when it first asks
// for a row of a span.
#pragma once

#include <cstdint>
#include <memory>

#include "signal/outcome.h"

namespace quorvel {

class SampleSource;
struct RunPlan;

namespace run_detail {

class ReassignedRows {
public:
    // Rows [first, first + count) of the plan, its blocks read from source
    // (readFull with full, else read).
    ReassignedRows(const SampleSource& source, const RunPlan& plan, std::int64_t first,
                   std::int64_t count, int threads, bool full);
    ~ReassignedRows();
    ReassignedRows(const ReassignedRows&) = delete;
    ReassignedRows& operator=(const ReassignedRows&) = delete;

    // False when memory or a workspace could not be had.
    bool ok() const;
    // The raw row of block b (H = N/2 values, bin 0 set to 0 as the run
    // sets it in the plain and Hamming rows), the caller's to read and
    // change until its next call. Rows are asked in increasing order, each
    // at most once, within [first, first + count). Fails with what reading
    // or analysing a block gave (Input, Range, NoMemory).
    Outcome row(std::int64_t b, double*& values);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace run_detail
}  // namespace quorvel
