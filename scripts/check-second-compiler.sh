#!/usr/bin/env bash
# Compiles every program source with a second compiler, Debian's clang for the
# MinGW-w64 target, syntax only, with every warning an error: what only GCC
# accepts is caught here, before a Windows build (MSVC, clang) meets it.
# Same C++ standard and defines as CMakeLists.txt, the MinGW-w64 headers and
# its libstdc++ (posix thread model); no header of this Linux machine. The
# sources are those the build compiles: every .cpp at any depth below the
# folders of CMakeLists.txt's SUBSYSTEMS (scripts/includes.sh).
#   check-second-compiler.sh [ROOT]   the tree to check (default: this project's)
#   CLANGXX  the compiler (default: clang++)
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/includes.sh"
ROOT="$(cd "${1:-$QUARNEL_ROOT}" && pwd)"
CLANGXX="${CLANGXX:-clang++}"

if ! command -v "$CLANGXX" >/dev/null; then
    echo "check-second-compiler: $CLANGXX not found (Debian package clang)" >&2
    exit 1
fi
gcc_folder="$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix 2>/dev/null | sort -V | tail -n 1)"
if [ -z "$gcc_folder" ] || [ ! -d "$gcc_folder/include/c++/x86_64-w64-mingw32" ]; then
    echo "check-second-compiler: no MinGW-w64 libstdc++ under /usr/lib/gcc/x86_64-w64-mingw32/*-posix" >&2
    exit 1
fi

# The defines of the build itself, read from its add_compile_definitions line.
definitions="$(sed -n 's/^add_compile_definitions(\(.*\))$/\1/p' "$ROOT/CMakeLists.txt")"
if [ -z "$definitions" ]; then
    echo "check-second-compiler: no add_compile_definitions(...) line in CMakeLists.txt" >&2
    exit 1
fi
flags=(--target=x86_64-w64-mingw32 -fsyntax-only -std=c++17 -Wall -Wextra -Werror
       -nostdlibinc
       -isystem "$gcc_folder/include/c++"
       -isystem "$gcc_folder/include/c++/x86_64-w64-mingw32"
       -isystem /usr/x86_64-w64-mingw32/include
       -I "$ROOT")
for definition in $definitions; do flags+=("-D$definition"); done

sources=()
mapfile -t folders < <(program_folders "$ROOT")
while IFS= read -r source; do
    case "$source" in *.cpp) sources+=("$ROOT/$source") ;; esac
done < <(program_files "$ROOT" "${folders[@]}")
if [ ${#sources[@]} -eq 0 ]; then
    echo "check-second-compiler: no program source found" >&2
    exit 1
fi

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
printf '%s\0' "${sources[@]}" \
    | xargs -0 -n 1 -P "${BUILD_JOBS:-$(nproc)}" "$CLANGXX" "${flags[@]}" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ -s "$log" ]; then
    sed "s|$ROOT/||g" "$log" >&2
    echo "check-second-compiler: $("$CLANGXX" --version | head -n 1) rejects the sources above" \
         "(${#sources[@]} files checked)" >&2
    exit 1
fi
echo "check-second-compiler: ${#sources[@]} program sources compile cleanly with $("$CLANGXX" --version | head -n 1)"
