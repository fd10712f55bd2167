#!/usr/bin/env bash
# Runs the Windows tests (see scripts/test-windows.sh, which builds everything first):
#   run_windows_tests.sh I686_BUILD_DIR [STAGE_START_SECONDS]
# with VE_WINDOWS_BUILD (the x86-64 Windows build), VE_NATIVE_BUILD (the Linux build), WINE64 and
# WINESERVER in the environment. Prints PASS/FAIL lines and closes with "windows: N passed, M failed".
set -uo pipefail
i686_build=$1
stage_start=${2:-$(date +%s)}
here=$(cd "$(dirname "$0")" && pwd)
win_build=$VE_WINDOWS_BUILD
bin=$win_build/bin
native=$VE_NATIVE_BUILD
artefacts=$win_build/artefacts
work=$(mktemp -d)
rm -rf "$artefacts" && mkdir -p "$artefacts"

passed=0
failed=0
pass() {
  echo "PASS $1"
  passed=$((passed + 1))
}
fail() {
  echo "FAIL $1: $2"
  failed=$((failed + 1))
}

# ---- The Wine session: one prefix, one wineserver, one Xvfb display with Wine's desktop. ------
export WINEPREFIX=$win_build/wine-prefix
export WINEDEBUG=fixme-all              # Wine's errors stay visible, its notes on unfinished parts not
export WINEDLLOVERRIDES="mscoree,mshtml=" # no .NET or browser engine installers in a new prefix
export WINEARCH=win64
display=90
while [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]]; do display=$((display + 1)); done
export DISPLAY=:$display

# What Wine prints on stderr that is no error of the program it runs: prefix creation, its own
# services' start-up, and notes on unimplemented corners.
wine_noise='(:fixme:|^wine: created the configuration directory|^wine: configuration in .* has been updated|syswow64\\\\rundll32\.exe|:err:ole:|^Xlib: +extension|^libEGL warning)'

# Runs a Windows program and waits for it. Its stderr, less Wine's noise, is shown; a Wine error
# left after the filter fails the run just as a non-zero exit code does.
wine_run() {
  local log=$work/stderr.$RANDOM status
  "$WINE64" "$@" 2> "$log"
  status=$?
  grep -Ev "$wine_noise" "$log" >&2
  if grep -Ev "$wine_noise" "$log" | grep -q ':err:'; then
    echo "wine reported an error running $*" >&2
    return 1
  fi
  return $status
}

xvfb_pid=
cleanup() {
  "$WINESERVER" -k 2> /dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

start_desktop() {
  setsid "$WINE64" explorer /desktop=ve,640x480 > "$work/explorer.log" 2>&1 &
  for _ in $(seq 100); do
    xdotool search --name '^ve - Wine desktop$' > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Wine's desktop did not appear" >&2
  return 1
}

start_session() {
  Xvfb "$DISPLAY" -screen 0 800x600x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do xdotool getmouselocation > /dev/null 2>&1 && break; sleep 0.1; done
  # Creating the prefix starts the wineserver; Wine's desktop then keeps it running until the end.
  wine_run wineboot -i || return 1
  start_desktop
}

# After a failed test: end every Windows program of the session and start its desktop anew, so
# that a leftover supervisor or application cannot spoil the next test.
reset_session() {
  "$WINESERVER" -k 2> /dev/null
  start_desktop
}

# ---- Helpers for the supervisor tests. -------------------------------------------------------
journal=$work/journal.txt
export KO16_JOURNAL="Z:$journal"

wait_for() { # wait_for SECONDS COMMAND...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS >= deadline)) && return 1
    sleep 0.1
  done
}
# The journal as Linux text (KO16 writes Windows line ends there).
journal_lines() { [[ -f $journal ]] && tr -d '\r' < "$journal"; }
journal_has() { journal_lines | grep -qxF "$1"; }
journal_tail() { journal_lines | tail -n "$1" | paste -sd '|'; }

screenshot() { import -window root "$1" 2> /dev/null; }
# The centre of icon $1 on the screen, saving the screenshot as $2.
find_icon() {
  screenshot "$2" && "$native/tests/windows/find_tray_icon" "$2" "$1"
}
icon_shown() { find_icon "$1" "$work/probe.png" > /dev/null 2>&1; }
visible_window() { xdotool search --onlyvisible --name "^$1\$" > /dev/null 2>&1; }

ko_pid=
start_ko() { # start_ko DIRECTORY [ARGUMENTS...]
  local dir=$1
  shift
  rm -f "$journal"
  "$WINE64" "$dir/ko.exe" "$@" 2> "$work/ko.stderr" &
  ko_pid=$!
}
ko_gone() { ! kill -0 "$ko_pid" 2> /dev/null; }
ko_exit() { # waits for ko and sets ko_status to its exit code, or "running" after 20 s
  if wait_for 20 ko_gone; then
    wait "$ko_pid"
    ko_status=$?
  else
    kill "$ko_pid" 2> /dev/null
    ko_status=running
  fi
}
# Windows programs end their lines with CR LF.
probe() { wine_run "$bin/win_probe.exe" "$@" | tr -d '\r'; }

# ---- The tests. -------------------------------------------------------------------------------

# The differences a failed build of win32_header_check names, one a line: each failed assertion's
# message (what the stand-ins say) with the real value where the compiler shows it, and any other
# error (a name the real headers lack, a list of the check's own that is out of date).
header_differences() {
  awk '
    function flush() { if (d != "") print d; d = "" }
    /error: static assertion failed: / {
      flush(); d = $0; sub(/.*static assertion failed: /, "", d); next
    }
    /note: the comparison reduces to / && d != "" {
      v = $0; sub(/.*reduces to [^(]*[(]/, "", v); sub(/ == .*/, "", v)
      d = d "; the real headers: " v; next
    }
    /(error: |^describe_standins: |^list_standin_names: )/ {
      flush(); d = $0; sub(/.*error: /, "", d)
    }
    END { flush() }'
}

test_real_headers() {
  # Both builds at once: each is a short chain of single steps.
  local arch
  local -A pid=() dir=([i686]=$i686_build [x86_64]=$win_build)
  for arch in i686 x86_64; do
    cmake --build "${dir[$arch]}" --target win32_header_check \
      > "$artefacts/win32-headers-$arch.log" 2>&1 &
    pid[$arch]=$!
  done
  for arch in i686 x86_64; do
    local log=$artefacts/win32-headers-$arch.log
    if wait "${pid[$arch]}"; then
      local summary
      summary=$(sed -n 's/^#define VE_STANDIN_SUMMARY "\(.*\)"$/\1/p' \
        "${dir[$arch]}/tests/windows/win32_headers/standin_checks.h")
      pass "$arch: the stand-in headers agree with the real windows.h and shellapi.h ($summary)"
    else
      local differences
      differences=$(header_differences < "$log")
      [[ -n $differences ]] || differences=$(tail -n 5 "$log")
      fail "$arch: the stand-in headers against the real ones" \
        "$(head -n 20 <<< "$differences" | paste -sd '|') (all in $log)"
    fi
  done
}

test_i686_tables() {
  while read -r verdict rest; do
    if [[ $verdict == PASS ]]; then pass "i686: $rest"; else fail "i686: ${rest%%:*}" "${rest#*: }"; fi
  done < <(OBJDUMP=i686-w64-mingw32-objdump NM=i686-w64-mingw32-nm "$here/check_i686_tables.sh" "$i686_build")
}

test_ve32_outputs() {
  local name="x86-64 ve32.dll under wine64 gives the Linux outputs (floating point within 1 step, packed and automatic bit for bit)"
  "$native/tests/windows/ve32_vectors" run "$work/linux.bin" || { fail "$name" "Linux run failed"; return; }
  wine_run "$bin/ve32_vectors.exe" run "Z:$work/windows.bin" || { fail "$name" "Windows run failed"; return; }
  local report
  if report=$("$native/tests/windows/ve32_vectors" compare "$work/linux.bin" "$work/windows.bin"); then
    pass "$name: ${report##*$'\n'}"
  else
    fail "$name" "$report"
  fi
}

test_ko_tray_and_clicks() {
  local name="ko.exe starts KO16, shows its tray icon, relays clicks, ends both on a right click"
  start_ko "$bin"
  wait_for 20 journal_has "sent 0x2100 1" || { fail "$name" "no connection: $(journal_tail 5)"; return 1; }
  local title
  title=$(probe window KO32) && [[ $title == "Ko Supervisor" ]] ||
    { fail "$name" "no hidden window \"Ko Supervisor\" of class KO32 ($title)"; return 1; }
  visible_window "Ko Supervisor" && { fail "$name" "the supervisor's window is visible"; return 1; }
  # The hello carried a window handle; the application's thread runs at the highest normal level.
  journal_lines | grep -qE '^recv 0x1100 [1-9][0-9]*$' && journal_has "priority 2" ||
    { fail "$name" "hello or priority: $(journal_tail 4)"; return 1; }

  # Connected with switch 0x40 on: icon 804, found on the screen by its colours.
  local at
  wait_for 10 icon_shown 804 || true
  at=$(find_icon 804 "$artefacts/tray-804-connected.png") ||
    { fail "$name" "icon 804 not on the screen (see $artefacts/tray-804-connected.png)"; return 1; }
  read -r x y <<< "$at"
  xdotool mousemove "$x" "$y" click 1
  wait_for 10 journal_has "sent 0x2420 1" || { fail "$name" "left click: $(journal_tail 3)"; return 1; }
  # A double click: switch 0x20 back after its first button-up, switch 0x10 after its second.
  # It starts after the double-click time (500 ms), or its first click would pair with the last.
  sleep 0.6
  xdotool click --repeat 2 --delay 80 1
  wait_for 10 journal_has "sent 0x2410 1" || { fail "$name" "double click: $(journal_tail 4)"; return 1; }
  local requests
  requests=$(journal_lines | grep -E '^recv 0x14' | paste -sd ' ')
  [[ $requests == "recv 0x1420 1 recv 0x1420 0 recv 0x1410 1" ]] ||
    { fail "$name" "requests in the wrong order: $requests"; return 1; }

  # The system command 900 asks for switch 0x40 off; the icon follows the report: 803.
  probe post KO32 0x0112 900 0 || { fail "$name" "cannot post to the supervisor"; return 1; }
  wait_for 10 journal_has "sent 0x2440 0" || { fail "$name" "system command: $(journal_tail 3)"; return 1; }
  wait_for 10 icon_shown 803 || true
  find_icon 803 "$artefacts/tray-803-switch40-off.png" > /dev/null ||
    { fail "$name" "icon 803 not on the screen (see $artefacts/tray-803-switch40-off.png)"; return 1; }

  # A second supervisor, even with arguments, hands over to the first and ends quietly.
  local second
  second=$(timeout 20 "$WINE64" "$bin/ko.exe" extra 2> /dev/null; echo $?)
  [[ $second == 0 ]] && ! visible_window Error ||
    { fail "$name" "second supervisor: exit $second, or it showed a message box"; return 1; }

  xdotool click 3
  ko_exit
  [[ $ko_status == 0 ]] || { fail "$name" "ko after the right click: $ko_status"; return 1; }
  [[ $(journal_tail 3) == "recv 0x1200 0|sent 0x2200 1|exit 0" ]] ||
    { fail "$name" "KO16 did not close: $(journal_tail 3)"; return 1; }
  screenshot "$artefacts/tray-after-exit.png"
  "$native/tests/windows/find_tray_icon" "$artefacts/tray-after-exit.png" none > /dev/null ||
    { fail "$name" "an icon is left in the tray"; return 1; }
  pass "$name"
}

test_ko_unconnected() {
  local name="ko.exe before a connection: icon 805, left clicks ignored, a click ends it once KO16 is gone"
  # KO16 answers the hello with a command the supervisor ignores, then exits on its own.
  KO16_OPTIONS="--answer 0x2000:1 --exit-after 3000" start_ko "$bin"
  wait_for 20 journal_has "sent 0x2000 1" || { fail "$name" "no hello: $(journal_tail 3)"; return 1; }
  local at
  wait_for 10 icon_shown 805 || true
  at=$(find_icon 805 "$artefacts/tray-805-not-connected.png") ||
    { fail "$name" "icon 805 not on the screen"; return 1; }
  read -r x y <<< "$at"
  xdotool mousemove "$x" "$y" click 1
  wait_for 10 journal_has "exit 0" || { fail "$name" "KO16 did not exit: $(journal_tail 2)"; return 1; }
  journal_lines | grep -q '^recv 0x14' && { fail "$name" "a request was posted before the connection"; return 1; }
  kill -0 "$ko_pid" 2> /dev/null || { fail "$name" "ko ended before a tray event"; return 1; }
  # The next tray event finds the application gone, long before the 15-second poll would.
  xdotool click 1
  ko_exit
  [[ $ko_status == 0 ]] || { fail "$name" "ko after KO16 ended: $ko_status"; return 1; }
  pass "$name"
}

# Waits for a message box titled $1 as a real, visible window, keeps a screenshot as $3, and checks
# its text is $2 (win_probe reads it and presses OK).
expect_message_box() {
  wait_for 25 visible_window "$1" || { echo "no visible window \"$1\""; return 1; }
  screenshot "$3"
  local text
  text=$(probe message-box "$1" 5000) || { echo "no message box \"$1\""; return 1; }
  [[ ${text%$'\r'} == "$2" ]] || { echo "text \"$text\""; return 1; }
}

test_ko_message_boxes() {
  local why
  local name="ko.exe: no KO16 window shows \"There was a problem starting Ko\""
  KO16_OPTIONS="--no-window --exit-after 4000" start_ko "$bin"
  if why=$(expect_message_box "Ko Supervisor" "There was a problem starting Ko" \
    "$artefacts/message-box-problem.png") && ko_exit && [[ $ko_status == 0 ]]; then
    pass "$name"
  else
    fail "$name" "${why:-ko exit $ko_status}"
    return 1
  fi
  wait_for 10 journal_has "exit 0"  # the application was left running; it ends on its own

  name="ko.exe without KO16.EXE shows \"Could not start Ko\""
  mkdir -p "$work/alone" && cp "$bin/ko.exe" "$work/alone/"
  start_ko "$work/alone"
  if why=$(expect_message_box "Ko Supervisor" "Could not start Ko" "$artefacts/message-box-could-not-start.png") &&
    ko_exit && [[ $ko_status == 0 ]]; then
    pass "$name"
  else
    fail "$name" "${why:-ko exit $ko_status}"
    return 1
  fi

  name="ko.exe with arguments shows \"Unexpected command line arguments\" under the default caption"
  start_ko "$bin" /x
  if why=$(expect_message_box "Error" "Unexpected command line arguments" "$artefacts/message-box-arguments.png") &&
    ko_exit && [[ $ko_status == 0 ]]; then
    pass "$name"
  else
    fail "$name" "${why:-ko exit $ko_status}"
    return 1
  fi
}

test_real_headers
test_i686_tables
if start_session; then
  test_ve32_outputs
  for scenario in test_ko_tray_and_clicks test_ko_unconnected test_ko_message_boxes; do
    $scenario || reset_session
  done
else
  fail "Wine session" "Xvfb, wineserver or Wine's desktop did not start"
fi

echo "windows: stage took $(($(date +%s) - stage_start)) s; tray screenshots in $artefacts"
echo "windows: $passed passed, $failed failed"
((failed == 0))
