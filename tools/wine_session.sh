#!/usr/bin/env bash
# Keeps one Wine session up in the prefix DIR while a test run starts its
# many short Windows programs, and ends it again.
#
#   tools/wine_session.sh start DIR    before the run
#   tools/wine_session.sh stop DIR     after it: the registry written, no server left
#
# The server a program starts ends with the last program, and the next
# program starts it and Wine's system processes again (about half a second);
# a caller reading that program's output also waits until those processes,
# which inherit its pipes, have gone (two seconds more). Here the server
# stays a minute after the last program (should stop never come), and the
# system processes are started by a program that holds nobody's pipes.
set -euo pipefail

if [ $# -ne 2 ] || { [ "$1" != start ] && [ "$1" != stop ]; }; then
  echo "usage: wine_session.sh start|stop DIR" >&2
  exit 2
fi
export WINEPREFIX
WINEPREFIX=$(realpath -m "$2")
export WINEDEBUG=-all LC_ALL=C.UTF-8
if [ "$1" = start ]; then
  wineserver -p60 </dev/null >/dev/null 2>&1 || true  # one already running serves too
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
else
  # Ends the server, which writes the registry to the prefix's files first.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver --wait
fi
