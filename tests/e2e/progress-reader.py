#!/usr/bin/python3
# A screen reader's steps on the progress window, through the accessibility
# bus. Called by progress-reader.sh, one step a call:
#
#   progress-reader.py read NAME TOTAL  a dialog whose name holds NAME is
#                                       up, with a progress bar counting
#                                       to TOTAL that has got past 0 and a
#                                       Cancel button that can be pressed
#   progress-reader.py cancel           presses Cancel through its action
#   progress-reader.py gone             no progress window is left
#   progress-reader.py rows COUNT       the list shows COUNT rows
#
# Each step waits on its condition for at most E2E_WAIT_SECONDS; on failure
# it says what it saw and exits 1.
import sys

import pyatspi

# The shared steps sit beside this script; no bytecode is left there.
sys.dont_write_bytecode = True
from reader_steps import eventually, eventually_seen, fail, find, press, program  # noqa: E402


def progress_window():
    app = eventually("program on the accessibility bus", program)
    return find(app, lambda node: node.getRole() == pyatspi.ROLE_DIALOG
                and node.getState().contains(pyatspi.STATE_SHOWING)
                and find(node, lambda child: child.getRole() == pyatspi.ROLE_PROGRESS_BAR) is not None)


def cancel_button(window):
    return find(window, lambda node: node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == "Cancel")


def main(step, args):
    if step == "read":
        name, total = args[0], float(args[1])
        window = eventually("progress window", progress_window)
        if name not in window.name:
            fail("the progress window is named %r, not after %r" % (window.name, name))
        bar = find(window, lambda node: node.getRole() == pyatspi.ROLE_PROGRESS_BAR)
        seen = {}

        def counted():
            value = bar.queryValue()
            seen["value"], seen["maximum"] = value.currentValue, value.maximumValue
            return seen["maximum"] == total and 0 < seen["value"] < total

        eventually_seen("bar counting to %g past 0" % total, counted,
                        lambda: "the bar reads %s of %s" % (seen.get("value"), seen.get("maximum")))
        button = cancel_button(window)
        if button is None or not button.getState().contains(pyatspi.STATE_ENABLED):
            fail("no Cancel button that can be pressed")
        print("progress-reader: %r, bar at %g of %g" % (window.name, seen["value"], seen["maximum"]))
    elif step == "cancel":
        window = eventually("progress window", progress_window)
        press(cancel_button(window))
    elif step == "gone":
        eventually("end of the progress window", lambda: progress_window() is None)
    elif step == "rows":
        app = eventually("program on the accessibility bus", program)
        count = int(args[0])
        eventually("list of %d rows" % count, lambda: find(
            app, lambda node: node.getRole() == pyatspi.ROLE_LIST).childCount == count)
    else:
        fail("unknown step " + step)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        fail("usage: progress-reader.py STEP ARG...")
    main(sys.argv[1], sys.argv[2:])
