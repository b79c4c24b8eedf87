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

HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=accessibility.sh
. "$HERE/accessibility.sh"
e2e_accessibility_start --bus-address "$0" "$@"
READER_STEPS=screen-reader.py

e2e_begin "$OUTPUT/e2e-screen_reader-failure.png"
wait_accessibility_bus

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
