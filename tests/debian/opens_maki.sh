#!/bin/sh
# Opens a MAKI picture the ways a desktop does, with the packages installed:
# GIO's list of programs for image/x-maki ("Open With") holds each desktop
# entry named, xdg-mime's default is one of mki's entries, and `gio open`
# (a double-click in a file manager) starts a viewer on the file. The viewers
# are stand-ins first on PATH that note what they were given, so no window
# opens.
#   opens_maki.sh OUT PICTURE ENTRY.desktop...
set -u
out=$1 picture=$2
shift 2

offered=$(/usr/bin/python3 -c '
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
print(" ".join(app.get_id() for app in Gio.AppInfo.get_all_for_type("image/x-maki")))')
echo "offered: $offered"
for entry in "$@"; do
  case " $offered " in
    *" $entry "*) ;;
    *) echo "$entry is not offered for image/x-maki"; exit 1 ;;
  esac
done

default=$(xdg-mime query default image/x-maki)
echo "default: $default"
case " $offered " in
  *" $default "*) case $default in mki-*.desktop) ;; *) echo "the default is none of mki's"; exit 1 ;; esac ;;
  *) echo "the default is not among the offered entries"; exit 1 ;;
esac

viewers=$out/viewers
mkdir -p "$viewers"
rm -f "$out/opened"
for viewer in eog gwenview qimgv gimp-2.10; do
  printf '#!/bin/sh\necho "$0 $*" > "%s/opened"\n' "$out" > "$viewers/$viewer"
  chmod +x "$viewers/$viewer"
done
PATH="$viewers:$PATH" gio open "$picture" || exit 1
for _ in $(seq 100); do
  [ -s "$out/opened" ] && break
  sleep 0.1
done
opened=$(cat "$out/opened" 2>/dev/null)
echo "opened: $opened"
case "$opened" in
  "$viewers/"*" $picture"|"$viewers/"*" file://$picture") ;;
  *) echo "gio open started no viewer on $picture"; exit 1 ;;
esac
