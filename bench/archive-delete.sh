#!/usr/bin/env bash
# The delete pass of a synchronization with the archive off and on, on the
# same trees: a source of 10,000 files of 4 KiB in 100 folders whose target
# is up to date, after 1% and after 50% of the source files were deleted,
# and after 10 whole folders (1,000 files) were. Each round starts from a
# fresh copy of the target (rsync -a keeps the last-write times); off and on
# alternate, and the median of five rounds is printed with the ratio on/off.
#   BUILD_DIR  build folder (default: build-archive-bench)
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build-archive-bench}")"
ROUNDS="${ROUNDS:-5}"

install_missing_packages
command -v rsync >/dev/null || { echo "rsync is needed" >&2; exit 1; }
cmake -S "$QUARNEL_ROOT" -B "$BUILD" \
    -DCMAKE_TOOLCHAIN_FILE="$QUARNEL_ROOT/cmake/mingw-w64-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli >/dev/null
cmake --build "$BUILD" -j 4 --target bench_archive_delete -- --no-print-directory >/dev/null

WORK="$BUILD/bench-archive"
rm -rf "$WORK"
mkdir -p "$WORK"
trap 'stop_wine; rm -rf "$WORK"' EXIT
start_wine "$BUILD"
BENCH="$(echo "Z:$BUILD/bench/bench_archive_delete.exe" | sed 's|/|\\|g')"
winpath() { echo "Z:$1" | sed 's|/|\\|g'; }

make_tree() {  # root files folders bytes
    python3 - "$1" "$2" "$3" "$4" <<'PY'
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
run() {  # source target [archive] -> "walk delete"
    wine "$BENCH" "$(winpath "$1")" "$(winpath "$2")" ${3:+"$(winpath "$3")"} 2>/dev/null | tr -d '\r' |
        sed -n 's/walk=\([0-9.]*\) delete=\([0-9.]*\)/\1 \2/p'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-36s %10s %10s %7s   %s\n' "" "off (s)" "on (s)" "on/off" "(delete pass alone; whole run in brackets)"
scenario() {  # label, then a command that deletes from $WORK/src
    local label="$1"; shift
    rm -rf "$WORK/src" "$WORK/full"
    make_tree "$WORK/full" 10000 100 4096
    rsync -a "$WORK/full/" "$WORK/src/"
    "$@"
    local deleted; deleted=$(( 10000 - $(find "$WORK/src" -type f | wc -l) ))
    : >"$WORK/off.txt"; : >"$WORK/on.txt"
    for round in $(seq "$ROUNDS"); do
        for mode in off on; do
            rm -rf "$WORK/dst" "$WORK/archive"
            rsync -a "$WORK/full/" "$WORK/dst/"
            sync
            if [ "$mode" = on ]; then r=$(run "$WORK/src" "$WORK/dst" "$WORK/archive"); else r=$(run "$WORK/src" "$WORK/dst"); fi
            echo "$r" >>"$WORK/$mode.txt"
            diff -r "$WORK/src" "$WORK/dst" >/dev/null || echo "   TARGET DIFFERS ($mode, round $round)"
            if [ "$mode" = on ]; then
                archived=$(find "$WORK/archive" -type f | wc -l)
                [ "$archived" -eq "$deleted" ] || echo "   ARCHIVE HOLDS $archived FILES, NOT $deleted"
            fi
        done
    done
    local off on offrun onrun
    off=$(awk '{ print $2 }' "$WORK/off.txt" | median); on=$(awk '{ print $2 }' "$WORK/on.txt" | median)
    offrun=$(awk '{ print $1 + $2 }' "$WORK/off.txt" | median); onrun=$(awk '{ print $1 + $2 }' "$WORK/on.txt" | median)
    printf '%-36s %10s %10s %7s   [%s s, %s s]\n' "$label ($deleted files)" "$off" "$on" \
        "$(echo "$on $off" | awk '{ printf "%.2f", $1 / $2 }')" "$offrun" "$onrun"
}
scenario "1% of the files deleted" find "$WORK/src" -type f -name 'file*00.dat' -delete
scenario "50% of the files deleted" find "$WORK/src" -type f -name 'file*[13579].dat' -delete
scenario "10 whole folders deleted" bash -c "rm -rf '$WORK'/src/folder000[0-9]"
