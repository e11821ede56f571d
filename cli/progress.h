// The progress line of quorvel-export on a terminal (stderr): percent,
// blocks a second, the time left and the pass at hand, redrawn at most five
// times a second, and one summary line at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qexport {

// The time left of a run over `blocks` blocks that goes over them once or
// twice (`passes`), from the measured rates: in the first pass of two the
// second is taken to cost pass2PerPass1 times the first's time a block
// (the second converts and writes) until it is measured;
// in the second, its own rate. Pure arithmetic, for tests.
struct TimeLeft {
    std::int64_t blocks = 0;
    int passes = 1;
    double pass2PerPass1 = 1.0;
    // done of blocks*passes, `elapsed` seconds since the start and
    // `boundary` seconds at which the second pass began (< 0: not yet).
    double seconds(std::int64_t done, double elapsed, double boundary) const;
};

class Progress {
public:
    explicit Progress(bool enabled);
    bool enabled() const { return enabled_; }
    // done of total blocks; a total above the blocks of one pass means the
    // run goes over the blocks twice, and the pass at hand is shown.
    void update(std::int64_t done, std::int64_t total, std::int64_t blocksPerPass);
    // Ends the progress line; with a summary, prints it as the last line.
    void finish(const std::string& summary = "");
    // Seconds since the start.
    double elapsed() const;

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    Clock::time_point start_, last_;
    double boundary_ = -1.0;
    bool shown_ = false;
};

}  // namespace qexport
