#!/usr/bin/env bash
# Creates the Wine prefix DIR unless it is there already, and waits until
# Wine has finished writing it. Installs nothing: ./setup.sh has put Wine
# on the machine.
#
#   tools/wine_prefix.sh DIR
#
# Creating a prefix takes tens of seconds; doing it before the tests keeps
# the first Wine test from spending its time limit on it, and keeps
# parallel tests from racing to create it.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: wine_prefix.sh DIR" >&2
  exit 2
fi
prefix=$(realpath -m "$1")  # Wine wants an absolute path
[ -f "$prefix/system.reg" ] && exit 0
echo "wine_prefix.sh: creating the Wine prefix $prefix"
mkdir -p "$prefix"
# No Mono or Gecko installers: the tests need neither.
WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  wine wineboot --init >/dev/null 2>&1
WINEPREFIX="$prefix" wineserver --wait
if [ ! -f "$prefix/system.reg" ]; then
  echo "wine_prefix.sh: wineboot did not create $prefix" >&2
  exit 1
fi
