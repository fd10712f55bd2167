#!/usr/bin/env bash
# The desktop stage: ve tray in a real panel. On an Xvfb display of its own, with a private session
# bus and a private PipeWire (WirePlumber, a null sink), it starts Xfce's panel with only its status
# tray (which owns the StatusNotifierWatcher), then ve tray, which starts ve live as its child.
# It screenshots the tray with the enhancement on, after a left click on the icon (xdotool) with it
# off, after `ve live set` from a shell turned it on again, and after `ve live stop`, and checks each
# state from the pixels. The screenshots are kept in BUILD_DIR/desktop-artefacts.
#   test-desktop.sh [BUILD_DIR]      (default: $VE_BUILD_DIR, else build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-${VE_BUILD_DIR:-build}}")
ve=$build/tools/ve/ve
artefacts=$build/desktop-artefacts
started=$SECONDS

fail() { echo "desktop: $*" >&2; exit 1; }
for tool in Xvfb xfce4-panel xdotool import compare convert dbus-daemon gdbus pipewire wireplumber pw-cli; do
  command -v "$tool" > /dev/null || fail "$tool is missing; run scripts/setup.sh"
done
[[ -x $ve ]] || fail "no $ve; build the ve target first"
# The item's icons as the build drew them: what each state must look like in the tray.
theme=$build/desktop/tray/hicolor/22x22/apps
for name in on off disconnected; do
  [[ -s $theme/ve-tray-$name.png ]] || fail "no $theme/ve-tray-$name.png; build the ve_tray_icon_theme target"
done
# xfconfd is not on PATH; the bus's own service file says where it is on this system.
xfconfd=$(sed -n 's/^Exec=//p' /usr/share/dbus-1/services/org.xfce.Xfconf.service 2> /dev/null || true)
[[ -x $xfconfd ]] || fail "xfconfd is missing (package xfconf); run scripts/setup.sh"

rm -rf "$artefacts" && mkdir -p "$artefacts"
work=$(mktemp -d /tmp/ve-desktop-XXXXXX)

# ---- Everything started here is ended by its pid, newest first. -----------------------------------
pids=()
alive() {  # a zombie has ended too: nobody may reap a grandchild whose parent went first
  [[ -r /proc/$1/stat ]] && [[ $(sed 's/.*) //' "/proc/$1/stat" 2> /dev/null | cut -d' ' -f1) != Z ]]
}
stop() {
  alive "$1" || return 0
  kill "$1" 2> /dev/null || return 0
  for _ in $(seq 30); do alive "$1" || return 0; sleep 0.1; done
  echo "desktop: pid $1 ($(cat "/proc/$1/comm" 2> /dev/null)) ignored SIGTERM; killing it" >&2
  kill -KILL "$1" 2> /dev/null || true
}
cleanup() {
  local status=$?
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done
  wait 2> /dev/null || true
  if ((status != 0)); then
    for log in "$work"/*.log; do
      [[ -s $log ]] && { echo "---- $(basename "$log") (last lines)"; tail -n 15 "$log"; } >&2
    done
    cp "$work"/*.log "$artefacts/" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local until=$((SECONDS + $1)); shift
  until "$@" > /dev/null 2>&1; do ((SECONDS < until)) || return 1; sleep 0.2; done
}
bus() {  # bus METHOD NAME: asks the bus itself about a name
  timeout 5 gdbus call --session --timeout 2 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method "org.freedesktop.DBus.$1" "$2" 2> /dev/null
}
has_name() { [[ $(bus NameHasOwner "$1") == "(true,)" ]]; }
name_pid() { bus GetConnectionUnixProcessID "$1" | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'; }

# ---- A private session: runtime, configuration, data and home in the temp folder. -----------------
mkdir -p "$work/run" "$work/home" "$work/config/pipewire/pipewire.conf.d" \
  "$work/config/xfce4/xfconf/xfce-perchannel-xml"
chmod 700 "$work/run"
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config \
  XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache XDG_STATE_HOME=$work/home/state
unset WAYLAND_DISPLAY
cp tests/desktop/null-sink.conf "$work/config/pipewire/pipewire.conf.d/"
# One panel along the top with the status tray alone. configver 2 skips the first-start dialog. In
# xfconf's format a panel's settings are children of the `panels` array property itself: a second
# `panels` element replaces the first, and the panel then starts with no plugins, so no watcher.
cat > "$work/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" << 'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="length" type="uint" value="100"/>
      <property name="size" type="uint" value="32"/>
      <property name="icon-size" type="uint" value="22"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
# A bus that activates nothing: every process on it is one this script started and will end.
cat > "$work/bus.conf" << CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/run/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

# Xvfb picks a free display itself and writes its number to fd 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x240x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3> "$work/bus-address" \
  > "$work/bus.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/bus-address" || fail "the private session bus did not start"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")

pipewire > "$work/pipewire.log" 2>&1 & pids+=($!)
wireplumber > "$work/wireplumber.log" 2>&1 & pids+=($!)
null_sink() { timeout 5 pw-cli ls Node 2> /dev/null | grep -q null-sink; }
wait_for 15 null_sink || fail "PipeWire's null sink did not appear"

"$xfconfd" > "$work/xfconfd.log" 2>&1 & pids+=($!)
wait_for 10 has_name org.xfce.Xfconf || fail "xfconfd did not take its bus name"
NO_AT_BRIDGE=1 GDK_BACKEND=x11 GSETTINGS_BACKEND=memory \
  xfce4-panel --disable-wm-check --sm-client-disable > "$work/panel.log" 2>&1 &
panel=$!
pids+=("$panel")
wait_for 15 has_name org.kde.StatusNotifierWatcher || fail "the panel's status tray owns no StatusNotifierWatcher"
# The status tray runs in a wrapper process of the panel's. It is ended by its own pid too, but
# after the panel: the panel would restart a plugin that ends before it.
wrapper=$(name_pid org.kde.StatusNotifierWatcher)
[[ -n $wrapper ]] && pids[-1]=$wrapper && pids+=("$panel")

# ---- Screenshots and what they show. ---------------------------------------------------------------
park() { timeout 5 xdotool mousemove 1000 200; }  # away from the panel: no hover highlight, no tooltip
shoot() { timeout 10 import -window root "$1"; }
# The box (WxH+X+Y) where two screenshots differ, empty when they do not, a word when unreadable.
differ_box() {
  local box
  box=$(convert "$1" "$2" -compose difference -composite -threshold 8% -format '%@' info: 2> /dev/null) ||
    box="unreadable (ImageMagick could not compare them)"
  [[ $box =~ ^0x0 ]] || echo "$box"
}
# capture NAME SECONDS CHECK: screenshots until one passes CHECK (a function given the file) and
# matches the one before it (the panel has finished drawing); kept as NAME.png either way.
capture() {
  local name=$1 until=$((SECONDS + $2)) check=$3 previous=$work/previous.png current=$work/current.png
  rm -f "$previous"
  while :; do
    park
    shoot "$current" || fail "import could not take a screenshot"
    if [[ -f $previous ]] && compare -metric AE "$previous" "$current" null: 2> /dev/null && "$check" "$current"; then
      cp "$current" "$artefacts/$name.png"
      return 0
    fi
    if ((SECONDS >= until)); then
      cp "$current" "$artefacts/$name.png"
      return 1
    fi
    mv "$current" "$previous"
    sleep 0.3
  done
}
enabled() {  # (<true>,) or (<false>,)
  timeout 5 gdbus call --session --timeout 2 --dest org.ve.Live --object-path /org/ve/Live \
    --method org.freedesktop.DBus.Properties.Get org.ve.Live enabled 2> /dev/null
}
enhancement_is() { [[ $(enabled) == "(<$1>,)" ]]; }

# The panel alone, before any item: every later state is found against it.
alone=$artefacts/0-panel-alone.png
no_item() { [[ -z $(differ_box "$alone" "$1") ]]; }
drawn() { true; }
capture 0-panel-alone 10 drawn || fail "the empty panel does not keep still (see $alone)"

"$ve" tray > "$work/tray.log" 2>&1 &
tray=$!
pids+=("$tray")
wait_for 20 has_name org.ve.Live || fail "ve tray did not start ve live (org.ve.Live never appeared)"
live=$(name_pid org.ve.Live)
[[ -n $live ]] && pids+=("$live")
enhancement_is true || fail "ve live reports the enhancement '$(enabled)', not on"

# The item is the one icon-sized box where the panel changed (32 pixels high, along the top). The
# build's three icons, scaled to that box and laid on the panel's background there, are what it
# is compared with.
icon=
find_item() {
  local box
  box=$(differ_box "$alone" "$1")
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  local w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
  ((w >= 8 && w <= 40 && h >= 8 && h <= 32 && y + h <= 32)) || return 1
  [[ $box == "$icon" ]] && return 0
  icon=$box icon_x=$((x + w / 2)) icon_y=$((y + h / 2))
  local background name
  background=$(convert "$alone" -format "%[pixel:p{$icon_x,$icon_y}]" info:)
  for name in on off disconnected; do
    convert "$theme/ve-tray-$name.png" -resize "${w}x${h}!" -background "$background" -flatten \
      "$work/icon-$name.png"
  done
}
# Which of the icons the item's box shows: the one it matches but for a few edge pixels (the
# other two differ in most of theirs), else "none".
shown_icon() {
  local shown=none fewest=$((${icon%%x*} * 2)) name count
  for name in on off disconnected; do
    count=$(compare -metric AE -fuzz 8% "$work/icon-$name.png" "$1[$icon]" null: 2>&1 | cut -d' ' -f1) || true
    [[ $count =~ ^[0-9]+$ ]] && ((count < fewest)) && shown=$name fewest=$count
  done
  echo "$shown"
}
shows() { [[ $(shown_icon "$2") == "$1" ]]; }
item_on() { find_item "$1" && shows on "$1"; }

# Connected with the enhancement on.
capture 1-connected-on 10 item_on || {
  find_item "$artefacts/1-connected-on.png" || fail "no icon-sized item appeared in the tray" \
    "(difference '$(differ_box "$alone" "$artefacts/1-connected-on.png")'; see $artefacts)"
  fail "the item shows the icon '$(shown_icon "$artefacts/1-connected-on.png")', not on (see $artefacts)"
}
echo "desktop: the item's icon is at $icon_x,$icon_y ($icon)"

# A left click on the icon: the panel calls Activate, the enhancement goes off, the icon changes.
timeout 5 xdotool mousemove "$icon_x" "$icon_y" click 1 || fail "xdotool could not click the icon"
park
wait_for 5 enhancement_is false ||
  fail "a click on the icon did not switch the enhancement off (ve live reports '$(enabled)')"
item_off() { shows off "$1"; }
capture 2-off-after-click 5 item_off ||
  fail "after the click the item shows the icon '$(shown_icon "$artefacts/2-off-after-click.png")', not off"

# From a shell, as another program would: the icon follows within a second or so.
"$ve" live set enabled=on > "$work/set.log" 2>&1 || fail "ve live set enabled=on failed: $(cat "$work/set.log")"
capture 3-on-again-from-the-shell 5 item_on ||
  fail "after ve live set the item shows the icon '$(shown_icon "$artefacts/3-on-again-from-the-shell.png")', not on"

# ve live ends: ve tray follows it and the item leaves the tray.
"$ve" live stop > "$work/stop.log" 2>&1 || fail "ve live stop failed: $(cat "$work/stop.log")"
ended() { ! alive "$1"; }
wait_for 10 ended "$tray" || fail "ve tray still runs 10 s after ve live stopped"
wait "$tray" && tray_status=0 || tray_status=$?
((tray_status == 0)) || fail "ve tray exited with $tray_status after ve live stopped"
capture 4-after-ve-live-stop 5 no_item ||
  fail "the tray still differs from the empty panel after ve live stopped ($(differ_box "$alone" "$artefacts/4-after-ve-live-stop.png"))"

echo "desktop: passed in $((SECONDS - started)) s; screenshots in $artefacts"
