#!/usr/bin/env bash
# A real Qt program opens a picture on a virtual screen (Xvfb); screenshots
# of the whole screen are taken until the picture is seen on it in its own
# colours, or half a minute has passed.
#
#   viewer_test.sh SCREENSHOT_MATCH TEMPLATE.png COMMAND...
#
# The command runs with DISPLAY set and a private home, so no setting of
# the user's reaches the program; QT_PLUGIN_PATH comes from the caller. Once
# the picture shows, the plug-in the program has loaded must be the build's,
# MKI_QT_BUILT_PLUGIN, and no other copy.
set -uo pipefail
match=$1 template=$2
shift 2

work=$(mktemp -d)
xvfb_pid="" viewer_pid=""
cleanup() {
  [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null && wait "$viewer_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: Xvfb picks a free display and writes its number.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
exec 3>&-
if [ ! -s "$work/display" ]; then
  echo "viewer_test: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(cat "$work/display")"

mkdir -m 700 "$work/home" "$work/runtime"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_RUNTIME_DIR="$work/runtime" "$@" >"$work/viewer.log" 2>&1 &
viewer_pid=$!

for _ in $(seq 60); do
  sleep 0.5
  if ! kill -0 "$viewer_pid" 2>/dev/null; then
    echo "viewer_test: $1 ended before showing the picture:" >&2
    cat "$work/viewer.log" >&2
    exit 1
  fi
  import -window root "$work/screen.png" 2>/dev/null || continue
  if "$match" "$work/screen.png" "$template" >"$work/match.log"; then
    cat "$work/match.log"
    echo "viewer_test: $1 shows $(basename "$template" .png) in its colours"
    built=$(realpath "$MKI_QT_BUILT_PLUGIN")
    loaded=$(awk -v name="/$(basename "$built")" 'index($0, "/") && substr($0, length($0) - length(name) + 1) == name { print substr($0, index($0, "/")) }' \
      "/proc/$viewer_pid/maps" | xargs -r realpath | sort -u)
    echo "exercised: Qt plug-in ${loaded:-none} (in $1)"
    if [ "$loaded" != "$built" ]; then
      echo "viewer_test: $1 did not use the built plug-in $built alone" >&2
      exit 1
    fi
    exit 0
  fi
done
echo "viewer_test: $1 did not show the picture within 30 s" >&2
cat "$work/match.log" "$work/viewer.log" >&2
# Keep the last screenshot for a look.
cp "$work/screen.png" "./viewer_test_screen.png" 2>/dev/null
exit 1
