#!/usr/bin/env bash
# Installs what is missing, builds quarnel.exe and its tests with the MinGW-w64
# cross toolchain, and runs every test under Wine (own prefix, persistent
# wineserver, Xvfb display). Exits non-zero on any failure.
#   BUILD_DIR   build folder (default: build)
#   CTEST_ARGS  extra ctest arguments, e.g. "-R Config"
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build}")"

install_missing_packages
configure_and_build "$BUILD"

cleanup() { stop_wine; stop_display; }
trap cleanup EXIT
start_display
start_wine "$BUILD"

cd "$BUILD"
# shellcheck disable=SC2086
ctest -j "$(nproc)" --output-on-failure --no-tests=error ${CTEST_ARGS:-}
