#!/usr/bin/env bash
# Installs the project into a scratch prefix and runs ve from there, as a user of the installed
# package would: it must find its own libraries (not the build tree's), keep internal libraries
# out of the public library folder, and bring its manual page and bash completion.
#   install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
expected_version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$prefix/install.log" 2>&1 ||
  { cat "$prefix/install.log" >&2; fail "cmake --install failed"; }
libdir=
for candidate in lib lib64 lib/x86_64-linux-gnu; do
  if compgen -G "$prefix/$candidate/libve.so*" > /dev/null; then libdir=$candidate; fi
done
[ -n "$libdir" ] || fail "no libve.so in the prefix"
ve="$prefix/bin/ve"
[ -x "$ve" ] || fail "no bin/ve"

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

# The public library folder holds the public libraries (and their packaging files) only.
for entry in "$prefix/$libdir"/*; do
  name=$(basename "$entry")
  case $name in
    libve.so* | libve32.so* | pkgconfig | cmake | ve | lv2 | python3*) ;;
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
  COMP_WORDS=(ve expand --spr); COMP_CWORD=2; _ve; echo \"\${COMPREPLY[*]}\"")
[ "$words" = $'expand\n--spread' ] || fail "completion offered '$words'"
echo "install test: ve runs from $prefix with its own libraries; 1 passed, 0 failed"
