#!/bin/bash
# An assistive tool presses menu items that open a modal window, over a real
# accessibility bus: Help > About!, and the File and Edit items that run a
# file dialog. Each press is answered at once, and then the window opens;
# the About window already open does not hold the answer up either. The
# failure box's error icon is named for a screen reader. Judged by the time
# each press waits for its answer (the bus gives up after 25 s), the windows
# shown and the names on the bus.
#
#   modal-press.sh PROGRAM OUTPUT_FOLDER
#
# Exits 77, with the reason, where the machine cannot run an accessibility
# bus. A failure leaves OUTPUT_FOLDER/e2e-modal_press-failure.png.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=accessibility.sh
. "$HERE/accessibility.sh"
e2e_accessibility_start "$0" "$@"
READER_STEPS=screen-reader.py

e2e_begin "$OUTPUT/e2e-modal_press-failure.png"

# An answer is due at once; the bound is this generous so that a loaded
# machine does not fail it, and still far below the bus's 25 s.
ANSWER_SECONDS=5
ABOUT_TITLE='^        About The New Tovrane$'
BOX_TITLE='^Tovrane$'

# A missing file on the command line: the failure box, whose icon a screen
# reader names.
start_program "$E2E_WORK/no such list.m3u"
wait_window "$BOX_TITLE"
reader expect-image Error
keys Return
wait_no_window "$BOX_TITLE"
wait_main_active

# About! in the Help menu and About in the context menu answer, then the
# About window opens. While it is open the main window takes no input:
# About! and Open pressed then answer too, and the one About window stays,
# active, so that O closes it (with a file dialog over it, O would go there).
for item in 'Help > About!' 'About'; do
    reader press-item "$item" "$ANSWER_SECONDS"
    wait_window "$ABOUT_TITLE"
    reader press-item 'Help > About!' "$ANSWER_SECONDS"
    reader press-item 'File > Open' "$ANSWER_SECONDS"
    wait_window "$ABOUT_TITLE"
    keys o
    wait_no_window "$ABOUT_TITLE"
    wait_main_active
    e2e_no_window '^Open M3u Playlist$' || fail "a file dialog opened while the About window was up"
done

# Each menu item with a file dialog, in the menu bar and in the context
# menu: ITEM|DIALOG TITLE.
for item in 'File > Open|^Open M3u Playlist$' 'File > Save|^Save Playlist$' \
    'Edit > Add File|^Add File To Playlist$' 'Edit > Insert File|^Add File To Playlist$' \
    'Load Playlist|^Open M3u Playlist$' 'Save Playlist|^Save Playlist$' \
    'Add File|^Add File To Playlist$' 'Insert File|^Add File To Playlist$'; do
    reader press-item "${item%%|*}" "$ANSWER_SECONDS"
    wait_window "${item#*|}"
    keys Escape
    wait_no_window "${item#*|}"
    wait_main_active
done

keys alt+f x
wait_exit 0
e2e_log "modal press journey passed"
