#!/usr/bin/env bash
# The soak, with the real quarnel.exe under Wine: seeded random churn in three
# source folders at once (files and folders created, written, renamed, moved
# and deleted; names with non-Latin letters, blanks and characters outside the
# Basic Multilingual Plane; paths past 260 characters), live mirroring on,
# then one synchronization. Prints the changes made and applied, whether the
# target equals the sources, the program's memory before and after the churn,
# its CPU use when idle afterwards, and whether the folders beside the target
# and the sources were left alone; then judges memory (within 20%) and idle
# CPU (below 2% of one core). It runs the end-to-end test Soak.* for longer.
#   SOAK_SECONDS  churn length (default 600)
#   SOAK_SEED     random seed (default 1)
#   SOAK_PAUSE_MS pause after each round of one change per source (default 50)
#   BUILD_DIR     build folder (default: build-bench)
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build-bench}")"

install_missing_packages
configure_and_build "$BUILD" >/dev/null

cleanup() { stop_wine; stop_display; }
trap cleanup EXIT
start_display
start_wine "$BUILD"

OUTPUT="$BUILD/soak-output.txt"
status=0
QUARNEL_SOAK_SECONDS="${SOAK_SECONDS:-600}" QUARNEL_SOAK_SEED="${SOAK_SEED:-1}" \
QUARNEL_SOAK_PAUSE_MS="${SOAK_PAUSE_MS:-50}" QUARNEL_SOAK_IDLE_SECONDS=30 \
    wine "$BUILD/tests/e2e_tests.exe" --gtest_filter='Soak.*' >"$OUTPUT" 2>&1 </dev/null || status=$?

grep -a '^soak: ' "$OUTPUT" | grep -av '^soak: log:' | sed -n '/live differences/q;p' || true
grep -aE '^\[  (PASSED|FAILED) ' "$OUTPUT" || true

before=$(grep -a '^soak: memory before' "$OUTPUT" | sed -E 's/.*before ([0-9.]+) MB.*/\1/')
after=$(grep -a '^soak: memory before' "$OUTPUT" | sed -E 's/.*after ([0-9.]+) MB.*/\1/')
cpu=$(grep -a '^soak: idle CPU' "$OUTPUT" | sed -E 's/.*CPU ([0-9.]+)%.*/\1/')
if [ -n "$before" ] && [ -n "$after" ] && [ -n "$cpu" ]; then
    awk -v b="$before" -v a="$after" -v c="$cpu" 'BEGIN {
        change = (a - b) / b * 100;
        printf "verdict: memory %s (%+.1f%%, limit 20%%); idle CPU %s (%.2f%%, limit 2%%)\n",
               (change <= 20 && change >= -20) ? "within bounds" : "OUT OF BOUNDS", change,
               (c < 2) ? "near zero" : "TOO HIGH", c }'
fi
echo "full output: $OUTPUT"
exit "$status"
