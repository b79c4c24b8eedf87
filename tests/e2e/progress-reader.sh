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

HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=accessibility.sh
. "$HERE/accessibility.sh"
e2e_accessibility_start --bus-address "$0" "$@"
READER_STEPS=progress-reader.py

e2e_begin "$OUTPUT/e2e-progress_reader-failure.png"
wait_accessibility_bus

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
