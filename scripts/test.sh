#!/usr/bin/env bash
# Sets up, builds and runs every test twice: an optimised build, then a build under the address
# and undefined-behaviour sanitizers; then runs each fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# Tests labelled "external" hand our shared objects to programs we did not build; those programs
# cannot load a sanitizer runtime, so they run in the optimised build only.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVE_SANITIZE=ON -DVE_BUILD_BENCHMARKS=OFF
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -LE external

# The Windows builds: cross-compiled, checked from their tables (32-bit) and run under wine64.
scripts/test-windows.sh

# The desktop stage: ve tray in Xfce's panel on Xvfb, with a private bus and PipeWire.
scripts/test-desktop.sh build

# The fuzz targets, built with clang, libFuzzer and the same sanitizers: each replays its corpus,
# then searches for 30 seconds.
scripts/fuzz.sh 30
