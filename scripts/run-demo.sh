#!/usr/bin/env bash
# Builds quarnel.exe and the demo's runner if needed and starts the program
# under Wine, window shown, from the demo installation in build/demo:
# build/demo/Quarnel holds the exe, its config.ini and log.txt,
# build/demo/Source a few files, build/demo/Target the mirror.
#
#   scripts/run-demo.sh           keeps an existing demo's config.ini and files
#   scripts/run-demo.sh --fresh   lays the demo out anew
#
# Every line the program logs is printed here as it comes, whatever log= says
# (the runner starts it with /stdout); Wine's own messages go to
# build/demo/wine.log. With a DISPLAY the window shows on your screen; without
# one the demo starts a virtual screen (Xvfb) of its own and writes a
# screenshot of it to build/demo/screen.png every 3 seconds. Ctrl+C, at any
# moment, closes the program through its own "Close Program", then ends Wine
# and the virtual screen. One demo runs at a time: a second one says so and
# leaves the first alone.
#
# The build folder is the tests' (BUILD_DIR, default build): only the targets
# the demo needs are built, and the cached options (QUARNEL_TESTS among them)
# are left as they are, so scripts/test.sh before or after finds its build.
# The demo's Wine prefix is its own (build/demo-wineprefix): ending the demo
# never touches the wineserver of a test run. DEMO_DIR (default build/demo)
# puts the installation elsewhere, with its prefix beside it (the tests do).
set -euo pipefail

# Ctrl+C is the script's own from the first moment: until the program runs
# it ends the script at the next step, once the runner runs it closes the
# program. The stop request (a file the runner looks for) is made only once
# this demo holds the lock, so that a refused second run never stops the first.
interrupted=""
stop_request=""
runner=""
on_interrupt() {
    interrupted=1
    [ -n "$stop_request" ] && touch "$stop_request"
    if [ -n "$runner" ]; then
        echo
        echo "Closing Quarnel (Close Program)..."
    fi
    return 0
}
trap on_interrupt INT TERM
stop_if_interrupted() {
    [ -z "$interrupted" ] || exit 130
}

QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build}")"
DEMO="$(realpath -m "${DEMO_DIR:-$BUILD/demo}")"
SCREENSHOT_SECONDS=3

fresh=""
for argument in "$@"; do
    case "$argument" in
        --fresh) fresh=1 ;;
        *) echo "usage: scripts/run-demo.sh [--fresh]" >&2; exit 2 ;;
    esac
done

#--- one demo at a time, decided before anything is built, copied or removed

# The lock is held on descriptor 9 for as long as this script runs. Every
# program started below gets it closed (9>&-), so that nothing left behind
# (a wineserver, the virtual screen) could hold it after the script.
mkdir -p "$DEMO"
exec 9>"$DEMO/.lock"
if ! flock -n 9; then
    echo "A demo is running already from $DEMO; this one leaves it alone and ends."
    echo "Close that one first (Ctrl+C in its terminal, or Close Program in its tray menu)."
    exit 1
fi
stop_request="$DEMO/.stop-request"
rm -f "$stop_request"  # left by a demo that was killed
[ -n "$interrupted" ] && touch "$stop_request"

shooter=""
started=""
wine_started=""
cleanup() {
    if [ -n "$runner" ] && kill -0 "$runner" 2>/dev/null; then
        touch "$stop_request"
        wait "$runner" 2>/dev/null || true
    fi
    [ -n "$shooter" ] && end_child "$shooter"
    [ -n "$wine_started" ] && stop_wine
    stop_display
    rm -f "$stop_request"
    [ -n "$started" ] && echo "Demo ended."
    return 0
}
trap cleanup EXIT
stop_if_interrupted

#--- the build

headless=""
[ -z "${DISPLAY:-}" ] && headless=1
install_missing_packages ${headless:+$QUARNEL_DEMO_PACKAGES} 9>&-
stop_if_interrupted
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    echo "Configuring the build folder $BUILD..."
    configure "$BUILD" 9>&-
else
    # Picks up new targets; every cached option stays as it is.
    run_step "configure ($BUILD)" cmake -S "$QUARNEL_ROOT" -B "$BUILD" \
        -DCMAKE_TOOLCHAIN_FILE="$QUARNEL_ROOT/cmake/mingw-w64-posix.cmake" 9>&-
fi
stop_if_interrupted
if [ -f "$BUILD/quarnel.exe" ] && [ -f "$BUILD/tools/demo_runner.exe" ]; then
    echo "Bringing quarnel.exe up to date..."
else
    echo "Building quarnel.exe (the first build takes up to a minute)..."
fi
build "$BUILD" quarnel demo_runner 9>&-
stop_if_interrupted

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

if [ -n "$fresh" ]; then  # everything but the lock, which this run holds
    find "$DEMO" -mindepth 1 -maxdepth 1 ! -name .lock -exec rm -rf {} +
fi
kept=""
[ -f "$DEMO/Quarnel/config.ini" ] && kept=1
lay_out_demo

#--- running it

[ -n "${DISPLAY:-}" ] && QUARNEL_KEEP_DISPLAY=1
start_display 9>&-
stop_if_interrupted
if [ ! -f "$DEMO-wineprefix/system.reg" ]; then
    echo "Preparing the demo's Wine prefix $DEMO-wineprefix (once, a few seconds)..."
fi
wine_started=1
start_wine "$BUILD" "$DEMO-wineprefix" 9>&-
stop_if_interrupted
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
    ) 9>&- &
    shooter=$!
else
    echo "Close it from its tray menu (Close Program), or press Ctrl+C here."
fi
echo "Its log follows; Ctrl+C closes it. (Wine's own messages go to $DEMO/wine.log.)"
echo
stop_if_interrupted

# Its output reaches the terminal through a pipe (given a terminal, Wine would
# put a console of its own between the two), whose reader outlives Ctrl+C.
# From here on a Ctrl+C makes the stop request, which the runner honours
# whenever it comes, also before it looked for it the first time.
setsid -w wine "$BUILD/tools/demo_runner.exe" "$(winpath "$stop_request")" \
    "$(winpath "$DEMO/Quarnel/quarnel.exe")" /show </dev/null > >(exec 9>&-; trap '' INT; exec cat) 2>"$DEMO/wine.log" 9>&- &
runner=$!
# A trapped Ctrl+C ends a wait early: wait again until the runner has ended.
while kill -0 "$runner" 2>/dev/null; do
    wait "$runner" || true
done
runner=""
echo "Quarnel has ended; Wine${headless:+ and the virtual screen} stop now."
