#!/bin/bash
# Takes the README's and the software centre's pictures: the main window
# with a small playlist, one entry selected, in its openbox frame, on a plain
# desktop background, on a private X server.
#
#   screenshot.sh PROGRAM OUTPUT.png FAILURE.png [SCALE]
#
# SCALE 1 (the default) gives a 1280 x 720 picture with the window unscaled
# in the middle; SCALE 2 runs the program at twice the scale
# (QT_SCALE_FACTOR) and gives 2560 x 1440. Should it fail, the screen at that
# moment is left in FAILURE.png.
set -euo pipefail

[ $# -eq 3 ] || [ $# -eq 4 ] || { echo "usage: $0 PROGRAM OUTPUT.png FAILURE.png [SCALE]" >&2; exit 2; }
E2E_PROGRAM=$1
TARGET=$2
FAILURE=$3
SCALE=${4:-1}
case $SCALE in
    1 | 2) ;;
    *) echo "screenshot: SCALE is 1 or 2, not $SCALE" >&2; exit 2 ;;
esac
WIDTH=$((1280 * SCALE))
HEIGHT=$((720 * SCALE))
# The desktop behind the window: one plain colour.
BACKGROUND='#3b5a78'
HERE=$(cd "$(dirname "$0")" && pwd)
# The screen is larger than the picture, so the window manager never has to
# push a window back onto it.
E2E_SCREEN="$((WIDTH + 64))x$((HEIGHT + 64))x24"
# shellcheck source=lib.sh
. "$HERE/lib.sh"
E2E_TOOLS="$E2E_TOOLS convert"
E2E_PROGRAM_ENV=("QT_SCALE_FACTOR=$SCALE")

[ -x "$E2E_PROGRAM" ] || { echo "screenshot: no program at $E2E_PROGRAM" >&2; exit 1; }

# The picture of the frame as raw pixels: no time stamps, so two equal
# pictures are equal files.
capture() { import -frame -window "$MAIN_WINDOW" "ppm:$1" 2>/dev/null; }

# settled: a picture unlike the one before the last keys, and the same twice
# in a row, so the window has finished drawing.
e2e_settled() {
    capture "$E2E_WORK/now.ppm" || return 1
    if ! cmp -s "$E2E_WORK/now.ppm" "$E2E_WORK/before.ppm" \
        && cmp -s "$E2E_WORK/now.ppm" "$E2E_WORK/last.ppm"; then
        return 0
    fi
    mv "$E2E_WORK/now.ppm" "$E2E_WORK/last.ppm"
    return 1
}

e2e_begin "$FAILURE"
# The pointer out of the way, so nothing is hovered.
xdotool mousemove 0 0

printf '%s\r\n' \
    "/home/user/Music/Quiet Harbour/01 - Morning Tide.mp3" \
    "/home/user/Music/Quiet Harbour/02 - Lanterns.mp3" \
    "/home/user/Music/Quiet Harbour/03 - Salt and Cedar.mp3" \
    "/home/user/Music/Field Notes/Rain on the Roof.wav" \
    "/home/user/Music/Field Notes/Night Train.wav" \
    "/media/usb/Live/Encore.mp3" >"$E2E_WORK/Music.m3u"

start_program
wait_main_active
keys ctrl+o
wait_window '^Open M3u Playlist$'
type_text "$E2E_WORK/Music.m3u"
keys Return
wait_no_window '^Open M3u Playlist$'
wait_main_active

capture "$E2E_WORK/before.ppm" || fail "no picture of the main window"
: >"$E2E_WORK/last.ppm"
keys Home Down                    # the second entry, shown in Edit1 too
wait_until "$E2E_WAIT_SECONDS" "settled picture" e2e_settled

# The framed window, pixel for pixel, in the middle of the background.
read -r frame_w frame_h <<<"$(identify -format '%w %h' "$E2E_WORK/now.ppm")"
[ "$frame_w" -le "$WIDTH" ] && [ "$frame_h" -le "$HEIGHT" ] \
    || fail "the window (${frame_w}x$frame_h) does not fit a ${WIDTH}x$HEIGHT picture"
mkdir -p "$(dirname "$TARGET")"
convert -size "${WIDTH}x$HEIGHT" "xc:$BACKGROUND" "$E2E_WORK/now.ppm" \
    -gravity center -composite -strip "png:$TARGET.new"
mv "$TARGET.new" "$TARGET"
e2e_log "wrote $TARGET (${WIDTH}x$HEIGHT, the window ${frame_w}x$frame_h)"
keys alt+F4
wait_exit 0
