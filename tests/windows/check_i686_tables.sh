#!/usr/bin/env bash
# Checks the 32-bit Windows binaries from their export and import tables, since this machine
# cannot run 32-bit programs:
#   check_i686_tables.sh BUILD_DIR
# Prints one line per check ("PASS name" / "FAIL name: why") and exits non-zero when one fails.
set -uo pipefail
build=$1
bin=$build/bin
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
nm=${NM:-i686-w64-mingw32-nm}
failures=0

pass() { echo "PASS $1"; }
fail() {
  echo "FAIL $1: $2"
  failures=$((failures + 1))
}

# The names a PE file exports, one a line, sorted.
exports() { "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort; }

# "DLL name" pairs of what a PE file imports, one a line, sorted.
imports() { "$objdump" -p "$1" | awk '
  /DLL Name:/ { dll = $3; next }
  /^[ \t]*$/ { dll = "" }
  dll != "" && $1 ~ /^[0-9a-f]+$/ && NF == 3 { print dll " " $3 }' | sort -u; }

# Compares a sorted list with the expected one.
same() { diff <(printf '%s\n' "${@:3}" | sort) <(printf '%s\n' "$2") > /dev/null; }

# The library's interface: each function with its stdcall argument bytes.
ve32_functions=(veOpen@12 veProcess16@16 veProcess8@16 veSetSpread@8 veSetCenter@8
  veSetInputScale@12 veSetInputDelay@12 veEnable@8 veReset@4 veClose@4 m2sOpen@12
  m2sProcess16@16 m2sProcess8@16 m2sSetSpread@8 m2sSetCenter@8 m2sEnable@8 m2sReset@4 m2sClose@4)
ve32_names=("${ve32_functions[@]%@*}")
bridge_names=(veOpen veProcess16 veProcess8 veSetSpread veSetCenter veEnable veReset veClose
  m2sOpen m2sProcess16 m2sProcess8 m2sEnable m2sReset m2sClose)

check_ve32_exports() {
  local got
  got=$(exports "$bin/ve32.dll")
  if same x "$got" "${ve32_names[@]}"; then pass "ve32.dll exports exactly the 18 functions by plain name"
  else fail "ve32.dll exports" "$(echo $got)"; fi
}

check_ve32_import_library() {
  # The import library binds the decorated stdcall names (callee pops the argument bytes) ...
  local got
  got=$("$nm" "$build/dsp/libve32.dll.a" | sed -n 's/^[0-9a-f]* T _\(.*\)$/\1/p' | sort)
  if same x "$got" "${ve32_functions[@]}"; then pass "the import library has the 18 stdcall symbols"
  else fail "import library symbols" "$(echo $got)"; fi
  # ... to the plain names, which is what a program linked with it imports.
  got=$(imports "$bin/ve32_import_check.exe" | sed -n 's/^ve32\.dll //p')
  if same x "$got" "${ve32_names[@]}"; then pass "a program linked with it imports the plain names from ve32.dll"
  else fail "imports through the import library" "$(echo $got)"; fi
}

check_bridge_exports() {
  local got
  got=$(exports "$bin/VE32THK.dll")
  if same x "$got" "${bridge_names[@]}" ve_ThunkData32 DllMain; then
    pass "VE32THK.dll exports the 14 forwarders, ve_ThunkData32 and DllMain"
  else fail "VE32THK.dll exports" "$(echo $got)"; fi
}

check_bridge_imports() {
  local got missing=()
  got=$(imports "$bin/VE32THK.dll")
  for name in ThunkConnect32 K32Thk1632Prolog K32Thk1632Epilog MapSLFix UnMapSLFixArray \
    SearchPathA LoadLibraryA GetProcAddress FreeLibrary; do
    grep -qx "KERNEL32.dll $name" <<< "$got" || missing+=("$name")
  done
  if ((${#missing[@]})); then fail "VE32THK.dll imports" "missing from KERNEL32.dll: ${missing[*]}"
  elif grep -qi "^ve32\.dll " <<< "$got"; then fail "VE32THK.dll imports" "linked against ve32.dll"
  else pass "VE32THK.dll imports the thunk services and the loader from KERNEL32, not ve32.dll"; fi
}

check_thunk_data() {
  # The record's address: its export's RVA (the export address table is in ordinal order, which
  # is the sorted order of the names) plus the image base.
  local dump base ordinal rva bytes
  dump=$("$objdump" -p "$bin/VE32THK.dll")
  base=$(awk '/^ImageBase/ { print $2 }' <<< "$dump")
  ordinal=$(sed -n 's/^\s*\[ *\([0-9]*\)\] ve_ThunkData32$/\1/p' <<< "$dump")
  # Lines of the table read "[  15] +base[  16] 1850 Export RVA".
  rva=$(awk -v o="$ordinal" '/Export Address Table -- Ordinal Base/ { on = 1; next }
    on && /^[ \t]*\[ *[0-9]+\]/ { gsub(/[][]/, " "); if ($1 + 0 == o) { print $4; exit } }' \
    <<< "$dump")
  if [[ -z $base || -z $ordinal || -z $rva ]]; then
    fail "ve_ThunkData32 bytes" "export not found"
    return
  fi
  local start=$((0x$base + 0x$rva))
  bytes=$("$objdump" -s --start-address=$start --stop-address=$((start + 32)) "$bin/VE32THK.dll" |
    awk '/^ [0-9a-f]+ / { print $2 $3 $4 $5 }' | tr -d '\n')
  # "SL01", checksum 0x11A2F, two zeros, "LB01", three zeros; little-endian.
  local want=534c30312f1a01000000000000000000
  want+=4c423031000000000000000000000000
  if [[ $bytes == "$want" ]]; then pass "ve_ThunkData32 holds its 32 bytes"
  else fail "ve_ThunkData32 bytes" "$bytes"; fi
}

check_supervisor() {
  local got
  got=$(exports "$bin/ko.exe")
  if [[ $got == WndProc ]] && grep -qx "SHELL32.dll Shell_NotifyIconA" <(imports "$bin/ko.exe"); then
    pass "ko.exe exports WndProc and uses the shell's tray icons"
  else fail "ko.exe tables" "exports: $(echo $got)"; fi
}

check_ve32_exports
check_ve32_import_library
check_bridge_exports
check_bridge_imports
check_thunk_data
check_supervisor
exit $((failures > 0))
