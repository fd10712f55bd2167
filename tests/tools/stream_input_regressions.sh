#!/usr/bin/env bash
# Inputs that once never returned when piped into ve: libsndfile's header parser going round in
# circles, or a block decoder making up frames past the end of the stream (the fuzz corpus's
# regression-stream-* inputs; their first byte is the fuzz entry's choice of reader).
# Piped in as a user would, each must end by itself, quickly: refused with one line and no output
# left behind, or read to the same audio as the same bytes in a file.
#
#   stream_input_regressions.sh VE CORPUS_DIR
set -euo pipefail
ve=$1
corpus=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL $name: $*" >&2
  failures=$((failures + 1))
}

inputs=("$corpus"/regression-stream-*)
((${#inputs[@]} > 0)) && [ -e "${inputs[0]}" ] || {
  echo "no regression-stream-* inputs in $corpus" >&2
  exit 1
}
for input in "${inputs[@]}"; do
  name=$(basename "$input")
  tail -c +2 "$input" >"$work/in.wav"
  rm -f "$work/pipe.wav" "$work/file.wav"

  set +e
  # The bytes arrive on a pipe, not as a redirected (seekable) file.
  cat "$work/in.wav" | timeout 20 "$ve" enhance - "$work/pipe.wav" 2>"$work/pipe.err"
  piped=$?
  timeout 20 "$ve" enhance "$work/in.wav" "$work/file.wav" 2>"$work/file.err"
  filed=$?
  set -e

  if ((piped == 124)); then
    fail "ve never finished reading it from a pipe"
    continue
  fi
  ((filed != 124)) || fail "ve never finished reading it as a file"
  if ((piped != 0)); then
    ((piped == 1)) || fail "exit code $piped, expected 1"
    [ "$(wc -l <"$work/pipe.err")" -eq 1 ] || fail "not one line: $(cat "$work/pipe.err")"
    [ ! -e "$work/pipe.wav" ] || fail "output left behind"
    echo "ok   $name: refused: $(cat "$work/pipe.err")"
  else
    ((filed == 0)) || fail "read from a pipe, refused as a file: $(cat "$work/file.err")"
    cmp -s "$work/pipe.wav" "$work/file.wav" || fail "the pipe and the file gave different output"
    echo "ok   $name: read as from the file"
  fi
done
exit $((failures > 0))
