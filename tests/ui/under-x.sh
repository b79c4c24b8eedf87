#!/bin/bash
# Runs a UI test against a real X server (Xvfb with openbox) instead of Qt's
# offscreen platform, for what only a window system has: the selection that
# the middle button pastes.
#
#   under-x.sh TEST [ARG...]
#
# Exits 77, with the reason, where there is no X server to start.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 TEST [ARG...]" >&2; exit 2; }
for tool in Xvfb openbox xdotool xprop; do
    command -v "$tool" >/dev/null 2>&1 || { echo "under-x: SKIPPED: no $tool (scripts/install-deps installs it)" >&2; exit 77; }
done
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../e2e/lib.sh
. "$HERE/../e2e/lib.sh"
e2e_begin ""
mkdir -m 700 "$E2E_WORK/runtime"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$E2E_WORK/runtime" "$@"
