#!/bin/bash
# A screen reader meets the progress window through a real accessibility
# bus: a load from a file system that stalls half-way through the file
# shows it; the reader finds it by its name, reads how far the bar has got
# of the file's size, and cancels the load by the Cancel button's action;
# the list keeps its entries.
#
#   progress-reader.sh PROGRAM OUTPUT_FOLDER
#
# Exits 77, with the reason, where the machine cannot run an accessibility
# bus or mount a FUSE file system. A failure leaves
# OUTPUT_FOLDER/e2e-progress_reader-failure.png.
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

e2e_begin "$OUTPUT/e2e-progress_reader-failure.png"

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
    E2E_WAIT_SECONDS=$E2E_WAIT_SECONDS "$PYTHON" "$HERE/progress-reader.py" "$@" || fail "screen reader step: $*"
}

# A megabyte of entries, of which the second half stalls.
mkdir -p "$E2E_WORK/backing"
"$PYTHON" -c 'import sys; sys.stdout.write("".join("/music/track%06d.mp3\r\n" % i for i in range(40330)))' \
    >"$E2E_WORK/backing/big.m3u"
size=$(stat -c %s "$E2E_WORK/backing/big.m3u")
mount_slow_fs "$E2E_WORK/backing" $((size / 2))
: >"$E2E_WORK/hold"

printf '%s\r\n' one.mp3 two.mp3 >"$E2E_WORK/list.m3u"
start_program "$E2E_WORK/list.m3u"
wait_main_active
reader rows 2
keys ctrl+o
wait_window '^Open M3u Playlist$'
keys ctrl+a
type_text "$SLOW/big.m3u"
keys Return
wait_no_window '^Open M3u Playlist$'
reader read "Loading $SLOW/big.m3u" "$size"
reader cancel
reader gone
wait_main_active
reader rows 2
rm "$E2E_WORK/hold"
keys alt+F4
wait_exit 0
e2e_log "progress reader journey passed"
