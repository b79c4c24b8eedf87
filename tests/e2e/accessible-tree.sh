#!/bin/bash
# The program as a screen reader meets it: on a session bus of its own with
# the AT-SPI bus, in a private X server with openbox, the accessible tree of
# the main window and then of the About window is read with pyatspi, saved to
# OUTPUT_FOLDER/accessible-tree.txt and printed, and the names, roles and
# actions a user relies on are checked in it. Skips (exit 77) with the reason
# where D-Bus, the AT-SPI bus or pyatspi is missing.
#
#   accessible-tree.sh PROGRAM OUTPUT_FOLDER
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=accessibility.sh
. "$HERE/accessibility.sh"
e2e_accessibility_start "$0" "$@"

ABOUT_TITLE='^        About The New Tovrane$'
TREE="$OUTPUT/accessible-tree.txt"

# tree_has WINDOW_REGEX TEXT...: the dump, taken afresh, holds every TEXT
# as a whole line's end (after the indentation); the dump is left in
# $E2E_WORK/tree.
tree_has() {
    local window=$1 text
    shift
    PYTHONIOENCODING=utf-8 "$PYTHON" "$HERE/accessible_tree.py" Tovrane "$window" 5 \
        >"$E2E_WORK/tree" 2>"$E2E_WORK/tree.err" || return 1
    for text in "$@"; do
        grep -qxF -- "$text" <(sed 's/^ *//' "$E2E_WORK/tree") || return 1
    done
}
# expect_tree WINDOW_REGEX TEXT...: waits until tree_has holds; fails with
# the last dump otherwise.
expect_tree() {
    local deadline=$(( $(e2e_now) + E2E_WAIT_SECONDS * 1000000 ))
    until tree_has "$@"; do
        if [ "$(e2e_now)" -ge "$deadline" ]; then
            cat "$E2E_WORK/tree" "$E2E_WORK/tree.err" >&2 2>/dev/null || true
            fail "the accessible tree lacks one of: $(printf '[%s] ' "${@:2}")"
        fi
        sleep 0.1
    done
}

e2e_begin "$OUTPUT/e2e-accessible-tree-failure.png"
# An entry with a byte that is not UTF-8 (é in Latin-1), and one without.
printf 'caf\351.mp3\r\n/music/b.mp3\r\n' >"$E2E_WORK/list.m3u"
start_program "$E2E_WORK/list.m3u"
wait_main_active

expect_tree '^Tovrane$' \
    "frame 'Tovrane'" \
    "list 'Playlist'" \
    "list item 'caf"$'\xef\xbf\xbd'".mp3' actions=['Toggle']" \
    "list item '/music/b.mp3' actions=['Toggle']" \
    "push button 'Insert text' description=\"Insert the edit field's text before the selected entry\" actions=['Press', 'SetFocus']" \
    "push button 'Insert file' description='Insert a file before the selected entry' actions=['Press', 'SetFocus']"
{
    echo "# The main window, with a playlist of caf\\xe9.mp3 (a Latin-1 byte) and /music/b.mp3 loaded"
    cat "$E2E_WORK/tree"
} >"$TREE"

keys alt+h a
wait_window "$ABOUT_TITLE"
expect_tree 'About The New Tovrane' \
    "dialog '        About The New Tovrane' actions=['SetFocus']" \
    "link 'https://tovrane.example.org/' actions=['Press']" \
    "link 'tovrane@example.org' actions=['Press']"
grep -c "^ *image 'Tovrane icon'\$" "$E2E_WORK/tree" | grep -qx 2 || fail "the About window has not two images named 'Tovrane icon'"
{
    echo
    echo "# With the About window open over it"
    cat "$E2E_WORK/tree"
} >>"$TREE"

keys o
wait_no_window "$ABOUT_TITLE"
keys alt+f x
wait_exit 0
cat "$TREE"
