// The CSV of one block's three spectra, as `quorvel-export spectra` writes
// it: the header line "frequency_hz,ssft_db,plain_db,hamming_db", then one
// line per bin, fields separated by "," and lines ended by "\n". Numbers are
// printed with 17 significant digits and "." as the decimal mark whatever
// the locale, so they read back to the same doubles.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

// One number as the CSV and the command line print it.
std::string formatCsvNumber(double v);

// `count` lines: frequencyHz[i], ssftDb[i], plainDb[i], hammingDb[i].
std::string spectraCsv(const double* frequencyHz, const double* ssftDb, const double* plainDb,
                       const double* hammingDb, std::size_t count);

}  // namespace quorvel
