/*
 * Turns spectra held as parallel arrays into CSV text in memory, one line per bin. Both spectraCsv
 * overloads print each value through formatCsvNumber; the one with a levels mode takes its header
 * units from levelsColumnSuffix and leaves out estimates whose pointer is null.
 */
#include "writers/csv_writer.h"

#include <array>
#include <charconv>

namespace quorvel {

std::string formatCsvNumber(double v)
{
    // std::to_chars never consults the locale.
    std::array<char, 64> buf;
    // 17 significant digits tell any two doubles apart, so 0.1 prints as 0.10000000000000001. The
    // longest result, sign and exponent included, is about 24 characters, well inside the buffer.
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v,
                                 std::chars_format::general, 17);
    return std::string(buf.data(), r.ptr);
}

std::string spectraCsv(const double* frequencyHz, const double* ssftDb, const double* plainDb,
                       const double* hammingDb, std::size_t count)
{
    std::string csv = "frequency_hz,ssft_db,plain_db,hamming_db\n";
    for (std::size_t i = 0; i < count; ++i) {
        csv += formatCsvNumber(frequencyHz[i]);
        csv += ',';
        csv += formatCsvNumber(ssftDb[i]);
        csv += ',';
        csv += formatCsvNumber(plainDb[i]);
        csv += ',';
        csv += formatCsvNumber(hammingDb[i]);
        csv += '\n';
    }
    return csv;
}

const char* levelsColumnSuffix(LevelsMode mode)
{
    switch (mode) {
    case LevelsMode::Power: return "db_re_max";
    case LevelsMode::Dbfs: return "dbfs";
    default: return "db";
    }
}

std::string spectraCsv(LevelsMode mode, const double* frequencyHz, const double* const values[4],
                       std::size_t count)
{
    static const char* const names[4] = {"ssft", "plain", "hamming", "reassigned"};
    std::string csv = "frequency_hz";
    for (int k = 0; k < 4; ++k)
        if (values[k]) {
            csv += ',';
            csv += names[k];
            csv += '_';
            csv += levelsColumnSuffix(mode);
        }
    csv += '\n';
    for (std::size_t i = 0; i < count; ++i) {
        csv += formatCsvNumber(frequencyHz[i]);
        // The same null test as in the header keeps the fields under their names: Power with only
        // ssft and hamming gives frequency_hz,ssft_db_re_max,hamming_db_re_max and three fields a
        // line.
        for (int k = 0; k < 4; ++k)
            if (values[k]) {
                csv += ',';
                csv += formatCsvNumber(values[k][i]);
            }
        csv += '\n';
    }
    return csv;
}

}  // namespace quorvel
