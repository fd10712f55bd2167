#!/usr/bin/env bash
# Benchmark of python3 -m ve.batch (not a test): 16 three-minute files (44.1 kHz 16-bit stereo) in
# /dev/shm, rendered by `ve enhance -j 2` and by ve.batch against running dask clusters of one
# and of two single-threaded workers, with hyperfine. Usage:
#   python/bench/batch_bench.sh BUILD_DIR [RUNS]
# BUILD_DIR holds tools/ve/ve and python/ (cmake --build BUILD_DIR --target ve ve_python).
set -euo pipefail
build=$(realpath "${1:?usage: $0 BUILD_DIR [RUNS]}")
runs=${2:-5}
python=/usr/bin/python3
tool=$build/tools/ve/ve
work=$(mktemp -d /dev/shm/ve-batch-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export PYTHONPATH=$build/python VE_TOOL=$tool

"$tool" demo "$work/demo" --seconds 180 --quiet >/dev/null
mkdir "$work/in"
for i in $(seq -w 1 16); do
  # Each file its own material: the demo's stereo take, its gain moved a little.
  sox "$work/demo/stereo-input.wav" "$work/in/take$i.wav" gain "-0.$i"
done

cluster() {  # cluster PORT WORKERS: a scheduler and WORKERS one-thread workers
  dask scheduler --host 127.0.0.1 --port "$1" --no-dashboard >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq "$2"); do
    dask worker "tcp://127.0.0.1:$1" --nworkers 1 --nthreads 1 --no-dashboard >/dev/null 2>&1 &
    pids+=($!)
  done
  "$python" -c "import distributed, sys
c = distributed.Client('tcp://127.0.0.1:$1', timeout=30); c.wait_for_workers($2, timeout=60)"
}
cluster 18761 1
cluster 18762 2

files=$(ls "$work"/in/*.wav | tr '\n' ' ')
hyperfine -N --warmup 1 --runs "$runs" --export-markdown "$work/result.md" \
  -n "ve -j 2" "$tool enhance -q -y -j 2 --output-dir $work/out-ve $files" \
  -n "ve.batch, 1 worker" "$python -m ve.batch enhance -q -y --scheduler tcp://127.0.0.1:18761 --output-dir $work/out-1 $files" \
  -n "ve.batch, 2 workers" "$python -m ve.batch enhance -q -y --scheduler tcp://127.0.0.1:18762 --output-dir $work/out-2 $files"
cat "$work/result.md"
# The same outputs, whichever ran them (float PEAK chunks aside, these are 16-bit files).
for f in "$work"/in/*.wav; do
  cmp "$work/out-ve/${f##*/}" "$work/out-2/${f##*/}"
  cmp "$work/out-ve/${f##*/}" "$work/out-1/${f##*/}"
done
echo "outputs of ve.batch equal ve's"
