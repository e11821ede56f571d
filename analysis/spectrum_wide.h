// Internal to the analysis engine: the element-count-wide forms of the
// Spectrum helpers that work on whole spectrograms, whose R*H values may
// exceed the int range. The public int forms in spectrum.h call these.
#pragma once

#include <cstdint>

namespace analysis_detail {

// toDecibel over n values; returns the normalising maximum M (the largest
// of 0 and all values, 1 when that is not positive). Returns 1 and does
// nothing if an array is null or n <= 0.
double toDecibelWide(double* values, double* db, std::int64_t n);

} // namespace analysis_detail
