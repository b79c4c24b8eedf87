# Shared by the journeys over a real accessibility bus (accessible-tree.sh,
# modal-press.sh, progress-reader.sh, screen-reader.sh): their arguments, the
# session bus of their own, the AT-SPI bus on it, and the screen reader's
# steps. Sourced, not run; brings lib.sh with it.

# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# pyatspi is a Debian package: the system's Python, not one on PATH.
PYTHON=/usr/bin/python3

# e2e_accessibility_start [--bus-address] SCRIPT PROGRAM OUTPUT_FOLDER: the
# program in E2E_PROGRAM and the folder in OUTPUT, then SCRIPT run again on a
# session bus of its own (e2e_accessibility_bus). --bus-address: the journey
# asks that bus for the AT-SPI bus (wait_accessibility_bus), with dbus-send.
e2e_accessibility_start() {
    local asks_address=""
    if [ "$1" = --bus-address ]; then
        asks_address=1
        shift
    fi
    [ $# -eq 3 ] || { echo "usage: $1 PROGRAM OUTPUT_FOLDER" >&2; exit 2; }
    E2E_PROGRAM=$2
    OUTPUT=$3
    [ -z "$asks_address" ] || command -v dbus-send >/dev/null 2>&1 || e2e_skip "no dbus-send (package dbus)"
    [ -x "$E2E_PROGRAM" ] || { echo "e2e: no program at $E2E_PROGRAM" >&2; exit 1; }
    e2e_accessibility_bus "$@"
}

# wait_accessibility_bus: the session bus starts the AT-SPI bus's launcher
# on the first request for its address, with this display, and ends it with
# the session; skips where it does not start.
e2e_accessibility_bus_up() {
    dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress \
        >"$E2E_WORK/a11y-bus" 2>&1
}
wait_accessibility_bus() {
    local deadline=$(( $(e2e_now) + E2E_WAIT_SECONDS * 1000000 ))
    until e2e_accessibility_bus_up; do
        if [ "$(e2e_now)" -ge "$deadline" ]; then
            sed 's/^/  /' "$E2E_WORK/a11y-bus" >&2
            e2e_skip "the accessibility bus did not start"
        fi
        sleep 0.05
    done
}

# reader STEP ARG...: one step of the screen reader in $READER_STEPS (a
# script beside this one); the journey fails where the step does.
reader() {
    E2E_LAST_INPUT="screen reader: $*"
    E2E_WAIT_SECONDS=$E2E_WAIT_SECONDS "$PYTHON" "$E2E_LIB/$READER_STEPS" "$@" || fail "screen reader step: $*"
}
