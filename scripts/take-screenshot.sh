#!/usr/bin/env bash
# Takes the README's picture: quarnel.exe under a small window manager
# (openbox) on a virtual screen, its window shown while a synchronization of
# a few thousand files runs, with the progress line, the status band and the
# green tray icon. The window is made tall enough for the whole echo of a
# configuration that sets every key.
#   BUILD_DIR  build folder (default: build-screenshot)
#   OUTPUT     where the picture goes (default: docs/screenshot.png)
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build-screenshot}")"
OUTPUT="$(realpath -m "${OUTPUT:-$QUARNEL_ROOT/docs/screenshot.png}")"

install_missing_packages openbox x11-xserver-utils $QUARNEL_DEMO_PACKAGES
configure "$BUILD" -DQUARNEL_TESTS=OFF
build "$BUILD" quarnel

WM_PID=""
cleanup() {
    [ -n "$WM_PID" ] && end_child "$WM_PID"
    stop_wine
    stop_display
}
trap cleanup EXIT
start_display
start_wine "$BUILD"
# Under a window manager the windows are managed as on a desktop.
setsid -w wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 </dev/null || true
xsetroot -solid '#3b6e8f'
# The program's window where the picture is taken, and tall enough for the
# whole log of its start (its own size shows about 25 lines).
cat > "$BUILD/openbox-rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications>
    <application name="quarnel.exe">
      <position force="yes"><x>45</x><y>50</y></position>
      <size><width>730</width><height>620</height></size>
    </application>
  </applications>
</openbox_config>
XML
openbox --config-file "$BUILD/openbox-rc.xml" >/dev/null 2>&1 &
WM_PID=$!
sleep 1

# An installation on the prefix's C: drive, as a user's would be, with one
# source folder of 6,000 small files, synchronized at launch into an empty
# target.
DRIVE_C="$WINEPREFIX/drive_c"
rm -rf "$DRIVE_C/Quarnel" "$DRIVE_C/users/ann" "$DRIVE_C/Mirror" "$DRIVE_C/Mirror archive"
mkdir -p "$DRIVE_C/Quarnel" "$DRIVE_C/users/ann/Documents" "$DRIVE_C/Mirror" "$DRIVE_C/Mirror archive"
cp "$BUILD/quarnel.exe" "$DRIVE_C/Quarnel/"
python3 - "$DRIVE_C/users/ann/Documents" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(60):
    folder = os.path.join(root, "Project %02d" % d)
    os.makedirs(folder, exist_ok=True)
    for f in range(100):
        with open(os.path.join(folder, "notes %03d.txt" % f), "w") as out:
            out.write("note %d of project %d\n" % (f, d))
PY
{
    echo 'source=C:\users\ann\Documents'
    echo 'dest=C:\Mirror'
    printf '%s\n' log=no info=no startup=no dummy=no dellog=1024 keepdirname=no sync=yes syncdel=no exclude=no
    echo 'archive=C:\Mirror archive'
    printf '%s\n' archivedays=30 deletelimit=500 verify=60
} | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16 > "$DRIVE_C/Quarnel/config.ini"

(cd "$DRIVE_C/Quarnel" && exec setsid wine 'C:\Quarnel\quarnel.exe' /show >/dev/null 2>&1 </dev/null) &
# The picture is taken once about a third of the files are in the target.
for _ in $(seq 600); do
    copied=$(find "$DRIVE_C/Mirror" -type f | wc -l)
    [ "$copied" -ge 2000 ] && break
    sleep 0.05
done
[ "$copied" -ge 2000 ] || { echo "the synchronization did not get going" >&2; exit 1; }
mkdir -p "$(dirname "$OUTPUT")"
import -window root -crop 800x700+0+0 +repage "$OUTPUT"
echo "Wrote $OUTPUT ($copied of 6000 files copied when it was taken)"
