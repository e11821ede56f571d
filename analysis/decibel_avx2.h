// Internal to the analysis engine: the dB conversions' loops four values at
// a time on AVX2, with the vector logarithm and exponential of glibc's
// libmvec (at most 4 units in the last place from the scalar calls, that
// is some 1e-14 dB). They run where the process's transform path is the
// AVX2 or the AVX-512 one (analysis_detail::processFftKernel), so one
// process takes one path; on the baseline path, and in builds without
// libmvec, the callers' scalar loops do everything.
//
// Each handles values from 0 on, four at a time while four remain, and
// returns the first index it did not handle (0 when it does not run).
#pragma once

#include <cstdint>

namespace analysis_detail {

// q = values[i] / maximum into values[i]; db[i] = kDbPerNeper * ln q where
// q > 0, floorDb elsewhere.
std::int64_t toDecibelScaledAvx2(double* values, double* db, std::int64_t n, double maximum,
                                 double floorDb);

// The SSFT side of the pair conversion: x = lambda * r / mb for r > 0 (x =
// r otherwise), s = e^x where x > 0 (s = x otherwise), q = s / top into
// restored[i], restoredDb[i] = kDbPerNeper * (x - xTop) where q > 0,
// floorDb elsewhere.
std::int64_t spreadToDecibelAvx2(double* restored, double* restoredDb, std::int64_t n,
                                 double lambda, double mb, double top, double xTop, double floorDb);

// The natural logarithms of the positive values among v[0 .. n), for the
// row figures: for normal numbers as the logarithms of products of 32
// mantissas in [1, 2) (into logs) plus their exponents (into exponents),
// so that ln v = logs + exponents * ln 2; subnormal and infinite ones one
// by one into logs. Adds to the three totals; counts the positive values
// into positive.
std::int64_t sumLogsAvx2(const double* v, std::int64_t n, double& logs, std::int64_t& exponents,
                         std::int64_t& positive);

// alignRowLevels on the AVX2 path: the row means summed four columns at a
// time (another order of the additions than the scalar loop's, so the
// shift may differ in its last bits). Returns false, touching nothing,
// where the path is not the AVX2 one.
bool alignRowLevelsAvx2(const double* refDb, double* targetDb, std::int64_t rows,
                        std::int64_t rowLength);

}  // namespace analysis_detail
