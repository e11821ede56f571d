// The plan of a spectrogram run (planRun, framesOfBlocks,
// spectrogram_run.h): which blocks a range of samples holds.
#include <limits>
#include <string>

#include "analysis/spectrogram_run.h"

namespace quorvel {

// Turns a request for blocks into a plan, and a run of planned blocks back into the samples it
// spans. A positive repeat fixes the block count and leaves stop unused; zero fits as many whole
// blocks as the range holds. The caller's plan is written only on success.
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
        // Dividing the room avoids forming a product that could overflow; end is computed only
        // once it is known to fit.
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
        // A negative stop, or one past the file, means the end of the file.
        const std::int64_t to = stop < 0 || stop > frames ? frames : stop;
        if (start > to || to - start < n)
            return Outcome::failure(FailureKind::Range,
                                    "from sample " + std::to_string(start) + " to " +
                                        std::to_string(to) +
                                        " there is no room for one block of " +
                                        std::to_string(n) + " samples");
        // The check above keeps the numerator at 0 or more, so there is at least one block. With
        // 1000 samples, N 512 and interval 100: 488 / 100 + 1 = 5 blocks, the last ending at 912.
        p.blocks = (to - start - n) / options.interval + 1;
    }
    plan = p;
    return Outcome::success();
}

// The end is that of the last block, not the next block's start, so gaps between blocks are
// included when the interval exceeds N. A count of 0 gives an empty range.
FrameRange framesOfBlocks(const RunPlan& plan, std::int64_t first, std::int64_t count)
{
    FrameRange r;
    r.begin = plan.start + first * plan.interval;
    r.end = count > 0 ? r.begin + (count - 1) * plan.interval + plan.ssftSize : r.begin;
    return r;
}

}  // namespace quorvel
