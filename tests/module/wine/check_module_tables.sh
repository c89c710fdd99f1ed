#!/bin/sh
# Checks a built Windows module's export and import tables with binutils'
# objdump -p:
#
#   check_module_tables.sh OBJDUMP MODULE FORMAT EXPORTS IMPORTS
#
# FORMAT   pei-i386 (PE32) or pei-x86-64 (PE32+), and a DLL
# EXPORTS  the exported names in ordinal order, comma-separated, the first
#          ordinal 1; nothing else exported, every name plain (no '@', no
#          '_' in front), none forwarded to another module
# IMPORTS  the only DLLs the module may import from, letter case ignored
set -eu
[ $# -eq 5 ] || { echo "usage: check_module_tables.sh OBJDUMP MODULE FORMAT EXPORTS IMPORTS" >&2; exit 2; }
objdump=$1 module=$2 format=$3 exports=$4 imports=$5

dump=$("$objdump" -p "$module")
failures=""
fail() {
  failures="$failures
  $1"
}

echo "$dump" | grep -q "file format $format\$" || fail "not a $format file"
echo "$dump" | sed -n '/^Characteristics/,/^$/p' | grep -q '^[[:space:]]*DLL$' ||
  fail "the file is not marked as a DLL"
echo "$dump" | grep -q '^Ordinal Base[[:space:]]*1$' || fail "ordinals do not start at 1"

# ORDINAL:NAME for every entry of the export address table, in ordinal
# order, "(forwarded)" after an entry that is not code of the module.
have=$(echo "$dump" | awk '
  function index_of(line) { match(line, /\[ *[0-9]+\]/); return substr(line, RSTART + 1, RLENGTH - 2) + 0 }
  /^Ordinal Base/ { base = $NF }
  /^Export Address Table -- Ordinal Base/ { section = "addresses"; next }
  /^\[Ordinal\/Name Pointer\] Table/ { section = "names"; next }
  /^$/ { if (section == "names") section = "" }
  section == "addresses" && /^[[:space:]]+\[/ {
    i = index_of($0); if (i >= count) count = i + 1
    if ($0 ~ /Forwarder RVA/) forwarded[i] = 1
  }
  section == "names" && /^[[:space:]]+\[/ { name[index_of($0)] = $NF }
  END {
    for (i = 0; i < count; i++) printf "%d:%s%s\n", i + base, name[i], forwarded[i] ? "(forwarded)" : ""
  }')
want=$(echo "$exports" | tr ',' '\n' | awk '{ printf "%d:%s\n", NR, $0 }')
for entry in $have; do
  case "$entry" in
    *"(forwarded)") fail "export ${entry%(forwarded)} is forwarded to another module" ;;
    *@* | *:_*) fail "export $entry is decorated; hosts look up plain names" ;;
  esac
done
[ "$have" = "$want" ] || fail "exports (ordinal:name) are
$(echo "$have" | sed 's/^/    /')
  want
$(echo "$want" | sed 's/^/    /')"

allowed=$(echo "$imports" | tr ',' '\n' | tr '[:upper:]' '[:lower:]')
for dll in $(echo "$dump" | awk '/^[[:space:]]*DLL Name:/ { print $NF }'); do
  echo "$allowed" | grep -qxF "$(echo "$dll" | tr '[:upper:]' '[:lower:]')" ||
    fail "imports from $dll; only $imports are allowed"
done

if [ -n "$failures" ]; then
  echo "$module: tables do not match:$failures" >&2
  exit 1
fi
echo "$module: $format DLL, $(echo "$want" | wc -l) plain exports in ordinal order, imports from $imports only"
