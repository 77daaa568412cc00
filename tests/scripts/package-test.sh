#!/usr/bin/env bash
# The release zip as a Windows user gets it: scripts/package.sh makes it,
# it is unpacked into a fresh folder on the C: drive of the tests' Wine
# prefix, and the exe from it is started there: without a config.ini it
# writes the program's template beside itself, says so, runs, and ends
# through "Close Program"; then config-example.ini, renamed to config.ini,
# is read as written.
#   package-test.sh <build folder>
# Run by ctest (scripts/test.sh), in the tests' Wine prefix and display.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="$(realpath "$1")"
. "$ROOT/tests/scripts/script-test.sh"

WORK="$BUILD/package-test"
rm -rf "$WORK"
mkdir -p "$WORK"

#--- the zip

BUILD_DIR="$BUILD" DIST_DIR="$WORK/dist" "$ROOT/scripts/package.sh" > "$WORK/package.txt" 2>&1 \
    || fail "scripts/package.sh failed: $(cat "$WORK/package.txt")"
version="$(sed -n 's/^project(Quarnel VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
zip="$WORK/dist/quarnel-$version-win64.zip"
[ -f "$zip" ] || fail "no $zip; the script said: $(cat "$WORK/package.txt")"

# Unpacked as Windows' "Extract all" would, into a folder of its own.
INSTALL="$WINEPREFIX/drive_c/quarnel-package-test"
rm -rf "$INSTALL"
mkdir -p "$INSTALL"
(cd "$INSTALL" && cmake -E tar xf "$zip")
entries="$(cd "$INSTALL" && find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' ')"
expect_equal "LICENSE.txt README.txt config-example.ini quarnel.exe " "$entries" "the zip's files"

every_line_ends_with_crlf() {  # file (bytes, or the text once decoded)
    ! grep -q $'[^\r]$' "$1" && [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ]
}
every_line_ends_with_crlf "$INSTALL/README.txt" || fail "README.txt has a line that does not end with CR LF"
every_line_ends_with_crlf "$INSTALL/LICENSE.txt" || fail "LICENSE.txt has a line that does not end with CR LF"
grep -q '^Copyright (c) 2026 the Quarnel contributors' "$INSTALL/LICENSE.txt" || fail "LICENSE.txt lacks its copyright line"
grep -q '^# Quarnel' "$INSTALL/README.txt" || fail "README.txt does not begin with the README"
grep -q '^# Troubleshooting' "$INSTALL/README.txt" || fail "README.txt lacks the troubleshooting page"

expect_equal "fffe" "$(head -c 2 "$INSTALL/config-example.ini" | od -An -tx1 | tr -d ' ')" \
    "config-example.ini's byte-order mark"
tail -c +3 "$INSTALL/config-example.ini" | iconv -f UTF-16LE -t UTF-8 > "$WORK/example.txt"
every_line_ends_with_crlf "$WORK/example.txt" || fail "config-example.ini has a line that does not end with CR LF"

#--- the first start

stop="$WORK/stop-request"
rm -f "$stop"
wine "$BUILD/tools/demo_runner.exe" "$(windows_path "$stop")" 'C:\quarnel-package-test\quarnel.exe' \
    > "$WORK/lines.txt" 2> "$WORK/wine.txt" < /dev/null &
runner=$!
# A failure leaves no program behind in the tests' prefix: closed as a user
# would, else ended.
end_the_program() {
    touch "$stop"
    wait_for_exit "$runner" 40 || end_processes_of quarnel-package-test "$runner"
}
trap end_the_program EXIT

wait_for_line "$WORK/lines.txt" "Folders monitoring started successfully" 60 \
    || fail "the program did not get going; its lines: $(cat "$WORK/lines.txt")"
for line in "Opening configurator file :" 'C:\quarnel-package-test\config.ini' \
        "No coniguration file found. Creating a typical one. Please fill it with the right parameters." \
        "Please close the program and fill the configurator file correctly."; do
    has_line "$WORK/lines.txt" "$line" || fail "no line \"$line\"; its lines: $(cat "$WORK/lines.txt")"
done
! grep -q '^\[box' "$WORK/lines.txt" || fail "a box showed: $(grep '^\[box' "$WORK/lines.txt")"

# The template beside the exe: every key of the program with an empty value,
# UTF-16LE with its mark and CR LF; the example shipped beside it holds the
# same keys in the same order.
template="$INSTALL/config.ini"
[ -f "$template" ] || fail "no config.ini beside the exe"
expect_equal "fffe" "$(head -c 2 "$template" | od -An -tx1 | tr -d ' ')" "the template's byte-order mark"
tail -c +3 "$template" | iconv -f UTF-16LE -t UTF-8 > "$WORK/template.txt"
every_line_ends_with_crlf "$WORK/template.txt" || fail "the template has a line that does not end with CR LF"
! grep -qv $'^[a-z]*=\r$' "$WORK/template.txt" || fail "the template holds a value: $(cat "$WORK/template.txt")"
template_keys="$(cut -d= -f1 "$WORK/template.txt" | tr '\n' ' ')"
example_keys="$(cut -d= -f1 "$WORK/example.txt" | tr '\n' ' ')"
expect_equal "$template_keys" "$example_keys" "the keys of config-example.ini (those of the program's template)"
[ "$(wc -l < "$WORK/template.txt")" -ge 15 ] || fail "the template holds only: $template_keys"

touch "$stop"
wait_for_exit "$runner" 60 || fail "the program did not end within 60 s of Close Program; its lines: $(cat "$WORK/lines.txt")"
status=0
wait "$runner" || status=$?
expect_equal 0 "$status" "the exit code (the runner returns the program's)"
has_line "$WORK/lines.txt" '(Close Program: OK to "Exit Quarnel now?")' \
    || fail "Close Program was not answered; its lines: $(cat "$WORK/lines.txt")"

#--- the example, as the guide says to use it: the template deleted, the example renamed

rm "$template"
mv "$INSTALL/config-example.ini" "$INSTALL/config.ini"
rm -f "$stop"
wine "$BUILD/tools/demo_runner.exe" "$(windows_path "$stop")" 'C:\quarnel-package-test\quarnel.exe' \
    > "$WORK/example-lines.txt" 2>> "$WORK/wine.txt" < /dev/null &
runner=$!
# Its target is on a USB drive E:, which the prefix has not: after the echo,
# the folder checks look for it for three seconds and give their box, which
# names the drive.
wait_for_line "$WORK/example-lines.txt" \
    '[box "Message"] The target folder E:\Mirror cannot be created: its drive E:\ is not there (not plugged in, not connected, or under another letter). Quarnel will now exit...' 60 \
    || fail "the example's start did not end in its box; its lines: $(cat "$WORK/example-lines.txt")"
# Every value of the example, as the guide's echo shows it.
for line in 'C:\Users\ann\Documents' 'C:\Users\ann\Pictures' 'E:\Mirror' '1024 KB' 'E:\Mirror archive' \
        '30 days' '500 items' '60 minutes'; do
    has_line "$WORK/example-lines.txt" "$line" \
        || fail "config-example.ini read without \"$line\"; its lines: $(cat "$WORK/example-lines.txt")"
done
touch "$stop"  # the runner answers the boxes as a user would; the program ends
wait_for_exit "$runner" 60 || fail "the program did not end after its boxes: $(cat "$WORK/example-lines.txt")"
trap - EXIT
rm -rf "$INSTALL"
echo "The zip $(basename "$zip") unpacks; its exe starts, writes its template, reads the example and ends."
