#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer and
# libFuzzer) and runs them all at once, each for SECONDS seconds, starting from its seed
# corpus. Usage: fuzz/run.sh [SECONDS] [BUILD_DIR]
#   SECONDS    default: $DAVEROVA_FUZZ_SECONDS, else 60
#   BUILD_DIR  default: build-fuzz
# Prints one line per target: "TARGET: N executions in S s, no finding", or "TARGET: finding"
# with libFuzzer's report. libFuzzer's own output goes to BUILD_DIR/fuzz-logs/TARGET.log.
# Exit status 1 when a target has a finding or cannot run, 2 when the build fails. The input
# of a finding is kept as BUILD_DIR/fuzz-artifacts/TARGET/crash-* (or leak-*, timeout-*, oom-*).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${DAVEROVA_FUZZ_SECONDS:-60}}
build=${2:-build-fuzz}
targets=(fuzz_doc_info fuzz_toc fuzz_expand fuzz_tokenizer fuzz_index_writer fuzz_type1 fuzz_truetype fuzz_cff fuzz_glyph_use)
case $seconds in
  '' | *[!0-9]*) echo "fuzz/run.sh: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac
compiler=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$compiler" ]; then
  echo "fuzz/run.sh: clang++ not found (Debian: clang-14 and libclang-rt-14-dev)" >&2
  exit 2
fi

mkdir -p "$build"
log=$build/fuzz-build.log
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DDAVEROVA_FUZZ=ON \
         -DDAVEROVA_TESTS=OFF -DDAVEROVA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$build" --target "${targets[@]}"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "fuzz/run.sh: the build of the fuzz targets failed (log: $log)" >&2
  exit 2
fi
echo "fuzz/run.sh: built ${targets[*]} with $(basename "$compiler") in $build; fuzzing each for $seconds s"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/fuzz-logs"
start=$build/fuzz-logs/started
touch "$start"
pids=()
for target in "${targets[@]}"; do
  # A fresh working corpus per run: the committed seeds stay as they are.
  work="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target"
  rm -rf "$work"
  mkdir -p "$work" "$artifacts"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$target" \
    >"$build/fuzz-logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  target_log=$build/fuzz-logs/$target.log
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$target_log" | tail -n 1)
  if [ "$status" -eq 0 ] && [ -n "$runs" ]; then
    echo "$target: $runs executions in $seconds s, no finding"
  else
    failed=1
    found=$(find "$build/fuzz-artifacts/$target" -type f -newer "$start" 2>/dev/null | head -n 1)
    tail -n 30 "$target_log"
    echo "$target: finding (exit status $status${found:+, input kept in $found}; log: $target_log)"
  fi
done
exit "$failed"
