#!/usr/bin/env bash
# The main job on a fresh machine: installs what the build needs, builds the ve tool and runs its
# built-in demo, which synthesises stereo and mono material, runs both engines and writes the
# WAV files with a summary of the stereo width before and after. When the Python module builds and
# matplotlib is there, it also draws the engines' response and the width of the demo material.
#   scripts/demo.sh [FOLDER]      (default: out/demo)
set -euo pipefail
cd "$(dirname "$0")/.."
folder="${1:-out/demo}"
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target ve
build/tools/ve/ve demo "$folder"

# The pictures use the interpreter the module was built for (the one with numpy).
python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' build/CMakeCache.txt)
if [ -z "$python" ] || ! grep -qx '... ve_python' <(cmake --build build --target help); then
  echo "No pictures: the Python module is not configured (see scripts/setup.sh)."
elif ! "$python" -c "import matplotlib" 2>/dev/null; then
  echo "No pictures: matplotlib is not installed for $python."
else
  cmake --build build -j"$(nproc)" --target ve_python
  export PYTHONPATH="$PWD/build/python${PYTHONPATH:+:$PYTHONPATH}"
  "$python" -m ve.plot response -o "$folder/response.png"
  "$python" -m ve.plot width "$folder/stereo-input.wav" "$folder/stereo-expanded.wav" \
    -o "$folder/width-stereo.png"
  "$python" -m ve.plot width "$folder/mono-input.wav" "$folder/mono-to-stereo.wav" \
    -o "$folder/width-mono.png"
  echo
  echo "Pictures in $folder: response.png (the engines' response), width-stereo.png and"
  echo "width-mono.png (the stereo image of the demo material before and after)."
fi
