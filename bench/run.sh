#!/usr/bin/env bash
# The side-by-side benchmark as one run: bench/synchronization.sh (delete
# passes, no-op and first synchronizations beside rsync and xcopy), then
# bench/live-mirroring.sh (live burst beside xcopy and lsyncd, start-up,
# memory and threads at 1, 10 and 100 folders, idle CPU), then one summary
# table of every case: Quarnel's figure, the peer's, the ratio's min / median
# / max over the rounds, the goal, and whether the median meets it.
#   CASES   some of: delete50 delete1 noop first delete50-100 delete1-100
#           noop-100 first-25 delete50-archive delete1-archive
#           (bench/synchronization.sh), latency burst
#           startup idle (bench/live-mirroring.sh); default: all
#   QUICK=1 fewer rounds and smaller trees; ROUNDS, BUILD_DIR as in bench/common.sh
# The machine's load is sampled every 10 s and its range printed with the table.
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build-bench}")"
mkdir -p "$BUILD"
export RESULTS="$BUILD/bench-results.tsv"
: > "$RESULTS"
LOADS="$BUILD/bench-loads.txt"
: > "$LOADS"
( while :; do cut -d' ' -f1 /proc/loadavg >> "$LOADS"; sleep 10; done ) &
SAMPLER=$!
trap 'kill "$SAMPLER" 2>/dev/null || true' EXIT
started=$SECONDS
start_load="$(cut -d' ' -f1-3 /proc/loadavg)"

sync_cases="delete50 delete1 noop first delete50-100 delete1-100 noop-100 first-25 delete50-archive delete1-archive"
live_cases="latency burst startup idle"
pick() {  # cases of one script -> those of CASES among them (all when CASES is empty)
    local picked="" name
    for name in "$@"; do
        if [ -z "${CASES:-}" ] || [[ " $CASES " == *" $name "* ]]; then picked="$picked $name"; fi
    done
    echo "${picked# }"
}
status=0
cases="$(pick $sync_cases)"
[ -n "$cases" ] && { CASES="$cases" bash "$QUARNEL_ROOT/bench/synchronization.sh" || status=$?; echo; }
cases="$(pick $live_cases)"
[ -n "$cases" ] && { CASES="$cases" bash "$QUARNEL_ROOT/bench/live-mirroring.sh" || status=$?; echo; }

. "$QUARNEL_ROOT/bench/common.sh"
echo "Summary ($ROUNDS rounds after a warm-up each; $(git -C "$QUARNEL_ROOT" rev-parse --short HEAD);" \
     "$(nproc) cores; load at the start $start_load, 1-minute load" \
     "$(sort -g "$LOADS" | sed -n '1p;$p' | paste -sd- -) during the run; $(( (SECONDS - started) / 60 )) min)"
summary_table "$RESULTS"
exit "$status"
