#!/usr/bin/env bash
# The desktop stage: ve tray in a real panel. On an Xvfb display of its own, with a private
# session bus and a private PipeWire (WirePlumber, a null sink), it starts Xfce's panel with only
# its status tray (which owns the StatusNotifierWatcher), then ve tray, which starts ve live.
# It screenshots the tray not connected... connected with the enhancement on, after a left click
# on the icon (xdotool) with it off, and after `ve live set` from the shell; then stops ve live and
# checks that the tray ends. Screenshots are kept in BUILD/artefacts/desktop.
#   test-desktop.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
ve=$build/tools/ve/ve
artefacts=$build/artefacts/desktop
for tool in Xvfb xfce4-panel xdotool import compare dbus-daemon pipewire wireplumber "$ve"; do
  command -v "$tool" > /dev/null || { echo "desktop: $tool is missing; run scripts/setup.sh" >&2; exit 1; }
done
mkdir -p "$artefacts"
work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2> /dev/null || true; done
  [[ -n ${KEEP_WORK:-} ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "desktop: $*" >&2; exit 1; }
wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local until=$((SECONDS + $1)); shift
  until "$@" > /dev/null 2>&1; do ((SECONDS < until)) || return 1; sleep 0.2; done
}

mkdir -p "$work/run" "$work/config/pipewire/pipewire.conf.d" \
  "$work/config/xfce4/xfconf/xfce-perchannel-xml"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
cat > "$work/config/pipewire/pipewire.conf.d/null-sink.conf" << 'CONF'
context.objects = [
    {   factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "null-sink"
            media.class      = Audio/Sink
            audio.position   = [ FL FR ]
            object.linger    = true
        }
    }
]
CONF
# One panel at the top with the status tray alone; configver 2 skips the first-start dialog.
cat > "$work/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" << 'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array"><value type="int" value="1"/></property>
  <property name="panels" type="empty">
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="size" type="uint" value="32"/>
      <property name="icon-size" type="uint" value="22"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x240x24 -nolisten tcp > "$work/xvfb.log" 2>&1 & pids+=($!)
export DISPLAY=$display
wait_for 10 xdotool getdisplaygeometry || fail "Xvfb did not start"
read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -s -d' ')
export DBUS_SESSION_BUS_ADDRESS
pids+=("$bus_pid")
pipewire > "$work/pipewire.log" 2>&1 & pids+=($!)
wireplumber > "$work/wireplumber.log" 2>&1 & pids+=($!)
xfconfd=/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd
if [[ -x $xfconfd ]]; then "$xfconfd" > "$work/xfconfd.log" 2>&1 & pids+=($!); fi
wait_for 5 busctl --user status org.xfce.Xfconf || true
NO_AT_BRIDGE=1 GDK_BACKEND=x11 GSETTINGS_BACKEND=memory \
  xfce4-panel --disable-wm-check --sm-client-disable > "$work/panel.log" 2>&1 & pids+=($!)
wait_for 15 busctl --user status org.kde.StatusNotifierWatcher || fail "the panel owns no watcher"
xdotool mousemove 1000 200
sleep 1
import -window root "$artefacts/0-panel-alone.png"

"$ve" tray > "$work/tray.log" 2>&1 & tray=$!; pids+=("$tray")
wait_for 15 busctl --user status org.ve.Live || { cat "$work/tray.log" >&2; fail "ve live did not start"; }
live_pid=$(busctl --user status org.ve.Live | awk -F= '/^PID=/ {print $2}')
pids+=("$live_pid")
sleep 1.5
import -window root "$artefacts/1-enhancement-on.png"

# The icon is where the screenshot differs from the panel alone.
box=$(convert "$artefacts/0-panel-alone.png" "$artefacts/1-enhancement-on.png" -compose difference -composite \
  -threshold 5% -format '%@' info:)
[[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no icon appeared in the tray ($box)"
x=$((BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) y=$((BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
echo "desktop: the icon is at $x,$y ($box)"

enabled() { busctl --user get-property org.ve.Live /org/ve/Live org.ve.Live enabled; }
[[ $(enabled) == "b true" ]] || fail "ve live starts with the enhancement off"
xdotool mousemove "$x" "$y" click 1 mousemove 1000 200
wait_for 3 bash -c '[[ $(busctl --user get-property org.ve.Live /org/ve/Live org.ve.Live enabled) == "b false" ]]' ||
  fail "a click on the icon did not switch the enhancement off"
sleep 1
import -window root "$artefacts/2-enhancement-off.png"
compare -metric AE "$artefacts/1-enhancement-on.png" "$artefacts/2-enhancement-off.png" null: 2> "$work/ae" || true
(($(cut -d' ' -f1 < "$work/ae") > 20)) || fail "the icon did not change after the click"

"$ve" live set enabled=on > /dev/null
sleep 1
import -window root "$artefacts/3-on-again-from-the-shell.png"
compare -metric AE "$artefacts/1-enhancement-on.png" "$artefacts/3-on-again-from-the-shell.png" null: 2> "$work/ae" || true
(($(cut -d' ' -f1 < "$work/ae") < 20)) || fail "the icon did not follow ve live set"

"$ve" live stop > /dev/null
for _ in $(seq 50); do kill -0 "$tray" 2> /dev/null || break; sleep 0.1; done
! kill -0 "$tray" 2> /dev/null || fail "ve tray still runs after ve live stopped"
sleep 0.5
import -window root "$artefacts/4-after-ve-live-ended.png"
echo "desktop: passed; screenshots in $artefacts"
