#!/usr/bin/env bash
# Instructions per frame of each engine, counted with valgrind's callgrind: the driver runs N calls
# and then 5N calls, and the difference of the two totals over the 4N extra calls is the cost of a
# call in a long stream, free of start-up, table set-up and exit.
#   bench/dsp/instructions/count_instructions.sh [DRIVER] [N] [FRAMES] [RATE]
# DRIVER defaults to build/bench/dsp/instructions/engine_driver, N to 40 calls, FRAMES to 1024
# frames per call, RATE to 44100 Hz. Environment: CASES="ve expander float planar;..." to count
# other cases; VE32_MMX_KERNELS and VE_FLOAT_KERNELS pick kernel variants as they do anywhere.
set -euo pipefail
driver=$(realpath "${1:-build/bench/dsp/instructions/engine_driver}")
calls=${2:-40}
frames=${3:-1024}
rate=${4:-44100}
command -v valgrind >/dev/null || { echo "valgrind is not installed (scripts/setup.sh)" >&2; exit 1; }

default_cases="ve expander float planar
ve expander float interleaved
ve expander float s16
ve expander packed s16
ve mono2stereo float planar
ve mono2stereo float s16
ve mono2stereo packed s16
ve32 expander float s16
ve32 expander packed s16
ve32 mono2stereo float s16
ve32 mono2stereo packed s16"
cases=${CASES:-$default_cases}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Total instructions of one run of the driver.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$driver" "$@" >/dev/null 2>"$work/log" ||
    { cat "$work/log" >&2; return 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$work/out"
}

printf '%-6s %-12s %-7s %-12s %s\n' library engine backend layout "instructions/frame"
while IFS= read -r line; do
  [ -n "$line" ] || continue
  read -r library engine backend layout <<<"$line"
  short=$(count "$library" "$engine" "$backend" "$layout" "$rate" "$frames" "$calls")
  long=$(count "$library" "$engine" "$backend" "$layout" "$rate" "$frames" $((5 * calls)))
  per_frame=$(awk -v a="$short" -v b="$long" -v n=$((4 * calls * frames)) 'BEGIN { printf "%.1f", (b - a) / n }')
  printf '%-6s %-12s %-7s %-12s %s\n' "$library" "$engine" "$backend" "$layout" "$per_frame"
done <<<"$cases"
echo "($rate Hz, calls of $frames frames, difference of $((5 * calls)) and $calls calls)"
