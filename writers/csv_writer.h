// The CSV of one block's three spectra, as `quorvel-export spectra` writes
// it: the header line "frequency_hz,ssft_db,plain_db,hamming_db", then one
// line per bin, fields separated by "," and lines ended by "\n". Numbers are
// printed with 17 significant digits and "." as the decimal mark whatever
// the locale, so they read back to the same doubles.
#pragma once

#include <cstddef>
#include <string>

#include "analysis/levels.h"

namespace quorvel {

// One number as the CSV and the command line print it.
std::string formatCsvNumber(double v);

// `count` lines: frequencyHz[i], ssftDb[i], plainDb[i], hammingDb[i].
std::string spectraCsv(const double* frequencyHz, const double* ssftDb, const double* plainDb,
                       const double* hammingDb, std::size_t count);

// The same in a levels mode with any of the four estimates: values holds
// the columns of ssft, plain, hamming and reassigned (Estimate order; null:
// not written). The header names each column ESTIMATE_UNIT, UNIT "db" in
// the window mode, "db_re_max" in the power mode, "dbfs" in the dbfs mode,
// so window mode with the first three is spectraCsv above, byte for byte.
std::string spectraCsv(LevelsMode mode, const double* frequencyHz, const double* const values[4],
                       std::size_t count);

// The column suffix of a mode: "db", "db_re_max", "dbfs".
const char* levelsColumnSuffix(LevelsMode mode);

}  // namespace quorvel
