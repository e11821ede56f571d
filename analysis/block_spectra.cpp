// The three dB spectra of one block (computeSpectra, spectrogram_run.h):
// the window's single-block analysis with a workspace of the call's own.
#include <algorithm>
#include <new>
#include <vector>

#include "analysis/levels.h"
#include "analysis/reassigned.h"
#include "analysis/run_pipeline.h"
#include "analysis/spectrogram_run.h"
#include "analysis/spectrum.h"
#include "signal/sample_source.h"

namespace quorvel {

using run_detail::noMemory;

// Wraps the caller's samples in a source that lives for this call only. A null pointer becomes a
// sound of length 0, which the range check of the other overload refuses before anything is read.
Outcome computeSpectra(const short* samples, std::int64_t length, std::int64_t position,
                       const AnalysisOptions& options, BlockSpectra& out, LevelsMode levels,
                       bool reassigned)
{
    if (!samples)
        length = 0;
    MemorySampleSource source(samples, length);
    return computeSpectra(source, position, options, out, levels, reassigned);
}

// Options and position are checked before any allocation. Once the output vectors have been sized,
// a later failure leaves them filled with zeros, so out is meaningful only on success.
Outcome computeSpectra(const SampleSource& source, std::int64_t position,
                       const AnalysisOptions& options, BlockSpectra& out, LevelsMode levels,
                       bool reassigned, bool fullSamples)
{
    const std::string problem = checkOptions(options);
    if (!problem.empty())
        return Outcome::failure(FailureKind::Parameter, problem);
    const int n = options.ssftSize;
    const std::int64_t total = source.frames();
    // Subtracting n avoids overflow in position + n, and also refuses short sounds: with 1000
    // samples and n = 4096 the limit is -3096, below every valid position.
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
        if (!fullSamples)
            samples.resize(static_cast<std::size_t>(n));
        block.resize(static_cast<std::size_t>(n));
        // One allocation holds the rows of h linear values one after another: 3 x 2048 for a block
        // of 4096, and a fourth when the reassigned spectrum is wanted.
        rows.resize(static_cast<std::size_t>(3) * h);
        out.ssftDb.assign(static_cast<std::size_t>(h), 0.0);
        out.plainDb.assign(static_cast<std::size_t>(h), 0.0);
        out.hammingDb.assign(static_cast<std::size_t>(h), 0.0);
        // Emptied so that a reused out does not keep the reassigned levels of an earlier call.
        out.reassignedDb.clear();
        if (reassigned) {
            out.reassignedDb.assign(static_cast<std::size_t>(h), 0.0);
            rows.resize(static_cast<std::size_t>(4) * h);
        }
    } catch (const std::bad_alloc&) {
        return noMemory();
    }
    const Outcome read = fullSamples ? source.readFull(position, n, block.data())
                                     : source.read(position, n, samples.data());
    if (!read)
        return read;
    // Widens the 16-bit samples to double without scaling; readFull has written into block
    // directly.
    if (!fullSamples)
        std::copy(samples.begin(), samples.end(), block.begin());
    BlockSettings settings;
    settings.blockSize = n;
    // checkOptions has bounded the noise to the float range, so this narrowing is defined.
    settings.noise = static_cast<float>(options.noise);
    // The row pointers are taken after the last resize, which may move the storage.
    double* plain = rows.data();
    double* windowed = plain + h;
    double* ssft = windowed + h;
    double* moved = reassigned ? ssft + h : nullptr;
    // A scope of its own releases the reassignment workspace before the main analysis starts.
    if (moved) {
        ReassignedWorkspace rws(n);
        if (!rws.ok() || !reassignedSpectrum(block.data(), n, rws, moved))
            return noMemory();
    }
    LevelsReferences dbfs;
    if (levels == LevelsMode::Dbfs)
        dbfs = dbfsReferences(settings, workspace);  // before: it analyses in the workspace
    analyseBlockSpectra(block.data(), settings, workspace, plain, windowed, ssft);
    // Window mode is decibelPair and toDecibel, as the window's analysis.
    blockLevels(levels, dbfs, h, plain, windowed, ssft, moved, out.plainDb.data(),
                out.hammingDb.data(), out.ssftDb.data(), moved ? out.reassignedDb.data() : nullptr);
    return Outcome::success();
}

}  // namespace quorvel
