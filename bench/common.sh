# Shared by the benchmark scripts (source it after setting QUARNEL_ROOT): the
# settings, the benchmark's own file system, timing of whole processes, CPU of
# a process and of its wineserver, rounds in alternating order, and the rows of
# the summary table.
#
# Settings (environment):
#   CASES      the cases to run, separated by blanks (default: every case of
#              the script; bench/run.sh lists them all)
#   QUICK=1    fewer rounds and smaller trees, for trying things
#   ROUNDS     timed rounds after the warm-up (default 5, quick 3)
#   BUILD_DIR  build folder (default: build-bench)
#   RESULTS    file the summary rows are appended to (default: a new one in
#              the work folder, printed as a table at the end)

. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build-bench}")"
QUICK="${QUICK:-0}"
if [ "$QUICK" = 1 ]; then ROUNDS="${ROUNDS:-3}"; else ROUNDS="${ROUNDS:-5}"; fi

selected() {  # case -> true when CASES is empty or names it
    [ -z "${CASES:-}" ] && return 0
    case " $CASES " in *" $1 "*) return 0;; esac
    return 1
}

install_bench_packages() {  # Debian packages beyond the build's
    install_missing_packages
    local missing=""
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
            || missing="$missing $package"
    done
    [ -z "$missing" ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

build_targets() {  # cmake targets...
    cmake -S "$QUARNEL_ROOT" -B "$BUILD" \
        -DCMAKE_TOOLCHAIN_FILE="$QUARNEL_ROOT/cmake/mingw-w64-posix.cmake" \
        -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli >/dev/null
    cmake --build "$BUILD" -j 4 --target "$@" -- --no-print-directory >/dev/null
}

winpath() { echo "Z:$1" | sed 's|/|\\|g'; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

# The trees live on a file system of the benchmark's own, an ext4 image
# mounted through a loop device, so that a flush (syncfs) writes back what the
# measured tool wrote and nothing of other users of the machine. Without root
# or loop devices the work folder's own file system is used and flushed.
FS=""
FS_IMAGE=""
mount_bench_fs() {  # folder, size in GiB
    local folder="$1" size="$2"
    mkdir -p "$folder"
    FS_IMAGE="$folder.img"
    if [ "$(id -u)" -eq 0 ] && truncate -s "${size}G" "$FS_IMAGE" 2>/dev/null &&
       mkfs.ext4 -q -F -N 2000000 -E lazy_itable_init=0,lazy_journal_init=0 "$FS_IMAGE" >/dev/null 2>&1 &&
       mount -o loop "$FS_IMAGE" "$folder" 2>/dev/null; then
        FS="$folder"
        FS_KIND="a file system of its own (ext4 on a loop device)"
    else
        rm -f "$FS_IMAGE"; FS_IMAGE=""
        FS="$folder"
        FS_KIND="the work folder's file system (shared: its flushes include other users' writes)"
    fi
}
unmount_bench_fs() {
    [ -z "$FS" ] && return 0
    if [ -n "$FS_IMAGE" ]; then
        umount "$FS" 2>/dev/null || umount -l "$FS" 2>/dev/null || true
        rm -f "$FS_IMAGE"
    fi
    rm -rf "$FS"
    FS=""
}
flush() { sync -f "$FS"; }

# The wineserver of this prefix: its working folder is named after the
# prefix's device and inode.
wineserver_pid() {
    local server_dir pid
    server_dir="$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))"
    for pid in $(pgrep '^wineserver' || true); do
        case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in */"$server_dir") echo "$pid"; return 0;; esac
    done
}
HZ=$(getconf CLK_TCK)
cpu_ticks() {  # pid -> user + system ticks of the process and its ended children
    [ -n "$1" ] && [ -r "/proc/$1/stat" ] || { echo 0; return; }
    sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 + $14 + $15 }'
}
ticks_to_seconds() { awk -v t="$1" -v hz="$HZ" 'BEGIN { printf "%.2f", t / hz }'; }

# Runs a command as one whole process and then flushes the benchmark's file
# system; sets RUN_SECONDS (both together, wall clock) and RUN_CPU (CPU seconds
# of the process and its children, plus the wineserver's for Wine programs).
RUN_SECONDS=0
RUN_CPU=0
timed() {  # command...
    local server start s0 out="$WORK/timed.out"
    server="$(wineserver_pid)"
    s0=$(cpu_ticks "$server")
    start=$(now)
    /usr/bin/time -f '%U %S' -o "$WORK/timed.cpu" "$@" >"$out" 2>&1 || true
    flush
    RUN_SECONDS=$(since "$start")
    RUN_CPU=$(awk -v s="$(( $(cpu_ticks "$server") - s0 ))" -v hz="$HZ" \
        '{ c = $1 + $2 } END { printf "%.2f", c + s / hz }' "$WORK/timed.cpu")
}

# Round r's order of the tools: as given in odd rounds, reversed in even ones
# (round 0 is the warm-up).
round_order() {  # round, tools...
    local round="$1"; shift
    if [ $((round % 2)) -eq 1 ] || [ "$round" -eq 0 ]; then echo "$@"
    else echo "$@" | awk '{ for (i = NF; i > 0; --i) printf "%s%s", $i, (i > 1 ? " " : "\n") }'; fi
}

# min median max of the numbers given ("-" for none).
stats() {
    printf '%s\n' "$@" | grep -E '^[0-9.]+$' | sort -g |
        awk '{ v[NR] = $1 } END {
            if (NR == 0) { print "- - -"; exit }
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.3g %.3g %.3g\n", v[1], m, v[NR] }'
}
thousands() { echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|[^0-9]\)/\1,\2\3/' -e 'ta'; }
median() { stats "$@" | awk '{ print $2 }'; }
ratios() {  # "a1 a2 ..." "b1 b2 ..." -> a_i / b_i, one a line
    paste -d' ' <(printf '%s\n' $1) <(printf '%s\n' $2) |
        awk '$1 ~ /^[0-9.]+$/ && $2 ~ /^[0-9.]+$/ && $2 > 0 { printf "%.4f\n", $1 / $2 }'
}
# "lowest-median-highest" of the seconds, e.g. "5.08 s (4.9-5.3)".
seconds_text() {
    stats "$@" | awk '$2 != "-" { printf "%s s (%s-%s)", $2, $1, $3 } $2 == "-" { print "-" }'
}

# A row of the summary table: case, Quarnel, peer, ratio, goal, verdict,
# separated by tabs.
RESULTS="${RESULTS:-}"
result_row() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >> "$RESULTS"; }
# A ratio row: case, Quarnel's seconds, peer name, peer's seconds, the goal's
# bound (a ratio the median must not pass, or - for none), goal text.
ratio_row() {
    local label="$1" q="$2" name="$3" p="$4" bound="$5" goal="$6" r met
    r=$(stats $(ratios "$q" "$p"))
    met=$(echo "$r" | awk -v b="$bound" '$2 == "-" || b == "-" { print "-"; exit }
                                          { print ($2 <= b) ? "yes" : "no" }')
    result_row "$label" "$(seconds_text $q)" "$name $(median $p) s" \
        "$(echo "$r" | awk '{ printf "%s / %s / %s", $1, $2, $3 }')x" "$goal" "$met"
}
# Prints the rows gathered so far as one table.
summary_table() {  # results file
    {
        printf 'case\tQuarnel\tpeer\tratio min / median / max\tgoal\tmet (median)\n'
        cat "$1"
    } | awk -F'\t' '
        { for (i = 1; i <= NF; ++i) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } n = NR }
        END {
            for (r = 1; r <= n; ++r) {
                line = "|"
                for (i = 1; i <= 6; ++i) line = line sprintf(" %-" w[i] "s |", cell[r, i])
                print line
                if (r == 1) {
                    line = "|"
                    for (i = 1; i <= 6; ++i) { d = ""; for (k = 0; k < w[i] + 2; ++k) d = d "-"; line = line d "|" }
                    print line
                }
            }
        }'
}
