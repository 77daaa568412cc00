#!/usr/bin/env bash
# Live mirroring, start-up and resident figures, with the real quarnel.exe
# under Wine (its own prefix and wineserver, an Xvfb display):
#
#   latency  one file saved in a watched folder until it is in the target
#            (median of 20, the program's settle delay included)
#   burst    10,000 files of 4 KiB created at once in a watched tree of 100
#            subfolders (50 existing, 50 created by the burst), from the burst's
#            first file until the target holds every file whole and the file
#            system is flushed; beside it Wine's xcopy /E /I /Y copying the same
#            tree (its whole process, then the flush) and lsyncd (rsync mode,
#            delay = 1) mirroring the same burst natively, timed like Quarnel.
#            A warm-up round, then ROUNDS rounds, the order reversed every
#            other round, ratios taken within each round. Each tool starts
#            afresh in each round; files still missing after 120 s are
#            reported, with whether Quarnel's log shows a failure or overflow.
#   startup  start-up with 1, 10 and 100 source folders (FOLDER_COUNTS): from
#            just before CreateProcessW until the window's log list shows
#            "Folders monitoring started successfully"; beside it the longest
#            the window took to answer a message meanwhile, and the time until
#            a file saved in the last folder is in the target (every pipeline
#            runs); then, 3 s later, the program's resident memory (VmRSS) and
#            thread count. A warm-up start with 1 folder, then ROUNDS starts of
#            each count.
#   idle     CPU time of the program and of its wineserver (both counted)
#            over IDLE_SECONDS (default 60, quick 20) with 100 watched idle
#            folders (taken from the last start-up with 100 folders when that
#            case runs too).
# The trees live on a file system of the benchmark's own (bench/common.sh).
# QUICK=1: 3 rounds, a burst of 2,000 files (20 per folder), idle 20 s.
# See bench/common.sh for CASES, ROUNDS, BUILD_DIR and RESULTS.
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/bench/common.sh"
ALL_CASES="latency burst startup idle"
if [ "$QUICK" = 1 ]; then BURST_PER_FOLDER=20; IDLE_SECONDS="${IDLE_SECONDS:-20}"
else BURST_PER_FOLDER=100; IDLE_SECONDS="${IDLE_SECONDS:-60}"; fi
BURST_FILES=$((BURST_PER_FOLDER * 100))
FOLDER_COUNTS="${FOLDER_COUNTS:-1 10 100}"
BURST_LIMIT=120

install_bench_packages lsyncd rsync time
build_targets quarnel bench_live_latency bench_startup

WORK="$BUILD/bench-live"
mkdir -p "$WORK"
own_results=0
if [ -z "$RESULTS" ]; then RESULTS="$WORK/results.tsv"; : > "$RESULTS"; own_results=1; fi

QUARNEL_PID=""   # the Linux process of the running quarnel.exe
LSYNCD_PID=""
end_process() {  # pid: asks it to end, then ends it
    local pid="$1"
    [ -z "$pid" ] && return 0
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 100); do [ -e "/proc/$pid" ] || return 0; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
}
stop_quarnel() {
    [ -n "$QUARNEL_PID" ] && end_process "$QUARNEL_PID"
    wait "$QUARNEL_PID" 2>/dev/null || true
    QUARNEL_PID=""
}
stop_lsyncd() {
    [ -n "$LSYNCD_PID" ] && end_process "$LSYNCD_PID"
    wait "$LSYNCD_PID" 2>/dev/null || true
    LSYNCD_PID=""
}
cleanup() { stop_quarnel; stop_lsyncd; stop_wine; stop_display; unmount_bench_fs; }
trap cleanup EXIT
trap "exit 143" TERM INT  # so that a stopped run still unmounts its file system
mount_bench_fs "$WORK/fs" 4
start_display
start_wine "$BUILD"
SERVER_PID="$(wineserver_pid)"
echo "Live mirroring: $ROUNDS rounds after a warm-up; trees on $FS_KIND; load $(cut -d' ' -f1-3 /proc/loadavg)"

# install folder, log yes/no, target, source folders...
install_quarnel() {
    local dir="$1" log="$2" target="$3"; shift 3
    mkdir -p "$dir" "$target"
    cp "$BUILD/quarnel.exe" "$dir/"
    {
        for source in "$@"; do echo "source=$(winpath "$source")"; done
        echo "dest=$(winpath "$target")"
        echo "log=$log"
        printf '%s\n' info=no startup=no dummy=no keepdirname=no sync=no syncdel=no exclude=no
    } | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16 > "$dir/config.ini"
}
start_quarnel() {
    (cd "$1" && exec wine "$1/quarnel.exe" >/dev/null 2>&1 </dev/null) &
    QUARNEL_PID=$!
}
# Waits until a file saved in the source is in the target (saved again every
# 2 s, since the first saves may come before the watch), then removes it.
wait_until_mirroring() {
    local source="$1" target="$2" limit=$((SECONDS + 180)) next=0
    until [ -f "$target/ready.txt" ]; do
        [ $SECONDS -gt $limit ] && { echo "mirroring did not start" >&2; exit 1; }
        if [ $SECONDS -ge $next ]; then echo "ready $SECONDS" > "$source/ready.txt"; next=$((SECONDS + 2)); fi
        sleep 0.2
    done
    rm -f "$source/ready.txt"
    while [ -f "$target/ready.txt" ]; do sleep 0.2; done
}
whole_files() { find "$1" -type f -name 'f*.bin' -size 4096c 2>/dev/null | wc -l; }
# The burst: folders 50..99 created, BURST_PER_FOLDER files of 4 KiB in each of 0..99.
make_existing_folders() { for d in $(seq -w 0 49); do mkdir -p "$1/d$d"; done; }
burst() {
    python3 - "$1" "$BURST_PER_FOLDER" <<'PY'
import os, sys
root, per_folder = sys.argv[1], int(sys.argv[2])
block = b"b" * 4096
for d in range(100):
    folder = os.path.join(root, "d%02d" % d)
    os.makedirs(folder, exist_ok=True)
    for f in range(per_folder):
        with open(os.path.join(folder, "f%03d.bin" % f), "wb") as out:
            out.write(block)
PY
}
# Seconds from `start` until the target holds `count` whole files and is
# flushed, or "-" after BURST_LIMIT s.
time_until_complete() {  # target count start
    while [ "$(whole_files "$1")" -lt "$2" ]; do
        if awk -v s="$3" -v n="$(now)" -v l="$BURST_LIMIT" 'BEGIN { exit !(n - s > l) }'; then
            echo "-"; return
        fi
        sleep 0.05
    done
    flush
    since "$3"
}

phase_latency() {
    echo "== latency: one file saved in a watched folder until it is in the target"
    local dir="$FS/lat"
    mkdir -p "$dir/src" "$dir/tgt"
    install_quarnel "$dir/app" no "$dir/tgt" "$dir/src"
    start_quarnel "$dir/app"
    wait_until_mirroring "$dir/src" "$dir/tgt"
    wine "$BUILD/bench/bench_live_latency.exe" "$(winpath "$dir/src")" "$(winpath "$dir/tgt")" 20 \
        </dev/null | tr -d '\r' | tee "$WORK/latency.txt" | tail -1
    stop_quarnel
    local figures
    figures=$(sed -n 's/.*median of [0-9]*: \([0-9.]*\) ms (min \([0-9.]*\), max \([0-9.]*\)).*/\1 ms (\2-\3)/p' "$WORK/latency.txt")
    result_row "latency, one saved file until mirrored (latency)" "${figures:--}" "-" "-" "-" "-"
    rm -rf "$dir"
}

# One tool's burst in one round: appends its seconds (or "-") to its list.
burst_quarnel() {
    local dir="$FS/burst/q" seconds cpu0 cpu1
    rm -rf "$dir"; mkdir -p "$dir/src"
    make_existing_folders "$dir/src"
    install_quarnel "$dir/app" yes "$dir/tgt" "$dir/src"
    start_quarnel "$dir/app"
    wait_until_mirroring "$dir/src" "$dir/tgt"
    flush
    cpu0=$(( $(cpu_ticks "$QUARNEL_PID") + $(cpu_ticks "$SERVER_PID") ))
    local start; start=$(now)
    burst "$dir/src"
    seconds=$(time_until_complete "$dir/tgt" "$BURST_FILES" "$start")
    cpu1=$(( $(cpu_ticks "$QUARNEL_PID") + $(cpu_ticks "$SERVER_PID") ))
    if [ "$seconds" = "-" ]; then
        local have; have=$(whole_files "$dir/tgt")
        sleep 21  # one log-writer period, so that log.txt holds the burst's lines
        local log="$WORK/burst-log.txt"
        iconv -f UTF-16 -t UTF-8 "$dir/app/log.txt" > "$log" 2>/dev/null || : > "$log"
        ROUND_LINE="$ROUND_LINE  quarnel INCOMPLETE: $have of $BURST_FILES after $BURST_LIMIT s"
        ROUND_LINE="$ROUND_LINE (overflow lines $(grep -c 'Too many changes at once' "$log" || true),"
        ROUND_LINE="$ROUND_LINE not-copied lines $(grep -c 'not copied\|postponed' "$log" || true))"
    else
        ROUND_LINE="$ROUND_LINE  quarnel $seconds s (CPU with wineserver $(ticks_to_seconds $((cpu1 - cpu0))) s)"
    fi
    stop_quarnel
    BURST_TIMES_quarnel="$BURST_TIMES_quarnel $seconds"
    rm -rf "$dir"
}
burst_xcopy() {
    local dir="$FS/burst/x"
    rm -rf "$dir/tgt"
    if [ ! -d "$dir/src" ]; then mkdir -p "$dir/src"; burst "$dir/src"; fi
    flush
    timed wine xcopy /E /I /Y "$(winpath "$dir/src")" "$(winpath "$dir/tgt")"
    local have; have=$(whole_files "$dir/tgt")
    local check=""; [ "$have" -eq "$BURST_FILES" ] || check=" ONLY $have FILES"
    ROUND_LINE="$ROUND_LINE  xcopy $RUN_SECONDS s (CPU with wineserver $RUN_CPU s)$check"
    BURST_TIMES_xcopy="$BURST_TIMES_xcopy $RUN_SECONDS"
    rm -rf "$dir/tgt"
}
burst_lsyncd() {
    local dir="$FS/burst/l" seconds cpu0 cpu1
    rm -rf "$dir"; mkdir -p "$dir/src" "$dir/tgt"
    make_existing_folders "$dir/src"
    cat > "$dir/lsyncd.lua" <<LUA
settings { nodaemon = true, logfile = "$dir/lsyncd.log", statusFile = "$dir/lsyncd.status" }
sync { default.rsync, source = "$dir/src", target = "$dir/tgt", delay = 1 }
LUA
    lsyncd "$dir/lsyncd.lua" >/dev/null 2>&1 </dev/null &
    LSYNCD_PID=$!
    wait_until_mirroring "$dir/src" "$dir/tgt"
    flush
    cpu0=$(cpu_ticks "$LSYNCD_PID")
    local start; start=$(now)
    burst "$dir/src"
    seconds=$(time_until_complete "$dir/tgt" "$BURST_FILES" "$start")
    sleep 1.5  # the rsync it started has ended and been reaped
    cpu1=$(cpu_ticks "$LSYNCD_PID")
    if [ "$seconds" = "-" ]; then
        ROUND_LINE="$ROUND_LINE  lsyncd INCOMPLETE: $(whole_files "$dir/tgt") of $BURST_FILES"
    else
        ROUND_LINE="$ROUND_LINE  lsyncd $seconds s (CPU with its rsync $(ticks_to_seconds $((cpu1 - cpu0))) s)"
    fi
    stop_lsyncd
    BURST_TIMES_lsyncd="$BURST_TIMES_lsyncd $seconds"
    rm -rf "$dir"
}
phase_burst() {
    echo "== burst: $BURST_FILES files of 4 KiB in 100 subfolders (50 existing, 50 new), until complete"
    local round tool
    for round in $(seq 0 "$ROUNDS"); do
        ROUND_LINE=""
        BURST_TIMES_quarnel=""; BURST_TIMES_xcopy=""; BURST_TIMES_lsyncd=""
        for tool in $(round_order "$round" quarnel xcopy lsyncd); do "burst_$tool"; done
        if [ "$round" -eq 0 ]; then echo "  warm-up:$ROUND_LINE"; continue; fi
        echo "  round $round:$ROUND_LINE"
        all_quarnel="${all_quarnel:-}$BURST_TIMES_quarnel"
        all_xcopy="${all_xcopy:-}$BURST_TIMES_xcopy"
        all_lsyncd="${all_lsyncd:-}$BURST_TIMES_lsyncd"
    done
    local incomplete; incomplete=$(echo "$all_quarnel" | tr ' ' '\n' | grep -c '^-$' || true)
    local note=""; [ "$incomplete" -gt 0 ] && note=", Quarnel incomplete in $incomplete of $ROUNDS rounds"
    ratio_row "live burst, $(thousands $BURST_FILES) x 4 KiB in 100 folders, until complete (burst)$note" \
        "$all_quarnel" xcopy "$all_xcopy" 1 "<= 1x xcopy"
    ratio_row "  the same beside lsyncd, rsync, delay 1 (burst)" "$all_quarnel" lsyncd "$all_lsyncd" 1.5 "<= 1.5x lsyncd"
    rm -rf "$FS/burst"
}

# The Linux process of the quarnel.exe in an installation folder.
linux_pid_of() {  # installation folder
    local win pid
    win="$(winpath "$1")"
    for pid in $(pgrep -f 'quarnel\.exe' || true); do
        case "$(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)" in
            "$1/quarnel.exe"*|"$win\\quarnel.exe"*) echo "$pid"; return 0;;
        esac
    done
}
# Idle CPU of the running program and its wineserver over IDLE_SECONDS.
measure_idle() {
    local q0 s0 q1 s1
    sleep 5  # the last notifications settle
    q0=$(cpu_ticks "$QUARNEL_PID"); s0=$(cpu_ticks "$SERVER_PID")
    sleep "$IDLE_SECONDS"
    q1=$(cpu_ticks "$QUARNEL_PID"); s1=$(cpu_ticks "$SERVER_PID")
    local text
    text=$(awk -v q=$((q1 - q0)) -v s=$((s1 - s0)) -v hz="$HZ" -v t="$IDLE_SECONDS" 'BEGIN {
        qp = q / hz / t * 100; sp = s / hz / t * 100
        printf "%.2f%% of a core (program %.2f%% + wineserver %.2f%%)\t%s", qp + sp, qp, sp, (qp + sp < 0.5) ? "yes" : "no" }')
    echo "  idle over $IDLE_SECONDS s: ${text%%$'\t'*}"
    IDLE_ROW="${text%%$'\t'*}"$'\t'"${text##*$'\t'}"
}
idle_row() {  # after the start-up rows, as in the table of goals
    [ -n "$IDLE_ROW" ] && result_row "idle CPU, 100 watched folders, program + its wineserver (idle)" \
        "${IDLE_ROW%%$'\t'*}" "-" "-" "< 0.5% of a core" "${IDLE_ROW##*$'\t'}"
    return 0
}
IDLE_ROW=""
# Folders for a start-up with `count` sources: each with a subfolder.
startup_folders() {  # base count
    local i
    STARTUP_SOURCES=()
    for i in $(seq 1 "$2"); do
        mkdir -p "$1/src/f$(printf '%03d' "$i")/sub"
        STARTUP_SOURCES+=("$1/src/f$(printf '%03d' "$i")")
    done
    mkdir -p "$1/tgt"
}
# One start-up: sets STARTUP_FIGURES "line window mirroring unanswered rss_kb
# threads" and leaves the program running (QUARNEL_PID).
start_once() {  # base count round
    local base="$1" app="$1/app-$3" last="${STARTUP_SOURCES[-1]}"
    rm -f "$last/startup-probe.txt" "$base/tgt/startup-probe.txt"
    install_quarnel "$app" no "$base/tgt" "${STARTUP_SOURCES[@]}"
    flush
    # Into a file, not a pipe: the program it starts inherits its output.
    wine "$BUILD/bench/bench_startup.exe" "$(winpath "$app/quarnel.exe")" "$(winpath "$last")" \
        "$(winpath "$base/tgt")" 180 </dev/null >"$WORK/startup.out" 2>&1 || true
    local out; out=$(tr -d '\r' < "$WORK/startup.out")
    QUARNEL_PID="$(linux_pid_of "$app")"
    value() { echo "$out" | sed -n "s/.*$1=\\([-0-9.]*\\).*/\\1/p"; }
    sleep 3
    local rss threads
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$QUARNEL_PID/status" 2>/dev/null || echo 0)
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$QUARNEL_PID/status" 2>/dev/null || echo 0)
    STARTUP_FIGURES="$(value line_s) $(value window_s) $(value mirroring_s) $(value unanswered_s) ${rss:-0} ${threads:-0}"
    echo "$out" | grep -q '^error=' && echo "  $out"
    return 0
}
phase_startup() {
    local count round base figures idle_done=0
    echo "== startup: from the process's start until the log list shows \"Folders monitoring started successfully\""
    base="$FS/startup-warm"; startup_folders "$base" 1
    start_once "$base" 1 0; stop_quarnel
    set -- $STARTUP_FIGURES; echo "  warm-up, 1 folder: $1 s"
    for count in $FOLDER_COUNTS; do
        base="$FS/startup-$count"; startup_folders "$base" "$count"
        local lines="" unanswered="" mirroring="" rss="" threads=""
        for round in $(seq 1 "$ROUNDS"); do
            start_once "$base" "$count" "$round"
            set -- $STARTUP_FIGURES
            echo "  $count folder(s), round $round: log line $1 s, window there after $2 s," \
                 "longest unanswered $4 s, last folder mirrors after $3 s; $(( $5 / 1024 )) MB resident, $6 threads"
            lines="$lines $1"; mirroring="$mirroring $3"; unanswered="$unanswered $4"
            rss="$rss $(awk -v k="$5" 'BEGIN { printf "%.1f", k / 1024 }')"; threads="$threads $6"
            if [ "$count" = 100 ] && [ "$round" = "$ROUNDS" ] && selected idle; then
                measure_idle; idle_done=1
            fi
            stop_quarnel
        done
        local goal="-" met="-" mem_goal="-" mem_met="-"
        local u_max; u_max=$(stats $unanswered | awk '{ print $3 }')
        if [ "$count" = 100 ]; then
            goal="<= 2 s, the window answering throughout (within 1 s)"
            met=$(awk -v l="$(median $lines)" -v u="$u_max" 'BEGIN { print (l <= 2 && u <= 1) ? "yes" : "no" }')
            mem_goal="<= 60 MB"
            met_mem=$(awk -v m="$(median $rss)" 'BEGIN { print (m <= 60) ? "yes" : "no" }')
            mem_met="$met_mem"
        fi
        result_row "start-up, $count source folder$( [ "$count" = 1 ] || echo s) (startup)" \
            "$(seconds_text $lines); longest unanswered $u_max s; last folder mirrors after $(median $mirroring) s" \
            "-" "-" "$goal" "$met"
        result_row "memory, $count source folder$( [ "$count" = 1 ] || echo s) (startup)" \
            "$(median $rss) MB resident ($(stats $rss | awk '{ print $1 "-" $3 }')), $(median $threads) threads" \
            "-" "-" "$mem_goal" "$mem_met"
        rm -rf "$base"
    done
    rm -rf "$FS/startup-warm"
    STARTUP_IDLE_DONE=$idle_done
}
phase_idle() {
    echo "== idle: 100 watched idle folders"
    local base="$FS/idle"
    startup_folders "$base" 100
    start_once "$base" 100 1
    set -- $STARTUP_FIGURES
    echo "  started: log line after $1 s; $(( $5 / 1024 )) MB resident, $6 threads"
    measure_idle
    stop_quarnel
    rm -rf "$base"
}

STARTUP_IDLE_DONE=0
selected latency && phase_latency
selected burst && phase_burst
selected startup && phase_startup
selected idle && [ "$STARTUP_IDLE_DONE" = 0 ] && phase_idle
idle_row
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$own_results" = 1 ] && [ -s "$RESULTS" ]; then echo; summary_table "$RESULTS"; fi
