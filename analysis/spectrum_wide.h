// Internal to the analysis engine: the element-count-wide forms of the
// Spectrum helpers that work on whole spectrograms, whose R*H values may
// exceed the int range (the public int forms in spectrum.h call these), and
// the cached window table of the fast analysis paths.
#pragma once

#include "analysis/vector_math.h"

#include <cstdint>

namespace analysis_detail {

// 20*log10(q) for q > 0, computed as kDbPerNeper * ln(q) with the
// logarithm of vector_math.h, the one every dB conversion uses on every
// path (a value's level is the same bits alone and in any array); exactly 0
// for q = 1.
inline double levelDb(double q)
{
    return kDbPerNeper * lnOf(q);
}

// toDecibel over n values; returns the normalising maximum M (the largest
// of 0 and all values, 1 when that is not positive). Returns 1 and does
// nothing if an array is null or n <= 0.
double toDecibelWide(double* values, double* db, std::int64_t n);

// The two figures a dB conversion takes from all its values: the
// normalising maximum and the lowest level (in dB, at most 0), which 0 and
// negative values get.
struct DecibelScale {
    double maximum;
    double floorDb;
};

// Takes v[0 .. n-1] into largest (the largest of itself and the values)
// and leastPositive (the smallest of itself and the positive values).
void gatherLevels(const double* v, std::int64_t n, double& largest, double& leastPositive);

// The scale of values whose largest of 0 and all values is largest and
// whose smallest positive value is leastPositive (infinity when there is
// none): maximum = largest (1 when not positive), floorDb = 20*log10 of the
// smallest positive normalised value, at most 0 dB.
DecibelScale decibelScale(double largest, double leastPositive);

// toDecibel over n values with a given scale: values normalised in place
// by the maximum, db = 20*log10 of each positive normalised value, floorDb
// for the others. Any slice of a larger array converts as the whole does.
void toDecibelScaled(double* values, double* db, std::int64_t n, const DecibelScale& scale);

// The Hamming window of applyWindow(values, n, 1) as a table: entry i is
// the factor applyWindow multiplies values[i] by, bit for bit. For powers of
// two 4 <= n <= 32768; built once per size on first use and then shared
// read-only (published through atomics). Null for other n or when memory
// could not be obtained.
const double* hammingTable(int n);

}  // namespace analysis_detail
