#!/usr/bin/env bash
# Builds bench_stringlist_walk.exe and runs it under Wine: the time per
# StringList::get at the head, at the tail and walking 10,000, 100,000 and
# 1,000,000 items from the last index to 0 (and up), and the cost of draining
# from the head. Figures that do not grow with the size mean constant time.
#   BUILD_DIR  build folder (default: build-bench)
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build-bench}")"

install_missing_packages
cmake -S "$QUARNEL_ROOT" -B "$BUILD" \
    -DCMAKE_TOOLCHAIN_FILE="$QUARNEL_ROOT/cmake/mingw-w64-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target bench_stringlist_walk -- --no-print-directory >/dev/null

trap stop_wine EXIT
start_wine "$BUILD"
wine "$BUILD/bench/bench_stringlist_walk.exe"
