// Levels modes: the power and dbfs conversions, the full-scale values and
// the window mode's existing conversion behind one interface.
#include "analysis/levels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/decibel_lanes.h"
#include "analysis/spectrum.h"
#include "analysis/spectrum_wide.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// levelsDescriptor picks entries by position, so the order here must stay Window, Power, Dbfs.
// levelsModeFromName instead scans the names and takes the mode stored in the entry.
const LevelsDescriptor kDescriptors[3] = {
    {LevelsMode::Window, "window", "dB (window scale)",
     "what the window shows: 20*log10 of power relative to the run's largest power (twice the "
     "power level in dB), the SSFT spread over the Hamming range and shifted per row"},
    {LevelsMode::Power, "power", "dB re run maximum (power)",
     "10*log10 of each estimate's values relative to its largest value of the run; no row shift"},
    {LevelsMode::Dbfs, "dbfs", "dBFS",
     "10*log10 of each estimate's values relative to the value a full-scale sine (amplitude 32768 "
     "in 16-bit units) at a bin centre gives; for the SSFT relative to its full-scale sine's peak, "
     "which any sine reaches: not a signal level"},
};

}  // namespace

const LevelsDescriptor& levelsDescriptor(LevelsMode mode)
{
    // Window shares the default branch, so a value outside the enum also yields a valid
    // descriptor.
    switch (mode) {
    case LevelsMode::Power: return kDescriptors[1];
    case LevelsMode::Dbfs: return kDescriptors[2];
    default: return kDescriptors[0];
    }
}

bool levelsModeFromName(const std::string& name, LevelsMode& mode)
{
    for (const LevelsDescriptor& d : kDescriptors) {
        if (name == d.name) {
            mode = d.mode;
            return true;
        }
    }
    return false;
}

double levelOf(double v, double reference)
{
    if (!(reference > 0.0) || !(v > 0.0))
        return kLevelsFloorDb;  // also NaN in either
    double db;
    analysis_detail::levelsLanes(&v, &db, 1, reference, kLevelsFloorDb);
    return db;
}

void levelsOf(const double* values, double* db, std::int64_t n, double reference)
{
    if (!values || !db || n <= 0)
        return;
    // A silent block in power mode arrives here with reference 0, because largestValue finds
    // nothing positive. Filling with the floor avoids dividing by it, and the negated test catches
    // a NaN reference too.
    if (!(reference > 0.0)) {
        std::fill(db, db + n, kLevelsFloorDb);
        return;
    }
    // 10*log10(v / reference) as kDbPerNeperHalf * ln(v / reference) with
    // the dB conversions' logarithm, the floor below it: levelOf's value for
    // each v, on the path's lanes.
    analysis_detail::levelsLanes(values, db, n, reference, kLevelsFloorDb);
}

double largestValue(const double* values, std::int64_t n)
{
    // Starting at 0 means a row of zeros or -1 markers returns 0, which levelsOf turns into the
    // floor. A NaN fails the comparison below and so never becomes the top.
    double top = 0.0;
    if (!values)
        return top;
    for (std::int64_t i = 0; i < n; ++i)
        if (values[i] > top)
            top = values[i];
    return top;
}

double fullScaleValue(Estimate estimate, int N)
{
    if (N < 4)
        return 0.0;
    // A real sine of amplitude A splits into bins k and N-k with magnitude A/2 each, after the
    // forward transform's 1/N scaling. Here that is 16384, so the plain value is 16384^2 =
    // 268435456.
    const double half = kFullScaleAmplitude / 2.0;
    switch (estimate) {
    case Estimate::Plain:
    case Estimate::Reassigned: return half * half;
    case Estimate::Hamming: {
        // Over t = 0 .. N-1 the cosine of a window symmetric over N-1 sums to 1: a full period
        // cancels and the repeated end point adds 1. The window's sum is therefore 0.54*N - 0.46,
        // and N = 4 gives a mean of 0.425.
        const double a = half * (0.54 - 0.46 / N);
        return a * a;
    }
    default: return 0.0;
    }
}

double ssftFullScaleValue(const BlockSettings& settings, SsftWorkspace& workspace)
{
    const int N = settings.blockSize;
    // A reference of 0 makes levelsOf give the floor for the whole SSFT row; a failed analysis
    // below ends the same way.
    if (!workspace.fits(N, settings.subSize))
        return 0.0;
    const int H = N / 2;
    std::vector<double> block(static_cast<std::size_t>(N));
    const int k = N / 4;
    // With k = N/4 the sine repeats every N/k = 4 samples. Reducing t first keeps the angle within
    // 0 .. 3*pi/2, so rounding does not grow along the block: the samples run 32768, about 0,
    // -32768, about 0.
    for (int t = 0; t < N; ++t)
        block[t] = kFullScaleAmplitude * std::cos(2.0 * kPi * k * (t % (N / k)) / N);
    // The analysis fills three rows, but only ssft is read afterwards.
    std::vector<double> plain(H), windowed(H), ssft(H);
    if (!analyseBlockSpectra(block.data(), settings, workspace, plain.data(), windowed.data(),
                             ssft.data()))
        return 0.0;
    return largestValue(ssft.data(), H);
}

double LevelsReferences::of(Estimate e) const
{
    switch (e) {
    case Estimate::Ssft: return ssft;
    case Estimate::Plain: return plain;
    case Estimate::Hamming: return hamming;
    default: return reassigned;
    }
}

// RunLevels names the rows differently: its raw figure belongs to the plain estimate and its power
// figure to the Hamming one.
LevelsReferences powerReferences(const RunLevels& levels, double reassignedLargest)
{
    LevelsReferences r;
    r.ssft = levels.ssftLargest;
    r.plain = levels.rawLargest;
    r.hamming = levels.powerLargest;
    r.reassigned = reassignedLargest;
    return r;
}

// The SSFT reference costs a full block analysis on the workspace, while the other three are
// closed formulas. It depends only on the settings, so one result serves all blocks analysed with
// them.
LevelsReferences dbfsReferences(const BlockSettings& settings, SsftWorkspace& workspace)
{
    LevelsReferences r;
    r.plain = fullScaleValue(Estimate::Plain, settings.blockSize);
    r.hamming = fullScaleValue(Estimate::Hamming, settings.blockSize);
    r.reassigned = fullScaleValue(Estimate::Reassigned, settings.blockSize);
    r.ssft = ssftFullScaleValue(settings, workspace);
    return r;
}

void blockLevels(LevelsMode mode, const LevelsReferences& dbfs, int H, double* plain,
                 double* windowed, double* ssft, double* reassigned, double* plainDb,
                 double* hammingDb, double* ssftDb, double* reassignedDb)
{
    if (H < 1)
        return;
    if (mode == LevelsMode::Window) {
        // The SSFT is spread over the Hamming range, so the two are converted together. If one of
        // these four pointers is null, neither row is written.
        if (windowed && hammingDb && ssft && ssftDb)
            decibelPair(windowed, hammingDb, ssft, ssftDb, H);
        if (plain && plainDb)
            toDecibel(plain, plainDb, H);
        if (reassigned && reassignedDb)
            toDecibel(reassigned, reassignedDb, H);
        return;
    }
    const bool power = mode == LevelsMode::Power;
    // In power mode the row's largest value is found before levelsOf writes anything, so db may be
    // the same array as v. The passed reference is then ignored.
    const auto one = [&](const double* v, double* db, double dbfsReference) {
        if (v && db)
            levelsOf(v, db, H, power ? largestValue(v, H) : dbfsReference);
    };
    one(plain, plainDb, dbfs.plain);
    one(windowed, hammingDb, dbfs.hamming);
    one(ssft, ssftDb, dbfs.ssft);
    one(reassigned, reassignedDb, dbfs.reassigned);
}

LevelsRowConverter::LevelsRowConverter(LevelsMode mode, const RunLevels& levels,
                                       const LevelsReferences& references)
    : mode_(mode), window_(levels), refs_(references)
{
}

void LevelsRowConverter::convert(const RowFigures& figures, int rowLength, int low, int high,
                                 double* powerRow, double* ssftRow, double* rawRow, double* powerDb,
                                 double* ssftDb, double* rawDb) const
{
    if (mode_ == LevelsMode::Window) {
        window_.convert(figures, rowLength, low, high, powerRow, ssftRow, rawRow, powerDb, ssftDb,
                        rawDb);
        return;
    }
    // The bounds are widened before the empty-range test below, so that test judges the widened
    // range. low and high are this call's own copies; the caller's stay as they were.
    RunRowConverter::widen(rowLength, low, high);
    if (!powerRow || !ssftRow || !rawRow || !powerDb || !ssftDb || !rawDb || high <= low)
        return;
    const std::int64_t n = high - low;
    // Rows are indexed by absolute bin, so bin low lands at powerDb[low]. powerRow holds Hamming
    // values and rawRow plain ones, hence the references chosen.
    levelsOf(powerRow + low, powerDb + low, n, refs_.hamming);
    levelsOf(ssftRow + low, ssftDb + low, n, refs_.ssft);
    levelsOf(rawRow + low, rawDb + low, n, refs_.plain);
}

// In window mode this must run before convertReassigned, which otherwise uses the initial maximum
// 1 and floor 0. It writes members that convertReassigned reads, so the two must not overlap on
// different threads.
void LevelsRowConverter::setReassignedLevels(double largest, double leastPositive)
{
    const analysis_detail::DecibelScale s = analysis_detail::decibelScale(largest, leastPositive);
    reassignedMaximum_ = s.maximum;
    reassignedFloorDb_ = s.floorDb;
}

// The bounds are used as given, so the caller must keep high within both arrays.
void LevelsRowConverter::convertReassigned(const double* row, int low, int high, double* db) const
{
    if (!row || !db || high <= low || low < 0)
        return;
    if (mode_ != LevelsMode::Window) {
        levelsOf(row + low, db + low, high - low, refs_.reassigned);
        return;
    }
    // toDecibel's own conversion (its vector path too, so the rows are its
    // bytes), on a copy: it normalises the values it is given.
    const analysis_detail::DecibelScale scale{reassignedMaximum_, reassignedFloorDb_};
    // The row passes through this stack buffer in pieces, so no allocation is needed: bins 10 to
    // 600 go as 256, 256 and 78 values. The scale is fixed for the run, so no piece is normalised
    // to its own maximum.
    double copy[256];
    for (int k = low; k < high; k += 256) {
        const int n = std::min(256, high - k);
        std::copy(row + k, row + k + n, copy);
        analysis_detail::toDecibelScaled(copy, db + k, n, scale);
    }
}
