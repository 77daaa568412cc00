#!/usr/bin/env bash
# Checks the layer order of the program's folders: a folder includes only
# itself and the folders below it in
#
#     text < base < config < monitor, sync < mirror < app
#
# (monitor and sync are peers: neither includes the other). Reads every
# `#include "folder/..."` line of the folders' .cpp and .h files. A program
# folder that is not in the order (one being split up) is left out, both its
# own includes and those of it, and named. tests/, bench/ and tools/ are not
# program folders: they may include any of them, but none of them includes
# theirs. Exits non-zero on any include that breaks the order.
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$QUARNEL_ROOT"

declare -A rank=([text]=0 [base]=1 [config]=2 [monitor]=3 [sync]=3 [mirror]=4 [app]=5)

# The program's folders: those of the order that exist, and those the build
# compiles into the program (CMakeLists.txt's SUBSYSTEMS).
declare -A program=()
for folder in "${!rank[@]}"; do [ -d "$folder" ] && program[$folder]=1; done
for folder in $(sed -n 's/^set(SUBSYSTEMS \(.*\))$/\1/p' CMakeLists.txt); do
    [ -d "$folder" ] && program[$folder]=1
done

declare -A skipped=()   # folder not in the order -> folders that include it
for folder in "${!program[@]}"; do [ -n "${rank[$folder]+x}" ] || skipped[$folder]=""; done

violations=0
checked=0
for folder in $(printf '%s\n' "${!program[@]}" | sort); do
    [ -n "${rank[$folder]+x}" ] || continue
    for file in "$folder"/*.cpp "$folder"/*.h; do
        [ -e "$file" ] || continue
        checked=$((checked + 1))
        while IFS=: read -r line included; do
            [ "$included" = "$folder" ] && continue
            if [ -n "${skipped[$included]+x}" ]; then
                case " ${skipped[$included]} " in *" $folder "*) ;; *) skipped[$included]+=" $folder" ;; esac
                continue
            fi
            if [ -n "${rank[$included]+x}" ]; then
                [ "${rank[$included]}" -lt "${rank[$folder]}" ] && continue
            elif [ ! -d "$included" ]; then
                continue  # not a folder of this project (a header found elsewhere)
            fi
            echo "$file:$line: $folder includes $included/, which is not below it" >&2
            violations=$((violations + 1))
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]*/' "$file" \
                     | sed 's|^\([0-9]*\):[^"]*"\([^/"]*\)/.*|\1:\2|')
    done
done

for folder in $(printf '%s\n' "${!skipped[@]}" | sort); do
    users="${skipped[$folder]# }"
    echo "check-layers: $folder/ is not in the layer order and is not checked" \
         "(its own includes, and those of it${users:+ from: ${users// /, }})"
done
if [ "$violations" -ne 0 ]; then
    echo "check-layers: $violations includes break the layer order (text < base < config < monitor, sync < mirror < app)" >&2
    exit 1
fi
echo "check-layers: $checked files of the program's folders keep the layer order"
