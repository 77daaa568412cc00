#!/usr/bin/env bash
# scripts/run-demo.sh as a user runs it on a machine without a screen, in a
# demo installation of the tests' own (build/demo-test, its Wine prefix
# beside it), with log=no in its config.ini:
#   second-run       a second demo while one runs says so and ends; the first
#                    goes on mirroring, every line in the terminal (the status
#                    band's too, no log.txt), none of Wine's own messages; then
#                    Ctrl+C ends it
#   ctrl-c-at-start  Ctrl+C the moment the demo says its log follows ends it,
#                    Quarnel closed, nothing left running
#   demo-test.sh <case> <build folder>
# Run by ctest (scripts/test.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
CASE="$1"
BUILD="$(realpath "$2")"
. "$ROOT/tests/scripts/script-test.sh"

export BUILD_DIR="$BUILD"
export DEMO_DIR="$BUILD/demo-test"
OUT="$BUILD/demo-test-output"
rm -rf "$DEMO_DIR" "$OUT"
mkdir -p "$DEMO_DIR/Quarnel" "$OUT"
source="$(windows_path "$DEMO_DIR/Source")"
target="$(windows_path "$DEMO_DIR/Target")"
sed -e "s|@SOURCE@|${source//\\/\\\\}|" -e "s|@TARGET@|${target//\\/\\\\}|" -e 's|^log=.*|log=no|' \
    "$ROOT/scripts/demo-config.ini" > "$DEMO_DIR/Quarnel/config.ini"

# Each demo in a process group of its own, as a terminal runs a command, so
# that a Ctrl+C (SIGINT to the group) reaches it as it reaches a user's.
set -m
demos=""
start_demo() {  # output file
    env -u DISPLAY "$ROOT/scripts/run-demo.sh" > "$1" 2>&1 < /dev/null &
    demo=$!
    demos="$demos $demo"
}
press_ctrl_c() { kill -INT -- "-$1"; }

# Whatever happens, no demo outlives the test: asked as Ctrl+C asks, then ended.
end_demos() {
    for id in $demos; do kill -INT -- "-$id" 2>/dev/null || true; done
    for id in $demos; do
        wait_for_exit "$id" 40 || kill -KILL -- "-$id" 2>/dev/null || true
    done
    end_processes_of 'demo-test.Quarnel.quarnel\.exe'
}
trap end_demos EXIT

program_left() { pgrep -f 'demo-test.Quarnel.quarnel\.exe' > /dev/null; }

case "$CASE" in
second-run)
    output="$OUT/first.txt"
    start_demo "$output"
    first=$demo
    wait_for_line "$OUT/first.txt" "Synchronization completed " 120 \
        || fail "the first demo did not synchronize; it said: $(cat "$OUT/first.txt")"
    # The launch synchronization's lines are the status band's, which the
    # window shows only one at a time; with log=no there is no log.txt either.
    for file in readme.txt 'Letters\first.txt' 'Letters\second.txt'; do
        line="Copying the file $(windows_path "$DEMO_DIR/Source")\\$file    OK"
        wait_for_line "$OUT/first.txt" "$line" 10 || fail "no line \"$line\"; the demo said: $(cat "$OUT/first.txt")"
    done

    status=0
    timeout 60 env -u DISPLAY "$ROOT/scripts/run-demo.sh" > "$OUT/second.txt" 2>&1 < /dev/null || status=$?
    expect_equal 1 "$status" "the second demo's exit status; it said: $(cat "$OUT/second.txt")"
    grep -q "^A demo is running already from $DEMO_DIR; this one leaves it alone and ends." "$OUT/second.txt" \
        || fail "the second demo did not say why it ends: $(cat "$OUT/second.txt")"

    kill -0 "$first" 2>/dev/null || fail "the first demo ended: $(cat "$OUT/first.txt")"
    echo "written after the second demo" > "$DEMO_DIR/Source/after.txt"
    line="The file $(windows_path "$DEMO_DIR/Source")\\after.txt was successfully copied"
    wait_for_line "$OUT/first.txt" "$line" 30 || fail "no line \"$line\"; the demo said: $(cat "$OUT/first.txt")"
    cmp -s "$DEMO_DIR/Source/after.txt" "$DEMO_DIR/Target/after.txt" || fail "after.txt was not mirrored"
    [ ! -e "$DEMO_DIR/Quarnel/log.txt" ] || fail "log.txt was written with log=no"
    ! grep -q '^wine: ' "$OUT/first.txt" || fail "Wine's own messages reached the terminal: $(grep '^wine: ' "$OUT/first.txt")"

    press_ctrl_c "$first"
    wait_for_exit "$first" 60 || fail "the demo did not end within 60 s of Ctrl+C: $(cat "$OUT/first.txt")"
    ;;
ctrl-c-at-start)
    output="$OUT/demo.txt"
    start_demo "$output"
    first=$demo
    wait_for_line "$OUT/demo.txt" "Its log follows; Ctrl+C closes it. (Wine's own messages go to $DEMO_DIR/wine.log.)" 120 \
        || fail "the demo did not get going; it said: $(cat "$OUT/demo.txt")"
    press_ctrl_c "$first"
    wait_for_exit "$first" 60 || fail "the demo did not end within 60 s of Ctrl+C: $(cat "$OUT/demo.txt")"
    ;;
*)
    fail "no case $CASE"
    ;;
esac

grep -qx "Demo ended." "$output" || fail "the demo did not say it ended: $(cat "$output")"
! program_left || fail "quarnel.exe of the demo still runs"
echo "Demo case $CASE passed."
