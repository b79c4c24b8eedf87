#!/bin/bash
# The program under a Wayland compositor (weston, headless): it starts, maps
# its main window, names itself by its app id, tells the compositor that the
# window has one size only, and ends with 0 on SIGTERM. Skips (exit 77) with
# the reason where weston or Qt's Wayland plugin is missing or weston cannot
# start here.
# Usage: wayland.sh PROGRAM
set -u
program=${1:?usage: wayland.sh PROGRAM}
wait_seconds=20

skip() {
    printf 'wayland: SKIP: %s\n' "$*" >&2
    exit 77
}
fail() {
    printf 'wayland: FAILED: %s\n' "$*" >&2
    [ -s "$work/program.log" ] && grep -v '^\[' "$work/program.log" | sed 's/^/  program: /' >&2
    exit 1
}

command -v weston >/dev/null 2>&1 || skip "weston is not installed (package weston)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tovrane-wayland.XXXXXX") || exit 1
weston_pid=""
program_pid=""
cleanup() {
    local status=$?
    [ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null
    [ -n "$weston_pid" ] && kill -TERM "$weston_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

now() { printf '%s' "${EPOCHREALTIME/[.,]/}"; }
# until_true WHAT COMMAND...: polls until COMMAND succeeds, at most
# wait_seconds; returns 1 when it never did.
until_true() {
    local deadline=$(( $(now) + wait_seconds * 1000000 ))
    until "$@"; do
        [ "$(now)" -lt "$deadline" ] || return 1
        sleep 0.02
    done
}

# A runtime folder of its own, so that the socket name is free and nothing
# of the session's own compositor is reached.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_SOCKET
weston --backend=headless-backend.so --socket=wayland-tovrane --no-config --idle-time=0 \
    >"$work/weston.log" 2>&1 &
weston_pid=$!
if ! until_true test -S "$XDG_RUNTIME_DIR/wayland-tovrane"; then
    skip "weston did not start here: $(tail -n 3 "$work/weston.log" | tr '\n' ' ')"
fi

# WAYLAND_DEBUG logs every request the program sends the compositor.
# The exit code is written once the program has ended, so that an ended
# program is told from a running one without reaping it here.
(
    WAYLAND_DISPLAY=wayland-tovrane QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
        "$program" >"$work/program.log" 2>&1 &
    echo $! >"$work/pid"
    wait $!
    echo $? >"$work/exit-code"
) &
until_true test -s "$work/pid" || fail "the program could not be started"
program_pid=$(cat "$work/pid")

sent() { grep -q -- "$1" "$work/program.log"; }
# An object in the log: libwayland 1.21 (Debian 12) writes xdg_toplevel@16,
# 1.23 (Debian 13) xdg_toplevel#16.
id='[@#][0-9]*'
alive() { [ ! -s "$work/exit-code" ]; }
# The window is up once a buffer is committed after the configure acked.
mapped() { ! alive || { sent "xdg_surface$id\\.ack_configure" && sent "wl_surface$id\\.attach(wl_buffer[@#]"; }; }
until_true mapped || fail "no window mapped within $wait_seconds s"
if ! alive; then
    program_pid=""
    if sent 'Could not find the Qt platform plugin "wayland"'; then
        skip "Qt's Wayland platform plugin is not installed (package qt6-wayland)"
    fi
    fail "the program ended before its window was mapped"
fi

sent "xdg_toplevel$id\\.set_app_id(\"org.example.Tovrane\")" || fail "no app id org.example.Tovrane"
min=$(sed -n "s/.*xdg_toplevel$id\\.set_min_size(\([0-9]*, [0-9]*\)).*/\1/p" "$work/program.log" | tail -n 1)
max=$(sed -n "s/.*xdg_toplevel$id\\.set_max_size(\([0-9]*, [0-9]*\)).*/\1/p" "$work/program.log" | tail -n 1)
[ -n "$min" ] && [ "$min" != "0, 0" ] || fail "no minimum size sent (got '$min')"
[ "$min" = "$max" ] || fail "minimum size $min is not the maximum size $max"

kill -TERM "$program_pid"
until_true eval '! alive' || fail "the program did not end on SIGTERM"
program_pid=""
status=$(cat "$work/exit-code")
[ "$status" -eq 0 ] || fail "exit code $status after SIGTERM"
printf 'wayland: started, app id org.example.Tovrane, fixed size %s\n' "$min"
