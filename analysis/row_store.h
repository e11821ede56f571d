// The raw rows of a spectrogram run between its analysis and its
// conversion (see analysis/spectrogram_run.h): for each block a record of
// the row's figures (RowFigures) and the raw values of the bins wanted of
// its three rows. Behind one interface they are kept in memory or in an
// unnamed temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/ssft.h"
#include "signal/outcome.h"

namespace quorvel {

// The doubles of one record for `bins` bins: the four figures
// (powerLevelSum, ssftSum, powerPositive, ssftPositive, the counts as
// exact doubles), then the bins of the windowed power, the SSFT and the
// plain power rows.
inline std::size_t rowRecordValues(int bins)
{
    return 4 + 3 * static_cast<std::size_t>(bins > 0 ? bins : 0);
}

// Records at their places, counted from 0. Distinct records may be written
// and read on different threads at once. A write or read that fails
// returns false (and the store stays failed for writes: see failed()).
class RowStore {
public:
    virtual ~RowStore() = default;
    virtual bool write(std::int64_t at, int n, const double* records) = 0;
    virtual bool read(std::int64_t at, int n, double* records) const = 0;
};

// All records in memory; null when the memory cannot be had.
std::unique_ptr<RowStore> makeMemoryRowStore(int bins, std::int64_t blocks);

// An unnamed temporary file in `folder` (empty: $TMPDIR, else /tmp), gone
// with its object (closing it frees its space). Null where it cannot be
// made or the folder's file system has less than twice its size free (the
// outputs are written beside it while it exists).
std::unique_ptr<RowStore> makeSpillRowStore(const std::string& folder, int bins,
                                            std::int64_t blocks);

}  // namespace quorvel
