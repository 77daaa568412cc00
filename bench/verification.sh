#!/usr/bin/env bash
# The quiet-time verification's cost on 100,000 files of 1 KiB in 1,000
# folders (source and target equal, made natively with the same times):
#   1. nothing to mend (what it costs every hour when all is well);
#   2. 1% to mend: 1,000 source files changed and 100 extra target files,
#      copy-only (sync=no) and with deletions (sync=yes);
# beside the no-op synchronization of the same trees (full walk and delete walk).
#   BUILD_DIR  build folder (default: build-verify-bench)
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build-verify-bench}")"

install_missing_packages
cmake -S "$QUARNEL_ROOT" -B "$BUILD" \
    -DCMAKE_TOOLCHAIN_FILE="$QUARNEL_ROOT/cmake/mingw-w64-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli >/dev/null
cmake --build "$BUILD" -j 4 --target bench_verification bench_synchronization -- --no-print-directory >/dev/null

WORK="$BUILD/bench-verify"
rm -rf "$WORK"
mkdir -p "$WORK"
trap 'stop_wine; rm -rf "$WORK"' EXIT
start_wine "$BUILD"
winpath() { echo "Z:$1" | sed 's|/|\\|g'; }
VERIFY="$(winpath "$BUILD/bench/bench_verification.exe")"
SYNC="$(winpath "$BUILD/bench/bench_synchronization.exe")"

python3 - "$WORK/src" <<'PY'
import os, sys
root = sys.argv[1]
block = b"v" * 1024
for d in range(1000):
    folder = os.path.join(root, "d%03d" % d)
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, "f%03d.bin" % f), "wb") as out:
            out.write(block)
PY
cp -a "$WORK/src" "$WORK/dst"
echo "== 100,000 files in 1,000 folders, source and target equal"
echo "verification, nothing to mend:   $(wine "$VERIFY" "$(winpath "$WORK/src")" "$(winpath "$WORK/dst")" | tr -d '\r')"
echo "synchronization, nothing to do:  $(wine "$SYNC" "$(winpath "$WORK/src")" "$(winpath "$WORK/dst")" | tr -d '\r')"

mend() {
    python3 - "$WORK/src" "$WORK/dst" <<'PY'
import os, sys
src, dst = sys.argv[1], sys.argv[2]
for i in range(1000):
    with open(os.path.join(src, "d%03d" % (i % 1000), "f%03d.bin" % (i // 1000)), "ab") as out:
        out.write(b"changed")
for i in range(100):
    with open(os.path.join(dst, "d%03d" % i, "extra.bin"), "wb") as out:
        out.write(b"extra")
PY
}
echo
echo "== 1% to mend: 1,000 source files changed, 100 extra target files"
mend
echo "verification, copy only (sync=no): $(wine "$VERIFY" "$(winpath "$WORK/src")" "$(winpath "$WORK/dst")" | tr -d '\r')"
rm -rf "$WORK/dst"; cp -a "$WORK/src" "$WORK/dst"; mend
echo "verification, with deletions (sync=yes): $(wine "$VERIFY" "$(winpath "$WORK/src")" "$(winpath "$WORK/dst")" deletes | tr -d '\r')"
