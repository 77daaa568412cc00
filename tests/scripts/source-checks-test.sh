#!/usr/bin/env bash
# The checks of the sources on scratch trees: the layer check fails on an
# upward include however it is spelled and wherever below its folder the file
# lies, the circle check on units that need each other (directly, or through
# others and a nested folder), and both pass on a clean tree that spells its
# includes every way the compiler takes.
set -euo pipefail
QUARNEL_ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT

put() {  # file, lines...
    local file="$1"; shift
    mkdir -p "$(dirname "$file")"
    printf '%s\n' "$@" >> "$file"
}

# Four layers, every include downward or within its folder.
clean_tree() {  # folder
    local tree="$1"
    put "$tree/CMakeLists.txt" 'set(SUBSYSTEMS text base sync app)'
    put "$tree/text/String.h" '#pragma once' '#include <string>'
    put "$tree/text/String.cpp" '#include "text/String.h"'
    put "$tree/base/Log.h" '#pragma once' '#include <text/String.h>'
    put "$tree/base/Log.cpp" '#  include "base/Log.h"' '#include"text/String.h"' '  #	include <windows.h>'
    put "$tree/base/sub/Deep.h" '#include "../Log.h"' '#include "text\String.h"'
    put "$tree/sync/SyncTexts.h" '#pragma once'
    put "$tree/sync/SyncControl.h" '#include "base/sub/Deep.h"'
    put "$tree/sync/SyncControl.cpp" '#include "sync/SyncControl.h"' '#include "SyncTexts.h"'
    put "$tree/app/Window.h" '#include <sync/SyncControl.h>'
    put "$tree/app/Main.cpp" '#include "app/Window.h"' '# include <base/Log.h>'
    # Not program folders: they may include anything.
    put "$tree/tests/AppTest.cpp" '#include "app/Window.h"'
}

failures=0
cases=0
fail() {
    echo "source-checks-test: $*" >&2
    failures=$((failures + 1))
}

# Runs a check on a tree; `passes` or `fails` with the fragments its output must hold.
expect() {  # outcome, check, tree, fragments...
    local outcome="$1" check="$2" tree="$3"; shift 3
    local output status=0 fragment
    cases=$((cases + 1))
    output="$("$QUARNEL_ROOT/scripts/$check" "$tree" 2>&1)" || status=$?
    if [ "$outcome" = passes ] && [ "$status" -ne 0 ]; then
        fail "$check fails on ${tree##*/}:"$'\n'"$output"
    elif [ "$outcome" = fails ] && [ "$status" -eq 0 ]; then
        fail "$check passes on ${tree##*/}:"$'\n'"$output"
    fi
    for fragment in "$@"; do
        [[ "$output" == *"$fragment"* ]] || fail "$check on ${tree##*/} does not say \"$fragment\":"$'\n'"$output"
    done
}

# A clean tree with one fault planted: a line appended to one file.
planted() {  # name, file, line
    clean_tree "$SCRATCH/$1"
    put "$SCRATCH/$1/$2" "$3"
    echo "$SCRATCH/$1"
}

clean_tree "$SCRATCH/clean"
expect passes check-layers.sh "$SCRATCH/clean" "10 files of the program's folders keep the layer order"
expect passes check-circles.sh "$SCRATCH/clean" "none in a circle"

# Upward includes: the layer check names each; no circle comes of them.
while IFS='|' read -r name file line says; do
    tree="$(planted "$name" "$file" "$line")"
    expect fails check-layers.sh "$tree" "$says"
    expect passes check-circles.sh "$tree"
done <<'EOF'
angle-brackets|base/Thing.h|#include <sync/SyncTexts.h>|base/Thing.h:1: base includes sync/
blanks|base/Other.cpp|  #  include   "app/Window.h"|base/Other.cpp:1: base includes app/
nested-header|base/sub/Nested.h|#include "app/Window.h"|base/sub/Nested.h:1: base includes app/
deeply-nested|base/sub/deeper/More.h|#include <sync/SyncTexts.h>|base/sub/deeper/More.h:1: base includes sync/
relative-path|base/sub/Up.h|#include "../../app/Window.h"|base/sub/Up.h:1: base includes app/
backslashes|text/Slashes.h|#include "base\Log.h"|text/Slashes.h:1: text includes base/
into-tests|sync/Tested.h|#include "tests/AppTest.cpp"|sync/Tested.h:1: sync includes tests/
EOF

# Circles: two units of a folder, and three through a nested folder.
tree="$SCRATCH/circles"
clean_tree "$tree"
put "$tree/sync/Walk.h" '#pragma once'
put "$tree/sync/Walk.cpp" '#include "sync/Walk.h"' '#include "sync/Pool.h"'
put "$tree/sync/Pool.h" '#pragma once'
put "$tree/sync/Pool.cpp" '#include "sync/Pool.h"' '#include <sync/Walk.h>'
put "$tree/base/sub/A.h" '#include "base/B.h"'
put "$tree/base/B.cpp" '#include "base/C.h"'
put "$tree/base/C.h" '#include "sub/A.h"'
expect fails check-circles.sh "$tree" "circle: sync/Pool + sync/Walk" "circle: base/B + base/C + base/sub/A" \
    "2 circles of units"
expect passes check-layers.sh "$tree"

# The second compiler sees what the build compiles: the sources of the
# SUBSYSTEMS folders at any depth, and nothing of other folders.
tree="$SCRATCH/compiled"
put "$tree/CMakeLists.txt" 'add_compile_definitions(UNICODE _UNICODE)' 'set(SUBSYSTEMS text base)'
put "$tree/text/A.cpp" 'int textA() { return 1; }'
put "$tree/base/sub/B.cpp" 'int baseB() { return 2; }'
put "$tree/tools/T.cpp" 'this is no C++'
expect passes check-second-compiler.sh "$tree" "2 program sources compile cleanly"
put "$tree/base/sub/deeper/C.cpp" 'int baseC() { return undeclared; }'
expect fails check-second-compiler.sh "$tree" "base/sub/deeper/C.cpp" "(3 files checked)"

if [ "$failures" -ne 0 ]; then
    echo "source-checks-test: $failures of $cases cases failed" >&2
    exit 1
fi
echo "source-checks-test: the checks of the sources pass on a clean tree and catch every planted fault ($cases cases)"
