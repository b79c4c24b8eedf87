# Shared by the end-to-end journeys and `make screenshot`: a private X
# server with a window manager, the program started as a new process, and
# bounded waits on what can be seen from outside (windows, files, the exit
# code). Sourced, not run.

E2E_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_TOOLS="Xvfb openbox xdotool xprop xwininfo import setpriv"
# Any single wait ends here; a person would have given up long before.
E2E_WAIT_SECONDS=${E2E_WAIT_SECONDS:-20}
# Between two keys, so the window system delivers them one by one.
E2E_KEY_DELAY=50

# The X screen e2e_begin starts, and further VAR=VALUE lines for the
# program's environment.
E2E_SCREEN=${E2E_SCREEN:-1024x768x24}
E2E_PROGRAM_ENV=()
E2E_WORK=""
E2E_LAST_INPUT=""
E2E_FAILURE_SHOT=""
E2E_XVFB_PID=""
E2E_WM_PID=""
E2E_PROGRAM_PID=""
MAIN_WINDOW=""
# Commands run at the end, once the program has gone (a mount to undo).
E2E_AT_END=()

e2e_log() { printf 'e2e: %s\n' "$*" >&2; }

# e2e_skip REASON: the machine cannot give what the journey needs; CTest
# counts exit 77 as skipped.
e2e_skip() {
    printf 'e2e: SKIP: %s\n' "$*" >&2
    exit 77
}

# e2e_accessibility_bus SCRIPT ARGS...: runs SCRIPT again with ARGS inside a
# session bus of its own, which starts the AT-SPI bus on demand and ends
# with it, and exits with its status. The AT-SPI bus's socket goes into
# XDG_RUNTIME_DIR, or into ~/.cache where that is unset, a name every other
# session running at the same time would share: so a runtime folder of its
# own. Inside that run it returns at once, and the program is started on
# that bus with Qt's AT-SPI bridge on, as with a screen reader running.
e2e_accessibility_bus() {
    if [ -n "${E2E_IN_ACCESSIBILITY_BUS:-}" ]; then
        E2E_PROGRAM_ENV+=("DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")
        return 0
    fi
    command -v dbus-run-session >/dev/null 2>&1 || e2e_skip "no dbus-run-session (package dbus)"
    [ -x /usr/libexec/at-spi-bus-launcher ] || e2e_skip "no AT-SPI bus launcher (package at-spi2-core)"
    # pyatspi is a Debian package: the system's Python, not one on PATH.
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || e2e_skip "no pyatspi for /usr/bin/python3 (package python3-pyatspi)"
    dbus-run-session -- true >/dev/null 2>&1 || e2e_skip "dbus-run-session cannot start a session bus"
    local runtime status=0
    runtime=$(mktemp -d "${TMPDIR:-/tmp}/tva11y.XXXXXX")
    chmod 700 "$runtime"
    E2E_IN_ACCESSIBILITY_BUS=1 XDG_RUNTIME_DIR="$runtime" dbus-run-session -- bash "$@" || status=$?
    rm -rf "$runtime"
    exit "$status"
}

# Every visible window with its name, the active one, and the program's
# output: what a failure message needs next to the screenshot.
e2e_describe() {
    [ -n "${DISPLAY:-}" ] || return 0
    local id name
    e2e_log "visible windows with a name:"
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        name=$(xdotool getwindowname "$id" 2>/dev/null) || continue
        [ -n "$name" ] && printf '  %s "%s"\n' "$id" "$name" >&2
    done
    e2e_log "active window: $(xdotool getactivewindow 2>/dev/null || echo none)"
    if [ -s "$E2E_WORK/program.log" ]; then
        e2e_log "program output:"
        sed 's/^/  /' "$E2E_WORK/program.log" >&2
    fi
}

fail() {
    e2e_log "FAILED: $*"
    [ -z "$E2E_LAST_INPUT" ] || e2e_log "last input: $E2E_LAST_INPUT"
    if [ -n "${DISPLAY:-}" ] && [ -n "$E2E_FAILURE_SHOT" ]; then
        if import -window root "$E2E_FAILURE_SHOT" 2>/dev/null; then
            e2e_log "screenshot: $E2E_FAILURE_SHOT"
        else
            e2e_log "no screenshot could be taken"
        fi
    fi
    e2e_describe
    exit 1
}

e2e_now() { printf '%s' "${EPOCHREALTIME/[.,]/}"; }  # microseconds

# wait_until SECONDS WHAT COMMAND...: polls COMMAND until it succeeds; fails
# the journey with WHAT once SECONDS have passed.
wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$(( $(e2e_now) + seconds * 1000000 ))
    until "$@"; do
        [ "$(e2e_now)" -lt "$deadline" ] || fail "no $what within ${seconds} s"
        # A program that has ended changes nothing more: one last look.
        if [ -n "$E2E_PROGRAM_PID" ] && [ -s "$E2E_WORK/exit-code" ]; then
            "$@" && return 0
            fail "the program ended with exit code $(cat "$E2E_WORK/exit-code") while waiting for $what"
        fi
        sleep 0.02
    done
}

e2e_stop_pid() {
    local pid=$1 i
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for i in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.02
    done
    kill -KILL "$pid" 2>/dev/null || true
}

e2e_cleanup() {
    local status=$?
    set +e
    if [ -n "$E2E_PROGRAM_PID" ] && kill -0 "$E2E_PROGRAM_PID" 2>/dev/null; then
        e2e_stop_pid "$E2E_PROGRAM_PID"
    fi
    local step
    for step in "${E2E_AT_END[@]}"; do eval "$step"; done
    e2e_stop_pid "$E2E_WM_PID"
    e2e_stop_pid "$E2E_XVFB_PID"
    wait 2>/dev/null
    if [ -n "$E2E_WORK" ]; then
        chmod -R u+rwX "$E2E_WORK" 2>/dev/null
        rm -rf "$E2E_WORK"
    fi
    exit "$status"
}

e2e_on_desktop() { xprop -root _NET_CURRENT_DESKTOP 2>/dev/null | grep -q "= $1\$"; }

# e2e_wm_key KEY DESKTOP: presses openbox's key for a desktop until openbox
# has switched to it. The first key from xdotool's XTEST device changes the
# server's keyboard map, upon which openbox drops and takes again all its key
# grabs; a key pressed meanwhile (an Alt+F4 for the program's window, say)
# would reach the program instead. Afterwards the map stays as it is.
e2e_wm_key() {
    local deadline=$(( $(e2e_now) + E2E_WAIT_SECONDS * 1000000 )) attempt
    until e2e_on_desktop "$2"; do
        [ "$(e2e_now)" -lt "$deadline" ] || fail "openbox took no key (desktop $2 never shown)"
        xdotool key "$1"
        attempt=$(( $(e2e_now) + 500000 ))
        while [ "$(e2e_now)" -lt "$attempt" ] && ! e2e_on_desktop "$2"; do sleep 0.02; done
    done
}

e2e_has_newline() { [ -s "$1" ] && [ "$(wc -l <"$1")" -ge 1 ]; }
e2e_wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# e2e_begin SHOT: checks the tools, makes the scratch folder $E2E_WORK, and
# starts Xvfb on a display nobody uses (-displayfd) and openbox on it. A
# failure from then on leaves the screen in SHOT.
e2e_begin() {
    E2E_FAILURE_SHOT=$1
    rm -f "$E2E_FAILURE_SHOT"
    local tool missing=""
    for tool in $E2E_TOOLS; do
        command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
    done
    [ -z "$missing" ] || fail "missing tools:$missing (scripts/install-deps installs them)"

    trap e2e_cleanup EXIT
    trap 'exit 143' TERM INT
    # A short name: the journeys type every path in it.
    E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/tve2e.XXXXXX")
    # The unprivileged journeys reach into it too.
    chmod 755 "$E2E_WORK"
    mkdir -p "$E2E_WORK/home"

    # Xvfb takes no authorisation file, so a client of any user may connect.
    Xvfb -displayfd 3 -screen 0 "$E2E_SCREEN" -nolisten tcp -noreset \
        3>"$E2E_WORK/display" >"$E2E_WORK/xvfb.log" 2>&1 &
    E2E_XVFB_PID=$!
    wait_until "$E2E_WAIT_SECONDS" "X server" e2e_has_newline "$E2E_WORK/display"
    export DISPLAY=":$(head -n 1 "$E2E_WORK/display")"
    unset XAUTHORITY

    HOME="$E2E_WORK/home" openbox --sm-disable >"$E2E_WORK/openbox.log" 2>&1 &
    E2E_WM_PID=$!
    wait_until "$E2E_WAIT_SECONDS" "window manager" e2e_wm_running
    wait_until "$E2E_WAIT_SECONDS" "first desktop" e2e_on_desktop 0
    e2e_wm_key super+F2 1
    e2e_wm_key super+F1 0
}

# The environment the program gets: Qt's own dialogs (no desktop's
# platform theme), the X server above, a home of its own.
e2e_program_env() {
    local home=$1
    printf '%s\n' "PATH=/usr/local/bin:/usr/bin:/bin" "DISPLAY=$DISPLAY" "HOME=$home" \
        "XDG_RUNTIME_DIR=$home/runtime" "LC_ALL=C.UTF-8" "QT_QPA_PLATFORM=xcb" \
        "${E2E_PROGRAM_ENV[@]}"
}

e2e_launch() {
    local home=$1
    shift
    # The program runs in the scratch folder.
    case $E2E_PROGRAM in
        /*) ;;
        *) E2E_PROGRAM="$PWD/$E2E_PROGRAM" ;;
    esac
    mkdir -p "$home/runtime"
    chmod 700 "$home/runtime"
    rm -f "$E2E_WORK/program.pid" "$E2E_WORK/exit-code"
    local env_args=()
    mapfile -t env_args < <(e2e_program_env "$home")
    (
        cd "$E2E_WORK"
        "$@" env -i "${env_args[@]}" "$E2E_PROGRAM" "${E2E_ARGS[@]}" >"$E2E_WORK/program.log" 2>&1 &
        echo $! >"$E2E_WORK/program.pid"
        wait $!
        echo $? >"$E2E_WORK/exit-code"
    ) &
    wait_until "$E2E_WAIT_SECONDS" "program start" test -s "$E2E_WORK/program.pid"
    E2E_PROGRAM_PID=$(cat "$E2E_WORK/program.pid")
}

# start_program [ARG...]: the built program as root (the usual case here).
start_program() {
    E2E_ARGS=("$@")
    e2e_launch "$E2E_WORK/home"
}

# start_program_unprivileged [ARG...]: the program as a user whom file
# permissions bind: uid 65534 when the tests run as root, else the user
# running them, whom they bind already.
start_program_unprivileged() {
    E2E_ARGS=("$@")
    if [ "$(id -u)" -ne 0 ]; then
        e2e_launch "$E2E_WORK/home"
        return
    fi
    mkdir -p "$E2E_WORK/nobody/runtime"
    chmod 700 "$E2E_WORK/nobody/runtime"
    chown -R 65534:65534 "$E2E_WORK/nobody"
    # The build may lie where that user cannot enter (a clone in root's
    # home), so it runs a copy in the scratch folder, under the same name.
    mkdir -p "$E2E_WORK/bin"
    cp "$E2E_PROGRAM" "$E2E_WORK/bin/"
    local E2E_PROGRAM="$E2E_WORK/bin/${E2E_PROGRAM##*/}"
    e2e_launch "$E2E_WORK/nobody" setpriv --reuid=65534 --regid=65534 --clear-groups
}

# The ids of the visible windows whose name matches the extended regular
# expression, one a line.
visible_windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null; }

e2e_one_window() {
    local ids
    ids=$(visible_windows "$1") || return 1
    [ "$(printf '%s\n' "$ids" | wc -l)" -eq 1 ] || return 1
    E2E_FOUND=$ids
}
# A visible window with a matching name other than the given one, active.
e2e_other_active() {
    local id
    for id in $(visible_windows "$1"); do
        if [ "$id" != "$2" ] && e2e_is_active "$id"; then
            E2E_FOUND=$id
            return 0
        fi
    done
    return 1
}
e2e_no_window() { ! visible_windows "$1" >/dev/null; }
# Active as the window manager says, and holding the X server's input focus:
# the manager may name a window active a moment before the focus, and so
# the program's first key, reaches it.
e2e_is_active() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}

# wait_window REGEX: waits until exactly one visible window has a matching
# name and it is the active one; its id is then in $WINDOW.
wait_window() {
    wait_until "$E2E_WAIT_SECONDS" "window named /$1/" e2e_one_window "$1"
    WINDOW=$E2E_FOUND
    wait_until "$E2E_WAIT_SECONDS" "activation of the window named /$1/" e2e_is_active "$WINDOW"
}

# wait_window_over REGEX ID: a second window with a matching name (a
# question a dialog asks, captioned as the dialog) is up over window ID and
# active; its id is then in $WINDOW.
wait_window_over() {
    wait_until "$E2E_WAIT_SECONDS" "second window named /$1/" e2e_other_active "$1" "$2"
    WINDOW=$E2E_FOUND
}

# wait_gone ID: the window is no longer shown.
e2e_gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
wait_gone() { wait_until "$E2E_WAIT_SECONDS" "end of window $1" e2e_gone "$1"; }

wait_no_window() {
    wait_until "$E2E_WAIT_SECONDS" "end of the window named /$1/" e2e_no_window "$1"
}

MAIN_TITLE='^T O V R A N E$'

# wait_main_active: the main window is there and active, so that a key goes
# to it.
wait_main_active() {
    wait_window "$MAIN_TITLE"
    MAIN_WINDOW=$WINDOW
}

keys() {
    E2E_LAST_INPUT="keys $*"
    xdotool key --delay "$E2E_KEY_DELAY" "$@"
}
type_text() {
    E2E_LAST_INPUT="typed \"$1\""
    xdotool type --delay "$E2E_KEY_DELAY" -- "$1"
}
# click BUTTON X Y: the pointer to X,Y on the screen, then a click there.
click() {
    E2E_LAST_INPUT="button $1 at $2,$3"
    xdotool mousemove "$2" "$3" click "$1"
}

# wait_exit CODE: the program ends by itself, with exit code CODE.
wait_exit() {
    wait_until "$E2E_WAIT_SECONDS" "end of the program" test -s "$E2E_WORK/exit-code"
    local code
    code=$(cat "$E2E_WORK/exit-code")
    E2E_PROGRAM_PID=""
    [ "$code" = "$1" ] || fail "the program ended with exit code $code, expected $1"
}

e2e_exists() { [ -e "$1" ]; }

# expect_file PATH EXPECTED: PATH appears and comes to hold exactly the
# bytes of the file EXPECTED (a save written in place may be seen half
# done for a moment).
expect_file() {
    wait_until "$E2E_WAIT_SECONDS" "file $1" e2e_exists "$1"
    local deadline=$(( $(e2e_now) + 5000000 ))
    until cmp -s "$1" "$2"; do
        [ "$(e2e_now)" -lt "$deadline" ] || break
        sleep 0.02
    done
    if ! cmp "$1" "$2" >&2; then
        e2e_log "expected:"; od -c "$2" | sed 's/^/  /' >&2
        e2e_log "written:"; od -c "$1" | sed 's/^/  /' >&2
        fail "$1 does not hold the expected bytes"
    fi
}

# client_geometry ID: the window's client area on the screen, in CX, CY,
# CW and CH (xwininfo's absolute position; openbox's frame lies around it).
client_geometry() {
    local info
    info=$(xwininfo -id "$1") || fail "no geometry for window $1"
    CX=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    CY=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    CW=$(sed -n 's/^ *Width: *//p' <<<"$info")
    CH=$(sed -n 's/^ *Height: *//p' <<<"$info")
}

# window_property ID NAME: the value xprop shows for one property.
window_property() { xprop -id "$1" "$2" 2>/dev/null; }

# mount_slow_fs FOLDER [READ_FROM]: a file system over FOLDER's own files
# whose writes, and reads from offset READ_FROM on, wait while
# $E2E_WORK/hold exists (tests/e2e/slow-fs.py); mounted on $SLOW.
mount_slow_fs() {
    [ -c /dev/fuse ] || e2e_skip "no /dev/fuse"
    /usr/bin/python3 -c 'import fusepy' 2>/dev/null || /usr/bin/python3 -c 'import fuse; fuse.FUSE' 2>/dev/null \
        || e2e_skip "no fusepy for /usr/bin/python3 (package python3-fusepy)"
    SLOW="$E2E_WORK/slow"
    mkdir -p "$SLOW"
    /usr/bin/python3 "$E2E_LIB/slow-fs.py" "$1" "$SLOW" "$E2E_WORK/hold" ${2:+"$2"} >"$E2E_WORK/slow-fs.log" 2>&1 &
    local pid=$!
    E2E_AT_END+=("umount -l '$SLOW' 2>/dev/null || fusermount -u -z '$SLOW' 2>/dev/null; e2e_stop_pid $pid")
    local deadline=$(( $(e2e_now) + E2E_WAIT_SECONDS * 1000000 ))
    until mountpoint -q "$SLOW"; do
        kill -0 "$pid" 2>/dev/null || e2e_skip "FUSE cannot mount here: $(tail -n 1 "$E2E_WORK/slow-fs.log")"
        [ "$(e2e_now)" -lt "$deadline" ] || fail "the slow file system never mounted"
        sleep 0.02
    done
}
