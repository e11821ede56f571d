// Benchmarks of the analysis core.
#include <benchmark/benchmark.h>
