#include "cli/export_core.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "analysis/ssft.h"
#include "signal/byte_order.h"
#include "signal/param_block.h"
#include "signal/wav_para.h"
#include "signal/work_memory.h"

namespace qexport {

namespace {

// One analysing thread: its own workspace and a block of doubles. Gives a
// block's three raw rows as the window's run stores them (bin 0 of the
// two power rows cleared).
class BlockAnalyser {
public:
    BlockAnalyser(int ssftSize, float noise) : workspace_(ssftSize, 4), block_(ssftSize)
    {
        settings_.blockSize = ssftSize;
        settings_.noise = noise;  // the window's float, widened
    }
    bool ok() const { return workspace_.ok() && workspace_.fits(settings_.blockSize, 4); }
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

constexpr int kChunkBlocks = 16;

// One chunk of blocks as the workers leave it. Rows of a block are laid out
// power (windowed), SSFT, raw (plain), H values each.
struct Chunk {
    std::vector<double> db;  // pass 2: the chunk's rows in dB (3 x kChunkBlocks x H)
    RunLevels levels;        // pass 1: the levels of the chunk's rows
    int count = 0;
};

// What the workers do with a chunk. Pass 1 (levels null) analyses each block
// and gathers the chunk's levels; pass 2 converts each block's rows with the
// levels of the whole run. keptRows, when given, holds the raw rows of the
// whole run: pass 1 writes them there, pass 2 converts them from there
// (normalising them in place, as the conversion does) instead of analysing
// the block again. Without it each worker analyses a block into rows of its
// own, used for that block only.
struct ChunkJob {
    double* keptRows = nullptr;
    const RunLevels* levels = nullptr;
};

// Does the job on every chunk on `threads` workers and hands the chunks to
// `consume` on the calling thread in chunk order, so only the delivery (a
// merge of levels, or the writing of rows) is serial. At most
// 2*threads chunks are held at once. Returns false when cancelled or when
// consume returned false.
class ChunkPipeline {
public:
    ChunkPipeline(const short* samples, const RunPlan& plan, const ChunkJob& job, int threads,
                  const std::atomic<bool>* cancel)
        : samples_(samples), plan_(plan), job_(job), threads_(std::max(1, threads)), cancel_(cancel)
    {
        chunks_ = (plan.blocks + kChunkBlocks - 1) / kChunkBlocks;
        slots_.resize(static_cast<std::size_t>(2 * threads_));
        ready_.assign(slots_.size(), -1);
    }

    // Result: 0 done, 1 cancelled or stopped by consume, 2 no memory.
    int run(const std::function<bool(const Chunk&, std::int64_t firstBlock)>& consume)
    {
        const int h = plan_.ssftSize / 2;
        const std::size_t chunkValues = static_cast<std::size_t>(3) * kChunkBlocks * h;
        if (job_.levels)
            for (Chunk& c : slots_)
                c.db.assign(chunkValues, 0.0);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads_; ++t)
            workers.emplace_back([this] { work(); });

        int result = 0;
        for (std::int64_t c = 0; c < chunks_; ++c) {
            std::unique_lock<std::mutex> lock(mutex_);
            const std::size_t slot =
                static_cast<std::size_t>(c % static_cast<std::int64_t>(slots_.size()));
            waitUntil(lock, [&] { return ready_[slot] == c || failed_ || stopped(); });
            if (failed_) {
                result = 2;
                break;
            }
            if (ready_[slot] != c || (cancel_ && cancel_->load())) {
                result = 1;
                break;
            }
            lock.unlock();
            const bool go = consume(slots_[slot], c * kChunkBlocks);
            lock.lock();
            ready_[slot] = -1;
            consumed_ = c + 1;
            changed_.notify_all();
            if (!go) {
                result = 1;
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
    bool stopped() const { return quit_ || (cancel_ && cancel_->load()); }

    // Waits on changed_ until pred() holds. The cancel flag is set by a
    // signal handler, which cannot notify a condition variable, so a waiting
    // thread also looks at it every 20 ms.
    template <class Pred>
    void waitUntil(std::unique_lock<std::mutex>& lock, Pred pred)
    {
        while (!changed_.wait_for(lock, std::chrono::milliseconds(20), pred)) {
        }
    }

    void work()
    {
        BlockAnalyser analyser(plan_.ssftSize, plan_.noise);
        const int h = plan_.ssftSize / 2;
        std::vector<double> blockRows;  // the raw rows of the block at hand
        bool ready = analyser.ok();
        if (ready && !job_.keptRows) {
            try {
                blockRows.assign(static_cast<std::size_t>(3) * h, 0.0);
            } catch (const std::bad_alloc&) {
                ready = false;
            }
        }
        if (!ready) {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
            changed_.notify_all();
            return;
        }
        for (;;) {
            std::int64_t c;
            std::size_t slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                waitUntil(lock, [&] {
                    return stopped() || next_ >= chunks_ ||
                           next_ < consumed_ + static_cast<std::int64_t>(slots_.size());
                });
                if (stopped() || next_ >= chunks_) {
                    // The calling thread may be waiting for the chunk this
                    // worker leaves undone: let it see the stop.
                    changed_.notify_all();
                    return;
                }
                c = next_++;
                slot = static_cast<std::size_t>(c % static_cast<std::int64_t>(slots_.size()));
            }
            Chunk& chunk = slots_[slot];
            const std::int64_t first = c * kChunkBlocks;
            chunk.count =
                static_cast<int>(std::min<std::int64_t>(kChunkBlocks, plan_.blocks - first));
            chunk.levels = RunLevels();
            for (int i = 0; i < chunk.count; ++i) {
                if (cancel_ && cancel_->load())
                    break;
                double* raw = job_.keptRows
                                  ? job_.keptRows + static_cast<std::size_t>(3) * (first + i) * h
                                  : blockRows.data();
                if (!job_.levels || !job_.keptRows) {
                    const short* block = samples_ + plan_.start + (first + i) * plan_.interval;
                    analyser.analyse(block, raw, raw + h, raw + 2 * h);
                }
                if (!job_.levels) {
                    chunk.levels.add(raw, raw + h, raw + 2 * h, h);
                } else {
                    double* db = chunk.db.data() + static_cast<std::size_t>(3) * i * h;
                    convertRunRows(*job_.levels, raw, raw + h, raw + 2 * h, db, db + h, db + 2 * h,
                                   1, h);
                }
            }
            std::lock_guard<std::mutex> lock(mutex_);
            ready_[slot] = c;
            changed_.notify_all();
        }
    }

    const short* samples_;
    RunPlan plan_;
    ChunkJob job_;
    int threads_;
    const std::atomic<bool>* cancel_;
    std::int64_t chunks_ = 0;
    std::vector<Chunk> slots_;
    std::vector<std::int64_t> ready_;  // chunk index held by each slot, -1 none
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t next_ = 0;
    std::int64_t consumed_ = 0;
    bool quit_ = false;
    bool failed_ = false;
};

std::int64_t rawRowBytes(const RunPlan& plan)
{
    return static_cast<std::int64_t>(3) * (plan.ssftSize / 2) *
           static_cast<std::int64_t>(sizeof(double));
}

}  // namespace

std::string checkOptions(const AnalysisOptions& o)
{
    if (!isSsftBlockSize(o.ssftSize))
        return "[SsftSize] must be one of 512 1024 2048 4096 8192 16384 32768, not " +
               std::to_string(o.ssftSize);
    if (o.interval < 1)
        return "[Interval] must be at least 1, not " + std::to_string(o.interval);
    if (!isNoiseParameter(o.noise))
        return "[NoiseParameter] must be a finite number from 0 up to the largest float";
    return "";
}

std::string applyParameterBlock(const std::string& text, AnalysisOptions& options, int* repeatTimes)
{
    AnalysisOptions o = options;
    std::string value;
    if (readParameterValue(text, "[SsftSize]=", value)) {
        if (!parseParameterInt(value, o.ssftSize))
            return "[SsftSize] is not a whole number: \"" + value + "\"";
        if (!isSsftBlockSize(o.ssftSize))
            return "[SsftSize] must be one of 512 1024 2048 4096 8192 16384 32768, not " + value;
    }
    if (readParameterValue(text, "[Interval]=", value) && !parseParameterInt(value, o.interval))
        return "[Interval] is not a whole number: \"" + value + "\"";
    int repeat = 0;
    const bool haveRepeat = readParameterValue(text, "[RepeatTimes]=", value);
    if (haveRepeat && !parseParameterInt(value, repeat))
        return "[RepeatTimes] is not a whole number: \"" + value + "\"";
    if (haveRepeat && repeat < 1)
        return "[RepeatTimes] must be at least 1, not " + value;
    if (readParameterValue(text, "[NoiseParameter]=", value) && !parseParameterReal(value, o.noise))
        return "[NoiseParameter] is not a number: \"" + value + "\"";

    std::string lower, upper;
    if (text.find("[FreqrRnage]=") != std::string::npos) {
        if (!readParameterRange(text, "[FreqrRnage]=", lower, upper) ||
            !parseParameterInt(lower, o.freqLow))
            return "the lower bound of [FreqrRnage] is not a whole number";
        if (!parseParameterInt(upper, o.freqHigh))
            return "the upper bound of [FreqrRnage] is not a whole number";
    }
    if (text.find("[dBRnage]=") != std::string::npos) {
        if (!readParameterRange(text, "[dBRnage]=", lower, upper) ||
            !parseParameterReal(lower, o.dbLow))
            return "the lower bound of [dBRnage] is not a number";
        if (!parseParameterReal(upper, o.dbHigh))
            return "the upper bound of [dBRnage] is not a number";
    }
    const std::string problem = checkOptions(o);
    if (!problem.empty())
        return problem;
    options = o;
    if (haveRepeat && repeatTimes)
        *repeatTimes = repeat;
    return "";
}

bool computeSpectra(const CWavPara& wave, std::int64_t position, const AnalysisOptions& options,
                    BlockSpectra& out, std::string& reason)
{
    const int n = options.ssftSize;
    if (position < 0 || position + n > wave.m_totalLength || !wave.m_wavData) {
        reason = "the block of " + std::to_string(n) + " samples at sample " +
                 std::to_string(position) + " does not lie inside the " +
                 std::to_string(wave.m_totalLength) + " samples of the file";
        return false;
    }
    CWorkMemory work;
    if (work.Init(n, n, 4, 1, 0, options.interval, 1) != 0) {
        reason = "not enough memory";
        return false;
    }
    for (int m = 0; m < n; ++m)
        work.m_execWave[m] = wave.m_wavData[position + m];
    analyseSingleBlock(work, static_cast<float>(options.noise));
    const int h = n / 2;
    out.ssftDb.assign(work.m_ssftDb.get(), work.m_ssftDb.get() + h);
    out.plainDb.assign(work.m_rawPowerDb.get(), work.m_rawPowerDb.get() + h);
    out.hammingDb.assign(work.m_powerDb.get(), work.m_powerDb.get() + h);
    return true;
}

bool runIsStreamed(const RunPlan& plan, std::int64_t budget)
{
    return plan.blocks > budget / rawRowBytes(plan);
}

RunResult runSpectrogram(const short* samples, const RunPlan& plan, const RunControl& control,
                         RowSink& sink)
{
    if (plan.blocks < 1)
        return RunResult::Done;
    const int h = plan.ssftSize / 2;
    const bool streamed = runIsStreamed(plan, control.memoryBudget);
    const std::int64_t total = streamed ? 2 * plan.blocks : plan.blocks;
    std::int64_t done = 0;
    const auto report = [&](int count) {
        done += count;
        if (control.progress)
            control.progress(done, total);
    };
    const auto fromPipeline = [](int code) {
        return code == 2 ? RunResult::NoMemory : RunResult::Cancelled;
    };

    std::vector<double> kept;  // raw rows of the whole run, one pass only
    if (!streamed) {
        try {
            kept.resize(static_cast<std::size_t>(plan.blocks) * 3 * h);
        } catch (const std::bad_alloc&) {
            return RunResult::NoMemory;
        }
    }

    // Pass 1: the levels of the whole run (and the rows, when they are kept).
    ChunkJob job;
    job.keptRows = streamed ? nullptr : kept.data();
    RunLevels levels;
    {
        ChunkPipeline pipeline(samples, plan, job, control.threads, control.cancel);
        const int code = pipeline.run([&](const Chunk& chunk, std::int64_t) {
            levels.merge(chunk.levels);
            report(chunk.count);
            return true;
        });
        if (code != 0)
            return fromPipeline(code);
    }

    // Pass 2: convert on the workers, deliver in block order.
    job.levels = &levels;
    bool sinkFailed = false;
    ChunkPipeline pipeline(samples, plan, job, control.threads, control.cancel);
    const int code = pipeline.run([&](const Chunk& chunk, std::int64_t first) {
        for (int i = 0; i < chunk.count; ++i) {
            const double* db = chunk.db.data() + static_cast<std::size_t>(3) * i * h;
            if (!sink.row(first + i, db + h, db + 2 * h, db)) {
                sinkFailed = true;
                return false;
            }
        }
        report(streamed ? chunk.count : 0);
        return true;
    });
    if (sinkFailed)
        return RunResult::SinkFailed;
    return code == 0 ? RunResult::Done : fromPipeline(code);
}

BilinearRenderer::BilinearRenderer(int width, int height, std::int64_t frames, int half,
                                   int sampleFreq, int freqLow, int freqHigh, double dbLow,
                                   double dbHigh)
    : width_(width),
      height_(height),
      half_(half),
      frames_(frames),
      dbLow_(dbLow),
      dbHigh_(dbHigh),
      image_(static_cast<std::size_t>(width) * height, 0)
{
    int lo = freqLow;
    int hi = freqHigh;
    spectromap::clampToNyquist(sampleFreq, lo, hi);
    const double binWidth = spectromap::binWidth(sampleFreq, half);
    empty_ = lo >= hi || frames < 1 || width < 1 || height < 1 || !(binWidth > 0.0);
    if (!empty_)
        grid_ = spectromap::pictureGrid(frames, width, height, lo, hi, binWidth);
}

void BilinearRenderer::addRow(const double* dbRow)
{
    const std::int64_t f = next_++;
    prev_.swap(cur_);
    cur_.assign(dbRow, dbRow + half_);
    if (empty_)
        return;
    // Columns whose two frames f0 <= f1 are now both at hand: f1 == f.
    while (nextCol_ < width_) {
        const spectromap::FramePair p = spectromap::framePair(grid_.framePos(nextCol_), frames_);
        if (p.f1 > f)
            break;
        const double* row0 = p.f0 == f ? cur_.data() : prev_.data();
        const int x = nextCol_;
        spectromap::pictureColumn(
            row0, cur_.data(), half_, p.ff, grid_, height_, dbLow_, dbHigh_,
            [&](int j, unsigned char g) {
                image_[static_cast<std::size_t>(height_ - 1 - j) * width_ + x] = g;
            });
        ++nextCol_;
    }
}

std::vector<std::uint8_t> npyHeader(std::int64_t rows, std::int64_t cols)
{
    std::string dict = "{'descr': '<f4', 'fortran_order': False, 'shape': (" +
                       std::to_string(rows) + ", " + std::to_string(cols) + "), }";
    // magic (6) + version (2) + length (2) + dict + padding + "\n"
    const std::size_t unpadded = 10 + dict.size() + 1;
    const std::size_t total = (unpadded + 63) / 64 * 64;
    dict.append(total - unpadded, ' ');
    dict.push_back('\n');
    std::vector<std::uint8_t> h = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0};
    byteorder::appendLe16(h, static_cast<std::uint16_t>(dict.size()));
    h.insert(h.end(), dict.begin(), dict.end());
    return h;
}

}  // namespace qexport
