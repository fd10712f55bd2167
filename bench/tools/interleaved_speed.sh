#!/usr/bin/env bash
# Whole-process speed of 've expand' against a sox copy of the same file, measured interleaved:
# each round runs every command once, in a rotating order, so that a burst of load from elsewhere
# on the machine falls on all of them alike. Reports the median wall time and the median processor
# time (user + system, summed over threads) of each command and their ratios to the sox copy (the
# cost of reading and writing the file, the floor for any tool). On a busy machine the processor
# time is the steadier of the two; the tool overlaps reading and writing with processing on a
# second core, so its wall time is below its processor time. A folder in /dev/shm keeps the
# disk's write-back out of the figures.
#   bench/tools/interleaved_speed.sh [VE] [FOLDER] [ROUNDS] [MINUTES]
# VE defaults to build/tools/ve/ve; FOLDER (default: a fresh temporary one) keeps the input WAV;
# ROUNDS defaults to 7 and MINUTES (of 44100 Hz 16-bit stereo) to 3.
set -euo pipefail
ve=$(realpath "${1:-build/tools/ve/ve}")
work=${2:-$(mktemp -d)}
rounds=${3:-7}
minutes=${4:-3}
mkdir -p "$work"
cd "$work"

input="in-${minutes}min.wav"
[ -f "$input" ] ||
  sox -n -r 44100 -c 2 -b 16 "$input" \
    synth $((minutes * 60)) pinknoise pinknoise sine 440 remix 1,3 2,3 vol 0.4

# The back-ends this build of the tool takes (float/packed, or fpu/mmx before), tried on a
# tenth of a second of the input.
names=()
commands=()
add() { names+=("$1"); commands+=("$2"); }
add "sox copy" "sox $input out.wav"
add "ve expand" "$ve expand $input out.wav --quiet"
# The same without the level match the tool turns on unless told: what it adds.
if "$ve" expand --help 2>/dev/null | grep -q -- --no-level-match; then
  add "ve expand --no-level-match" "$ve expand $input out.wav --quiet --no-level-match"
fi
# The tool reads ahead and writes behind on threads of their own; pinned to one core, the same
# run shows what it costs without a second core to lean on.
if command -v taskset >/dev/null; then
  add "ve expand, one core (taskset)" "taskset -c 0 $ve expand $input out.wav --quiet"
fi
sox "$input" probe.wav trim 0 0.1
for backend in float packed fpu mmx; do
  rm -f probe-out.wav
  if "$ve" expand probe.wav probe-out.wav --quiet --backend "$backend" >/dev/null 2>&1; then
    add "ve expand --backend $backend" "$ve expand $input out.wav --quiet --backend $backend"
  fi
done
rm -f probe.wav probe-out.wav

declare -A times cpu
count=${#commands[@]}
for ((round = 0; round < rounds; round++)); do
  for ((i = 0; i < count; i++)); do
    c=$(((i + round) % count))
    rm -f out.wav timing.txt
    # Wall time and processor time (user + system, all threads) of the command alone, to the
    # millisecond: /usr/bin/time's 10 ms steps are too coarse for runs of a few tens.
    TIMEFORMAT='%3R %3U %3S'
    { time ${commands[$c]} >/dev/null 2>&1; } 2>timing.txt ||
      { echo "failed: ${commands[$c]}" >&2; exit 1; }
    read -r wall used < <(awk '{ printf "%d %d\n", $1 * 1000000, ($2 + $3) * 1000000 }' timing.txt)
    times[$c]+="$wall "
    cpu[$c]+="$used "
  done
done
rm -f out.wav timing.txt

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
base=$(median <<<"${times[0]}")
cpuBase=$(median <<<"${cpu[0]}")
echo "== $input ($(du -h "$input" | cut -f1)), $rounds interleaved rounds, medians"
printf '| %-34s | %8s | %6s | %8s | %6s |\n' command "wall ms" "× sox" "cpu ms" "× sox"
printf '|%s|%s|%s|%s|%s|\n' "------------------------------------" "----------" "--------" "----------" "--------"
for ((c = 0; c < count; c++)); do
  us=$(median <<<"${times[$c]}")
  cus=$(median <<<"${cpu[$c]}")
  printf '| %-34s | %8.1f | %6.2f | %8.1f | %6.2f |\n' "${names[$c]}" \
    "$(awk -v u="$us" 'BEGIN { print u / 1000 }')" "$(awk -v u="$us" -v b="$base" 'BEGIN { print u / b }')" \
    "$(awk -v u="$cus" 'BEGIN { print u / 1000 }')" "$(awk -v u="$cus" -v b="$cpuBase" 'BEGIN { print u / b }')"
done
echo "(machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg))"
