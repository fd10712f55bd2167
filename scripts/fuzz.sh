#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers) in
# build-fuzz, then runs each target on its corpus from fuzz/corpus and fuzzes it for a while.
#
#   scripts/fuzz.sh                      # every target, 30 seconds each (the test command's stage)
#   scripts/fuzz.sh 3600 ve32_api_fuzzer # one target for an hour
#
# New inputs go to build-fuzz/corpus/<target> (kept between runs, never into the repository);
# a finding is written to build-fuzz/artifacts/<target>/ and the script fails with its log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
if (($# > 0)); then
  targets=("$@")
else
  # A target with an open finding (an input in fuzz/open-findings/ named after it) stays out of
  # the default run until the fault is fixed and the input has become a regression case in its
  # corpus: the short search would find it again and again. Name the target to fuzz it anyway.
  targets=()
  for dir in fuzz/corpus/*/; do
    target=$(basename "$dir")
    if compgen -G "fuzz/open-findings/$target-*" >/dev/null; then
      echo "skip $target: open findings in fuzz/open-findings/" >&2
      continue
    fi
    targets+=("$target")
  done
fi

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVE_FUZZ=ON -DVE_SANITIZE=ON -DVE_BUILD_TESTS=OFF \
  -DVE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0}
status=0
for target in "${targets[@]}"; do
  binary=build-fuzz/fuzz/$target
  seeds=fuzz/corpus/$target
  work=build-fuzz/corpus/$target
  artifacts=build-fuzz/artifacts/$target
  log=build-fuzz/logs/$target.log
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  extra=()
  [ -f "fuzz/$target.dict" ] && extra+=("-dict=fuzz/$target.dict")
  # libFuzzer first runs every input it is given (the regression cases among them), then
  # searches until the time is up.
  if ! "$binary" -max_total_time="$seconds" -max_len=2048 -len_control=0 -timeout=25 \
    -rss_limit_mb=3072 -print_final_stats=1 -artifact_prefix="$artifacts/" "${extra[@]}" \
    "$work" "$seeds" >"$log" 2>&1; then
    echo "FAIL $target: see $log and $artifacts" >&2
    tail -n 40 "$log" >&2
    status=1
    continue
  fi
  runs=$(grep -h 'stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
  echo "ok   $target: $runs executions in ${seconds} s, corpus $(ls "$work" | wc -l) inputs"
done
exit $status
