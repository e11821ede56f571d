// The reassigned rows of a run on several threads; see reassigned_rows.h.
#include "analysis/reassigned_rows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "analysis/block_kernels.h"
#include "analysis/reassigned.h"
#include "analysis/run_pipeline.h"
#include "analysis/spectrogram_run.h"
#include "signal/sample_source.h"

namespace quorvel {
namespace run_detail {

namespace {

// Rows a summing task takes at a time.
constexpr int kGroupRows = 16;
// Blocks an analysing task takes at a time (their samples read at once).
constexpr int kRunBlocks = 8;
// The two spans' rows take at most about this many bytes together.
constexpr std::size_t kSpanBytes = std::size_t(32) << 20;

// All participants of a span meet here between its steps; the last to come
// runs `last` before the others go on. wait() returns false (at once, or
// when woken) once stop() has been called.
class Meeting {
public:
    explicit Meeting(int participants) : participants_(participants) {}
    template <class Last>
    bool wait(Last last)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopped_)
            return false;
        const std::uint64_t round = round_;
        if (++arrived_ == participants_) {
            arrived_ = 0;
            last();
            ++round_;
            met_.notify_all();
            return true;
        }
        met_.wait(lock, [&] { return round_ != round || stopped_; });
        return round_ != round;
    }
    void stop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        met_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable met_;
    int participants_;
    int arrived_ = 0;
    std::uint64_t round_ = 0;
    bool stopped_ = false;
};

}  // namespace

struct ReassignedRows::State {
    // One analysing thread's workspace and buffers.
    struct Hands {
        Hands(int n, int hop, int reach)
            : workspace(n),
              samples(static_cast<std::size_t>(hop <= n ? (kRunBlocks - 1) * hop + n : n)),
              block(samples.size()),
              from(static_cast<std::size_t>(n / 2)),
              to(static_cast<std::size_t>(n / 2)),
              by(static_cast<std::size_t>(n / 2)),
              counts(static_cast<std::size_t>(4 * (2 * reach + 2))),
              binOf(static_cast<std::size_t>(n / 2)),
              keyOf(static_cast<std::size_t>(n / 2))
        {
        }
        ReassignedWorkspace workspace;
        std::vector<short> samples;  // the samples of a run of blocks
        std::vector<double> block;   // the same as doubles
        // A block's placed bins: where from, to which bin, shift + reach.
        std::vector<std::int32_t> from, to, by, counts;
        // Each bin's target bin (-1: none) and shift + reach
        // (BlockKernels::reassignTargets).
        std::vector<double> binOf, keyOf;
    };

    const SampleSource& source;
    const std::int64_t start;      // the plan's first sample
    const std::int64_t blocks;     // the plan's blocks
    const int n, h, hop, reach;
    const std::int64_t first, end;  // the rows asked for
    const bool full;
    int spanRows = 0;   // rows of a span
    std::int64_t spans = 0;
    int ringBlocks = 0;  // blocks the analysed blocks' ring holds

    // The analysed blocks, block b at place b % ringBlocks: the energies
    // of its bins that go to a bin of the row, sorted by shift (stable in
    // bin order): shift, bin and energy of each, and how many. Left
    // uninitialised here, every value is written before it is read, and
    // the pages are faulted in by the threads that write them.
    std::unique_ptr<std::int32_t[]> shift;
    std::unique_ptr<std::uint16_t[]> bin;
    std::unique_ptr<double[]> energy;
    std::vector<int> moved;
    // The rows of spans j % 2, spanRows x H each (uninitialised, as above).
    std::unique_ptr<double[]> rows[2];
    std::vector<std::unique_ptr<Hands>> hands;  // one per participant

    // What the participants share while making a span.
    std::atomic<std::int64_t> nextBlock{0}, nextGroup{0};
    std::atomic<bool> failed{false};
    Outcome failure;  // the first failure (under mutex)

    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t done = 0;      // spans made
    std::int64_t consumed = 0;  // the span the caller reads
    bool stop = false;
    std::unique_ptr<Meeting> meeting;
    std::vector<std::thread> threads;
    bool usable = false;

    State(const SampleSource& s, const RunPlan& plan, std::int64_t firstRow, std::int64_t count,
          bool fullSamples)
        : source(s),
          start(plan.start),
          blocks(plan.blocks),
          n(plan.ssftSize),
          h(plan.ssftSize / 2),
          hop(plan.interval),
          reach(reassignedReach(plan.ssftSize, plan.interval)),
          first(firstRow),
          end(firstRow + std::max<std::int64_t>(count, 0)),
          full(fullSamples)
    {
    }

    std::int64_t spanFirst(std::int64_t j) const { return first + j * spanRows; }
    std::int64_t spanEnd(std::int64_t j) const { return std::min(end, spanFirst(j + 1)); }
    // The blocks span j needs: those within reach of its rows.
    std::int64_t blocksFrom(std::int64_t j) const
    {
        return std::max<std::int64_t>(0, spanFirst(j) - reach);
    }
    std::int64_t blocksTo(std::int64_t j) const
    {
        return std::min<std::int64_t>(blocks, spanEnd(j) + reach);
    }
    // The blocks span j analyses: those the span before has not.
    std::int64_t newBlocksFrom(std::int64_t j) const
    {
        return j == 0 ? blocksFrom(0) : std::max(blocksFrom(j), blocksTo(j - 1));
    }

    void fail(Outcome why)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failed.load()) {
            failure = std::move(why);
            failed.store(true);
        }
    }

    // Blocks [b, b + count) into the ring. Their samples are read at once
    // where the blocks overlap or touch (count - 1 hops and a block), else
    // block by block.
    void analyseRun(Hands& hd, std::int64_t b, int count)
    {
        const bool together = hop <= n;
        const std::int64_t frames = together ? (count - 1) * hop + n : n;
        for (int i = 0; i < count && !failed.load(); ++i) {
            if (i == 0 || !together) {
                const std::int64_t at = start + (b + i) * hop;
                const Outcome got = full ? source.readFull(at, frames, hd.block.data())
                                         : source.read(at, frames, hd.samples.data());
                if (!got)
                    return fail(got);
                if (!full)
                    std::copy(hd.samples.begin(), hd.samples.begin() + frames, hd.block.begin());
            }
            analyse(hd, b + i, hd.block.data() + (together ? i * hop : 0));
        }
    }

    // Block b, its samples at x, into the ring: analysed, its energies
    // placed and sorted.
    void analyse(Hands& hd, std::int64_t b, const double* x)
    {
        if (!reassignBlock(x, n, hd.workspace))
            return fail(noMemory());
        const double* e = hd.workspace.energy();
        const double* f = hd.workspace.frequency();
        const double* t = hd.workspace.time();
        const int rowLength = h, blockHop = hop, blockReach = reach;
        const std::size_t keys = static_cast<std::size_t>(2 * reach + 2);
        std::int32_t* from = hd.from.data();
        std::int32_t* to = hd.to.data();
        std::int32_t* by = hd.by.data();
        std::int32_t* counts = hd.counts.data();
        // Four counts per shift, by bin modulo 4: neighbouring bins with the
        // same shift do not wait on each other's count.
        std::fill(counts, counts + 4 * keys, 0);
        analysis_detail::blockKernels().reassignTargets(f, t, rowLength, blockHop, blockReach,
                                                         hd.binOf.data(), hd.keyOf.data());
        const double* binOf = hd.binOf.data();
        const double* keyOf = hd.keyOf.data();
        int m = 0;
        for (int k = 0; k < rowLength; ++k) {
            const int bin = static_cast<int>(binOf[k]);
            if (bin < 0)
                continue;
            const int key = static_cast<int>(keyOf[k]);
            from[m] = k;
            to[m] = bin;
            by[m] = key;
            ++counts[(k & 3) * keys + static_cast<std::size_t>(key) + 1];
            ++m;
        }
        // Counting sort by shift, stable: counts[c] becomes where shift
        // c - reach starts.
        for (std::size_t c = 1; c < keys; ++c)
            counts[c] += counts[c - 1] + counts[keys + c] + counts[2 * keys + c] +
                         counts[3 * keys + c];
        const std::size_t place = static_cast<std::size_t>(b % ringBlocks) * h;
        std::int32_t* outShift = shift.get() + place;
        std::uint16_t* outBin = bin.get() + place;
        double* outEnergy = energy.get() + place;
        for (int i = 0; i < m; ++i) {
            const int slot = counts[by[i]]++;
            outShift[slot] = by[i] - blockReach;
            outBin[slot] = static_cast<std::uint16_t>(to[i]);
            outEnergy[slot] = e[from[i]];
        }
        moved[static_cast<std::size_t>(b % ringBlocks)] = m;
    }

    // Rows [r0, r1) of span j, from the blocks within their reach in
    // increasing order, each block's energies for these rows in bin order.
    void sum(std::int64_t j, std::int64_t r0, std::int64_t r1)
    {
        double* out = rows[j % 2].get() + static_cast<std::size_t>(r0 - spanFirst(j)) * h;
        std::fill(out, out + static_cast<std::size_t>(r1 - r0) * h, 0.0);
        const std::int64_t from = std::max<std::int64_t>(0, r0 - reach);
        const std::int64_t to = std::min<std::int64_t>(blocks, r1 + reach);
        for (std::int64_t b = from; b < to; ++b) {
            const std::size_t place = static_cast<std::size_t>(b % ringBlocks) * h;
            const std::int32_t* s = shift.get() + place;
            const std::uint16_t* k = bin.get() + place;
            const double* e = energy.get() + place;
            const int m = moved[static_cast<std::size_t>(b % ringBlocks)];
            // The energies shifted into [r0 - b, r1 - b).
            const std::int64_t low = r0 - b, high = r1 - b;
            int i = static_cast<int>(
                std::lower_bound(s, s + m, low, [](std::int32_t a, std::int64_t v) { return a < v; }) -
                s);
            for (; i < m && s[i] < high; ++i)
                out[static_cast<std::size_t>(b + s[i] - r0) * h + k[i]] += e[i];
        }
        for (std::int64_t r = r0; r < r1; ++r)
            out[static_cast<std::size_t>(r - r0) * h] = 0.0;  // bin 0 left out
    }

    std::int64_t groupsOf(std::int64_t j) const
    {
        return (spanEnd(j) - spanFirst(j) + kGroupRows - 1) / kGroupRows;
    }

    // One participant's share of span j; false when the span could not be
    // finished (stopped).
    bool make(Hands& hd, std::int64_t j)
    {
        const std::int64_t from = newBlocksFrom(j);
        const std::int64_t count = blocksTo(j) - from;
        try {
            for (std::int64_t i;
                 !failed.load() && (i = nextBlock.fetch_add(kRunBlocks)) < count;)
                analyseRun(hd, from + i,
                           static_cast<int>(std::min<std::int64_t>(kRunBlocks, count - i)));
        } catch (...) {
            fail(Outcome::failure(FailureKind::Input, "the reassigned analysis stopped"));
        }
        if (!meeting->wait([] {}))
            return false;
        const std::int64_t groups = groupsOf(j);
        for (std::int64_t g; !failed.load() && (g = nextGroup.fetch_add(1)) < groups;) {
            const std::int64_t r0 = spanFirst(j) + g * kGroupRows;
            sum(j, r0, std::min(spanEnd(j), r0 + kGroupRows));
        }
        return meeting->wait([&] {
            nextBlock.store(0);
            nextGroup.store(0);
            std::lock_guard<std::mutex> lock(mutex);
            done = j + 1;
            changed.notify_all();
        });
    }

    // A participant on a thread of its own: the spans in order, at most
    // two ahead of the caller.
    void participate(int who)
    {
        Hands& hd = *hands[static_cast<std::size_t>(who)];
        for (std::int64_t j = 0; j < spans; ++j) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || failed.load() || consumed >= j - 1; });
                if (stop || failed.load())
                    return;
            }
            if (!make(hd, j) || failed.load())
                return;
        }
    }
};

ReassignedRows::ReassignedRows(const SampleSource& source, const RunPlan& plan,
                               std::int64_t first, std::int64_t count, int threads, bool full)
{
    try {
        s_ = std::make_unique<State>(source, plan, first, count, full);
        State& s = *s_;
        if (s.reach < 0 || s.h < 2 || s.end <= s.first || s.h > 65536)
            return;
        const std::size_t rowBytes = sizeof(double) * static_cast<std::size_t>(s.h);
        const int participants = std::max(1, threads);
        // Enough groups for every participant a few times over, within
        // the bytes of the two spans.
        const std::int64_t wanted = static_cast<std::int64_t>(participants) * kGroupRows * 4;
        const std::int64_t fits = std::max<std::int64_t>(
            kGroupRows, static_cast<std::int64_t>(kSpanBytes / 2 / rowBytes) / kGroupRows * kGroupRows);
        s.spanRows = static_cast<int>(std::min({wanted, fits, s.end - s.first}));
        s.spans = (s.end - s.first + s.spanRows - 1) / s.spanRows;
        s.ringBlocks = s.spanRows + 2 * s.reach;
        const std::size_t ring = static_cast<std::size_t>(s.ringBlocks) * s.h;
        s.shift.reset(new std::int32_t[ring]);
        s.bin.reset(new std::uint16_t[ring]);
        s.energy.reset(new double[ring]);
        s.moved.assign(static_cast<std::size_t>(s.ringBlocks), 0);
        for (auto& r : s.rows)
            r.reset(new double[static_cast<std::size_t>(s.spanRows) * s.h]);
        for (int t = 0; t < participants; ++t) {
            s.hands.push_back(std::make_unique<State::Hands>(s.n, s.hop, s.reach));
            if (!s.hands.back()->workspace.fits(s.n))
                return;
        }
        // Threads of their own where more than one is asked for; those
        // that cannot be started are done without.
        if (participants > 1) {
            s.meeting = std::make_unique<Meeting>(participants);
            for (int t = 0; t < participants; ++t) {
                try {
                    s.threads.emplace_back([&s, t] { s.participate(t); });
                } catch (const std::exception&) {
                    break;
                }
            }
            if (static_cast<int>(s.threads.size()) < participants) {
                // The meeting waits for every participant: start over with
                // the caller alone.
                s.meeting->stop();
                for (std::thread& th : s.threads)
                    th.join();
                s.threads.clear();
                s.done = 0;
                s.failed.store(false);
                s.nextBlock.store(0);
                s.nextGroup.store(0);
                s.meeting.reset();
            }
        }
        if (!s.meeting)
            s.meeting = std::make_unique<Meeting>(1);
        s.usable = true;
    } catch (const std::bad_alloc&) {
        if (s_)
            s_->usable = false;
    }
}

ReassignedRows::~ReassignedRows()
{
    if (!s_)
        return;
    {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->stop = true;
        s_->changed.notify_all();
    }
    if (s_->meeting)
        s_->meeting->stop();
    for (std::thread& t : s_->threads)
        t.join();
}

bool ReassignedRows::ok() const
{
    return s_ && s_->usable;
}

Outcome ReassignedRows::row(std::int64_t b, double*& values)
{
    if (!ok() || b < s_->first || b >= s_->end)
        return Outcome::failure(FailureKind::Range, "a reassigned row outside the rows asked for");
    State& s = *s_;
    const std::int64_t j = (b - s.first) / s.spanRows;
    if (s.threads.empty()) {
        // On this thread: the spans up to j (rows come in increasing order).
        State::Hands& hd = *s.hands.front();
        while (s.done <= j && !s.failed.load()) {
            const std::int64_t next = s.done;
            if (!s.make(hd, next))
                break;
        }
        s.consumed = j;
    } else {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (j > s.consumed) {
            // Done with the spans before: their rows' place may be reused.
            s.consumed = j;
            s.changed.notify_all();
        }
        s.changed.wait(lock, [&] { return s.done > j || s.failed.load(); });
    }
    if (s.failed.load()) {
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.failure;
    }
    values = s.rows[j % 2].get() + static_cast<std::size_t>(b - s.spanFirst(j)) * s.h;
    return Outcome::success();
}

}  // namespace run_detail
}  // namespace quorvel
