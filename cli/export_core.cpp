#include "cli/export_core.h"

#include "signal/byte_order.h"
#include "signal/sample_source.h"
#include "signal/wav_para.h"

namespace qexport {

bool computeSpectra(const CWavPara& wave, std::int64_t position, const AnalysisOptions& options,
                    BlockSpectra& out, std::string& reason)
{
    const quorvel::Outcome r =
        quorvel::computeSpectra(wave.m_wavData, wave.m_totalLength, position, options, out);
    reason = r.reason;
    return r.ok();
}

RunResult runSpectrogram(const short* samples, const RunPlan& plan, const RunControl& control,
                         RowSink& sink)
{
    const std::int64_t frames =
        plan.blocks > 0 ? quorvel::framesOfBlocks(plan, 0, plan.blocks).end : 0;
    const quorvel::MemorySampleSource source(samples, frames);
    const quorvel::Outcome r = quorvel::runSpectrogram(source, plan, control, sink);
    switch (r.kind) {
    case quorvel::FailureKind::None: return RunResult::Done;
    case quorvel::FailureKind::Cancelled: return RunResult::Cancelled;
    case quorvel::FailureKind::NoMemory: return RunResult::NoMemory;
    default: return RunResult::SinkFailed;
    }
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
