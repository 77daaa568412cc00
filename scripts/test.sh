#!/usr/bin/env bash
# Installs what is missing, checks the program's sources (the layer order of
# its folders, no units that need each other, a second compiler) and tests
# those checks, builds quarnel.exe and its tests with the MinGW-w64 cross
# toolchain, and runs every test under Wine (own prefix, persistent
# wineserver, Xvfb display). Exits non-zero on any failure.
#   BUILD_DIR   build folder (default: build)
#   CTEST_ARGS  extra ctest arguments, e.g. "-R Config"
#   BUILD_JOBS  parallel build jobs (default: all processors)
#   TEST_JOBS   tests run at once (default: all processors)
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build}")"

# The demo's too: its tests run it without a screen, as on a server.
install_missing_packages $QUARNEL_TEST_PACKAGES $QUARNEL_DEMO_PACKAGES

# The checks are reported before the build; a failed one fails the command
# once the tests have run too.
checks=0
"$QUARNEL_ROOT/scripts/check-layers.sh" || checks=1
"$QUARNEL_ROOT/scripts/check-circles.sh" || checks=1
"$QUARNEL_ROOT/scripts/check-second-compiler.sh" || checks=1
"$QUARNEL_ROOT/tests/scripts/source-checks-test.sh" || checks=1

# Always with the tests, whatever an earlier configure (the demo's) left in the cache.
configure "$BUILD" -DQUARNEL_TESTS=ON
build "$BUILD"

cleanup() { stop_wine; stop_display; }
trap cleanup EXIT
start_display
start_wine "$BUILD"

cd "$BUILD"
# shellcheck disable=SC2086
ctest -j "${TEST_JOBS:-$(nproc)}" --output-on-failure --no-tests=error ${CTEST_ARGS:-}
if [ "$checks" -ne 0 ]; then
    echo "The tests passed, but a check of the sources (or their own test) failed (see above)." >&2
    exit 1
fi
