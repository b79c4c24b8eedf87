#!/bin/bash
# with-x-server.sh PROGRAM [ARG...]: runs PROGRAM beside a private X server
# with a window manager, started as the end-to-end tests start them
# (tests/e2e/lib.sh), its display in TOVRANE_BENCH_X_DISPLAY; exits with
# PROGRAM's status, or 2 when the X server could not be started. DISPLAY
# itself is left alone: a benchmark chooses what runs on that server.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/e2e/lib.sh
. "$here/../tests/e2e/lib.sh"

# A set-up that fails is a benchmark that could not run, not a goal missed.
fail() {
    e2e_log "FAILED: $*"
    exit 2
}

saved_display=${DISPLAY-}
had_display=${DISPLAY+set}
e2e_begin ""
x_display=$DISPLAY
if [ -n "$had_display" ]; then export DISPLAY=$saved_display; else unset DISPLAY; fi

status=0
TOVRANE_BENCH_X_DISPLAY=$x_display "$@" || status=$?
exit "$status"
