// Internal to the analysis engine: the dB conversions' loops and the sums
// behind the row shift, on the lane width of the process's transform path
// (vector_math.h: 8 on the AVX-512 path, 4 on the AVX2 one, 2 on the
// baseline). Each value is converted by the same operations on every width
// and the sums are taken in eight fixed lanes on every width, so every
// path gives the same bits; the last values that do not fill a register
// take the one-lane form of the same code.
#pragma once

#include <cstdint>

namespace analysis_detail {

// q = values[i] / maximum into values[i]; db[i] = kDbPerNeper * ln q where
// q > 0, floorDb elsewhere (NaN too).
void toDecibelLanes(double* values, double* db, std::int64_t n, double maximum, double floorDb);

// The SSFT side of the pair conversion: x = lambda * r / mb for r > 0 (x =
// r otherwise), s = e^x where x > 0 (s = x otherwise), q = s / top into
// restored[i], restoredDb[i] = kDbPerNeper * (x - xTop) where q > 0,
// floorDb elsewhere.
void spreadToDecibelLanes(double* restored, double* restoredDb, std::int64_t n, double lambda,
                          double mb, double top, double xTop, double floorDb);

// db[i] = kDbPerNeperHalf * ln(values[i] / reference) (10*log10 of the
// ratio), 0 where values[i] == reference, floorDb where values[i] is not
// positive or the level is below floorDb or NaN. reference > 0.
void levelsLanes(const double* values, double* db, std::int64_t n, double reference,
                 double floorDb);

// The largest value (from largest) and the least positive one (from
// leastPositive) of v[0 .. n), as analysis_detail::gatherLevels gives them
// (spectrum_wide.h), the same numbers on every width.
void gatherLevelsLanes(const double* v, std::int64_t n, double& largest, double& leastPositive);

// The sum of v[0 .. n): value i into lane i % 8, the lanes added as
// ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)).
double laneSum(const double* v, std::int64_t n);

// The sum of the positive values of v[0 .. n) (the others count as +0),
// in laneSum's lanes and order, with their count.
double positiveSum(const double* v, std::int64_t n, std::int64_t& positive);

// The sum of ln v over the positive values of v[0 .. n) as
// logs + exponents * ln 2 (logs +inf when one of them is +inf), with their
// count: value i's mantissa in [1, 2) (of v * 2^54 for subnormals) into the
// product of lane i % 8, one logarithm of each lane's product for every 256
// values, the lanes' logarithms added as in laneSum.
struct LogSum {
    double logs = 0.0;
    std::int64_t exponents = 0;
    std::int64_t positive = 0;
};
LogSum sumLogs(const double* v, std::int64_t n);

}  // namespace analysis_detail
