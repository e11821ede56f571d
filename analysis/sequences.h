// The analysis sequences: one routine computes a block's three spectra; the
// frame's single-block analysis, the background run and the command-line
// export all go through it, and convert the spectra to dB with the pieces
// below. Declared through analysis/ssft.h, which also declares
// SsftWorkspace.
#pragma once

#include <cstdint>
#include <limits>

class CWorkMemory;
class SsftWorkspace;

// What a block is analysed with: N = blockSize samples, sub-transform
// length n = subSize, sub-bands subBandLow .. subBandHigh, noise factor of
// the restoration. The sequences pass the CWorkMemory sizes and their float
// noise parameter converted to double.
struct BlockSettings {
    int blockSize = 0;
    int subSize = 4;
    int subBandHigh = 1;
    int subBandLow = 0;
    double noise = 0.0;
};

// The three spectra of the block of settings.blockSize samples at block,
// bins 0 .. N/2-1 of each (H = N/2 values written to each output):
//   plain    power spectrum without window, bin 0 as computed;
//   windowed power spectrum of the Hamming-windowed block, bin 0 as computed;
//   ssft     SSFT spectrum (ssftRestore with the settings), bin 0 set to 0
//            (-1 in bins 1 .. H-1 for a block without signal).
// analyseRunBlock stores exactly these with bin 0 of plain and windowed set
// to 0 (row b of m_rawPowerRows, m_powerRows, m_ssftRows); analyseSingleBlock
// converts these to dB.
//
// Returns true when the block was analysed. Returns false when the sizes
// do not fit the workspace (workspace.fits(N, n) is false) or block or an
// output is null: then, if the outputs are not null and N >= 2, plain and
// windowed get 0 and ssft is filled like a block without signal (0 in bin
// 0, -1 in bins 1 .. H-1), so the displays show the lowest level.
//
// plain, windowed and ssft are distinct arrays, none overlapping block or
// the workspace (windowed is read again once written: the restoration takes
// its powers).
//
// Reentrant: several threads may call it at once, each with a workspace of
// its own (the workspace is written; block is only read). No call
// allocates. Afterwards the workspace also holds the block's full N-value
// spectra (SsftWorkspace::plainSpectrum, ssftSpectrum).
bool analyseBlockSpectra(const double* block, const BlockSettings& settings,
                         SsftWorkspace& workspace, double* plain, double* windowed, double* ssft);

// The single-block analysis on the first m_ssftSize values of m_execWave:
// the block's spectra (analyseBlockSpectra) in row 0 of m_rawPowerRows,
// m_powerRows, m_ssftRows, then converted: m_powerDb and m_ssftDb by
// decibelPair, m_rawPowerDb by toDecibel (first H values; the rows are
// normalised in place). Afterwards m_ssftSpec holds the block's SSFT
// spectrum (bin 0 set to 0) and m_power its power spectrum without window
// (N values each, bin 0 as computed); m_fftRe, m_fftIm and m_phase are not
// used. Skipped (nothing written) when the work memory is empty: any array
// absent, m_ssftSize < 1, m_repeatTimes < 1 or m_excutionSize < m_ssftSize.
// Sizes outside the SSFT's limits (see ssftRestore) give the spectra of a
// block without signal. Not reentrant: it uses the program's own workspace.
void analyseSingleBlock(CWorkMemory& work, float noiseParameter);

// One block b of the background run, block b being m_execWave[b*m_interval
// ...]: its spectra (analyseBlockSpectra) in rows b of m_rawPowerRows,
// m_powerRows and m_ssftRows with bin 0 of all three set to 0; m_power and
// m_ssftSpec as after analyseSingleBlock, with bin 0 of both set to 0.
// Skipped when the work memory is empty (as above), when b is not in
// 0 .. m_repeatTimes-1, or when the block does not lie inside the span
// (b*m_interval < 0 or b*m_interval + N > m_excutionSize). Not reentrant:
// it uses the program's own workspace.
void analyseRunBlock(CWorkMemory& work, int block, float noiseParameter);

// --- Conversion of a run to dB ----------------------------------------------
//
// The dB spectrograms of a run depend on the whole run through six figures:
// the largest value and the smallest positive value of each of the three
// row arrays. RunLevels gathers them over any slices of the rows, in any
// order and on any number of threads (merge the partial levels); then
// convertRunRows converts any slice of whole rows with them. Converting all
// rows in slices gives the bytes of convertRunSpectrograms.
struct RunLevels {
    double powerLargest = 0.0;  // largest of 0 and the windowed power rows
    double powerLeast = std::numeric_limits<double>::infinity();  // smallest positive
    double ssftLargest = 0.0;
    double ssftLeast = std::numeric_limits<double>::infinity();
    double rawLargest = 0.0;
    double rawLeast = std::numeric_limits<double>::infinity();

    // Takes count values of each row array into account (the rows as
    // analyseRunBlock stores them, before any conversion). Null arrays or
    // count <= 0: no change.
    void add(const double* powerRows, const double* ssftRows, const double* rawRows,
             std::int64_t count);
    // Takes the levels gathered by another RunLevels into account.
    void merge(const RunLevels& other);
};

// Converts rows whole rows of rowLength = H values (the rows of the run
// from some row r on, the arrays pointing at row r of each) into dB with
// the levels of the whole run:
//   powerDbRows, ssftDbRows as decibelPair over the whole run, then
//   alignRowLevels(powerDbRows, ssftDbRows, rows, rowLength);
//   rawDbRows as toDecibel over the whole run.
// The three input row arrays are normalised in place as the whole-run
// conversion leaves them. Null arrays, rows < 1 or rowLength < 1: nothing.
// Reentrant (slices on different threads write different rows).
void convertRunRows(const RunLevels& levels, double* powerRows, double* ssftRows, double* rawRows,
                    double* powerDbRows, double* ssftDbRows, double* rawDbRows, int rows,
                    int rowLength);

// --- Conversion of a run row by row ----------------------------------------
//
// The conversion of convertRunRows for one row at a time and only the bins
// wanted, so that a run can analyse each block once: it keeps each row's
// raw values of those bins and the row's figures (RowFigures, which need
// the whole row but not the run's levels), merges the levels of all rows,
// and converts the rows afterwards. Every value is the one convertRunRows
// gives, bit for bit, except the SSFT row's alignment shift: its two row
// means come from the figures (a sum of the raw values, a sum of levels
// relative to 1) instead of a sum over the converted row, so the SSFT
// values may differ from convertRunRows' in their last bits (some 1e-13 dB).
// The result depends only on the row and the levels, so a row gives the
// same bytes on any thread, in any split of the run, analysed once or
// twice.
struct RowFigures {
    double powerLevelSum = 0.0;     // 20*log10 of the windowed power over bins 1 .. H-1 where > 0
    double ssftSum = 0.0;           // the SSFT values over bins 1 .. H-1 where > 0
    std::int64_t powerPositive = 0;  // how many windowed power values > 0 in bins 1 .. H-1
    std::int64_t ssftPositive = 0;   // how many SSFT values > 0 in bins 1 .. H-1
};

// The figures of one row of rowLength values (the rows as analyseRunBlock
// stores them). rowLength < 2: zeros.
RowFigures rowFiguresOf(const double* powerRow, const double* ssftRow, int rowLength);

class RunRowConverter {
public:
    // The scales of the whole run's levels.
    explicit RunRowConverter(const RunLevels& levels);

    // The bins convert() converts when asked for [low, high): low rounded
    // down and high rounded up to multiples of 4, within 0 .. rowLength
    // (the callers' ranges; the values do not depend on the grouping).
    static void widen(int rowLength, int& low, int& high);

    // Converts bins [low, high) of one row, widened as above (the arrays
    // point at bin 0 of a row of rowLength values; only the widened bins
    // are read and written): the windowed power and the SSFT into
    // powerDb and ssftDb as convertRunRows does (pair conversion, then the
    // SSFT aligned on the power row's mean level), the plain power into
    // rawDb. The raw values are normalised in place, as there.
    void convert(const RowFigures& figures, int rowLength, int low, int high, double* powerRow,
                 double* ssftRow, double* rawRow, double* powerDb, double* ssftDb,
                 double* rawDb) const;

private:
    double powerMaximum_, powerFloorDb_;
    double lambda_, ssftMaximum_, top_, xTop_, ssftFloorDb_;
    double rawMaximum_, rawFloorDb_;
};

// Conversion after a completed run, with H = N/2 and R = m_repeatTimes:
// the levels of all R*H values of each row array, then convertRunRows over
// all R rows; that is
//   decibelPair(m_powerRows, m_powerDbRows, m_ssftRows, m_ssftDbRows, R*H);
//   alignRowLevels(m_powerDbRows, m_ssftDbRows, R, H);
//   toDecibel(m_rawPowerRows, m_rawPowerDbRows, R*H),
// with 64-bit counts, so R*H beyond the int range is converted in full.
// Does nothing when the work memory is empty (any of those six arrays
// absent, R < 1 or H < 1).
void convertRunSpectrograms(CWorkMemory& work);
