# What the script-level tests share (sourced): failures, waits with bounds,
# looks at the lines a program printed. The lines printed by the demo runner
# carry a time stamp ("26/12/2026--3:28:17  "), which the looks pass over.

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

expect_equal() {  # expected, actual, what
    [ "$1" = "$2" ] || fail "$3: expected \"$1\", got \"$2\""
}

windows_path() {  # a Linux path as Wine's Z: drive shows it
    local path="Z:$1"
    echo "${path//\//\\}"
}

# Whether `file` holds a line that is `text`, after its time stamp if any.
has_line() {  # file, text
    sed -E 's|^[0-9]+/[0-9]+/[0-9]+--[0-9]+:[0-9]+:[0-9]+  ||' "$1" | grep -qxF -- "$2"
}

wait_for_line() {  # file, text, seconds
    local end=$((SECONDS + $3))
    until has_line "$1" "$2"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}

wait_for_exit() {  # process id, seconds
    local end=$((SECONDS + $2))
    while kill -0 "$1" 2>/dev/null; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}

# Ends the given processes and every process whose command line holds
# `fragment` (a folder name no other program has), by their ids.
end_processes_of() {  # fragment, process ids...
    local fragment="$1"; shift
    local ids="$* $(pgrep -f -- "$fragment" 2>/dev/null || true)"
    for id in $ids; do kill -KILL "$id" 2>/dev/null || true; done
}
