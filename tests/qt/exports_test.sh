#!/usr/bin/env bash
# The plug-in's shared object exports Qt's plug-in entry points and no other
# symbol: not the codec library's functions, not the plug-in's classes.
#
#   exports_test.sh PLUGIN.so QT_MAJOR_VERSION
set -euo pipefail
plugin=$1
case $2 in
  5) want="qt_plugin_instance qt_plugin_query_metadata" ;;
  6) want="qt_plugin_instance qt_plugin_query_metadata_v2" ;;
  *) echo "exports_test.sh: Qt 5 or 6, not '$2'" >&2; exit 2 ;;
esac
have=$(nm -D --defined-only --format=posix "$plugin" | cut -d' ' -f1 | sort | xargs)
if [ "$have" != "$want" ]; then
  echo "$plugin exports: have '$have', want '$want'" >&2
  exit 1
fi
echo "$plugin exports only: $have"
