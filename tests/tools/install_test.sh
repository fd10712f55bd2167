#!/usr/bin/env bash
# Installs the project into a scratch prefix and runs ve from there, as a user of the installed
# package would: it must find its own libraries (not the build tree's), keep internal libraries
# out of the public library folder, and bring its manual page and bash completion, and the desktop
# pieces: ve live's systemd user unit, ve tray's entries and its icons.
#   install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
expected_version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

# As `cmake --install BUILD --prefix PREFIX`, except that a destination given as an absolute path
# stops the install before it writes: such a file would ignore the prefix and land in the system.
cmake -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION=ON \
  -P "$build/cmake_install.cmake" > "$prefix/install.log" 2>&1 ||
  { cat "$prefix/install.log" >&2; fail "the install into the prefix failed"; }
# Nor may code run at install time write outside the prefix.
outside=$(sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$prefix/install.log" | grep -v "^$prefix/" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $(echo $outside)"
libdir=
for candidate in lib lib64 lib/x86_64-linux-gnu; do
  if compgen -G "$prefix/$candidate/libve.so*" > /dev/null; then libdir=$candidate; fi
done
[ -n "$libdir" ] || fail "no libve.so in the prefix"
ve="$prefix/bin/ve"
[ -x "$ve" ] || fail "no bin/ve"
# The Win32 stand-in programs (ko, tray) are test programs: bin/ holds ve alone.
for entry in "$prefix/bin"/*; do
  [ "$(basename "$entry")" = ve ] || fail "'$(basename "$entry")' is installed in bin/"
done

# Run from an empty environment, far from the build tree.
cd "$prefix"
version=$(env -i "$ve" --version) || fail "the installed ve does not start"
[ "$version" = "ve $expected_version" ] || fail "unexpected version '$version'"
env -i "$ve" demo "$prefix/demo" --seconds 0.5 --quiet || fail "ve demo failed"
[ -s "$prefix/demo/stereo-expanded.wav" ] || fail "ve demo wrote no output"

# The libraries it runs with are the installed ones.
loaded=$(ldd "$ve" | awk '/libve/ {print $3}')
for library in $loaded; do
  case $(readlink -f "$library") in
    "$(readlink -f "$prefix")"/*) ;;
    *) fail "the installed ve loads $library from outside the prefix" ;;
  esac
done

# Every installed program finds every library it needs.
for program in "$prefix/bin"/*; do
  if ldd "$program" 2>/dev/null | grep -q "not found"; then
    fail "$(basename "$program") misses libraries: $(ldd "$program" | grep "not found" | tr -s ' \t\n' ' ')"
  fi
done

# The public library folder holds the public libraries (and their packaging files) only, and, when
# it is lib/, systemd's folder of user units (lib/systemd/user whatever the library folder is).
for entry in "$prefix/$libdir"/*; do
  name=$(basename "$entry")
  case $name in
    libve.so* | libve32.so* | pkgconfig | cmake | ve | lv2 | python3*) ;;
    systemd) [ "$libdir" = lib ] || fail "'systemd' is installed in $libdir/" ;;
    *) fail "'$name' is installed in the public $libdir/" ;;
  esac
done
[ -z "$(ls "$prefix/$libdir"/libve_platform* 2>/dev/null)" ] || fail "platform libraries in $libdir/"

if command -v help2man > /dev/null; then
  man_page="$prefix/share/man/man1/ve.1"
  [ -s "$man_page" ] || fail "no manual page"
  grep -q "mono2stereo" "$man_page" || fail "the manual page lacks the commands"
fi
completion="$prefix/share/bash-completion/completions/ve"
[ -s "$completion" ] || fail "no bash completion"
words=$(PATH="$prefix/bin:$PATH" bash -c "
  source '$completion'
  COMP_WORDS=(ve exp); COMP_CWORD=1; _ve; echo \"\${COMPREPLY[*]}\"
  COMP_WORDS=(ve expand --spr); COMP_CWORD=2; _ve; echo \"\${COMPREPLY[*]}\"
  COMP_WORDS=(ve expand a b --preset su); COMP_CWORD=5; _ve; echo \"\${COMPREPLY[*]}\"
  COMP_WORDS=(ve live set bass_m); COMP_CWORD=3; _ve; echo \"\${COMPREPLY[*]}\"")
[ "$words" = $'expand\n--spread\nsubtle\nbass_mono=' ] || fail "completion offered '$words'"

# ve live's user unit, started by ve tray where it is installed.
unit="$prefix/lib/systemd/user/ve-live.service"
[ -s "$unit" ] || fail "no lib/systemd/user/ve-live.service"
grep -q "^ExecStart=/.*/ve live" "$unit" || fail "the unit does not start ve live: $(grep ExecStart "$unit")"
grep -qx "BusName=org.ve.Live" "$unit" || fail "the unit does not wait for ve live's bus name"
# ve tray in the applications and started with the session (the autostart entry sits in the
# prefix's etc/xdg here: only the system prefixes put it in /etc/xdg), with an icon of the theme.
for entry in share/applications/ve-tray.desktop etc/xdg/autostart/ve-tray.desktop; do
  [ -s "$prefix/$entry" ] || fail "no $entry"
  grep -qx "Exec=ve tray" "$prefix/$entry" || fail "$entry does not run ve tray"
done
hicolor="$prefix/share/icons/hicolor"
icon=$(sed -n 's/^Icon=//p' "$prefix/share/applications/ve-tray.desktop")
[ -s "$hicolor/22x22/apps/$icon.png" ] || fail "the entry's icon '$icon' is not in hicolor"
# Each of the item's three icons as SVG and at the size panels ask for most; every PNG is as large
# as the folder it is in says.
for name in ve-tray-on ve-tray-off ve-tray-disconnected; do
  [ -s "$hicolor/scalable/apps/$name.svg" ] || fail "no scalable/apps/$name.svg"
  [ -s "$hicolor/22x22/apps/$name.png" ] || fail "no 22x22/apps/$name.png"
done
for png in "$hicolor"/*x*/apps/*.png; do
  folder=$(basename "$(dirname "$(dirname "$png")")")
  # The width and height are the IHDR chunk's first two big-endian words, after the signature.
  size=$(od -An -tu1 -j16 -N8 "$png" | awk '{printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$(head -c 4 "$png" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "${png#"$hicolor"/} is not a PNG"
  [ "$size" = "$folder" ] || fail "${png#"$hicolor"/} is $size"
done

echo "install test: ve runs from $prefix with its own libraries; 1 passed, 0 failed"
