#!/bin/sh
# check_exports.sh LIBRARY: every name the shared library defines in its
# dynamic symbol table is one of the public header's (maki_*), and the
# decoder's entry is among them.
set -eu
names=$(nm -D --defined-only "$1" | awk '{ print $NF }')
echo "$names"
echo "$names" | grep -qx maki_decode || { echo "maki_decode is not exported" >&2; exit 1; }
others=$(echo "$names" | grep -v '^maki_' || true)
[ -z "$others" ] || { echo "exported beside the public names:" >&2; echo "$others" >&2; exit 1; }
