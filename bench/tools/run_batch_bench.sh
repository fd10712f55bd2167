#!/usr/bin/env bash
# Whole-process figure for batches: 've enhance' on 20 files with -j 1 and -j 2, measured side by
# side in one hyperfine run (take the ratio; the machine is shared).
#   bench/tools/run_batch_bench.sh [VE] [FOLDER]
# VE defaults to build/tools/ve/ve; FOLDER (default: a fresh temporary one) holds ~100 MB of WAVs.
set -euo pipefail
ve=$(realpath "${1:-build/tools/ve/ve}")
work=${2:-$(mktemp -d)}
mkdir -p "$work/in"
cd "$work"

# Twenty 30-second stereo files: different noises with a tone in common, each its own.
for i in $(seq -w 1 20); do
  [ -f "in/song$i.wav" ] ||
    sox -n -r 44100 -c 2 -b 16 "in/song$i.wav" \
      synth 30 pinknoise pinknoise sine $((200 + 10 * 10#$i)) remix 1,3 2,3 vol 0.4
done

echo "== 20 files of 30 s, 44100 Hz 16-bit stereo"
hyperfine --warmup 1 --runs 5 --export-markdown batch.md \
  -n "one job" "$ve enhance in/*.wav --output-dir out1 -j 1 -y --quiet" \
  -n "two jobs" "$ve enhance in/*.wav --output-dir out2 -j 2 -y --quiet"
echo
echo "Results table: $work/batch.md"
