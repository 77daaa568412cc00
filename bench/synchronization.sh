#!/usr/bin/env bash
# Synchronization figures, side by side on the same trees: Quarnel's run (the
# full walk and the delete walk, under Wine), rsync -a --delete (native) and
# Wine's xcopy /E /D /Y /I (which never deletes):
#   1. first synchronization of 10,000 files of 4 KiB in 100 folders into an
#      empty target;
#   2. no-op synchronization of 100,000 small files in 1,000 folders, with
#      the peak memory of each tool;
#   3. the same after 1% of the source files were deleted, for 10,000 and
#      100,000 files.
#   BUILD_DIR  build folder (default: build-sync-bench)
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build-sync-bench}")"

install_missing_packages
if ! command -v rsync >/dev/null; then
    sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends rsync >/dev/null
fi
cmake -S "$QUARNEL_ROOT" -B "$BUILD" \
    -DCMAKE_TOOLCHAIN_FILE="$QUARNEL_ROOT/cmake/mingw-w64-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target bench_synchronization -- --no-print-directory >/dev/null

WORK="$BUILD/bench-sync"
rm -rf "$WORK"
mkdir -p "$WORK"
trap 'stop_wine; rm -rf "$WORK"' EXIT
start_wine "$BUILD"
BENCH="$(echo "Z:$BUILD/bench/bench_synchronization.exe" | sed 's|/|\\|g')"
winpath() { echo "Z:$1" | sed 's|/|\\|g'; }

# files, folders, bytes per file -> a tree under $WORK/<name>
make_tree() {
    python3 - "$WORK/$1" "$2" "$3" "$4" <<'PY'
import os, sys
root, files, folders, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
data = b"q" * size
for f in range(folders):
    os.makedirs(os.path.join(root, "folder%04d" % f), exist_ok=True)
for i in range(files):
    with open(os.path.join(root, "folder%04d" % (i % folders), "file%06d.dat" % i), "wb") as out:
        out.write(data)
PY
}
# Deletes every 100th file of a tree.
delete_one_percent() {
    find "$1" -type f -name 'file*00.dat' -delete
}

# Wall seconds and peak resident KiB of a command: "seconds peak_kb".
measure() {
    /usr/bin/time -f '%e %M' -o "$WORK/time.txt" "$@" >"$WORK/out.txt" 2>&1 || true
    cat "$WORK/time.txt" | tail -1
}
quarnel() {  # source target -> "seconds peak_kb" as measured inside the run
    wine "$BENCH" "$(winpath "$1")" "$(winpath "$2")" 2>/dev/null | tr -d '\r' |
        sed -n 's/seconds=\([0-9.]*\) peak_kb=\([0-9]*\)/\1 \2/p'
}
rsync_run() { measure rsync -a --delete "$1/" "$2/"; }
xcopy_run() { measure wine xcopy /E /D /Y /I "$(winpath "$1")" "$(winpath "$2")"; }
# Quarnel's peak is its own working set; rsync's and xcopy's the resident
# size of the measured process.
row() {  # label quarnel rsync xcopy
    printf '%-44s %9s s %9s s %9s s\n' "$1" "${2%% *}" "${3%% *}" "${4%% *}"
}
ratio() { echo "${1%% *} ${2%% *}" | awk '{ if ($2 > 0) printf "%.2f", $1 / $2; else print "-" }'; }

printf '%-44s %11s %11s %11s\n' "" "Quarnel" "rsync" "xcopy"

# 1. First synchronization, 10,000 files of 4 KiB in 100 folders.
make_tree small 10000 100 4096
q=$(quarnel "$WORK/small" "$WORK/t-q"); r=$(rsync_run "$WORK/small" "$WORK/t-r"); x=$(xcopy_run "$WORK/small" "$WORK/t-x")
row "1. first sync, 10,000 x 4 KiB, 100 folders" "$q" "$r" "$x"
echo "   Quarnel / xcopy: $(ratio "$q" "$x")   Quarnel / rsync: $(ratio "$q" "$r")"
diff -r "$WORK/small" "$WORK/t-q" >/dev/null && echo "   target identical to the source" || echo "   TARGET DIFFERS"

# 2. No-op, 100,000 small files in 1,000 folders (targets made by rsync -a,
#    which keeps the last-write times).
make_tree large 100000 1000 100
rsync -a "$WORK/large/" "$WORK/T-q/"; rsync -a "$WORK/large/" "$WORK/T-r/"; rsync -a "$WORK/large/" "$WORK/T-x/"
quarnel "$WORK/large" "$WORK/T-q" >/dev/null  # warm the caches once
q=$(quarnel "$WORK/large" "$WORK/T-q"); r=$(rsync_run "$WORK/large" "$WORK/T-r"); x=$(xcopy_run "$WORK/large" "$WORK/T-x")
row "2. no-op, 100,000 files, 1,000 folders" "$q" "$r" "$x"
printf '%-44s %9s KiB %7s KiB %7s KiB\n' "   peak memory" "${q##* }" "${r##* }" "${x##* }"
echo "   Quarnel / rsync: $(ratio "$q" "$r")"

# 3. After deleting 1% of the source files.
delete_one_percent "$WORK/small"
q1=$(quarnel "$WORK/small" "$WORK/t-q"); r1=$(rsync_run "$WORK/small" "$WORK/t-r"); x1=$(xcopy_run "$WORK/small" "$WORK/t-x")
row "3. 1% deleted, 10,000 files" "$q1" "$r1" "$x1"
delete_one_percent "$WORK/large"
q2=$(quarnel "$WORK/large" "$WORK/T-q"); r2=$(rsync_run "$WORK/large" "$WORK/T-r"); x2=$(xcopy_run "$WORK/large" "$WORK/T-x")
row "3. 1% deleted, 100,000 files" "$q2" "$r2" "$x2"
echo "   Quarnel / rsync: $(ratio "$q1" "$r1") at 10,000, $(ratio "$q2" "$r2") at 100,000;" \
     "Quarnel 100,000 / 10,000: $(ratio "$q2" "$q1") (xcopy never deletes)"
diff -r "$WORK/large" "$WORK/T-q" >/dev/null && echo "   target identical to the source" || echo "   TARGET DIFFERS"
