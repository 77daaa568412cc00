# shellcheck shell=bash
# What the program's sources include, for the checks of the sources
# (check-layers.sh, check-circles.sh). Source it; it defines functions only.
#
# A program folder is one the build compiles into the program (CMakeLists.txt's
# SUBSYSTEMS) or one the caller names; every .cpp, .h and .hpp at any depth
# below it belongs to it. An include line is any spelling the compiler takes:
# quotes or angle brackets, blanks anywhere, `#  include`, backslashes.
# It leads where the compiler finds it: a quoted name beside the including
# file when it is there, else below the tree's root (the one include folder).

# The program folders of the tree, one a line: SUBSYSTEMS and the folders
# named, those that exist.
program_folders() {  # root, folders...
    local root="$1"; shift
    local folder
    for folder in $(sed -n 's/^set(SUBSYSTEMS \(.*\))$/\1/p' "$root/CMakeLists.txt" 2>/dev/null) "$@"; do
        [ -d "$root/$folder" ] && echo "$folder"
    done | sort -u
}

# The sources of the folders, relative to the root, one a line.
program_files() {  # root, folders...
    local root="$1"; shift
    [ $# -gt 0 ] || return 0
    (cd "$root" && find "$@" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) | sort)
}

# Sets NORMAL_PATH to the path with `\` as `/` and its `.` and `..` steps
# taken (no subshell: it runs once per include).
normalise_path() {  # path
    local step steps out=()
    IFS=/ read -ra steps <<< "${1//\\//}"
    for step in "${steps[@]}"; do
        case "$step" in
            ""|.) ;;
            ..) if [ ${#out[@]} -gt 0 ] && [ "${out[-1]}" != .. ]; then unset 'out[-1]'; else out+=(..); fi ;;
            *) out+=("$step") ;;
        esac
    done
    local IFS=/
    NORMAL_PATH="${out[*]}"
}

# Every include of the files: "file:line:path", the path it leads to
# relative to the root (a header found elsewhere keeps its name as written).
program_includes() {  # root, files...
    local root="$1"; shift
    [ $# -gt 0 ] || return 0
    local pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]*)[>"]'
    local file line text name
    while IFS=: read -r file line text; do
        [[ "$text" =~ $pattern ]] || continue
        name="${BASH_REMATCH[2]}"
        if [ "${BASH_REMATCH[1]}" = '"' ]; then
            normalise_path "${file%/*}/$name"
            if [ -f "$root/$NORMAL_PATH" ]; then echo "$file:$line:$NORMAL_PATH"; continue; fi
        fi
        normalise_path "$name"
        echo "$file:$line:$NORMAL_PATH"
    done < <(cd "$root" && grep -nE '^[[:space:]]*#[[:space:]]*include' "$@" /dev/null | tr -d '\r')
}
