#!/usr/bin/env bash
# Builds the release zip for Windows: dist/quarnel-<version>-win64.zip, the
# version read from CMakeLists.txt. It holds
#   quarnel.exe         the program (stripped of its debugging information)
#   README.txt          the README and the user's guide (docs/), CR LF
#   LICENSE.txt         the licence, CR LF
#   config-example.ini  a full configuration to start from, UTF-16LE with its
#                       byte-order mark and CR LF, as the program writes its own
# and no config.ini: the first start writes the program's template beside it.
#
# Works from a fresh clone: it installs what is missing (scripts/environment.sh)
# and configures the build folder when it has never been configured; otherwise
# it builds only quarnel.exe there, leaving the cached options as they are.
#   BUILD_DIR  build folder (default: build, the tests' and the demo's)
#   DIST_DIR   where the zip goes (default: dist)
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/environment.sh"
BUILD="$(realpath -m "${BUILD_DIR:-$QUARNEL_ROOT/build}")"
DIST="$(realpath -m "${DIST_DIR:-$QUARNEL_ROOT/dist}")"

VERSION="$(sed -n 's/^project(Quarnel VERSION \([0-9][0-9.]*\).*/\1/p' "$QUARNEL_ROOT/CMakeLists.txt")"
[ -n "$VERSION" ] || { echo "No project version found in CMakeLists.txt" >&2; exit 1; }
ZIP="$DIST/quarnel-$VERSION-win64.zip"

# The user's pages, in the order README.txt holds them (docs/developers.md is
# for those who build Quarnel, and stays in the sources).
GUIDE_PAGES="README.md docs/installing.md docs/configuration.md docs/using.md docs/safety.md docs/troubleshooting.md"

install_missing_packages
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    echo "Configuring the build folder $BUILD..."
    configure "$BUILD"
fi
echo "Building quarnel.exe (the first build takes up to a minute)..."
build "$BUILD" quarnel

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
with_crlf() { sed 's/\r*$/\r/'; }

x86_64-w64-mingw32-strip -o "$stage/quarnel.exe" "$BUILD/quarnel.exe"
{
    echo "Quarnel $VERSION: the README, then the user's guide page by page (docs/ in the sources)."
    for page in $GUIDE_PAGES; do
        printf '\n\n'
        cat "$QUARNEL_ROOT/$page"
    done
} | with_crlf > "$stage/README.txt"
with_crlf < "$QUARNEL_ROOT/LICENSE" > "$stage/LICENSE.txt"
{
    printf '\xff\xfe'
    with_crlf < "$QUARNEL_ROOT/docs/config-example.ini" | iconv -f UTF-8 -t UTF-16LE
} > "$stage/config-example.ini"

# The files carry the time of the last commit, so that the same sources give
# the same zip (the time of now outside a git checkout).
stamp="$(git -C "$QUARNEL_ROOT" log -1 --format=%cd --date=rfc 2>/dev/null || date -R)"
mkdir -p "$DIST"
rm -f "$ZIP"
(cd "$stage" && cmake -E tar cf "$ZIP" --format=zip --mtime="$stamp" \
    quarnel.exe README.txt LICENSE.txt config-example.ini)
echo "Wrote $ZIP ($(stat -c %s "$ZIP") bytes)"
