#!/usr/bin/env bash
# Live mirroring figures, with the real quarnel.exe under Wine:
#   1. latency: one file saved in a watched folder until it is in the target
#      (median of 20, the 1000 ms settle included);
#   2. burst: 10,000 files of 4 KiB created at once in a watched tree of 100
#      subfolders (50 existing, 50 created by the burst), until the target
#      holds all of them; beside it Wine's xcopy /E /I /Y copying the same
#      tree, and lsyncd (rsync mode, delay = 1) mirroring the same burst
#      natively; files still missing after 60 s, and whether Quarnel (an
#      error in its log) or the platform (no trace of the file) lost them;
#   3. idle: CPU time of the program (and of the wineserver) over 60 s with
#      100 watched idle folders.
#   BUILD_DIR  build folder (default: build-bench)
#   PHASES     which figures (default: "latency burst idle")
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build-bench}")"

install_missing_packages
for tool in lsyncd rsync; do
    if ! command -v "$tool" >/dev/null; then
        sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends lsyncd rsync >/dev/null
        break
    fi
done
cmake -S "$QUARNEL_ROOT" -B "$BUILD" \
    -DCMAKE_TOOLCHAIN_FILE="$QUARNEL_ROOT/cmake/mingw-w64-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target quarnel bench_live_latency -- --no-print-directory >/dev/null

WORK="$BUILD/bench-live"
rm -rf "$WORK"
mkdir -p "$WORK"
winpath() { echo "Z:$1" | sed 's|/|\\|g'; }
now() { date +%s.%N; }
elapsed() { echo "$(now) - $1" | bc -l | xargs printf '%.2f'; }
count_files() { find "$@" -type f 2>/dev/null | wc -l; }

QUARNEL_PID=""
LSYNCD_PID=""
stop_quarnel() {
    if [ -n "$QUARNEL_PID" ]; then kill "$QUARNEL_PID" 2>/dev/null || true; wait "$QUARNEL_PID" 2>/dev/null || true; fi
    QUARNEL_PID=""
}
stop_lsyncd() {
    if [ -n "$LSYNCD_PID" ]; then kill "$LSYNCD_PID" 2>/dev/null || true; wait "$LSYNCD_PID" 2>/dev/null || true; fi
    LSYNCD_PID=""
}
cleanup() { stop_quarnel; stop_lsyncd; stop_wine; stop_display; }
trap cleanup EXIT
start_display
start_wine "$BUILD"

# install folder, log yes/no, target, source folders...
install_quarnel() {
    local dir="$1" log="$2" target="$3"; shift 3
    mkdir -p "$dir"
    cp "$BUILD/quarnel.exe" "$dir/"
    {
        for source in "$@"; do echo "source=$(winpath "$source")"; done
        echo "dest=$(winpath "$target")"
        echo "log=$log"
        printf '%s\n' info=no startup=no dummy=no keepdirname=no sync=no syncdel=no exclude=no
    } | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16 > "$dir/config.ini"
}
start_quarnel() {
    (cd "$1" && exec wine "$1/quarnel.exe" >/dev/null 2>&1) &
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
# The burst: folders 50..99 created, 100 files of 4 KiB in each of 0..99.
make_existing_folders() { for d in $(seq -w 0 49); do mkdir -p "$1/d$d"; done; }
burst() {
    python3 - "$1" <<'PY'
import os, sys
root = sys.argv[1]
block = b"b" * 4096
for d in range(100):
    folder = os.path.join(root, "d%02d" % d)
    os.makedirs(folder, exist_ok=True)
    for f in range(100):
        with open(os.path.join(folder, "f%03d.bin" % f), "wb") as out:
            out.write(block)
PY
}
# Seconds until `count` files are below the folder, or "-" after `limit` s.
# (last_growth: seconds until the count last grew.)
last_growth=0
time_until_count() {
    local folder="$1" count="$2" start="$3" limit="$4" have=0 seen=-1
    while :; do
        have=$(count_files "$folder")
        [ "$have" -ne "$seen" ] && { seen=$have; last_growth=$(elapsed "$start"); }
        [ "$have" -ge "$count" ] && break
        if [ "$(echo "$(now) - $start > $limit" | bc -l)" = 1 ]; then echo "-"; return; fi
        sleep 0.1
    done
    elapsed "$start"
}

PHASES="${PHASES:-latency burst idle}"
phase() { case " $PHASES " in *" $1 "*) return 0;; *) return 1;; esac; }

if phase latency; then
echo "== Latency: one file saved in a watched folder until it is in the target"
mkdir -p "$WORK/lat-src" "$WORK/lat-tgt"
install_quarnel "$WORK/lat-app" no "$WORK/lat-tgt" "$WORK/lat-src"
start_quarnel "$WORK/lat-app"
wait_until_mirroring "$WORK/lat-src" "$WORK/lat-tgt"
wine "$BUILD/bench/bench_live_latency.exe" "$(winpath "$WORK/lat-src")" "$(winpath "$WORK/lat-tgt")" 20 | tr -d '\r'
stop_quarnel
fi

if phase burst; then
echo
echo "== Burst: 10,000 files of 4 KiB in 100 subfolders (50 existing, 50 new)"
mkdir -p "$WORK/q-src" "$WORK/q-tgt"
make_existing_folders "$WORK/q-src"
install_quarnel "$WORK/q-app" yes "$WORK/q-tgt" "$WORK/q-src"
start_quarnel "$WORK/q-app"
wait_until_mirroring "$WORK/q-src" "$WORK/q-tgt"
start=$(now)
burst "$WORK/q-src"
created=$(elapsed "$start")
time_until_count "$WORK/q-tgt" 10000 "$start" 60 > "$WORK/q-time"
quarnel_time=$(cat "$WORK/q-time")
quarnel_have=$(count_files "$WORK/q-tgt")
echo "burst created in ${created} s"
sleep 22  # one log-writer period, so that log.txt holds the burst's lines
log="$WORK/q-app/log.txt.utf8"
iconv -f UTF-16 -t UTF-8 "$WORK/q-app/log.txt" > "$log" 2>/dev/null || : > "$log"
overflows=$(grep -c "Too many changes at once" "$log" || true)
copies=$(grep -c "was successfully copied" "$log" || true)
if [ "$quarnel_time" = "-" ]; then
    echo "Quarnel: $quarnel_have of 10000 files after 60 s: $((10000 - quarnel_have)) missing (the last arrived after ${last_growth} s)"
    quarnel_lost=0; platform_lost=0
    while read -r name; do
        win="$(echo "$name" | sed 's|/|\\\\|g')"
        if grep -q "$win.*not copied\|$win.*postponed" "$log"; then
            quarnel_lost=$((quarnel_lost + 1))
        else
            platform_lost=$((platform_lost + 1))
        fi
    done < <(cd "$WORK/q-src" && find . -type f -name 'f*.bin' | sed 's|^\./||' | while read -r f; do
                 [ -f "$WORK/q-tgt/$f" ] || echo "$f"; done)
    echo "  missing with a failure line in Quarnel's log: $quarnel_lost"
    if [ "$overflows" -eq 0 ]; then
        echo "  missing without any trace, no overflow signalled (not reported by the platform): $platform_lost"
    else
        echo "  missing without any trace, with $overflows overflows signalled: $platform_lost"
    fi
else
    echo "Quarnel: all 10000 files in the target after ${quarnel_time} s"
fi
echo "  copies made: $copies; overflow lines: $overflows"
stop_quarnel

xcopy_start=$(now)
wine xcopy /E /I /Y "$(winpath "$WORK/q-src")" "$(winpath "$WORK/x-tgt")" >/dev/null 2>&1
xcopy_time=$(elapsed "$xcopy_start")
echo "xcopy /E /I /Y of the same tree: ${xcopy_time} s ($(count_files "$WORK/x-tgt") files)"

mkdir -p "$WORK/l-src" "$WORK/l-tgt"
make_existing_folders "$WORK/l-src"
cat > "$WORK/lsyncd.lua" <<LUA
settings { nodaemon = true, logfile = "$WORK/lsyncd.log", statusFile = "$WORK/lsyncd.status" }
sync { default.rsync, source = "$WORK/l-src", target = "$WORK/l-tgt", delay = 1 }
LUA
lsyncd "$WORK/lsyncd.lua" >/dev/null 2>&1 &
LSYNCD_PID=$!
wait_until_mirroring "$WORK/l-src" "$WORK/l-tgt"
start=$(now)
burst "$WORK/l-src"
lsyncd_time=$(time_until_count "$WORK/l-tgt" 10000 "$start" 60)
echo "lsyncd (rsync, delay = 1), natively: ${lsyncd_time} s ($(count_files "$WORK/l-tgt") files)"
stop_lsyncd
if [ "$quarnel_time" != "-" ]; then
    echo "Quarnel / xcopy: $(echo "$quarnel_time / $xcopy_time" | bc -l | xargs printf '%.2f')x"
fi
fi

if phase idle; then
echo
echo "== Idle: 100 watched idle folders, CPU time over 60 s"
sources=()
for i in $(seq -w 0 99); do mkdir -p "$WORK/idle/f$i/sub"; sources+=("$WORK/idle/f$i"); done
mkdir -p "$WORK/idle-tgt"
install_quarnel "$WORK/idle-app" no "$WORK/idle-tgt" "${sources[@]}"
start_quarnel "$WORK/idle-app"
wait_until_mirroring "$WORK/idle/f99" "$WORK/idle-tgt"
sleep 5  # the last notifications settle
# The wineserver of this prefix: its working folder is named after the
# prefix's device and inode.
server_dir="$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))"
server_pid=""
for pid in $(pgrep '^wineserver' || true); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in */"$server_dir") server_pid=$pid;; esac
done
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
q0=$(cpu_ticks "$QUARNEL_PID"); s0=0; [ -n "$server_pid" ] && s0=$(cpu_ticks "$server_pid")
sleep 60
q1=$(cpu_ticks "$QUARNEL_PID"); s1=0; [ -n "$server_pid" ] && s1=$(cpu_ticks "$server_pid")
threads=$(ls "/proc/$QUARNEL_PID/task" | wc -l)
quarnel_cpu=$(echo "($q1 - $q0) / $hz" | bc -l)
echo "quarnel.exe ($threads threads): $(printf '%.2f' "$quarnel_cpu") CPU-seconds in 60 s = $(echo "$quarnel_cpu / 60 * 100" | bc -l | xargs printf '%.2f')% of one core"
if [ -n "$server_pid" ]; then
    server_cpu=$(echo "($s1 - $s0) / $hz" | bc -l)
    echo "wineserver: $(printf '%.2f' "$server_cpu") CPU-seconds in 60 s = $(echo "$server_cpu / 60 * 100" | bc -l | xargs printf '%.2f')% of one core"
fi
stop_quarnel
fi
