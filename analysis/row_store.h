// The raw rows of a spectrogram run between its analysis and its
// conversion (see analysis/spectrogram_run.h): for each block a record of
// the row's figures (RowFigures) and the raw values of the bins wanted of
// its three rows. Behind one interface they are kept in memory, in an
// unnamed temporary file, or in a named file of kept rows that a later
// call (another process, another machine) converts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/ssft.h"
#include "signal/outcome.h"

namespace quorvel {

struct RunPlan;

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
// returns false; the run then stops using the store (runBlocks drops it
// and analyses again, runLevelsKept fails).
class RowStore {
public:
    virtual ~RowStore() = default;
    virtual bool write(std::int64_t at, int n, const double* records) = 0;
    virtual bool read(std::int64_t at, int n, double* records) const = 0;
    // Where record `at` and those after it lie in this process's memory,
    // to be written and read in place (as write and read would, distinct
    // records on different threads at once), or null for a store that
    // keeps them elsewhere (a file).
    virtual double* recordsAt(std::int64_t /*at*/) { return nullptr; }
    // Records [at, at + n) will not be read again: a store in memory gives
    // their memory back (on the caller's thread, so that the workers free
    // the memory in parallel rather than one thread at the end), by whole
    // regions of 2 MiB as soon as every record in a region is released.
    // Each record is released at most once.
    virtual void release(std::int64_t /*at*/, int /*n*/) {}
};

// All records in memory; null when the memory cannot be had (or blocks is
// not positive).
std::unique_ptr<RowStore> makeMemoryRowStore(int bins, std::int64_t blocks);

// The bytes of records a run keeps in memory by default: an eighth of the
// physical memory, at most half of the memory free now and at most 2 GiB
// (the raw rows of about 4.5 minutes of 44.1 kHz sound at N 4096, a hop of
// 64 and 0 .. 5000 Hz).
std::int64_t defaultRowMemoryBudget();

// The store a run keeps its raw rows in between its passes: in memory when
// the records take at most memoryBudget bytes (negative: the default
// budget above; 0: never) and the memory can be had, else a spill file in
// `folder` (makeSpillRowStore); null when neither can be made.
std::unique_ptr<RowStore> makeRunRowStore(std::int64_t memoryBudget, const std::string& folder,
                                          int bins, std::int64_t blocks);

// An unnamed temporary file in `folder` (empty: $TMPDIR, else /tmp), gone
// with its object (closing it frees its space). Null where it cannot be
// made or the folder's file system has less than twice its size free (the
// outputs are written beside it while it exists).
std::unique_ptr<RowStore> makeSpillRowStore(const std::string& folder, int bins,
                                            std::int64_t blocks);
// The same for records of `values` doubles each (no row figures).
std::unique_ptr<RowStore> makeSpillStore(const std::string& folder, std::size_t values,
                                         std::int64_t blocks);

// ---- A file of kept rows ----
//
// A header of 128 bytes saying what the file holds (the plan, the blocks
// [first, first + count) and the bins [low, high), widened as
// RunRowConverter::widen does), then the count records in block order, in
// this machine's byte order. A reader refuses a file whose header is not
// the one it expects or whose size is not exactly the header and the
// records.
struct KeptRange {
    std::int64_t start = 0, blocks = 0;  // the plan
    int ssftSize = 0, interval = 0;
    float noise = 0.0f;
    std::int64_t first = 0, count = 0;
    int low = 0, high = 0;
};
KeptRange keptRangeOf(const RunPlan& plan, std::int64_t first, std::int64_t count, int low,
                      int high);

// Writes a file of kept rows: the records go to "PATH.XXXXXX.tmp" beside
// PATH (created with O_EXCL, mode 0666 less the umask), and commit()
// renames it to PATH once every record is on disk, so a file at PATH is
// always complete; a repeated write gives the same bytes. Dropped without
// commit, the temporary is removed (a process killed while writing leaves
// its temporary, which nothing reads; whoever owns the folder may remove
// "PATH.*.tmp").
class KeptRowWriter : public RowStore {
public:
    ~KeptRowWriter() override;
    // Creates the temporary and writes the header; Output failure naming
    // the path otherwise.
    static Outcome create(const std::string& path, const KeptRange& range,
                          std::unique_ptr<KeptRowWriter>& out);
    bool write(std::int64_t at, int n, const double* records) override;
    bool read(std::int64_t at, int n, double* records) const override;
    // Output failure naming the path when a record could not be written,
    // or the file could not be flushed or renamed.
    Outcome commit();
    const std::string& tempPath() const { return temp_; }

private:
    KeptRowWriter() = default;
    std::string path_, temp_;
    int fd_ = -1;
    std::size_t recordBytes_ = 0;
    std::atomic<int> error_{0};
    bool committed_ = false;
};

// Opens the file of kept rows at path for reading, after checking that it
// holds exactly `expected`. Input failure naming the path when it is
// missing, unreadable, short, long or of another range.
Outcome openKeptRows(const std::string& path, const KeptRange& expected,
                     std::unique_ptr<RowStore>& out);

}  // namespace quorvel
