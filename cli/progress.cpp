#include "cli/progress.h"

#include <algorithm>
#include <cstdio>

namespace qexport {

namespace {

// Until the second pass has run a while, it is taken to cost this many
// times the first pass's time a block (it converts the kept raw values,
// renders and writes; the first pass analysed). Measured on a minute of
// 44.1 kHz sound on this project's 2-core machine: 0.08 with arrays only
// and 0.35 with arrays and pictures on one thread, 0.55 with pictures on
// two. (A run that cannot keep its raw values analyses again in the second
// pass, about 1.5; the estimate then follows the measured rate.)
constexpr double kPass2PerPass1 = 0.4;

}  // namespace

double TimeLeft::seconds(std::int64_t done, double elapsed, double boundary) const
{
    if (blocks <= 0 || elapsed <= 0.0)
        return 0.0;
    if (passes < 2 || done <= blocks) {
        if (done <= 0)
            return 0.0;
        const double perBlock = elapsed / static_cast<double>(done);
        const double first = static_cast<double>(blocks - done) * perBlock;
        if (passes < 2)
            return first;
        return first + static_cast<double>(blocks) * perBlock * pass2PerPass1;
    }
    // Second pass: its own rate once it has run a while; before that the
    // first pass's rate scaled.
    const std::int64_t second = done - blocks;
    const double since = boundary >= 0.0 ? elapsed - boundary : 0.0;
    const double firstPerBlock = (boundary > 0.0 ? boundary : elapsed) / static_cast<double>(blocks);
    double perBlock = firstPerBlock * pass2PerPass1;
    if (second > 0 && since > 0.0) {
        // Blend towards the measured rate as the pass goes on.
        const double measured = since / static_cast<double>(second);
        const double w = std::min(1.0, static_cast<double>(second) / (0.05 * blocks + 1.0));
        perBlock = w * measured + (1.0 - w) * perBlock;
    }
    return static_cast<double>(2 * blocks - done) * perBlock;
}

Progress::Progress(bool enabled) : enabled_(enabled), start_(Clock::now()), last_(start_) {}

double Progress::elapsed() const
{
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

void Progress::update(std::int64_t done, std::int64_t total, std::int64_t blocksPerPass)
{
    if (!enabled_)
        return;
    const auto now = Clock::now();
    const double secs = std::chrono::duration<double>(now - start_).count();
    const bool twoPasses = blocksPerPass > 0 && total > blocksPerPass;
    if (twoPasses && boundary_ < 0.0 && done >= blocksPerPass)
        boundary_ = secs;
    if (done < total && now - last_ < std::chrono::milliseconds(200))
        return;
    last_ = now;
    TimeLeft estimate;
    estimate.blocks = twoPasses ? blocksPerPass : total;
    estimate.passes = twoPasses ? 2 : 1;
    estimate.pass2PerPass1 = kPass2PerPass1;
    const double left = done < total ? estimate.seconds(done, secs, boundary_) : 0.0;
    const double rate = secs > 0 ? done / secs : 0.0;
    const int pct = total > 0 ? static_cast<int>(100 * done / total) : 100;
    char passText[32] = "";
    if (twoPasses)
        std::snprintf(passText, sizeof passText, " (pass %d of 2)", done > blocksPerPass ? 2 : 1);
    const long whole = static_cast<long>(left + 0.5);
    std::fprintf(stderr, "\r%3d%%  %.0f blocks/s  %ld:%02ld left%s   ", pct, rate, whole / 60,
                 whole % 60, passText);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::finish(const std::string& summary)
{
    if (!enabled_)
        return;
    if (shown_)
        std::fprintf(stderr, "\r\033[K");
    shown_ = false;
    if (!summary.empty())
        std::fprintf(stderr, "%s\n", summary.c_str());
}

}  // namespace qexport
