#!/usr/bin/env bash
# Checks the layer order of the program's folders: a folder includes only
# itself and the folders below it in
#
#     text < base < config < monitor, sync < mirror < app
#
# (monitor and sync are peers: neither includes the other). Reads every
# include line of the .cpp, .h and .hpp files at any depth below the folders,
# however it is spelled, and the folder it leads to (scripts/includes.sh). A
# program folder that is not in the order (one being split up) is left out,
# both its own includes and those of it, and named. tests/, bench/ and tools/
# are not program folders: they may include any of them, but none of them
# includes theirs. Exits non-zero on any include that breaks the order.
#   check-layers.sh [ROOT]   the tree to check (default: this project's)
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/includes.sh"
ROOT="$(cd "${1:-$QUARNEL_ROOT}" && pwd)"

declare -A rank=([text]=0 [base]=1 [config]=2 [monitor]=3 [sync]=3 [mirror]=4 [app]=5)

# The program's folders: those of the order that exist, and those the build
# compiles into the program.
mapfile -t folders < <(program_folders "$ROOT" "${!rank[@]}")

declare -A skipped=()   # folder not in the order -> folders that include it
for folder in "${folders[@]}"; do [ -n "${rank[$folder]+x}" ] || skipped[$folder]=""; done
checked=()
for folder in "${folders[@]}"; do [ -n "${rank[$folder]+x}" ] && checked+=("$folder"); done
mapfile -t files < <(program_files "$ROOT" "${checked[@]}")

violations=0
while IFS=: read -r file line path; do
    folder="${file%%/*}"
    [[ "$path" == */* ]] || continue  # a header of no folder (the system's)
    included="${path%%/*}"
    [ "$included" = "$folder" ] && continue
    if [ -n "${skipped[$included]+x}" ]; then
        case " ${skipped[$included]} " in *" $folder "*) ;; *) skipped[$included]+=" $folder" ;; esac
        continue
    fi
    if [ -n "${rank[$included]+x}" ]; then
        [ "${rank[$included]}" -lt "${rank[$folder]}" ] && continue
    elif [ ! -d "$ROOT/$included" ]; then
        continue  # not a folder of this project (a header found elsewhere)
    fi
    echo "$file:$line: $folder includes $included/, which is not below it" >&2
    violations=$((violations + 1))
done < <(program_includes "$ROOT" "${files[@]}")

for folder in $(printf '%s\n' "${!skipped[@]}" | sort); do
    users="${skipped[$folder]# }"
    echo "check-layers: $folder/ is not in the layer order and is not checked" \
         "(its own includes, and those of it${users:+ from: ${users// /, }})"
done
if [ "$violations" -ne 0 ]; then
    echo "check-layers: $violations includes break the layer order (text < base < config < monitor, sync < mirror < app)" >&2
    exit 1
fi
echo "check-layers: ${#files[@]} files of the program's folders keep the layer order"
