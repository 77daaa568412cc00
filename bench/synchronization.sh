#!/usr/bin/env bash
# Synchronization figures, side by side on the same trees: Quarnel's run (the
# full walk and the delete walk of bench_synchronization.exe, the program's own
# synchronization thread, under Wine), rsync -a --delete (native) and, for
# first copies, Wine's xcopy /E /D /Y /I (which never deletes).
#
# Every figure is one whole process, from its start until it has ended and the
# file system holding the trees has been flushed (sync -f: writeback counted);
# the trees live on a file system of the benchmark's own (see bench/common.sh).
# Each case runs a warm-up round, then ROUNDS rounds, the tools' order
# reversed every other round; each ratio is taken within its round and
# reported as min / median / max. After every run the target is compared with
# the source (names, kinds and sizes).
#
# Cases (CASES="..." picks some; 25 or 100 files per folder):
#   first        first synchronization, 10,000 files of 4 KiB in 100 folders
#                into an empty target, beside rsync and xcopy
#   first-25     the same in 400 folders
#   noop         no-op synchronization, 100,000 files of 100 bytes in 4,000
#                folders, beside rsync
#   noop-100     the same in 1,000 folders
#   delete1      the target holds the 100,000 files, the source 1% fewer
#   delete1-100  the same in 1,000 folders
#   delete50     the target holds the 100,000 files, the source 50% fewer
#   delete50-100 the same in 1,000 folders
#   delete1-archive, delete50-archive
#                delete1 and delete50 with the archive on, beside the same
#                run with it off (what is deleted is moved to an archive
#                folder on the same file system)
# QUICK=1: 3 rounds, 10,000 files in place of 100,000 and 2,000 in place of
# 10,000. See bench/common.sh for ROUNDS, BUILD_DIR and RESULTS.
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/bench/common.sh"
ALL_CASES="delete50 delete1 noop first delete50-100 delete1-100 noop-100 first-25 delete50-archive delete1-archive"
if [ "$QUICK" = 1 ]; then LARGE=10000; SMALL=2000; else LARGE=100000; SMALL=10000; fi

install_bench_packages rsync time
build_targets bench_synchronization

WORK="$BUILD/bench-sync"
mkdir -p "$WORK"
own_results=0
if [ -z "$RESULTS" ]; then RESULTS="$WORK/results.tsv"; : > "$RESULTS"; own_results=1; fi
cleanup() { stop_wine; unmount_bench_fs; }
trap cleanup EXIT
trap "exit 143" TERM INT  # so that a stopped run still unmounts its file system
mount_bench_fs "$WORK/fs" 16
start_wine "$BUILD"
BENCH="$(winpath "$BUILD/bench/bench_synchronization.exe")"
echo "Synchronization: $ROUNDS rounds after a warm-up; trees on $FS_KIND; load $(cut -d' ' -f1-3 /proc/loadavg)"

# root, files, files per folder, bytes per file: file i in folder i / per-folder.
make_tree() {
    python3 - "$@" <<'PY'
import os, sys
root, files, per_folder, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
data = b"q" * size
for i in range(files):
    folder = os.path.join(root, "folder%04d" % (i // per_folder))
    if i % per_folder == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file%06d.dat" % i), "wb") as out:
        out.write(data)
PY
}
listing() { (cd "$1" && find . -mindepth 1 -printf '%P %y %s\n' | sort); }
same_tree() { cmp -s <(listing "$1") <(listing "$2"); }

# One run of a tool from source into target: appends its seconds to the
# tool's list (in the timed rounds) and says it in the round's line.
run_tool() {  # tool source target round
    local tool="$1" source="$2" target="$3" round="$4" inside=""
    mkdir -p "$target"
    case "$tool" in
        quarnel) timed wine "$BENCH" "$(winpath "$source")" "$(winpath "$target")"
                 inside=$(tr -d '\r' < "$WORK/timed.out" | sed -n 's/.*seconds=\([0-9.]*\).*/, inside the run \1 s/p');;
        archived) timed wine "$BENCH" "$(winpath "$source")" "$(winpath "$target")" "$(winpath "$WORK/fs/archive")"
                 inside=$(tr -d '\r' < "$WORK/timed.out" | sed -n 's/.*seconds=\([0-9.]*\).*/, inside the run \1 s/p');;
        rsync)   timed rsync -a --delete "$source/" "$target/";;
        xcopy)   timed wine xcopy /E /D /Y /I "$(winpath "$source")" "$(winpath "$target")";;
    esac
    local cpu="CPU"; [ "$tool" = rsync ] || cpu="CPU with wineserver"
    local check=""
    same_tree "$source" "$target" || check=" TARGET DIFFERS"
    if [ "$tool" = archived ]; then
        local kept; kept=$(find "$WORK/fs/archive" -type f | wc -l)
        [ "$kept" -eq "$DELETED" ] || check="$check ARCHIVE HOLDS $kept FILES, NOT $DELETED"
    fi
    ROUND_LINE="$ROUND_LINE  $tool $RUN_SECONDS s ($cpu $RUN_CPU s$inside)$check"
    [ "$round" -gt 0 ] && eval "times_$tool=\"\${times_$tool:-} $RUN_SECONDS\""
    return 0
}

# Runs the rounds of one case; `prepare tool target` readies the target
# before each run (untimed, flushed).
run_rounds() {  # label source prepare tools...
    local label="$1" source="$2" prepare="$3"; shift 3
    local round tool
    for tool in "$@"; do eval "times_$tool=''"; done
    for round in $(seq 0 "$ROUNDS"); do
        ROUND_LINE=""
        for tool in $(round_order "$round" "$@"); do
            "$prepare" "$WORK/fs/target"
            flush
            run_tool "$tool" "$source" "$WORK/fs/target" "$round"
        done
        if [ "$round" -eq 0 ]; then echo "  warm-up:$ROUND_LINE"; else echo "  round $round:$ROUND_LINE"; fi
    done
}

empty_target() { rm -rf "$1"; }
full_target() { rsync -a --delete "$WORK/fs/pristine/" "$1/"; }  # back to the whole tree
fresh_archive() { rm -rf "$WORK/fs/archive"; full_target "$1"; }

case_first() {  # case, files per folder
    local files=$SMALL
    echo "== $1: first synchronization, $files files of 4 KiB, $2 per folder, into an empty target"
    make_tree "$WORK/fs/source" "$files" "$2" 4096
    run_rounds "$1" "$WORK/fs/source" empty_target quarnel rsync xcopy
    ratio_row "first sync, $(thousands $files) x 4 KiB, $2/folder, writeback ($1)" "$times_quarnel" rsync "$times_rsync" 1.5 "<= 1.5x rsync"
    ratio_row "  the same beside xcopy ($1)" "$times_quarnel" xcopy "$times_xcopy" - "-"
    rm -rf "$WORK/fs/source" "$WORK/fs/target"
}

case_noop() {
    echo "== $1: no-op synchronization, $LARGE files, $2 per folder"
    make_tree "$WORK/fs/pristine" "$LARGE" "$2" 100
    full_target "$WORK/fs/target"
    run_rounds "$1" "$WORK/fs/pristine" full_target quarnel rsync
    ratio_row "no-op sync, $(thousands $LARGE) files, $2/folder ($1)" "$times_quarnel" rsync "$times_rsync" 2 "<= 2x rsync"
    rm -rf "$WORK/fs/pristine" "$WORK/fs/target"
}

delete_source() {  # files per folder, percent deleted (1 or 50)
    make_tree "$WORK/fs/pristine" "$LARGE" "$1" 100
    cp -a "$WORK/fs/pristine" "$WORK/fs/source"
    if [ "$2" = 1 ]; then find "$WORK/fs/source" -type f -name 'file*00.dat' -delete
    else find "$WORK/fs/source" -type f -name 'file*[02468].dat' -delete; fi
    DELETED=$(( LARGE - $(find "$WORK/fs/source" -type f | wc -l) ))
    echo "  source: $((LARGE - DELETED)) files; target before each run: $LARGE"
}

case_delete_archive() {  # case, files per folder, percent deleted (1 or 50)
    echo "== $1: delete pass with the archive on, $3% of $LARGE files gone from the source, $2 per folder"
    delete_source "$2" "$3"
    run_rounds "$1" "$WORK/fs/source" fresh_archive archived quarnel
    ratio_row "delete pass, $3% of $(thousands $LARGE), archive on ($1)" "$times_archived" "archive off" \
        "$times_quarnel" 1.5 "<= 1.5x archive off"
    rm -rf "$WORK/fs/pristine" "$WORK/fs/source" "$WORK/fs/target" "$WORK/fs/archive"
}

case_delete() {  # case, files per folder, percent deleted (1 or 50)
    echo "== $1: delete pass, $3% of $LARGE files gone from the source, $2 per folder"
    delete_source "$2" "$3"
    local bound=2; [ "$3" = 50 ] && bound=3
    run_rounds "$1" "$WORK/fs/source" full_target quarnel rsync
    ratio_row "delete pass, $3% of $(thousands $LARGE), $2/folder ($1)" "$times_quarnel" rsync "$times_rsync" "$bound" "<= ${bound}x rsync"
    rm -rf "$WORK/fs/pristine" "$WORK/fs/source" "$WORK/fs/target"
}

for name in $ALL_CASES; do
    selected "$name" || continue
    case "$name" in
        first)        case_first "$name" 100;;
        first-25)     case_first "$name" 25;;
        noop)         case_noop "$name" 25;;
        noop-100)     case_noop "$name" 100;;
        delete1)      case_delete "$name" 25 1;;
        delete1-100)  case_delete "$name" 100 1;;
        delete50)     case_delete "$name" 25 50;;
        delete50-100) case_delete "$name" 100 50;;
        delete1-archive)  case_delete_archive "$name" 25 1;;
        delete50-archive) case_delete_archive "$name" 25 50;;
    esac
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$own_results" = 1 ] && [ -s "$RESULTS" ]; then echo; summary_table "$RESULTS"; fi
