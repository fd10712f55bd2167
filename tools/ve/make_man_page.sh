#!/bin/sh
# Writes ve's manual page from its own help: the overview from 've --help', a section per command
# from 've COMMAND --help', so the page says exactly what the program does.
#   make_man_page.sh VE OUTPUT
set -eu
ve=$1
output=$2
include=$(mktemp)
trap 'rm -f "$include"' EXIT
{
  echo '[DESCRIPTION]'
  echo 've widens stereo audio and turns mono into stereo, on files (any format libsndfile'
  echo 'reads) and on live streams. Run a command with --help for its options.'
  echo '[COMMANDS]'
  for command in enhance expand mono2stereo analyze info demo; do
    echo ".SS $command"
    echo '.nf'
    "$ve" "$command" --help | sed -e 's/\\/\\e/g' -e 's/^\./\\\&./' -e "s/^'/\\\\\\&'/"
    echo '.fi'
  done
  echo '[EXIT STATUS]'
  echo '0 on success; 1 when an input, an output or a file of a batch failed; 2 for a command'
  echo 'line that cannot be run; 141 (SIGPIPE) when the reader of its output went away.'
  echo '[SEE ALSO]'
  echo 'sox(1), ffmpeg(1)'
} > "$include"
help2man --no-info --section=1 --name="real-time stereo enhancement of audio files and streams" \
  --include="$include" --output="$output" "$ve"
