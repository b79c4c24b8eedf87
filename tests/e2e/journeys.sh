#!/bin/bash
# End-to-end journeys: each runs the built program in its own X server with
# openbox, drives it with xdotool as a person at the keyboard would, and
# judges it only by the files it writes, the windows it shows and its exit
# code.
#
#   journeys.sh PROGRAM OUTPUT_FOLDER JOURNEY
#
# A failing journey leaves OUTPUT_FOLDER/e2e-JOURNEY-failure.png.
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 PROGRAM OUTPUT_FOLDER JOURNEY" >&2; exit 2; }
E2E_PROGRAM=$1
OUTPUT=$2
JOURNEY=$3
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$HERE/lib.sh"

[ -x "$E2E_PROGRAM" ] || { echo "e2e: no program at $E2E_PROGRAM" >&2; exit 1; }

SAVE_TITLE='^Save Playlist$'
OPEN_TITLE='^Open M3u Playlist$'
ADD_TITLE='^Add File To Playlist$'
ABOUT_TITLE='^        About The New Tovrane$'
BOX_TITLE='^Tovrane$'

# --- steps a person takes ----------------------------------------------------

# save_as PATH: Ctrl+S, the name typed into the save dialog over what it
# offers, Enter.
save_as() {
    keys ctrl+s
    wait_window "$SAVE_TITLE"
    keys ctrl+a
    type_text "$1"
    keys Return
    wait_no_window "$SAVE_TITLE"
}

# open_playlist PATH: Ctrl+O, the name typed into the open dialog over what
# it offers, Enter.
open_playlist() {
    keys ctrl+o
    wait_window "$OPEN_TITLE"
    keys ctrl+a
    type_text "$1"
    keys Return
    wait_no_window "$OPEN_TITLE"
}

# add_first_file PATH: Alt+A, PATH typed into the Add File dialog, whose
# name field is empty on its first use in a run, Enter; the main window is
# active again.
add_first_file() {
    keys alt+a
    wait_window "$ADD_TITLE"
    type_text "$1"
    keys Return
    wait_no_window "$ADD_TITLE"
    wait_main_active
}

# A menu of the program that is open: an override-redirect window of its class.
e2e_menu_shown() {
    local id
    for id in $(xdotool search --onlyvisible --classname '^tovrane$' 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
    done
    return 1
}
wait_menu() { wait_until "$E2E_WAIT_SECONDS" "open menu" e2e_menu_shown; }
wait_no_menu() { wait_until "$E2E_WAIT_SECONDS" "menu closed" eval '! e2e_menu_shown'; }

# menu ALT_KEY ITEM_KEY: opens a menu of the menu bar and chooses an item.
menu() {
    keys "$1"
    wait_menu
    keys "$2"
    wait_no_menu
}

# context_menu: a right click inside the list, where its menu opens.
context_menu() {
    client_geometry "$MAIN_WINDOW"
    # Below the menu bar, well inside ListBox1.
    click 3 "$((CX + 120))" "$((CY + 120))"
    wait_menu
}

# The failure box: the program's title as caption, a modal dialog over the
# main window, active.
wait_failure_box() {
    wait_window "$BOX_TITLE"
    BOX=$WINDOW
    local main
    main=$(visible_windows "$MAIN_TITLE") || fail "no main window under the failure box"
    window_property "$BOX" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$main")\$" \
        || fail "the failure box does not belong to the main window"
    window_property "$BOX" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG \
        || fail "the window captioned Tovrane is no dialog"
    window_property "$BOX" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL \
        || fail "the failure box is not modal"
}

# dismiss_failure_box: Enter on its OK button; the main window is active again.
dismiss_failure_box() {
    keys Return
    wait_no_window "$BOX_TITLE"
    wait_main_active
}

# An entry typed into Edit1 and added with Alt+D; Edit1 must have the focus.
add_text() {
    keys ctrl+a
    type_text "$1"
    keys alt+d
}

# A file that only root can read, in a folder anyone may enter.
make_unreadable_playlist() {
    mkdir -p "$E2E_WORK/locked"
    printf 'secret.mp3\r\n' >"$E2E_WORK/locked/secret.m3u"
    chmod 000 "$E2E_WORK/locked/secret.m3u"
    UNREADABLE="$E2E_WORK/locked/secret.m3u"
}

# A folder the unprivileged program may write into.
make_shared_folder() {
    mkdir -p "$E2E_WORK/shared"
    [ "$(id -u)" -ne 0 ] || chown 65534:65534 "$E2E_WORK/shared"
    SHARED="$E2E_WORK/shared"
}

# --- journeys ------------------------------------------------------------------

# Add, Insert, Move Up and Down and Change, all by keys: access keys, Tab,
# Space and Enter on focused buttons, the Edit menu; then Ctrl+S. Every step
# leaves its mark on the saved order, so a step that does nothing or the
# wrong thing changes the bytes.
journey_editing() {
    start_program
    wait_main_active
    keys Tab                      # ListBox1 -> Edit1
    add_text alpha
    add_text ' bravo '            # spaces stay in the entry
    add_text charlie              # alpha, " bravo ", charlie
    keys shift+Tab End            # ListBox1: charlie selected, Edit1 = charlie
    keys Tab                      # Edit1, its text selected
    type_text delta
    keys alt+n                    # Insert: alpha, " bravo ", delta*, charlie
    menu alt+e u                  # Move Up: alpha, delta*, " bravo ", charlie
    keys Tab Tab space            # BitBtn1: delta*, alpha, " bravo ", charlie
    keys shift+Tab shift+Tab      # back in Edit1, its text selected
    type_text echo
    keys alt+c                    # Change: echo*, alpha, " bravo ", charlie
    keys Tab Tab Tab Return       # BitBtn2: alpha, echo*, " bravo ", charlie
    menu alt+e d                  # Move Down: alpha, " bravo ", echo*, charlie
    save_as "$E2E_WORK/edited"    # the first filter adds .m3u
    printf 'alpha\r\n bravo \r\necho\r\ncharlie\r\n' >"$E2E_WORK/expected"
    expect_file "$E2E_WORK/edited.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# Remove File by its access key: the entry above becomes selected, none
# after the first is removed, and with none selected nothing happens. New
# and Clear All empty the list.
journey_remove_and_clear() {
    start_program
    wait_main_active
    keys Tab
    add_text a.mp3
    add_text b.mp3
    add_text c.mp3
    keys shift+Tab Home Down      # b.mp3 selected
    keys alt+r                    # a.mp3*, c.mp3
    keys alt+r                    # c.mp3, none selected
    keys alt+r                    # nothing to remove
    keys Tab
    add_text d.mp3
    save_as "$E2E_WORK/removed.m3u"
    printf 'c.mp3\r\nd.mp3\r\n' >"$E2E_WORK/expected"
    expect_file "$E2E_WORK/removed.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys ctrl+n
    add_text e.mp3
    menu alt+e c                  # Clear All
    add_text f.mp3
    save_as "$E2E_WORK/cleared.m3u"
    printf 'f.mp3\r\n' >"$E2E_WORK/expected"
    expect_file "$E2E_WORK/cleared.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# Add File and Insert File through their dialog, by the access keys, the
# Edit menu and the list's context menu. Both share one dialog, so the file
# chosen last by either is offered by the next, and Enter alone takes it.
journey_file_commands() {
    local music="$E2E_WORK/music" title=$ADD_TITLE
    mkdir -p "$music"
    : >"$music/one.mp3"; : >"$music/two.wav"; : >"$music/three.mp3"
    start_program
    wait_main_active
    add_first_file "$music/one.mp3"
    menu alt+e a                  # Edit, Add File
    wait_window "$title"
    keys ctrl+a
    type_text "$music/two.wav"
    keys Return                   # one, two
    wait_no_window "$title"
    wait_main_active
    keys Home                     # one selected
    keys alt+i
    wait_window "$title"
    keys Return                   # two*, one, two: the file offered
    wait_no_window "$title"
    wait_main_active
    context_menu
    keys i                        # Insert File
    wait_no_menu
    wait_window "$title"
    keys ctrl+a
    type_text "$music/three.mp3"
    keys Return                   # three*, two, one, two
    wait_no_window "$title"
    wait_main_active
    save_as "$E2E_WORK/files.m3u"
    printf '%s\r\n' "$music/three.mp3" "$music/two.wav" "$music/one.mp3" "$music/two.wav" >"$E2E_WORK/expected"
    expect_file "$E2E_WORK/files.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# A playlist with CR LF, a lone CR, an LF inside a line, comment and empty
# lines, bytes that are not UTF-8 and a byte 26 with more after it, loaded
# through the open dialog and saved again: the entries' bytes come back
# unchanged, every line ends in CR LF, and nothing after byte 26 is used.
# The first line ends in CR LF, so the file reads as a CR LF file.
journey_round_trip() {
    printf 'first\351.mp3\r\n#EXTINF:12,Someone - Something\r\n\r\nsecond\nwith LF\r\n  third \377\376\t\rfourth\032.mp3\r\nafter.mp3\r\n' \
        >"$E2E_WORK/mixed.m3u"
    printf 'first\351.mp3\r\nsecond\nwith LF\r\n  third \377\376\t\r\nfourth\r\n' >"$E2E_WORK/expected"
    start_program
    wait_main_active
    keys Tab
    add_text stale.mp3            # loading replaces it
    open_playlist "$E2E_WORK/mixed.m3u"
    wait_main_active
    save_as "$E2E_WORK/saved.m3u"
    expect_file "$E2E_WORK/saved.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# Saving over an existing file asks first: No keeps the dialog open and the
# file as it was, Yes replaces it.
journey_save_overwrite() {
    printf 'old.mp3\r\n' >"$E2E_WORK/list.m3u"
    cp "$E2E_WORK/list.m3u" "$E2E_WORK/old"
    printf 'new.mp3\r\n' >"$E2E_WORK/expected"
    start_program
    wait_main_active
    keys Tab
    add_text new.mp3
    keys ctrl+s
    wait_window "$SAVE_TITLE"
    local dialog=$WINDOW
    type_text "$E2E_WORK/list.m3u"
    keys Return
    wait_window_over "$SAVE_TITLE" "$dialog"
    local question=$WINDOW
    keys n
    wait_gone "$question"
    wait_until "$E2E_WAIT_SECONDS" "save dialog active again" e2e_is_active "$dialog"
    cmp -s "$E2E_WORK/list.m3u" "$E2E_WORK/old" || fail "the file was written although No was answered"
    keys Return
    wait_window_over "$SAVE_TITLE" "$dialog"
    keys y
    wait_no_window "$SAVE_TITLE"
    expect_file "$E2E_WORK/list.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# Loading and saving keep their folders apart: after a playlist is opened
# from another folder, the save dialog still opens in the folder the
# program started in, so a bare name is saved there.
journey_folders_apart() {
    local lists="$E2E_WORK/lists"
    mkdir -p "$lists"
    printf 'song.mp3\r\n' >"$lists/abc.m3u"
    start_program
    wait_main_active
    keys ctrl+o
    wait_window "$OPEN_TITLE"
    type_text "$lists"
    keys Return                   # into the folder
    keys ctrl+a
    type_text abc.m3u
    keys Return
    wait_no_window "$OPEN_TITLE"
    wait_main_active
    keys ctrl+s
    wait_window "$SAVE_TITLE"
    type_text out.m3u
    keys Return
    wait_no_window "$SAVE_TITLE"
    expect_file "$E2E_WORK/out.m3u" "$lists/abc.m3u"
    [ ! -e "$lists/out.m3u" ] || fail "the save dialog opened in the folder the open dialog visited"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# The open dialog refuses a name that names no file and stays open; Escape
# then cancels, and the list keeps its entries.
journey_open_refused() {
    printf 'kept.mp3\r\n' >"$E2E_WORK/expected"
    start_program
    wait_main_active
    keys Tab
    add_text kept.mp3
    keys ctrl+o
    wait_window "$OPEN_TITLE"
    local dialog=$WINDOW
    type_text "$E2E_WORK/missing.m3u"
    keys Return
    wait_window_over "$OPEN_TITLE" "$dialog"
    local warning=$WINDOW
    keys Return
    wait_gone "$warning"
    wait_until "$E2E_WAIT_SECONDS" "open dialog active again" e2e_is_active "$dialog"
    keys Escape
    wait_no_window "$OPEN_TITLE"
    wait_main_active
    save_as "$E2E_WORK/after-cancel.m3u"
    expect_file "$E2E_WORK/after-cancel.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# `tovrane FILE` loads FILE once the window is shown; the name holds a byte
# that is not UTF-8 and must reach the program unchanged.
journey_argument() {
    local given="$E2E_WORK/given"$'\351'".m3u"
    printf 'one.mp3\r\n#comment\r\ntwo\351.mp3\r\n' >"$given"
    printf 'one.mp3\r\ntwo\351.mp3\r\n' >"$E2E_WORK/expected"
    start_program "$given"
    wait_main_active
    save_as "$E2E_WORK/shown.m3u"
    expect_file "$E2E_WORK/shown.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# After `tovrane FILE` the open dialog offers FILE, as if it had been chosen
# there: New, then Ctrl+O and Enter alone load it again.
journey_argument_then_open() {
    printf 'again.mp3\r\n' >"$E2E_WORK/given.m3u"
    printf 'again.mp3\r\n' >"$E2E_WORK/expected"
    start_program "$E2E_WORK/given.m3u"
    wait_main_active
    keys ctrl+n                   # the list is empty now
    keys ctrl+o
    wait_window "$OPEN_TITLE"
    keys Return
    wait_no_window "$OPEN_TITLE"
    wait_main_active
    save_as "$E2E_WORK/reloaded.m3u"
    expect_file "$E2E_WORK/reloaded.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# `tovrane MISSING` shows the failure box and goes on with an empty list.
journey_argument_missing() {
    : >"$E2E_WORK/expected"
    start_program "$E2E_WORK/no such list.m3u"
    wait_failure_box
    dismiss_failure_box
    save_as "$E2E_WORK/empty.m3u"
    expect_file "$E2E_WORK/empty.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# As an unprivileged user: loading a file it may not read and saving into a
# folder it may not write each show the failure box; the program goes on,
# and the failed load has emptied the list.
journey_failure_box() {
    make_unreadable_playlist
    make_shared_folder
    # Without write permission for its owner too, in case that is the user.
    mkdir -m 555 "$E2E_WORK/readonly"
    start_program_unprivileged
    wait_main_active
    keys Tab
    add_text before.mp3
    open_playlist "$UNREADABLE"
    wait_failure_box
    dismiss_failure_box
    add_text after.mp3
    save_as "$E2E_WORK/readonly/refused.m3u"
    wait_failure_box
    dismiss_failure_box
    [ ! -e "$E2E_WORK/readonly/refused.m3u" ] || fail "a file was written where the user may not write"
    save_as "$SHARED/kept.m3u"
    printf 'after.mp3\r\n' >"$E2E_WORK/expected"
    expect_file "$SHARED/kept.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# expect_caption_bar_only ID: the window asks for a caption bar and a
# border only. Its Motif hints name its functions (none of all 0x1,
# minimize 0x8, maximize 0x10, close 0x20) and its decorations (the title
# 0x8, and none of all 0x1, window menu 0x10, minimize 0x20, maximize
# 0x40). openbox 3.6 lets no Motif hint take away its minimize and close
# buttons, so of what it offers only maximize can be checked.
expect_caption_bar_only() {
    local hints flags functions decorations rest
    hints=$(window_property "$1" _MOTIF_WM_HINTS | sed 's/.*= //; s/,//g')
    read -r flags functions decorations rest <<<"$hints"
    [ -n "$decorations" ] || fail "window $1 has no Motif hints ($hints)"
    (( (flags & 0x3) == 0x3 )) || fail "window $1 names no functions or no decorations ($hints)"
    (( (functions & 0x39) == 0 )) || fail "window $1 allows minimize, maximize or close ($hints)"
    (( (decorations & 0x71) == 0 && (decorations & 0x8) != 0 )) \
        || fail "window $1 asks for more than a caption bar ($hints)"
    ! window_property "$1" _NET_WM_ALLOWED_ACTIONS | grep -q _NET_WM_ACTION_MAXIMIZE \
        || fail "the window manager offers to maximize window $1"
}

# wait_about: the About window is up, modal for the main window and active,
# with a caption bar and no buttons.
wait_about() {
    wait_window "$ABOUT_TITLE"
    ABOUT=$WINDOW
    window_property "$ABOUT" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$MAIN_WINDOW")\$" \
        || fail "the About window does not belong to the main window"
    window_property "$ABOUT" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL \
        || fail "the About window is not modal"
    expect_caption_bar_only "$ABOUT"
}

e2e_at() {
    client_geometry "$1"
    [ "$CX $CY" = "$2" ]
}
e2e_not_at() { ! e2e_at "$@"; }

# The About window from the Help menu and from the context menu (where A
# first reaches Add File, then About), closed by O, Alt+O and the window
# system's close key. Moved away, it shows again where it was left.
journey_about() {
    start_program
    wait_main_active
    menu alt+h a
    wait_about
    local centred moved
    client_geometry "$ABOUT"
    centred="$CX $CY"
    # As if dragged by its caption bar.
    xdotool windowmove "$ABOUT" 40 50
    wait_until "$E2E_WAIT_SECONDS" "move of the About window" e2e_not_at "$ABOUT" "$centred"
    client_geometry "$ABOUT"
    moved="$CX $CY"
    keys o
    wait_no_window "$ABOUT_TITLE"
    wait_main_active

    context_menu
    keys a a Return
    wait_about
    wait_until "$E2E_WAIT_SECONDS" "About window where it was left ($moved)" e2e_at "$ABOUT" "$moved"
    keys alt+o
    wait_no_window "$ABOUT_TITLE"
    wait_main_active

    menu alt+h a
    wait_about
    keys alt+F4
    wait_no_window "$ABOUT_TITLE"
    wait_main_active
    # The close key closed only the About window.
    keys alt+F4
    wait_exit 0
}

# e2e_centred ID: the window with openbox's frame around it is centred on
# the screen, to a pixel (an odd difference cannot be split evenly).
e2e_centred() {
    local left right top bottom screen_w screen_h
    read -r left right top bottom <<<"$(window_property "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
    [ -n "$bottom" ] || return 1
    client_geometry "$1"
    read -r screen_w screen_h <<<"$(xwininfo -root | sed -n 's/^ *Width: *//p; s/^ *Height: *//p' | tr '\n' ' ')"
    local fx=$((CX - left)) fy=$((CY - top)) fw=$((CW + left + right)) fh=$((CH + top + bottom))
    local dx=$((2 * fx + fw - screen_w)) dy=$((2 * fy + fh - screen_h))
    E2E_CENTRING="frame ${fw}x${fh} at $fx,$fy on a ${screen_w}x${screen_h} screen"
    [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ]
}

expect_centred() {
    # The frame may come a moment after the window.
    local deadline=$(( $(e2e_now) + 3000000 ))
    until e2e_centred "$1"; do
        [ "$(e2e_now)" -lt "$deadline" ] || fail "$2 is not centred on the screen: $E2E_CENTRING"
        sleep 0.02
    done
}

# The main window and, at its first showing, the About window come up
# centred on the screen, frame included.
journey_centred() {
    start_program
    wait_main_active
    expect_centred "$MAIN_WINDOW" "the main window"
    menu alt+h a
    wait_about
    expect_centred "$ABOUT" "the About window"
    keys o
    wait_no_window "$ABOUT_TITLE"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# Each way to end: unsaved entries, no question, exit code 0.
start_with_unsaved_entry() {
    start_program
    wait_main_active
    keys Tab
    add_text unsaved.mp3
}

journey_exit_close_key() {
    start_with_unsaved_entry
    keys alt+F4
    wait_exit 0
}

journey_exit_file_menu() {
    start_with_unsaved_entry
    menu alt+f x
    wait_exit 0
}

journey_exit_context_menu() {
    start_with_unsaved_entry
    context_menu
    keys x
    wait_exit 0
}

# The close button of openbox's frame: the right end of the title bar.
journey_exit_close_button() {
    start_with_unsaved_entry
    local left right top bottom
    read -r left right top bottom <<<"$(window_property "$MAIN_WINDOW" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
    [ -n "$top" ] && [ "$top" -gt 0 ] || fail "openbox gave the main window no title bar"
    client_geometry "$MAIN_WINDOW"
    click 1 "$((CX + CW + right - 10))" "$((CY - top / 2))"
    wait_exit 0
}

# Log-off reaches the program as SIGTERM, here while the About window's own
# loop runs.
journey_exit_sigterm() {
    start_with_unsaved_entry
    menu alt+h a
    wait_about
    kill -TERM "$E2E_PROGRAM_PID"
    wait_exit 0
}

# The end of the terminal or session the program was started from: SIGHUP.
journey_exit_sighup() {
    start_with_unsaved_entry
    kill -HUP "$E2E_PROGRAM_PID"
    wait_exit 0
}

# After each modal window (a cancelled dialog, the About window, the failure
# box, a confirmed dialog) the main window is active again and the very next
# shortcut acts.
journey_keys_after_modal() {
    make_unreadable_playlist
    make_shared_folder
    start_program_unprivileged
    wait_main_active
    keys ctrl+o
    wait_window "$OPEN_TITLE"
    keys Escape
    wait_no_window "$OPEN_TITLE"
    wait_main_active
    keys ctrl+s
    wait_window "$SAVE_TITLE"
    keys Escape
    wait_no_window "$SAVE_TITLE"
    wait_main_active
    menu alt+h a
    wait_about
    keys o
    wait_no_window "$ABOUT_TITLE"
    wait_main_active
    open_playlist "$UNREADABLE"
    wait_failure_box
    dismiss_failure_box
    keys ctrl+s
    wait_window "$SAVE_TITLE"
    type_text "$SHARED/after-box.m3u"
    keys Return
    wait_no_window "$SAVE_TITLE"
    : >"$E2E_WORK/expected"
    expect_file "$SHARED/after-box.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# At twice the scale, the window still hands the window manager its icon at
# several sizes (Qt doubles them for the screen's pixels), among them one
# sharp enough for a 32 px place in a task bar.
journey_window_icon() {
    E2E_PROGRAM_ENV=(QT_SCALE_FACTOR=2)
    start_program
    wait_main_active
    local sizes
    sizes=$(window_property "$MAIN_WINDOW" _NET_WM_ICON \
        | sed -n 's/.*Icon (\([0-9]*\) x \([0-9]*\)):.*/\1x\2/p' | sort -un -t x -k 1)
    [ "$(wc -l <<<"$sizes")" -ge 3 ] || fail "the window offers its icon at: $(echo ${sizes:-no size})"
    [ "$(tail -n 1 <<<"$sizes" | cut -d x -f 1)" -ge 64 ] \
        || fail "no icon of 64 px or more at twice the scale among: $(echo $sizes)"
    keys alt+F4
    wait_exit 0
}

# Started by a launcher as the desktop entry asks (StartupNotify=true), the
# program ends the launcher's startup notification once its window shows.
journey_startup_notification() {
    grep -qx 'StartupNotify=true' "$HERE/../../data/org.example.Tovrane.desktop" \
        || fail "the desktop entry does not ask for startup notification"
    [ -x "$OUTPUT/startup-watch" ] || fail "no startup-watch in $OUTPUT"
    "$OUTPUT/startup-watch" >"$E2E_WORK/startup.log" 2>&1 &
    wait_until "$E2E_WAIT_SECONDS" "startup watch" grep -qx ready "$E2E_WORK/startup.log"
    local id="tovrane-e2e-$$_TIME0"
    E2E_PROGRAM_ENV=("DESKTOP_STARTUP_ID=$id")
    start_program
    wait_main_active
    wait_until "$E2E_WAIT_SECONDS" "end of the startup notification $id" \
        grep -qx "remove: ID=$id" "$E2E_WORK/startup.log"
    keys alt+F4
    wait_exit 0
}

# settings_written HOME: the files a run left under HOME, one a line, apart
# from its runtime folder and the caches that libraries below Qt keep
# (fontconfig's): settings, history, recent files.
settings_written() {
    (cd "$1" && find . -path ./runtime -prune -o -path ./.cache -prune -o -type f -print | sort)
}

# Nothing is kept between runs: a first run uses every dialog (Add File,
# Load, and Save into a folder it goes into) and leaves no file in its
# home; the second run's save dialog has no history, so its Back key
# (Alt+Left) goes nowhere and a bare name is saved in the folder the
# program started in, not in the one the first run went to.
journey_nothing_kept() {
    local music="$E2E_WORK/music" saves="$E2E_WORK/saves"
    mkdir -p "$music" "$saves"
    : >"$music/one.mp3"
    printf 'listed.mp3\r\n' >"$E2E_WORK/list.m3u"
    start_program
    wait_main_active
    add_first_file "$music/one.mp3"
    open_playlist "$E2E_WORK/list.m3u"
    wait_main_active
    keys ctrl+s
    wait_window "$SAVE_TITLE"
    type_text "$saves"
    keys Return                   # into the folder
    keys ctrl+a
    type_text first.m3u
    keys Return
    wait_no_window "$SAVE_TITLE"
    expect_file "$saves/first.m3u" "$E2E_WORK/list.m3u"
    wait_main_active
    keys alt+F4
    wait_exit 0
    local left
    left=$(settings_written "$E2E_WORK/home")
    [ -z "$left" ] || fail "the first run left in its home: $(echo $left)"

    start_program
    wait_main_active
    keys ctrl+s
    wait_window "$SAVE_TITLE"
    keys alt+Left                 # Back, where there is a folder to go back to
    type_text second.m3u
    keys Return
    wait_no_window "$SAVE_TITLE"
    wait_until "$E2E_WAIT_SECONDS" "second.m3u saved anywhere" \
        eval '[ -e "$E2E_WORK/second.m3u" ] || [ -e "$saves/second.m3u" ]'
    [ ! -e "$saves/second.m3u" ] || fail "the second run's save dialog went back to the first run's folder"
    : >"$E2E_WORK/empty"
    expect_file "$E2E_WORK/second.m3u" "$E2E_WORK/empty"   # a new run's list is empty
    wait_main_active
    keys alt+F4
    wait_exit 0
    left=$(settings_written "$E2E_WORK/home")
    [ -z "$left" ] || fail "the second run left in its home: $(echo $left)"
}

# --- long work -----------------------------------------------------------------

# The progress window: captioned as the failure box, told apart by its
# role; modal over the main window and active.
e2e_progress_shown() {
    local id
    for id in $(visible_windows "$BOX_TITLE"); do
        if window_property "$id" WM_WINDOW_ROLE | grep -q '"progress"'; then
            E2E_FOUND=$id
            return 0
        fi
    done
    return 1
}
wait_progress() {
    wait_until "$E2E_WAIT_SECONDS" "progress window" e2e_progress_shown
    PROGRESS=$E2E_FOUND
    wait_until "$E2E_WAIT_SECONDS" "activation of the progress window" e2e_is_active "$PROGRESS"
    window_property "$PROGRESS" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$MAIN_WINDOW")\$" \
        || fail "the progress window does not belong to the main window"
    window_property "$PROGRESS" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL \
        || fail "the progress window is not modal"
}
e2e_no_progress() { ! e2e_progress_shown; }

# feed_fifo FIFO LINES: a writer that sends LINES entries, one each 0.1 s,
# then closes; its entries are in $E2E_WORK/expected. The journey holds the
# FIFO open for writing first, so the load's open does not wait for the
# writer; the writer then holds the only write end, and its end is the
# end of the data.
feed_fifo() {
    local i
    : >"$E2E_WORK/expected"
    for i in $(seq -w 1 "$2"); do printf 'entry%s.mp3\r\n' "$i" >>"$E2E_WORK/expected"; done
    ( while IFS= read -r line; do printf '%s\n' "$line"; sleep 0.1; done <"$E2E_WORK/expected" ) >&8 &
    exec 8>&-
}

# expect_fed_and_close: the load of what feed_fifo sends ends by itself, its
# progress window with it; the list, saved, holds every entry sent; and the
# program closes with exit code 0.
expect_fed_and_close() {
    wait_until "$E2E_WAIT_SECONDS" "end of the progress window" e2e_no_progress
    wait_main_active
    save_as "$E2E_WORK/loaded.m3u"
    expect_file "$E2E_WORK/loaded.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# A playlist whose writer never writes (a FIFO, as from a stalled program or
# server): the progress window shows; Escape gives the window back at once,
# with the entries as they were; the next key reaches the list; and closing
# the window ends the program at once, the read still blocked.
journey_progress_cancel() {
    local fifo="$E2E_WORK/silent.m3u"
    mkfifo "$fifo"
    start_program
    wait_main_active
    keys Tab
    add_text a.mp3
    add_text b.mp3
    exec 7<>"$fifo"               # the silent writer
    open_playlist "$fifo"
    wait_progress
    keys Escape
    wait_gone "$PROGRESS"
    wait_main_active
    keys shift+Tab Home           # the list: a.mp3 selected
    keys alt+r                    # b.mp3 left
    save_as "$E2E_WORK/kept.m3u"
    printf 'b.mp3\r\n' >"$E2E_WORK/expected"
    expect_file "$E2E_WORK/kept.m3u" "$E2E_WORK/expected"
    wait_main_active
    keys alt+F4
    wait_exit 0
}

# Log-off while a load hangs under the progress window: the program ends at
# once with exit code 0, the read still blocked.
journey_progress_sigterm() {
    local fifo="$E2E_WORK/silent.m3u"
    mkfifo "$fifo"
    start_program
    wait_main_active
    exec 7<>"$fifo"               # the silent writer
    open_playlist "$fifo"
    wait_progress
    kill -TERM "$E2E_PROGRAM_PID"
    wait_exit 0
}

# A FIFO fed over 2 s: the progress window shows, closes itself when the
# data ends, and the list holds every entry.
journey_progress_slow_fifo() {
    local fifo="$E2E_WORK/slow.m3u"
    mkfifo "$fifo"
    start_program
    wait_main_active
    keys Tab
    add_text old.mp3
    exec 8<>"$fifo"
    open_playlist "$fifo"
    feed_fifo "$fifo" 20
    wait_progress
    expect_fed_and_close
}

# During a load of 3 s the main window answers the window manager's ping
# within a second, before the progress window shows and while it does.
journey_progress_ping() {
    [ -x "$OUTPUT/ping-watch" ] || fail "no ping-watch in $OUTPUT"
    local fifo="$E2E_WORK/ping.m3u"
    mkfifo "$fifo"
    start_program
    wait_main_active
    exec 8<>"$fifo"
    open_playlist "$fifo"
    feed_fifo "$fifo" 30
    "$OUTPUT/ping-watch" "$MAIN_WINDOW" 2.5 1000 >"$E2E_WORK/ping.log" 2>&1 \
        || fail "the window stopped answering: $(cat "$E2E_WORK/ping.log")"
    e2e_log "$(cat "$E2E_WORK/ping.log")"
    expect_fed_and_close
}

e2e_only_file() { [ "$(ls -A "$1")" = "$2" ]; }

# A save to a file system whose writes hang, cancelled by Escape before
# the rename: the window is back at once, the old file keeps every byte,
# and once the write returns no temporary file is left.
journey_progress_save_cancel() {
    mkdir -p "$E2E_WORK/backing"
    printf 'old.mp3\r\n' >"$E2E_WORK/backing/list.m3u"
    cp "$E2E_WORK/backing/list.m3u" "$E2E_WORK/old"
    mount_slow_fs "$E2E_WORK/backing"
    start_program
    wait_main_active
    keys Tab
    add_text new.mp3
    : >"$E2E_WORK/hold"
    keys ctrl+s
    wait_window "$SAVE_TITLE"
    local dialog=$WINDOW
    type_text "$SLOW/list.m3u"
    keys Return
    wait_window_over "$SAVE_TITLE" "$dialog"   # replace it?
    keys y
    wait_no_window "$SAVE_TITLE"
    wait_progress
    keys Escape
    wait_gone "$PROGRESS"
    wait_main_active
    cmp -s "$SLOW/list.m3u" "$E2E_WORK/old" || fail "the old file changed while the save hung"
    rm "$E2E_WORK/hold"           # the write returns; the save sees the Cancel
    wait_until "$E2E_WAIT_SECONDS" "the temporary file removed" e2e_only_file "$SLOW" list.m3u
    expect_file "$SLOW/list.m3u" "$E2E_WORK/old"
    keys alt+F4
    wait_exit 0
}

declare -F "journey_$JOURNEY" >/dev/null || { echo "e2e: no journey named $JOURNEY" >&2; exit 2; }
e2e_begin "$OUTPUT/e2e-$JOURNEY-failure.png"
"journey_$JOURNEY"
e2e_log "$JOURNEY: passed"
