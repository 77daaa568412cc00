#!/usr/bin/env bash
# Builds quarnel.exe if needed and starts it under Wine, window shown, from a
# fresh demo installation: build/demo/Quarnel holds the exe and its
# config.ini, build/demo/Source a few files, build/demo/Target the mirror.
# Set DISPLAY to watch it on your screen; without one it runs on Xvfb.
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build}")"

install_missing_packages
configure_and_build "$BUILD" -DQUARNEL_TESTS=OFF

DEMO="$BUILD/demo"
rm -rf "$DEMO"
mkdir -p "$DEMO/Quarnel" "$DEMO/Source/Letters" "$DEMO/Target"
cp "$BUILD/quarnel.exe" "$DEMO/Quarnel/"
echo "Dear reader, this file is mirrored." > "$DEMO/Source/readme.txt"
echo "First letter" > "$DEMO/Source/Letters/first.txt"
echo "Second letter" > "$DEMO/Source/Letters/second.txt"
winpath() { echo "Z:$1" | sed 's|/|\\|g'; }
if [ -f "$QUARNEL_ROOT/scripts/demo-config.ini" ]; then
    # The demo configuration, with the demo folders filled in, as UTF-16 with BOM.
    sed -e "s|@SOURCE@|$(winpath "$DEMO/Source" | sed 's|\\|\\\\|g')|" \
        -e "s|@TARGET@|$(winpath "$DEMO/Target" | sed 's|\\|\\\\|g')|" \
        "$QUARNEL_ROOT/scripts/demo-config.ini" \
        | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16 > "$DEMO/Quarnel/config.ini"
fi

cleanup() { stop_wine; stop_display; }
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] && QUARNEL_KEEP_DISPLAY=1
start_display
start_wine "$BUILD"
echo "Quarnel runs from $DEMO/Quarnel; change files in $DEMO/Source and watch $DEMO/Target."
echo "Close it from its tray menu (Close Program), or press Ctrl+C here."
cd "$DEMO/Quarnel"
wine "$DEMO/Quarnel/quarnel.exe" /show
