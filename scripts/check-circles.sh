#!/usr/bin/env bash
# Checks that no units of the program need each other. A unit is a .cpp and
# its .h (base/Archive); it needs the units whose files its files include,
# however the include is spelled (scripts/includes.sh). Units that need each
# other, directly or through others, form a circle: the part they share
# belongs in a unit below them, or one is handed what it needs. Prints every
# circle and exits non-zero when there is one.
#   check-circles.sh [ROOT]   the tree to check (default: this project's)
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$QUARNEL_ROOT/scripts/includes.sh"
ROOT="$(cd "${1:-$QUARNEL_ROOT}" && pwd)"

mapfile -t folders < <(program_folders "$ROOT")
mapfile -t files < <(program_files "$ROOT" "${folders[@]}")

declare -A needs=()  # unit -> the units it needs, blank-separated
for file in "${files[@]}"; do needs[${file%.*}]=""; done
while IFS=: read -r file _ path; do
    unit="${file%.*}" needed="${path%.*}"
    [ "$needed" != "$unit" ] && [ -n "${needs[$needed]+x}" ] && needs[$unit]+=" $needed"
done < <(program_includes "$ROOT" "${files[@]}")

# The circles are the strongly connected components of more than one unit
# (Tarjan's algorithm: one depth-first walk, each unit numbered as it is
# reached and given the lowest number it leads back to).
declare -A number=() lowest=() onPath=()
path=()
reached=0
circles=()
walk() {  # unit
    local unit="$1" next member circle
    number[$unit]=$reached lowest[$unit]=$reached
    reached=$((reached + 1))
    path+=("$unit")
    onPath[$unit]=1
    for next in ${needs[$unit]}; do
        if [ -z "${number[$next]+x}" ]; then
            walk "$next"
            [ "${lowest[$next]}" -lt "${lowest[$unit]}" ] && lowest[$unit]=${lowest[$next]}
        elif [ -n "${onPath[$next]+x}" ]; then
            [ "${number[$next]}" -lt "${lowest[$unit]}" ] && lowest[$unit]=${number[$next]}
        fi
    done
    [ "${lowest[$unit]}" -eq "${number[$unit]}" ] || return 0
    circle=()
    while :; do
        member="${path[-1]}"
        unset 'path[-1]' "onPath[$member]"
        circle+=("$member")
        [ "$member" = "$unit" ] && break
    done
    [ ${#circle[@]} -gt 1 ] && circles+=("$(printf '%s\n' "${circle[@]}" | sort | paste -sd+ - | sed 's/+/ + /g')")
    return 0
}
for unit in $(printf '%s\n' "${!needs[@]}" | sort); do
    [ -n "${number[$unit]+x}" ] || walk "$unit"
done

if [ ${#circles[@]} -ne 0 ]; then
    printf '%s\n' "${circles[@]}" | sort | sed 's/^/check-circles: circle: /' >&2
    count="${#circles[@]} circles"
    [ ${#circles[@]} -eq 1 ] && count="1 circle"
    echo "check-circles: $count of units that need each other" \
         "(the part they share belongs in a unit below them, or one is handed what it needs)" >&2
    exit 1
fi
echo "check-circles: ${#needs[@]} units of the program's folders, none in a circle"
