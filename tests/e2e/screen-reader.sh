#!/bin/bash
# A screen reader selects entries through a real accessibility bus: the
# program runs in its own X server and session bus with the bus of the
# accessibility services, a client selects a row as a screen reader does (a
# row's action, then the table's row selection), and Remove File removes the
# entry that was reported selected. Judged by what the bus reports and by
# the file saved afterwards.
#
#   screen-reader.sh PROGRAM OUTPUT_FOLDER
#
# Exits 77, with the reason, where the machine cannot run an accessibility
# bus. A failure leaves OUTPUT_FOLDER/e2e-screen_reader-failure.png.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 PROGRAM OUTPUT_FOLDER" >&2; exit 2; }
E2E_PROGRAM=$1
OUTPUT=$2
HERE=$(cd "$(dirname "$0")" && pwd)

PYTHON=/usr/bin/python3
# shellcheck source=lib.sh
. "$HERE/lib.sh"
command -v dbus-send >/dev/null 2>&1 || e2e_skip "no dbus-send (package dbus)"
[ -x "$E2E_PROGRAM" ] || { echo "e2e: no program at $E2E_PROGRAM" >&2; exit 1; }
e2e_accessibility_bus "$0" "$@"

e2e_begin "$OUTPUT/e2e-screen_reader-failure.png"

# The accessibility bus: the session bus starts its launcher on the first
# request for its address, with this display, and ends it with the session.
a11y_bus_up() {
    dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress \
        >"$E2E_WORK/a11y-bus" 2>&1
}
deadline=$(( $(e2e_now) + E2E_WAIT_SECONDS * 1000000 ))
until a11y_bus_up; do
    if [ "$(e2e_now)" -ge "$deadline" ]; then
        sed 's/^/  /' "$E2E_WORK/a11y-bus" >&2
        e2e_skip "the accessibility bus did not start"
    fi
    sleep 0.05
done

reader() {
    E2E_LAST_INPUT="screen reader: $*"
    E2E_WAIT_SECONDS=$E2E_WAIT_SECONDS "$PYTHON" "$HERE/screen-reader.py" "$@" || fail "screen reader step: $*"
}

printf '%s\r\n' zero.mp3 one.mp3 two.mp3 three.mp3 >"$E2E_WORK/list.m3u"
start_program "$E2E_WORK/list.m3u"
wait_main_active
reader wait-rows 4

# The user selects the first entry with the keyboard (the list has the
# focus); the screen reader then selects the third by the row's own action.
keys Home
reader expect-selected 0 zero.mp3
reader select-action 2
reader expect-selected 2 two.mp3
reader press "Remove File"
reader expect-rows zero.mp3 one.mp3 three.mp3

# Now through the table: the first row, then Remove File by its access key.
reader select-table 0
reader expect-selected 0 zero.mp3
keys alt+r
reader expect-rows one.mp3 three.mp3

# What is saved is what the screen reader was told.
keys ctrl+s
wait_window '^Save Playlist$'
keys ctrl+a
type_text "$E2E_WORK/saved.m3u"
keys Return
wait_no_window '^Save Playlist$'
printf '%s\r\n' one.mp3 three.mp3 >"$E2E_WORK/expected.m3u"
expect_file "$E2E_WORK/saved.m3u" "$E2E_WORK/expected.m3u"
e2e_log "screen reader journey passed"
