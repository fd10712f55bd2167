#!/usr/bin/env bash
# The Windows stage: builds ve32, VE32THK and ko for 32-bit and 64-bit Windows with the mingw-w64
# cross compilers, checks the 32-bit binaries from their export and import tables (this machine
# cannot run 32-bit programs), and runs the 64-bit ones under wine64 on an Xvfb display: the
# library's outputs against the Linux build's, and the supervisor with a real tray icon.
#
# One Wine prefix (build-windows-x86_64/wine-prefix) and one wineserver serve the whole stage.
# Screenshots of the tray are kept in build-windows-x86_64/artefacts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

if [[ $(uname -m) != x86_64 ]]; then
  echo "windows: skipped: wine64 needs an x86-64 host, this is $(uname -m)"
  exit 0
fi
wine_dir=$(dirname "$(dpkg -L wine64 | grep '/wine64$' | head -1)")
wine64=$wine_dir/wine64
wineserver=$wine_dir/wineserver
for tool in "$wine64" "$wineserver" Xvfb xdotool import i686-w64-mingw32-g++ x86_64-w64-mingw32-g++; do
  command -v "$tool" > /dev/null || { echo "windows: $tool is missing; run scripts/setup.sh" >&2; exit 1; }
done

started=$(date +%s)
for arch in i686 x86_64; do
  cmake -S . -B "build-windows-$arch" --toolchain "cmake/toolchains/$arch-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "build-windows-$arch" -j"$jobs"
done
# The Linux side of the comparison and the screenshot reader.
[[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j"$jobs" --target ve32_vectors find_tray_icon

export VE_WINDOWS_BUILD=$root/build-windows-x86_64
export VE_NATIVE_BUILD=$root/build
export WINE64=$wine64 WINESERVER=$wineserver
exec tests/windows/run_windows_tests.sh "$root/build-windows-i686" "$started"
