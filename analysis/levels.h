// Levels modes: how the raw values of the four estimates (plain, Hamming,
// SSFT, reassigned) become the numbers a picture, an array or a caption
// shows. Raw values are those analyseBlockSpectra gives (sequences.h) and
// reassignedSpectrum / ReassignedRowRing give (reassigned.h):
//   plain, Hamming  power |X[k]|^2 of the forward fft scaled by 1/N (a
//                   sine of amplitude A at a bin centre gives A^2/4 without
//                   window, (A * W0 / 2)^2 with the Hamming window, W0 its
//                   mean);
//   SSFT            the restored sub-band power (ssftRestore): a sum of
//                   |.|^2 of transforms of the restored signal, whose bins
//                   the restoration has brought to magnitude 1 (or below,
//                   by the noise threshold); -1 marks a block without
//                   signal, bin 0 is 0;
//   reassigned      power moved to its reassigned bin, on the plain
//                   estimate's scale (a sine of amplitude A gives A^2/4).
//
// The modes:
//   window  what the window shows, unchanged: 20*log10 of power relative
//           to the run's (block's) largest value for plain and Hamming,
//           the SSFT spread linearly over the Hamming range and shifted per
//           row (convertRunRows / RunRowConverter for runs, decibelPair and
//           toDecibel for one block; windowBlockLevels below). Note the
//           factor 20: a tone twice as strong reads +12.04 there. The
//           reassigned estimate, which the window does not draw, gets the
//           plain estimate's rule (toDecibel over the run).
//   power   10*log10(v / vMax): vMax the largest value of that estimate over
//           the run (over the block for single spectra); no row shift. A
//           tone twice as strong reads +6.02.
//   dbfs    10*log10(v / vFs): vFs the value a full-scale sine at a bin
//           centre gives for that estimate (fullScaleValue,
//           ssftFullScaleValue). A block's levels depend on that block
//           alone.
//
// Full scale is a sine of amplitude 32768 in 16-bit sample units: the
// scale on which the import reads a normalised (float) file, where +-1.0
// is +-32768 (signal/audio_import.h). The largest sine that fits in 16 bits
// without clipping, amplitude 32767, reads 20*log10(32767/32768) =
// -0.000265 dBFS.
//
// dBFS of the SSFT: the restoration divides every bin by its own magnitude
// (sqrt(P + threshold), the threshold a fraction of the block's largest
// power), so the SSFT of a * x is that of x for any a > 0: its values carry
// no signal level. The SSFT's vFs is the largest SSFT value of a full-scale
// sine at bin N/4 analysed with the same settings; its "dBFS" therefore
// says how concentrated the restored power of a bin is compared with a
// pure tone's, and a sine of any amplitude reads the same at its peak. The
// sub-band selection weighs tones by frequency, so only a sine at bin N/4
// reads 0 dBFS: with the load settings (n 4, sub-bands 0 .. 1, noise 1e-5)
// and N 4096, a full-scale sine reads +3.0 dBFS near 0 Hz, +2.35 at bin
// 300, 0 at bin 1024, -1.5 at bin 1500 and -21 at bin 2000. It is not a
// signal level and must not be read as one.
//
// Floor: values that are 0, negative (the SSFT's -1 marker) or NaN get
// kLevelsFloorDb in the power and dbfs modes, and no level is reported
// below it (a positive value whose level would be lower gets the floor
// too). -400 dB lies below anything the transforms of 16-bit samples in
// doubles resolve (their rounding is some 1e-16 of the largest power,
// -320 dB) and far above the smallest double's -3233 dB.
// +infinity (which no analysis of finite samples gives) reads +infinity in
// dbfs and 0 dB in power mode when it is the largest value.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/ssft.h"

enum class LevelsMode { Window = 0, Power = 1, Dbfs = 2 };

// The estimates, in the order the writers keep theirs plus the fourth.
enum class Estimate { Ssft = 0, Plain = 1, Hamming = 2, Reassigned = 3 };

constexpr double kLevelsFloorDb = -400.0;

// Amplitude of a full-scale sine in 16-bit sample units.
constexpr double kFullScaleAmplitude = 32768.0;

// What writers and the window show about a mode: its name on the command
// line and in files ("window", "power", "dbfs"), the unit for captions and
// the JSON axes file, and one sentence on what 0 means.
struct LevelsDescriptor {
    LevelsMode mode;
    const char* name;
    const char* unit;
    const char* meaning;
};

const LevelsDescriptor& levelsDescriptor(LevelsMode mode);

// The mode of a name as levelsDescriptor gives it (exact, lower case);
// false and mode unchanged for any other text.
bool levelsModeFromName(const std::string& name, LevelsMode& mode);

// 10*log10(v / reference) with the floor above, computed as
// kDbPerNeperHalf * ln(v / reference) with the dB conversions' logarithm
// (vector_math.h); exactly 0 where v == reference. reference > 0 (a
// reference that is not positive or not finite gives the floor for every
// v, except v == reference == +inf, which reads 0).
double levelOf(double v, double reference);

// levelOf for n values (db may be values: in place). Null arrays or
// n <= 0: nothing. Reentrant; values are not changed.
void levelsOf(const double* values, double* db, std::int64_t n, double reference);

// The largest of 0 and the values (NaN skipped): the power mode's
// reference, gathered over a run by taking the largest of the parts.
double largestValue(const double* values, std::int64_t n);

// vFs of plain, Hamming and reassigned for blocks of N samples:
//   plain, reassigned  kFullScaleAmplitude^2 / 4;
//   Hamming            (kFullScaleAmplitude * (0.54 - 0.46 / N) / 2)^2,
//                      0.54 - 0.46/N the mean of the window applyWindow
//                      uses (symmetric over N - 1).
// The tone's image at the negative frequency leaks into the Hamming value
// (the window is symmetric over N - 1, not periodic): measured at most
// 5e-5 dB (bins 3 and N/2-3 of 4096, any phase), below 1e-6 dB in the
// middle bins; plain and reassigned have no leakage at bin centres 2 ..
// N/2-2.
// 0 for the SSFT (use ssftFullScaleValue) and for N < 4.
double fullScaleValue(Estimate estimate, int N);

// vFs of the SSFT with the settings: the largest SSFT value of a sine of
// kFullScaleAmplitude at bin N/4 (cosine phase), analysed with
// analyseBlockSpectra on the workspace. 0 when the settings do not fit the
// workspace or the analysis gives no positive value. Reentrant with a
// workspace per caller; allocates one block.
double ssftFullScaleValue(const BlockSettings& settings, SsftWorkspace& workspace);

// The reference (the value 0 dB belongs to) of each estimate in the power
// or dbfs mode.
struct LevelsReferences {
    double ssft = 0.0, plain = 0.0, hamming = 0.0, reassigned = 0.0;
    double of(Estimate e) const;
};

// The power mode's references from the run's levels (RunLevels gathers the
// largest values of plain, Hamming and SSFT rows) and the largest
// reassigned value of the run (largestValue over its rows; 0 if not run).
LevelsReferences powerReferences(const RunLevels& levels, double reassignedLargest);

// The dbfs mode's references for the settings (the SSFT's from
// ssftFullScaleValue on the workspace).
LevelsReferences dbfsReferences(const BlockSettings& settings, SsftWorkspace& workspace);

// One block's levels in a mode, from its raw rows of H values
// (analyseBlockSpectra's plain, windowed and ssft; reassigned may be null):
//   Window  decibelPair(windowed, hamming, ssft, ssftDb), toDecibel(plain,
//           plainDb) exactly as analyseSingleBlock does (the raw rows are
//           normalised in place, as there); reassignedDb by toDecibel.
//   Power   levelsOf with each row's own largest value.
//   Dbfs    levelsOf with dbfsReferences (refs must hold them).
// Null outputs are skipped along with their inputs; H < 1: nothing.
void blockLevels(LevelsMode mode, const LevelsReferences& dbfs, int H, double* plain,
                 double* windowed, double* ssft, double* reassigned, double* plainDb,
                 double* hammingDb, double* ssftDb, double* reassignedDb);

// A run's rows in a mode, row by row, for a run that keeps each row's raw
// values and figures (RowFigures) and converts them after the levels of the
// whole run are known, as the spectrogram run does. Window mode is
// RunRowConverter, bit for bit; power and dbfs are levelsOf with the
// references (raw values left unchanged).
class LevelsRowConverter {
public:
    // levels: the whole run's (window mode); references: powerReferences
    // or dbfsReferences (power and dbfs modes).
    LevelsRowConverter(LevelsMode mode, const RunLevels& levels,
                       const LevelsReferences& references);

    LevelsMode mode() const { return mode_; }

    // Bins [low, high) of one row, with RunRowConverter::convert's
    // arguments and widening; in window mode the raw rows are normalised
    // in place, in the other modes they are only read.
    void convert(const RowFigures& figures, int rowLength, int low, int high, double* powerRow,
                 double* ssftRow, double* rawRow, double* powerDb, double* ssftDb,
                 double* rawDb) const;

    // Bins [low, high) of a reassigned row (no widening): window mode
    // toDecibel's conversion with the run's largest and least positive
    // reassigned values given to setReassignedLevels (for any bins,
    // toDecibel's bytes over the whole run); the other modes levelsOf with
    // the reference.
    void convertReassigned(const double* row, int low, int high, double* db) const;
    void setReassignedLevels(double largest, double leastPositive);

private:
    LevelsMode mode_;
    RunRowConverter window_;
    LevelsReferences refs_;
    double reassignedMaximum_ = 1.0, reassignedFloorDb_ = 0.0;
};
