#!/usr/bin/env bash
# Installs what the build needs, builds and runs every test, then builds a
# second tree with AddressSanitizer and UBSan and runs the tests again, and
# gives each fuzz target a minute (FUZZ_SECONDS).
# GUI tests run under a virtual X display. Exits non-zero on any failure.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/common.sh"

ensure_packages

export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIODELAY=0
export QUORVEL_TEST_TMP=${QUORVEL_TEST_TMP:-$(mktemp -d)}
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# allocator_may_return_null: a request for an impossible amount of memory
# must come back as a failed allocation (the program reports it), not abort.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"

run_ctest() {
  local dir=$1
  # One virtual display for the whole run (tests/gui/with-display.sh then
  # uses it); GDK_BACKEND=x11 for input simulation.
  GDK_BACKEND=x11 xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$dir" --output-on-failure
}

echo "== Plain build and tests (and the benchmarks, to keep them compiling)"
build_tree "$ROOT/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_BENCH=ON
run_ctest "$ROOT/build-test"

echo "== AddressSanitizer + UBSan build and tests"
build_tree "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON
run_ctest "$ROOT/build-asan"

echo "== ThreadSanitizer build: the analysis worker, playback, a whole session and the export's threads"
# System libraries (glib, fontconfig, wxWidgets) are not instrumented: their
# own threads' accesses are ignored, ours are all checked.
build_tree "$ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TSAN=ON \
  --target gui_tests
TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" GDK_BACKEND=x11 \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$ROOT/build-tsan/gui_tests" --gtest_filter='RunTest*:Session*:Playback*'
# The export's block threads and the reassigned rows' threads: in-process
# and through the built program.
cmake --build "$ROOT/build-tsan" -j"$(nproc)" --target cli_tests
TSAN_OPTIONS="halt_on_error=1" "$ROOT/build-tsan/cli/cli_tests" \
  --gtest_filter='FormatTable.*:CutFiles.*:SeekCheck.*:WindowFile.*:SourceFiles.*:RunFaults.*:OutputFile.Threads*:ExportBinary.SameBytesForEveryThreadCount:SpectrogramOutputs.*:LevelsRun*'

echo "== Fuzzing the WAV reader and the parameter block reader (${FUZZ_SECONDS:-60} s each)"
FUZZ_SECONDS=${FUZZ_SECONDS:-60} bash "$ROOT/scripts/fuzz.sh"

echo "== All tests passed"
