#!/usr/bin/env bash
# Builds quarnel.exe and the demo's helpers if needed and starts the program
# under Wine, window shown, from the demo installation in build/demo:
# build/demo/Quarnel holds the exe, its config.ini and log.txt,
# build/demo/Source a few files, build/demo/Target the mirror.
#
#   scripts/run-demo.sh           keeps an existing demo's config.ini and files
#   scripts/run-demo.sh --fresh   lays the demo out anew
#
# Every line the program logs is printed here as it comes. With a DISPLAY the
# window shows on your screen; without one the demo starts a virtual screen
# (Xvfb) of its own and writes a screenshot of it to build/demo/screen.png
# every 3 seconds. Ctrl+C closes the program through its own "Close Program",
# then ends Wine and the virtual screen.
#
# The build folder is the tests' (BUILD_DIR, default build): only the targets
# the demo needs are built, and the cached options (QUARNEL_TESTS among them)
# are left as they are, so scripts/test.sh before or after finds its build.
# The demo's Wine prefix is its own (build/demo-wineprefix): ending the demo
# never touches the wineserver of a test run.
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build}")"
DEMO="$BUILD/demo"
SCREENSHOT_SECONDS=3

fresh=""
for argument in "$@"; do
    case "$argument" in
        --fresh) fresh=1 ;;
        *) echo "usage: scripts/run-demo.sh [--fresh]" >&2; exit 2 ;;
    esac
done

headless=""
[ -z "${DISPLAY:-}" ] && headless=1
install_missing_packages ${headless:+$QUARNEL_DEMO_PACKAGES}
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    configure "$BUILD"
else
    # Picks up new targets; every cached option stays as it is.
    run_step "configure ($BUILD)" cmake -S "$QUARNEL_ROOT" -B "$BUILD" \
        -DCMAKE_TOOLCHAIN_FILE="$QUARNEL_ROOT/cmake/mingw-w64-posix.cmake"
fi
build "$BUILD" quarnel demo_runner demo_log_hook

#--- the demo installation

winpath() { local path="Z:$1"; echo "${path//\//\\}"; }

lay_out_demo() {
    mkdir -p "$DEMO/Quarnel" "$DEMO/Target"
    if [ ! -d "$DEMO/Source" ]; then
        mkdir -p "$DEMO/Source/Letters"
        echo "Dear reader, this file is mirrored." > "$DEMO/Source/readme.txt"
        echo "First letter" > "$DEMO/Source/Letters/first.txt"
        echo "Second letter" > "$DEMO/Source/Letters/second.txt"
    fi
    if [ ! -f "$DEMO/Quarnel/config.ini" ]; then
        # UTF-8 with LF line ends, which the program reads and a Linux editor keeps.
        local template source target
        template="$(cat "$QUARNEL_ROOT/scripts/demo-config.ini")"
        source="$(winpath "$DEMO/Source")"
        target="$(winpath "$DEMO/Target")"
        template="${template//@SOURCE@/"$source"}"
        printf '%s\n' "${template//@TARGET@/"$target"}" > "$DEMO/Quarnel/config.ini"
    fi
    cp "$BUILD/quarnel.exe" "$DEMO/Quarnel/quarnel.exe"
}

[ -n "$fresh" ] && rm -rf "$DEMO"
kept=""
[ -f "$DEMO/Quarnel/config.ini" ] && kept=1
lay_out_demo

#--- running it

runner=""
shooter=""
started=""
stop_request="$DEMO/.stop-request"

close_program() {  # Ctrl+C: the runner closes the program as a user would
    [ -n "$runner" ] || exit 130
    echo
    echo "Closing Quarnel (Close Program)..."
    touch "$stop_request"
}

cleanup() {
    if [ -n "$runner" ] && kill -0 "$runner" 2>/dev/null; then
        touch "$stop_request"
        wait "$runner" 2>/dev/null || true
    fi
    [ -n "$shooter" ] && end_child "$shooter"
    stop_wine
    stop_display
    rm -f "$stop_request"
    [ -n "$started" ] && echo "Demo ended."
    return 0
}
trap close_program INT TERM
trap cleanup EXIT

[ -n "${DISPLAY:-}" ] && QUARNEL_KEEP_DISPLAY=1
start_display
start_wine "$BUILD" "$BUILD/demo-wineprefix"
started=1

echo "Quarnel runs from $DEMO/Quarnel; change files in $DEMO/Source and watch $DEMO/Target."
if [ -n "$kept" ]; then
    echo "Its config.ini and files are those of the last demo (scripts/run-demo.sh --fresh lays them out anew)."
fi
if [ -n "$headless" ]; then
    echo "No DISPLAY: the demo runs on a virtual screen of its own (Xvfb $DISPLAY) that nobody sees;"
    echo "$DEMO/screen.png shows it, updated every $SCREENSHOT_SECONDS seconds."
    (
        trap '' INT  # Ctrl+C is the script's to handle; this ends when it is told to
        while :; do
            timeout 10 import -window root "$DEMO/.screen.png" 2>/dev/null \
                && mv -f "$DEMO/.screen.png" "$DEMO/screen.png"
            sleep "$SCREENSHOT_SECONDS"
        done
    ) &
    shooter=$!
else
    echo "Close it from its tray menu (Close Program), or press Ctrl+C here."
fi
echo "Its log follows; Ctrl+C closes it."
echo

rm -f "$stop_request"
# Its output reaches the terminal through a pipe (given a terminal, Wine would
# put a console of its own between the two), whose reader outlives Ctrl+C.
setsid -w wine "$BUILD/tools/demo_runner.exe" "$(winpath "$stop_request")" \
    "$(winpath "$DEMO/Quarnel/quarnel.exe")" /show </dev/null > >(trap '' INT; exec cat) 2>&1 &
runner=$!
# A trapped Ctrl+C ends a wait early: wait again until the runner has ended.
while kill -0 "$runner" 2>/dev/null; do
    wait "$runner" || true
done
runner=""
echo "Quarnel has ended; Wine${headless:+ and the virtual screen} stop now."
