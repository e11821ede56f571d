// The worker threads of a pass of the spectrogram run; see run_pipeline.h.
#include "analysis/run_pipeline.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <new>

#include "analysis/spectrum.h"
#include "signal/param_block.h"
#include "signal/sample_source.h"

namespace quorvel {
namespace run_detail {

Outcome noMemory()
{
    return Outcome::failure(FailureKind::NoMemory, "not enough memory for the analysis");
}

Outcome checkBlocks(const RunPlan& plan, std::int64_t first, std::int64_t count,
                    std::int64_t frames)
{
    if (!isSsftBlockSize(plan.ssftSize))
        return Outcome::failure(FailureKind::Parameter,
                                "[SsftSize] must be one of 512 1024 2048 4096 8192 16384 32768, "
                                "not " + std::to_string(plan.ssftSize));
    if (plan.interval < 1)
        return Outcome::failure(FailureKind::Parameter,
                                "[Interval] must be at least 1, not " +
                                    std::to_string(plan.interval));
    if (first < 0 || count < 0 || plan.blocks < 0 || first > plan.blocks ||
        count > plan.blocks - first)
        return Outcome::failure(FailureKind::Parameter,
                                "blocks " + std::to_string(first) + " to " +
                                    std::to_string(first + count) + " are not blocks of the " +
                                    std::to_string(plan.blocks) + " of the run");
    if (count == 0)
        return Outcome::success();
    // The last block's end, without overflow: start + (first+count-1)*interval + N <= frames.
    const std::int64_t last = first + count - 1;
    if (plan.start < 0 || plan.start > frames - plan.ssftSize ||
        last > (frames - plan.ssftSize - plan.start) / plan.interval)
        return Outcome::failure(FailureKind::Range,
                                "the blocks do not lie inside the " + std::to_string(frames) +
                                    " samples of the file");
    return Outcome::success();
}

void widenedBins(const RunPlan& plan, const RunControl& control, int& low, int& high)
{
    const int h = plan.ssftSize / 2;
    low = control.binLow;
    high = control.binHigh <= 0 ? h : control.binHigh;
    RunRowConverter::widen(h, low, high);
}

namespace {

// One analysing thread: its own workspace and a block of doubles. Gives a
// block's three raw rows as the window's run stores them (bin 0 of the
// two power rows cleared).
class BlockAnalyser {
public:
    BlockAnalyser(int ssftSize, float noise) : workspace_(ssftSize, 4)
    {
        settings_.blockSize = ssftSize;
        settings_.noise = noise;  // the window's float, widened
        try {
            block_.resize(static_cast<std::size_t>(ssftSize));
        } catch (const std::bad_alloc&) {
            block_.clear();
        }
    }
    bool ok() const
    {
        return workspace_.ok() && workspace_.fits(settings_.blockSize, 4) && !block_.empty();
    }
    template <class T>
    void analyse(const T* samples, double* powerRow, double* ssftRow, double* rawRow)
    {
        std::copy(samples, samples + settings_.blockSize, block_.begin());
        analyseBlockSpectra(block_.data(), settings_, workspace_, rawRow, powerRow, ssftRow);
        powerRow[0] = 0.0;
        rawRow[0] = 0.0;
    }

private:
    SsftWorkspace workspace_;
    BlockSettings settings_;
    std::vector<double> block_;
};

// Blocks a worker takes at a time: about 2^17 values of each kind (64
// blocks at N 4096), so that handing chunks between threads costs little,
// and at least 16.
int chunkBlocksFor(int ssftSize)
{
    return std::max(16, (1 << 18) / std::max(ssftSize, 1));
}

// What an exception caught on its way out of a worker or the delivery says.
Outcome outcomeOfException(FailureKind otherwise, const std::string& what)
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return noMemory();
    } catch (const std::exception& e) {
        return Outcome::failure(otherwise, what + " (" + e.what() + ")");
    } catch (...) {
        return Outcome::failure(otherwise, what + " (an unknown exception)");
    }
}

}  // namespace

WorkerJoiner::~WorkerJoiner()
{
    if (stop_)
        stop_();
    for (std::thread& t : threads)
        if (t.joinable())
            t.join();
}

ChunkPipeline::ChunkPipeline(Pass pass, const SampleSource* source, const RunPlan& plan,
                             std::int64_t first, std::int64_t count, const RunLevels* levels,
                             const RunControl& control, RowStore* store)
    : pass_(pass),
      source_(source),
      plan_(plan),
      chunkBlocks_(chunkBlocksFor(plan.ssftSize)),
      first_(first),
      count_(count),
      levels_(levels),
      threads_(std::max(1, control.threads)),
      cancel_(control.cancel),
      mode_(control.levels),
      full_(control.fullSamples),
      store_(store)
{
    widenedBins(plan, control, low_, high_);
    chunks_ = (count + chunkBlocks_ - 1) / chunkBlocks_;
    threads_ = static_cast<int>(std::min<std::int64_t>(threads_, std::max<std::int64_t>(chunks_, 1)));
}

Outcome ChunkPipeline::run(const Consumer& consume)
{
    // runChunks' joiner has joined every worker by the time an exception
    // arrives here.
    try {
        return runChunks(consume);
    } catch (...) {
        return outcomeOfException(FailureKind::Output, "the run stopped");
    }
}

void ChunkPipeline::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    changed_.notify_all();
    slotFree_.notify_all();
}

Outcome ChunkPipeline::runChunks(const Consumer& consume)
{
    // The slots' rows are made by the thread that first fills each slot
    // (doChunk), in parallel, not here.
    try {
        slots_.resize(static_cast<std::size_t>(2 * threads_));
        ready_.assign(slots_.size(), -1);
    } catch (const std::bad_alloc&) {
        return noMemory();
    }
    WorkerJoiner workers([this] { stop(); });
    for (int t = 1; t < threads_; ++t) {
        try {
            workers.threads.emplace_back([this] { work(); });
        } catch (const std::exception&) {
            break;  // fewer threads than asked: this one does the rest
        }
    }

    std::unique_ptr<Hands> here;  // this thread's, made when it first takes a chunk
    for (std::int64_t c = 0; c < chunks_; ++c) {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::size_t slot =
            static_cast<std::size_t>(c % static_cast<std::int64_t>(slots_.size()));
        // A failure of a later chunk waits until the earlier ones are in:
        // one of them may fail too, and the earliest failure is the one
        // reported, whichever thread met its failure first.
        const auto failedHere = [&] { return !failure_.ok() && failedChunk_ <= c; };
        const auto arrived = [&] { return ready_[slot] == c || failedHere() || stopped(); };
        while (!arrived()) {
            if (!chunkToTake()) {
                waitUntil(changed_, lock, arrived);
                break;
            }
            // Rather than wait for chunk c, do the next chunk here (c
            // itself when no worker has taken it yet).
            std::size_t mine = 0;
            const std::int64_t k = take(mine);
            lock.unlock();
            doChunkHere(here, k, mine);
            lock.lock();
        }
        if (failedHere())
            return failure_;
        if (ready_[slot] != c || cancelled())
            return Outcome::failure(FailureKind::Cancelled, "cancelled");
        lock.unlock();
        bool go = false;
        try {
            go = consume(slots_[slot], first_ + c * chunkBlocks_);
        } catch (...) {
            return outcomeOfException(FailureKind::Output, "the rows could not be delivered");
        }
        lock.lock();
        ready_[slot] = -1;
        consumed_ = c + 1;
        // One slot is free: one waiting worker may take the next chunk.
        slotFree_.notify_one();
        if (!go)
            return Outcome::failure(FailureKind::Output, "the rows could not be delivered");
    }
    return Outcome::success();
}

bool ChunkPipeline::chunkToTake() const
{
    return failure_.ok() && !stopped() && next_ < chunks_ &&
           next_ < consumed_ + static_cast<std::int64_t>(slots_.size());
}

std::int64_t ChunkPipeline::take(std::size_t& slot)
{
    const std::int64_t c = next_++;
    slot = static_cast<std::size_t>(c % static_cast<std::int64_t>(slots_.size()));
    return c;
}

// Waits on cv until pred() holds. The cancel flag may be set by a
// signal handler, which cannot notify a condition variable, so a waiting
// thread also looks at it every 20 ms.
template <class Pred>
void ChunkPipeline::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                              Pred pred)
{
    while (!cv.wait_for(lock, std::chrono::milliseconds(20), pred)) {
    }
}

void ChunkPipeline::fail(Outcome why, std::int64_t chunk)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.ok() || chunk < failedChunk_) {
        failure_ = std::move(why);
        failedChunk_ = chunk;
    }
    changed_.notify_all();
    slotFree_.notify_all();
}

// A stored record: the row's figures, then the widened bins of the
// windowed power, SSFT and plain power rows.
void ChunkPipeline::pack(const RowFigures& f, const double* r, int h, double* record) const
{
    const int bins = high_ - low_;
    record[0] = f.powerLevelSum;
    record[1] = f.ssftSum;
    record[2] = static_cast<double>(f.powerPositive);  // exact: at most 2^14
    record[3] = static_cast<double>(f.ssftPositive);
    for (int k = 0; k < 3; ++k)
        std::copy(r + k * h + low_, r + k * h + high_, record + 4 + k * bins);
}

void ChunkPipeline::unpack(const double* record, int h, RowFigures& f, double* r) const
{
    const int bins = high_ - low_;
    f.powerLevelSum = record[0];
    f.ssftSum = record[1];
    f.powerPositive = static_cast<std::int64_t>(record[2]);
    f.ssftPositive = static_cast<std::int64_t>(record[3]);
    for (int k = 0; k < 3; ++k)
        std::copy(record + 4 + k * bins, record + 4 + (k + 1) * bins, r + k * h + low_);
}

struct ChunkPipeline::Hands {
    std::unique_ptr<BlockAnalyser> analyser;
    std::vector<double> raw;          // the raw rows of the block at hand
    std::vector<short> samples;       // the samples of the chunk (or block) at hand
    std::vector<double> fullSamples;  // the same, read through readFull
    std::vector<double> records;      // the chunk's stored records, unless kept in place
    std::unique_ptr<LevelsRowConverter> converter;
};

// A worker: whatever it throws ends the pass with a failure (the calling
// thread sees it and stops), never the process.
void ChunkPipeline::work()
{
    std::int64_t c = -1;  // the chunk at hand, -1 none yet
    try {
        Hands hands;
        if (!prepare(hands))
            return;
        for (;;) {
            std::size_t slot = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                waitUntil(slotFree_, lock, [&] {
                    return stopped() || !failure_.ok() || next_ >= chunks_ ||
                           next_ < consumed_ + static_cast<std::int64_t>(slots_.size());
                });
                if (stopped() || !failure_.ok() || next_ >= chunks_) {
                    // The calling thread may be waiting for the chunk this
                    // worker leaves undone: let it see the stop.
                    changed_.notify_all();
                    return;
                }
                c = take(slot);
            }
            if (!doChunk(hands, c, slot))
                return;
        }
    } catch (...) {
        fail(outcomeOfException(FailureKind::Input, "the analysis stopped"), c);
    }
}

void ChunkPipeline::doChunkHere(std::unique_ptr<Hands>& hands, std::int64_t c, std::size_t slot)
{
    try {
        if (!hands) {
            hands = std::make_unique<Hands>();
            if (!prepare(*hands))
                return;
        }
        doChunk(*hands, c, slot);
    } catch (...) {
        fail(outcomeOfException(FailureKind::Input, "the analysis stopped"), c);
    }
}

bool ChunkPipeline::prepare(Hands& hands)
{
    const int n = plan_.ssftSize;
    const int h = n / 2;
    const std::int64_t span = plan_.interval <= n ? (chunkBlocks_ - 1) * plan_.interval + n : n;
    const bool inPlace = store_ && store_->recordsAt(0);
    try {
        hands.raw.assign(static_cast<std::size_t>(3) * h, 0.0);
        if (pass_ != Pass::FromStore) {
            if (full_)
                hands.fullSamples.resize(static_cast<std::size_t>(span));
            else
                hands.samples.resize(static_cast<std::size_t>(span));
            hands.analyser = std::make_unique<BlockAnalyser>(n, plan_.noise);
        }
        if (store_ && !inPlace)
            hands.records.resize(rowRecordValues(high_ - low_) * chunkBlocks_);
        if (levels_)
            hands.converter = std::make_unique<LevelsRowConverter>(mode_, *levels_, references_);
    } catch (const std::bad_alloc&) {
        fail(noMemory());
        return false;
    }
    if (hands.analyser && !hands.analyser->ok()) {
        fail(noMemory());
        return false;
    }
    return true;
}

bool ChunkPipeline::doChunk(Hands& hands, std::int64_t c, std::size_t slot)
{
    const int n = plan_.ssftSize;
    const int h = n / 2;
    const std::int64_t interval = plan_.interval;
    const bool analyse = pass_ != Pass::FromStore;
    // A chunk's samples are read at once when its blocks overlap or
    // touch, else block by block.
    const bool wholeChunk = interval <= n;
    const std::size_t recordValues = store_ ? rowRecordValues(high_ - low_) : 0;
    const bool inPlace = store_ && store_->recordsAt(0);
    const auto failed = [&](Outcome why) {
        fail(std::move(why), c);
        return false;
    };
    Chunk& chunk = slots_[slot];
    if ((pass_ == Pass::Rows || pass_ == Pass::FromStore) && chunk.db.empty() &&
        !chunk.db.allocate(static_cast<std::size_t>(3) * chunkBlocks_ * h))
        return failed(noMemory());
    const std::int64_t first = first_ + c * chunkBlocks_;
    chunk.count = static_cast<int>(std::min<std::int64_t>(chunkBlocks_, first_ + count_ - first));
    chunk.levels = RunLevels();
    const std::int64_t begin = plan_.start + first * interval;
    if (analyse && wholeChunk) {
        const std::int64_t frames = (chunk.count - 1) * interval + n;
        const Outcome got = full_ ? source_->readFull(begin, frames, hands.fullSamples.data())
                                  : source_->read(begin, frames, hands.samples.data());
        if (!got)
            return failed(got);
    }
    double* const kept = inPlace ? store_->recordsAt(first - first_) : hands.records.data();
    if (pass_ == Pass::FromStore && !inPlace &&
        !store_->read(first - first_, chunk.count, hands.records.data()))
        return failed(
            Outcome::failure(FailureKind::Input, "the run's kept rows could not be read back"));
    for (int i = 0; i < chunk.count; ++i) {
        if (cancelled())
            break;
        double* r = hands.raw.data();
        if (analyse) {
            const std::int64_t offset = wholeChunk ? i * interval : 0;
            if (!wholeChunk) {
                const std::int64_t at = begin + i * interval;
                const Outcome got = full_ ? source_->readFull(at, n, hands.fullSamples.data())
                                          : source_->read(at, n, hands.samples.data());
                if (!got)
                    return failed(got);
            }
            if (full_)
                hands.analyser->analyse(hands.fullSamples.data() + offset, r, r + h, r + 2 * h);
            else
                hands.analyser->analyse(hands.samples.data() + offset, r, r + h, r + 2 * h);
        }
        switch (pass_) {
        case Pass::Levels: chunk.levels.add(r, r + h, r + 2 * h, h); break;
        case Pass::Store:
            chunk.levels.add(r, r + h, r + 2 * h, h);
            pack(rowFiguresOf(r, r + h, h), r, h, kept + recordValues * i);
            break;
        case Pass::Rows:
        case Pass::FromStore: {
            RowFigures figures;
            if (pass_ == Pass::Rows)
                figures = rowFiguresOf(r, r + h, h);
            else
                unpack(kept + recordValues * i, h, figures, r);
            double* db = chunk.db.data() + static_cast<std::size_t>(3) * i * h;
            hands.converter->convert(figures, h, low_, high_, r, r + h, r + 2 * h, db, db + h,
                                     db + 2 * h);
            break;
        }
        }
    }
    if (pass_ == Pass::FromStore && !cancelled())
        store_->release(first - first_, chunk.count);
    if (pass_ == Pass::Store && !inPlace && !storeFailed_.load() && !cancelled() &&
        !store_->write(first - first_, chunk.count, hands.records.data()))
        storeFailed_.store(true);
    if (placing_ && !cancelled()) {
        const double* db = chunk.db.data();
        bool placed = false;
        try {
            placed = placing_->placeRows(first, chunk.count, static_cast<std::size_t>(3) * h,
                                         db + h, db + 2 * h, db);
        } catch (...) {
            return failed(
                outcomeOfException(FailureKind::Output, "the rows could not be delivered"));
        }
        if (!placed)
            return failed(Outcome::failure(FailureKind::Output, "the rows could not be delivered"));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ready_[slot] = c;
    // Only the chunk the calling thread waits for wakes it; it finds the
    // others ready when it comes to them.
    if (c == consumed_)
        changed_.notify_all();
    return true;
}

}  // namespace run_detail
}  // namespace quorvel
