"""What the screen reader's steps share (screen-reader.py, progress-reader.py):
the bound on each wait, a failure that says what was seen, and the program
and its objects found on the accessibility bus. Imported, not run; each step
is one call of the script that imports it, which ends at the first failure.
"""
import os
import signal
import sys
import time

import pyatspi

WAIT = float(os.environ.get("E2E_WAIT_SECONDS", "20"))
# A failure is told under the name of the script that took the step.
NAME = os.path.splitext(os.path.basename(sys.argv[0]))[0]


def fail(message):
    print(NAME + ": " + message, file=sys.stderr)
    sys.exit(1)


# A call into the bus that never returns ends the step, too.
signal.signal(signal.SIGALRM, lambda *_: fail("no answer on the accessibility bus"))
signal.alarm(int(WAIT * 3))

SEEN_APPS = set()


def eventually(what, probe):
    """Polls probe() until it returns something true; fails with what."""
    deadline = time.monotonic() + WAIT
    last = None
    while True:
        try:
            found = probe()
            if found:
                return found
        except Exception as error:  # the program's objects come and go
            last = error
        if time.monotonic() > deadline:
            fail("no %s within %g s%s; applications seen: %s"
                 % (what, WAIT, "" if last is None else " (last error: %s)" % last, sorted(SEEN_APPS)))
        time.sleep(0.05)


def eventually_seen(what, probe, seen):
    """As eventually, and a failure then says what was seen last: seen()."""
    try:
        return eventually(what, probe)
    except SystemExit:
        fail(seen())


# The program by its application name; its title differs by case.
def program():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        SEEN_APPS.add(app.name)
        if app.name.lower() == "tovrane":
            return app
    return None


def find(root, predicate):
    return pyatspi.findDescendant(root, predicate, True)


def action_names(action):
    return [action.getName(i) for i in range(action.nActions)]


def press(node):
    """Does node's Press action, or its first where it has none by that name."""
    action = node.queryAction()
    names = action_names(action)
    action.doAction(names.index("Press") if "Press" in names else 0)
