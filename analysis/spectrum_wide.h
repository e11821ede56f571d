// Internal to the analysis engine: the element-count-wide forms of the
// Spectrum helpers that work on whole spectrograms, whose R*H values may
// exceed the int range (the public int forms in spectrum.h call these), and
// the cached window table of the fast analysis paths.
#pragma once

#include <cstdint>

namespace analysis_detail {

// toDecibel over n values; returns the normalising maximum M (the largest
// of 0 and all values, 1 when that is not positive). Returns 1 and does
// nothing if an array is null or n <= 0.
double toDecibelWide(double* values, double* db, std::int64_t n);

// The Hamming window of applyWindow(values, n, 1) as a table: entry i is
// the factor applyWindow multiplies values[i] by, bit for bit. For powers of
// two 4 <= n <= 32768; built once per size on first use and then shared
// read-only (published through atomics). Null for other n or when memory
// could not be obtained.
const double* hammingTable(int n);

} // namespace analysis_detail
