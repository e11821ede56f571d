// The single-block spectra and the two phases of the spectrogram run; see
// spectrogram_run.h.
#include "analysis/spectrogram_run.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include "analysis/spectrum.h"
#include "signal/param_block.h"
#include "signal/sample_source.h"

namespace quorvel {

namespace {

Outcome noMemory()
{
    return Outcome::failure(FailureKind::NoMemory, "not enough memory for the analysis");
}

// The sizes the run's analysis takes: a block size of the seven, a hop of
// at least 1, a plan inside 0 .. frames.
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
    void analyse(const short* samples, double* powerRow, double* ssftRow, double* rawRow)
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

// The raw rows of a run between its analysis and its conversion: for each
// block a record of the row's figures and the raw values of the widened
// bins of the three rows (windowed power, SSFT, plain power), in an unnamed
// temporary file. Workers write and read records at their places with
// pwrite and pread, so the file needs no lock and its pages stay out of
// the process's memory.
class SpillFile {
public:
    SpillFile(int bins, std::int64_t blocks)
        : bins_(bins), record_(sizeof(double) * (4 + 3 * static_cast<std::size_t>(bins))), blocks_(blocks)
    {
    }
    ~SpillFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Makes the file in `folder` (empty: $TMPDIR, else /tmp). False where it
    // cannot be made or the file system has less than twice its size free
    // (the outputs are written beside it while it exists).
    bool open(std::string folder)
    {
        if (folder.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            folder = tmp && *tmp ? tmp : "/tmp";
        }
        const std::int64_t bytes = size();
        if (bytes <= 0)
            return false;
        struct statvfs fs;
        if (::statvfs(folder.c_str(), &fs) != 0)
            return false;
        const double room = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
        if (room < 2.0 * static_cast<double>(bytes))
            return false;
#ifdef O_TMPFILE
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
        if (fd_ < 0) {
            // File systems without unnamed files: a named one, unlinked at once.
            std::string name = folder + "/.quorvel-run-XXXXXX";
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ >= 0)
                ::unlink(name.c_str());
        }
        return fd_ >= 0;
    }

    std::int64_t size() const
    {
        const std::int64_t per = static_cast<std::int64_t>(record_);
        return blocks_ > std::numeric_limits<std::int64_t>::max() / per ? -1 : blocks_ * per;
    }
    std::size_t record() const { return record_; }
    int bins() const { return bins_; }

    // Records [at, at + n) from or into memory.
    bool write(std::int64_t at, int n, const unsigned char* from) const
    {
        return transfer(at, n, const_cast<unsigned char*>(from), true);
    }
    bool read(std::int64_t at, int n, unsigned char* into) const
    {
        return transfer(at, n, into, false);
    }

private:
    bool transfer(std::int64_t at, int n, unsigned char* p, bool out) const
    {
        std::size_t left = record_ * static_cast<std::size_t>(n);
        off_t offset = static_cast<off_t>(at) * static_cast<off_t>(record_);
        while (left > 0) {
            const ssize_t done = out ? ::pwrite(fd_, p, left, offset) : ::pread(fd_, p, left, offset);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return false;
            p += done;
            offset += done;
            left -= static_cast<std::size_t>(done);
        }
        return true;
    }

    int bins_;
    std::size_t record_;
    std::int64_t blocks_;
    int fd_ = -1;
};

// What the workers of a pass do with each block of their chunk.
enum class Pass {
    Levels,     // analyse, gather the levels (phase 1)
    Rows,       // analyse, convert with the levels (phase 2)
    Spill,      // analyse, gather the levels, keep the raw bins in the spill file
    FromSpill,  // convert the spill file's raw bins with the levels
};

// One chunk of blocks as the workers leave it. Rows of a block are laid out
// power (windowed), SSFT, raw (plain), H values each.
struct Chunk {
    std::vector<double> db;  // phase 2: the chunk's rows in dB (3 x blocks x H)
    RunLevels levels;        // phase 1: the levels of the chunk's rows
    int count = 0;
};

// Does one pass on blocks [first, first + count) of the plan, a chunk of
// chunkBlocksFor(N) blocks at a time, on `threads` workers, and hands the
// chunks to `consume` on the calling thread in chunk order, so only the
// delivery (a merge of levels, or the delivery of rows) is serial. Each
// worker reads the samples of its chunk from the source into a buffer of
// its own. At most 2*threads chunks are held at once.
class ChunkPipeline {
public:
    ChunkPipeline(Pass pass, const SampleSource& source, const RunPlan& plan, std::int64_t first,
                  std::int64_t count, const RunLevels* levels, const RunControl& control,
                  const SpillFile* spill = nullptr)
        : pass_(pass),
          source_(source),
          plan_(plan),
          chunkBlocks_(chunkBlocksFor(plan.ssftSize)),
          first_(first),
          count_(count),
          levels_(levels),
          threads_(std::max(1, control.threads)),
          cancel_(control.cancel),
          spill_(spill)
    {
        const int h = plan.ssftSize / 2;
        low_ = control.binLow;
        high_ = control.binHigh <= 0 ? h : control.binHigh;
        RunRowConverter::widen(h, low_, high_);
        chunks_ = (count + chunkBlocks_ - 1) / chunkBlocks_;
        threads_ = static_cast<int>(std::min<std::int64_t>(threads_, std::max<std::int64_t>(chunks_, 1)));
    }

    // After a Spill pass: false when a record could not be written (the
    // file system filled up, say); the levels are complete all the same.
    bool spilled() const { return spillFailed_.load() == false; }

    Outcome run(const std::function<bool(const Chunk&, std::int64_t firstBlock)>& consume)
    {
        const int h = plan_.ssftSize / 2;
        const bool rows = pass_ == Pass::Rows || pass_ == Pass::FromSpill;
        try {
            slots_.resize(static_cast<std::size_t>(2 * threads_));
            ready_.assign(slots_.size(), -1);
            if (rows)
                for (Chunk& c : slots_)
                    c.db.assign(static_cast<std::size_t>(3) * chunkBlocks_ * h, 0.0);
        } catch (const std::bad_alloc&) {
            return noMemory();
        }
        std::vector<std::thread> workers;
        for (int t = 0; t < threads_; ++t) {
            try {
                workers.emplace_back([this] { work(); });
            } catch (const std::exception&) {
                // Fewer threads than asked; at least one is needed.
                if (workers.empty())
                    return noMemory();
                break;
            }
        }

        Outcome result = Outcome::success();
        for (std::int64_t c = 0; c < chunks_; ++c) {
            std::unique_lock<std::mutex> lock(mutex_);
            const std::size_t slot =
                static_cast<std::size_t>(c % static_cast<std::int64_t>(slots_.size()));
            waitUntil(lock, [&] { return ready_[slot] == c || !failure_.ok() || stopped(); });
            if (!failure_.ok()) {
                result = failure_;
                break;
            }
            if (ready_[slot] != c || cancelled()) {
                result = Outcome::failure(FailureKind::Cancelled, "cancelled");
                break;
            }
            lock.unlock();
            const bool go = consume(slots_[slot], first_ + c * chunkBlocks_);
            lock.lock();
            ready_[slot] = -1;
            consumed_ = c + 1;
            changed_.notify_all();
            if (!go) {
                result = Outcome::failure(FailureKind::Output, "the rows could not be delivered");
                break;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            changed_.notify_all();
        }
        for (std::thread& t : workers)
            t.join();
        return result;
    }

private:
    bool cancelled() const { return cancel_ && cancel_->load(); }
    bool stopped() const { return quit_ || cancelled(); }

    // Waits on changed_ until pred() holds. The cancel flag may be set by a
    // signal handler, which cannot notify a condition variable, so a waiting
    // thread also looks at it every 20 ms.
    template <class Pred>
    void waitUntil(std::unique_lock<std::mutex>& lock, Pred pred)
    {
        while (!changed_.wait_for(lock, std::chrono::milliseconds(20), pred)) {
        }
    }

    void fail(Outcome why)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failure_.ok())
            failure_ = std::move(why);
        changed_.notify_all();
    }

    // A spill record: the row's figures, then the widened bins of the
    // windowed power, SSFT and plain power rows.
    void pack(const RowFigures& f, const double* r, int h, double* record) const
    {
        const int bins = high_ - low_;
        record[0] = f.powerLevelSum;
        record[1] = f.ssftSum;
        record[2] = static_cast<double>(f.powerPositive);  // exact: at most 2^14
        record[3] = static_cast<double>(f.ssftPositive);
        for (int k = 0; k < 3; ++k)
            std::copy(r + k * h + low_, r + k * h + high_, record + 4 + k * bins);
    }
    void unpack(const double* record, int h, RowFigures& f, double* r) const
    {
        const int bins = high_ - low_;
        f.powerLevelSum = record[0];
        f.ssftSum = record[1];
        f.powerPositive = static_cast<std::int64_t>(record[2]);
        f.ssftPositive = static_cast<std::int64_t>(record[3]);
        for (int k = 0; k < 3; ++k)
            std::copy(record + 4 + k * bins, record + 4 + (k + 1) * bins, r + k * h + low_);
    }

    void work()
    {
        const int n = plan_.ssftSize;
        const int h = n / 2;
        const std::int64_t interval = plan_.interval;
        const bool analyse = pass_ != Pass::FromSpill;
        // A chunk's samples are read at once when its blocks overlap or
        // touch, else block by block.
        const bool wholeChunk = interval <= n;
        const std::int64_t span = wholeChunk ? (chunkBlocks_ - 1) * interval + n : n;
        std::unique_ptr<BlockAnalyser> analyser;
        std::vector<double> raw;      // the raw rows of the block at hand
        std::vector<short> samples;   // the samples of the chunk (or block) at hand
        std::vector<double> records;  // the chunk's spill records
        const std::size_t recordValues = spill_ ? spill_->record() / sizeof(double) : 0;
        try {
            raw.assign(static_cast<std::size_t>(3) * h, 0.0);
            if (analyse) {
                samples.resize(static_cast<std::size_t>(span));
                analyser = std::make_unique<BlockAnalyser>(n, plan_.noise);
            }
            if (spill_)
                records.resize(recordValues * chunkBlocks_);
        } catch (const std::bad_alloc&) {
            return fail(noMemory());
        }
        if (analyser && !analyser->ok())
            return fail(noMemory());
        std::unique_ptr<RunRowConverter> converter;
        if (levels_)
            converter = std::make_unique<RunRowConverter>(*levels_);
        for (;;) {
            std::int64_t c;
            std::size_t slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                waitUntil(lock, [&] {
                    return stopped() || !failure_.ok() || next_ >= chunks_ ||
                           next_ < consumed_ + static_cast<std::int64_t>(slots_.size());
                });
                if (stopped() || !failure_.ok() || next_ >= chunks_) {
                    // The calling thread may be waiting for the chunk this
                    // worker leaves undone: let it see the stop.
                    changed_.notify_all();
                    return;
                }
                c = next_++;
                slot = static_cast<std::size_t>(c % static_cast<std::int64_t>(slots_.size()));
            }
            Chunk& chunk = slots_[slot];
            const std::int64_t first = first_ + c * chunkBlocks_;
            chunk.count = static_cast<int>(
                std::min<std::int64_t>(chunkBlocks_, first_ + count_ - first));
            chunk.levels = RunLevels();
            const std::int64_t begin = plan_.start + first * interval;
            if (analyse && wholeChunk) {
                const Outcome got =
                    source_.read(begin, (chunk.count - 1) * interval + n, samples.data());
                if (!got)
                    return fail(got);
            }
            unsigned char* recordBytes = reinterpret_cast<unsigned char*>(records.data());
            if (pass_ == Pass::FromSpill && !spill_->read(first - first_, chunk.count, recordBytes))
                return fail(Outcome::failure(FailureKind::Input,
                                             "the run's temporary file could not be read back"));
            for (int i = 0; i < chunk.count; ++i) {
                if (cancelled())
                    break;
                double* r = raw.data();
                if (analyse) {
                    const short* block = samples.data() + (wholeChunk ? i * interval : 0);
                    if (!wholeChunk) {
                        const Outcome got = source_.read(begin + i * interval, n, samples.data());
                        if (!got)
                            return fail(got);
                    }
                    analyser->analyse(block, r, r + h, r + 2 * h);
                }
                switch (pass_) {
                case Pass::Levels: chunk.levels.add(r, r + h, r + 2 * h, h); break;
                case Pass::Spill:
                    chunk.levels.add(r, r + h, r + 2 * h, h);
                    pack(rowFiguresOf(r, r + h, h), r, h,
                         records.data() + recordValues * i);
                    break;
                case Pass::Rows:
                case Pass::FromSpill: {
                    RowFigures figures;
                    if (pass_ == Pass::Rows)
                        figures = rowFiguresOf(r, r + h, h);
                    else
                        unpack(records.data() + recordValues * i, h, figures, r);
                    double* db = chunk.db.data() + static_cast<std::size_t>(3) * i * h;
                    converter->convert(figures, h, low_, high_, r, r + h, r + 2 * h, db, db + h,
                                       db + 2 * h);
                    break;
                }
                }
            }
            if (pass_ == Pass::Spill && !spillFailed_.load() &&
                !spill_->write(first - first_, chunk.count, recordBytes))
                spillFailed_.store(true);
            std::lock_guard<std::mutex> lock(mutex_);
            ready_[slot] = c;
            changed_.notify_all();
        }
    }

    Pass pass_;
    const SampleSource& source_;
    RunPlan plan_;
    int chunkBlocks_;
    std::int64_t first_, count_;
    const RunLevels* levels_;
    int threads_;
    const std::atomic<bool>* cancel_;
    const SpillFile* spill_;
    int low_ = 0, high_ = 0;  // the widened bins of the rows
    std::atomic<bool> spillFailed_{false};
    std::int64_t chunks_ = 0;
    std::vector<Chunk> slots_;
    std::vector<std::int64_t> ready_;  // chunk index held by each slot, -1 none
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t next_ = 0;
    std::int64_t consumed_ = 0;
    bool quit_ = false;
    Outcome failure_;
};

// Reports progress of one phase inside a call whose total may hold both.
struct PhaseProgress {
    const RunControl& control;
    std::int64_t before;  // blocks done before this phase
    std::int64_t total;
    std::int64_t done = 0;
    void add(int count)
    {
        done += count;
        if (control.progress)
            control.progress(before + done, total);
    }
};

// Phase 1 (Pass::Levels), or the first pass of a run analysed once
// (Pass::Spill, with the spill file): the levels of the blocks.
Outcome levelsPhase(Pass pass, const SpillFile* spill, bool* spilled, const SampleSource& source,
                    const RunPlan& plan, std::int64_t first, std::int64_t count,
                    const RunControl& control, RunLevels& levels, PhaseProgress progress)
{
    const Outcome ok = checkBlocks(plan, first, count, source.frames());
    if (!ok)
        return ok;
    RunLevels gathered;
    ChunkPipeline pipeline(pass, source, plan, first, count, nullptr, control, spill);
    const Outcome result = pipeline.run([&](const Chunk& chunk, std::int64_t) {
        gathered.merge(chunk.levels);
        progress.add(chunk.count);
        return true;
    });
    if (result)
        levels = gathered;
    if (spilled)
        *spilled = pipeline.spilled();
    return result;
}

// Phase 2 (Pass::Rows), or the second pass of a run analysed once
// (Pass::FromSpill): the rows, to the sink.
Outcome rowsPhase(Pass pass, const SpillFile* spill, const SampleSource& source,
                  const RunPlan& plan, std::int64_t first, std::int64_t count,
                  const RunLevels& levels, const RunControl& control, RowSink& sink,
                  PhaseProgress progress)
{
    const Outcome ok = checkBlocks(plan, first, count, source.frames());
    if (!ok)
        return ok;
    const int h = plan.ssftSize / 2;
    ChunkPipeline pipeline(pass, source, plan, first, count, &levels, control, spill);
    return pipeline.run([&](const Chunk& chunk, std::int64_t firstBlock) {
        for (int i = 0; i < chunk.count; ++i) {
            const double* db = chunk.db.data() + static_cast<std::size_t>(3) * i * h;
            if (!sink.row(firstBlock + i, db + h, db + 2 * h, db))
                return false;
        }
        progress.add(chunk.count);
        return true;
    });
}

}  // namespace

Outcome computeSpectra(const short* samples, std::int64_t length, std::int64_t position,
                       const AnalysisOptions& options, BlockSpectra& out)
{
    if (!samples)
        length = 0;
    MemorySampleSource source(samples, length);
    return computeSpectra(source, position, options, out);
}

Outcome computeSpectra(const SampleSource& source, std::int64_t position,
                       const AnalysisOptions& options, BlockSpectra& out)
{
    const std::string problem = checkOptions(options);
    if (!problem.empty())
        return Outcome::failure(FailureKind::Parameter, problem);
    const int n = options.ssftSize;
    const std::int64_t total = source.frames();
    if (position < 0 || position > total - n)
        return Outcome::failure(FailureKind::Range,
                                "the block of " + std::to_string(n) + " samples at sample " +
                                    std::to_string(position) + " does not lie inside the " +
                                    std::to_string(total) + " samples of the file");
    // The window's single-block analysis (analyseSingleBlock) with a
    // workspace of this call's own.
    SsftWorkspace workspace(n, 4);
    if (!workspace.ok() || !workspace.fits(n, 4))
        return noMemory();
    const int h = n / 2;
    std::vector<short> samples;
    std::vector<double> block, rows;
    try {
        samples.resize(static_cast<std::size_t>(n));
        block.resize(static_cast<std::size_t>(n));
        rows.resize(static_cast<std::size_t>(3) * h);
        out.ssftDb.assign(static_cast<std::size_t>(h), 0.0);
        out.plainDb.assign(static_cast<std::size_t>(h), 0.0);
        out.hammingDb.assign(static_cast<std::size_t>(h), 0.0);
    } catch (const std::bad_alloc&) {
        return noMemory();
    }
    const Outcome read = source.read(position, n, samples.data());
    if (!read)
        return read;
    std::copy(samples.begin(), samples.end(), block.begin());
    BlockSettings settings;
    settings.blockSize = n;
    settings.noise = static_cast<float>(options.noise);
    double* plain = rows.data();
    double* windowed = plain + h;
    double* ssft = windowed + h;
    analyseBlockSpectra(block.data(), settings, workspace, plain, windowed, ssft);
    decibelPair(windowed, out.hammingDb.data(), ssft, out.ssftDb.data(), h);
    toDecibel(plain, out.plainDb.data(), h);
    return Outcome::success();
}

Outcome planRun(std::int64_t frames, const AnalysisOptions& options, std::int64_t start,
                std::int64_t stop, std::int64_t repeat, RunPlan& plan)
{
    const std::string problem = checkOptions(options);
    if (!problem.empty())
        return Outcome::failure(FailureKind::Parameter, problem);
    if (start < 0)
        return Outcome::failure(FailureKind::Parameter,
                                "the start must be 0 or more, not " + std::to_string(start));
    if (repeat < 0)
        return Outcome::failure(FailureKind::Parameter,
                                "the number of blocks must be 1 or more, not " +
                                    std::to_string(repeat));
    const std::int64_t n = options.ssftSize;
    RunPlan p;
    p.start = start;
    p.ssftSize = options.ssftSize;
    p.interval = options.interval;
    p.noise = static_cast<float>(options.noise);
    if (repeat > 0) {
        p.blocks = repeat;
        // start + n + interval*(repeat-1), saturated where it exceeds 64 bits.
        const std::int64_t room = std::numeric_limits<std::int64_t>::max() - n - start;
        const bool huge = repeat - 1 > room / options.interval;
        const std::int64_t end = huge ? 0 : start + n + options.interval * (repeat - 1);
        if (huge || end > frames)
            return Outcome::failure(
                FailureKind::Range,
                std::to_string(repeat) + " blocks from sample " + std::to_string(start) +
                    " need samples up to " +
                    (huge ? std::string("more than 2^63") : std::to_string(end)) +
                    ", the file has " + std::to_string(frames));
    } else {
        const std::int64_t to = stop < 0 || stop > frames ? frames : stop;
        if (start > to || to - start < n)
            return Outcome::failure(FailureKind::Range,
                                    "from sample " + std::to_string(start) + " to " +
                                        std::to_string(to) +
                                        " there is no room for one block of " +
                                        std::to_string(n) + " samples");
        p.blocks = (to - start - n) / options.interval + 1;
    }
    plan = p;
    return Outcome::success();
}

FrameRange framesOfBlocks(const RunPlan& plan, std::int64_t first, std::int64_t count)
{
    FrameRange r;
    r.begin = plan.start + first * plan.interval;
    r.end = count > 0 ? r.begin + (count - 1) * plan.interval + plan.ssftSize : r.begin;
    return r;
}

Outcome runLevels(const SampleSource& source, const RunPlan& plan, std::int64_t first,
                  std::int64_t count, const RunControl& control, RunLevels& levels)
{
    return levelsPhase(Pass::Levels, nullptr, nullptr, source, plan, first, count, control,
                       levels, {control, 0, count});
}

Outcome convertBlocks(const SampleSource& source, const RunPlan& plan, std::int64_t first,
                      std::int64_t count, const RunLevels& levels, const RunControl& control,
                      RowSink& sink)
{
    return rowsPhase(Pass::Rows, nullptr, source, plan, first, count, levels, control, sink,
                     {control, 0, count});
}

Outcome runBlocks(const SampleSource& source, const RunPlan& plan, std::int64_t first,
                  std::int64_t count, const RunControl& control, RowSink& sink)
{
    const Outcome ok = checkBlocks(plan, first, count, source.frames());
    if (!ok)
        return ok;
    const std::int64_t total = 2 * count;
    const int h = plan.ssftSize / 2;
    int low = control.binLow;
    int high = control.binHigh <= 0 ? h : control.binHigh;
    RunRowConverter::widen(h, low, high);
    std::unique_ptr<SpillFile> spill;
    if (control.spill && count > 0) {
        spill.reset(new (std::nothrow) SpillFile(high - low, count));
        if (spill && !spill->open(control.spillDirectory))
            spill.reset();
    }
    RunLevels levels;
    bool spilled = false;
    const Outcome gathered =
        levelsPhase(spill ? Pass::Spill : Pass::Levels, spill.get(), &spilled, source, plan, first,
                    count, control, levels, {control, 0, total});
    if (!gathered)
        return gathered;
    // A spill that failed on the way (a full disk) costs the second
    // analysis, not the run.
    const bool fromSpill = spill && spilled;
    return rowsPhase(fromSpill ? Pass::FromSpill : Pass::Rows, fromSpill ? spill.get() : nullptr,
                     source, plan, first, count, levels, control, sink, {control, count, total});
}

Outcome runSpectrogram(const SampleSource& source, const RunPlan& plan, const RunControl& control,
                       RowSink& sink)
{
    return runBlocks(source, plan, 0, std::max<std::int64_t>(plan.blocks, 0), control, sink);
}

}  // namespace quorvel
