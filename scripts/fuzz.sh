#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh            # 60 seconds per target
#   FUZZ_SECONDS=1800 scripts/fuzz.sh   # half an hour per target
# New inputs go to a scratch corpus (fuzz-out/), seeded from tests/fuzz/corpus;
# a crash leaves its input in fuzz-out/ and makes the script fail.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/common.sh"
ensure_packages

SECONDS_PER_TARGET=${FUZZ_SECONDS:-60}
OUT=${FUZZ_OUT:-$ROOT/fuzz-out}
cmake -S "$ROOT/tests/fuzz" -B "$ROOT/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$ROOT/build-fuzz" -j"$(nproc)"

run_target() {
  local target=$1 seeds=$2 dict=${3:-}
  local corpus="$OUT/$target/corpus"
  mkdir -p "$corpus" "$OUT/$target/artifacts"
  cp -n "$ROOT/tests/fuzz/corpus/$seeds"/* "$corpus"/ 2>/dev/null || true
  echo "== $target for ${SECONDS_PER_TARGET}s"
  "$ROOT/build-fuzz/$target" -max_total_time="$SECONDS_PER_TARGET" -max_len=4096 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$OUT/$target/artifacts/" ${dict:+-dict="$dict"} "$corpus" 2>&1 |
    grep -E "^(#[0-9]+\s+DONE|stat::number_of_executed_units|stat::new_units_added|==[0-9]+==ERROR|SUMMARY|INFO: Seed)" || true
  if compgen -G "$OUT/$target/artifacts/*" >/dev/null; then
    echo "$target: crash inputs in $OUT/$target/artifacts/"
    return 1
  fi
}

status=0
run_target fuzz_wav_reader wav "$ROOT/tests/fuzz/wav.dict" || status=1
run_target fuzz_param_block params "$ROOT/tests/fuzz/params.dict" || status=1
run_target fuzz_audio_import sound "$ROOT/tests/fuzz/sound.dict" || status=1
exit $status
