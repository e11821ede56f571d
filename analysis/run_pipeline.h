// The threads of a spectrogram run (spectrogram_run.h): a pass over a
// range of blocks, a chunk of blocks at a time on several workers, the
// chunks handed to the calling thread in order. Internal to the core.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/levels.h"
#include "analysis/row_store.h"
#include "analysis/spectrogram_run.h"
#include "analysis/zeroed_doubles.h"

namespace quorvel {
namespace run_detail {

Outcome noMemory();

// The sizes the run's analysis takes: a block size of the seven, a hop of
// at least 1, blocks [first, first + count) of the plan inside 0 .. frames.
Outcome checkBlocks(const RunPlan& plan, std::int64_t first, std::int64_t count,
                    std::int64_t frames);

// The bins a run keeps and converts: control's [binLow, binHigh), widened
// (RunRowConverter::widen).
void widenedBins(const RunPlan& plan, const RunControl& control, int& low, int& high);

// What the workers of a pass do with each block of their chunk.
enum class Pass {
    Levels,     // analyse, gather the levels (phase 1)
    Rows,       // analyse, convert with the levels (phase 2)
    Store,      // analyse, gather the levels, keep the raw bins in the row store
    FromStore,  // convert the row store's raw bins with the levels (no analysis),
                // each chunk's records released once converted (read once)
};

// One chunk of blocks as the workers leave it. Rows of a block are laid out
// power (windowed), SSFT, raw (plain), H values each.
struct Chunk {
    ZeroedDoubles db;  // phase 2: the chunk's rows in dB (3 x blocks x H)
    RunLevels levels;  // phase 1: the levels of the chunk's rows
    int count = 0;
};

// Joins the threads it holds when it goes, after calling stop (which must
// make them return soon), so that no exception or early return leaves a
// joinable std::thread behind.
class WorkerJoiner {
public:
    explicit WorkerJoiner(std::function<void()> stop) : stop_(std::move(stop)) {}
    ~WorkerJoiner();
    WorkerJoiner(const WorkerJoiner&) = delete;
    WorkerJoiner& operator=(const WorkerJoiner&) = delete;
    std::vector<std::thread> threads;

private:
    std::function<void()> stop_;
};

// Does one pass on blocks [first, first + count) of the plan, a chunk of
// chunkBlocksFor(N) blocks at a time, on control.threads threads, and
// hands the chunks to `consume` on the calling thread in chunk order, so
// only the delivery (a merge of levels, or the delivery of rows) is serial.
// The calling thread is one of the threads: control.threads - 1 workers are
// started, and while the next chunk in order is not ready the calling
// thread does a chunk itself rather than wait (with one thread it does them
// all, in order, and starts none). Each thread reads the samples of its
// chunk from the source (unused, and may be null, for Pass::FromStore) into
// a buffer of its own. At most 2*threads chunks are held at once.
//
// Every failure comes back as the Outcome of run(), with the workers
// joined: the failure of the earliest chunk that failed (NoMemory for std::bad_alloc,
// Input for another exception), Cancelled, or Output when consume returned
// false or threw (NoMemory for std::bad_alloc).
class ChunkPipeline {
public:
    ChunkPipeline(Pass pass, const SampleSource* source, const RunPlan& plan, std::int64_t first,
                  std::int64_t count, const RunLevels* levels, const RunControl& control,
                  RowStore* store = nullptr);

    // After a Store pass: false when a record could not be written (the
    // file system filled up, say); the levels are complete all the same.
    bool stored() const { return !storeFailed_.load(); }

    // A rows pass hands each converted chunk to sink->placeRows on the
    // thread that converted it (RowSink::placesRows), before the chunk is
    // consumed; set before run().
    void placeRowsIn(RowSink* sink) { placing_ = sink; }

    // The references of the Power and Dbfs modes (control.levels) the rows
    // passes convert with; set before run().
    void setReferences(const LevelsReferences& references) { references_ = references; }

    using Consumer = std::function<bool(const Chunk&, std::int64_t firstBlock)>;
    Outcome run(const Consumer& consume);

private:
    // What one thread holds to do chunks: its analyser and buffers.
    struct Hands;
    Outcome runChunks(const Consumer& consume);
    // The chunk the calling thread waits for may be taken by it: a chunk
    // is left to start and a slot is free (under the mutex).
    bool chunkToTake() const;
    bool cancelled() const { return cancel_ && cancel_->load(); }
    bool stopped() const { return quit_ || cancelled(); }
    template <class Pred>
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Pred pred);
    // Records a failure met on chunk `chunk` (-1: before any chunk); of
    // several, the one of the earliest chunk is kept.
    void fail(Outcome why, std::int64_t chunk = -1);
    void stop();
    void pack(const RowFigures& f, const double* r, int h, double* record) const;
    void unpack(const double* record, int h, RowFigures& f, double* r) const;
    void work();
    // Makes a thread's hands; false (the failure recorded) without memory.
    bool prepare(Hands& hands);
    // Takes the next chunk (under the mutex): its index and slot.
    std::int64_t take(std::size_t& slot);
    // Does chunk c in its slot and marks it ready; false when the chunk
    // failed (the failure recorded) and the thread should stop.
    bool doChunk(Hands& hands, std::int64_t c, std::size_t slot);
    // doChunk on the calling thread, its exceptions recorded as a
    // worker's.
    void doChunkHere(std::unique_ptr<Hands>& hands, std::int64_t c, std::size_t slot);

    Pass pass_;
    const SampleSource* source_;
    RunPlan plan_;
    int chunkBlocks_;
    std::int64_t first_, count_;
    const RunLevels* levels_;
    int threads_;
    const std::atomic<bool>* cancel_;
    LevelsMode mode_;
    bool full_;  // samples read through SampleSource::readFull
    LevelsReferences references_;
    RowStore* store_;
    RowSink* placing_ = nullptr;
    int low_ = 0, high_ = 0;  // the widened bins of the rows
    std::atomic<bool> storeFailed_{false};
    std::int64_t chunks_ = 0;
    std::vector<Chunk> slots_;
    std::vector<std::int64_t> ready_;  // chunk index held by each slot, -1 none
    std::mutex mutex_;
    // The calling thread waits here: the chunk it waits for ready, a stop
    // (a chunk out of order wakes nobody: the calling thread finds it
    // ready when it comes to it).
    std::condition_variable changed_;
    std::condition_variable slotFree_;  // the workers wait here: a slot free, a stop
    std::int64_t next_ = 0;
    std::int64_t consumed_ = 0;
    bool quit_ = false;
    Outcome failure_;
    std::int64_t failedChunk_ = -1;
};

}  // namespace run_detail
}  // namespace quorvel
