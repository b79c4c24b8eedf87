#!/usr/bin/python3
# A screen reader's steps on the running program, through the accessibility
# bus: find the list, select an entry as a screen reader does, and report
# what the window then shows. Called by screen-reader.sh, one step a call:
#
#   screen-reader.py wait-rows COUNT       the list shows COUNT rows
#   screen-reader.py select-action ROW     the row's first action (Toggle)
#   screen-reader.py select-table ROW      the table's addRowSelection
#   screen-reader.py expect-selected ROW TEXT
#                                          ROW alone is reported selected and
#                                          the edit field holds TEXT
#   screen-reader.py press NAME            the push button whose name holds
#                                          NAME is pressed through its action
#   screen-reader.py expect-rows TEXT...   the rows' names, in order
#   screen-reader.py press-item ITEM SECONDS
#                                          the menu item ITEM ("Help >
#                                          About!" in the menu bar, a bare
#                                          name in the context menu) is
#                                          pressed through its action, and
#                                          the call is answered within
#                                          SECONDS
#   screen-reader.py expect-image NAME     an image named NAME is shown
#
# Each step waits on its condition for at most E2E_WAIT_SECONDS; on failure
# it says what it saw and exits 1.
import os
import signal
import sys
import time

import pyatspi

WAIT = float(os.environ.get("E2E_WAIT_SECONDS", "20"))


def fail(message):
    print("screen-reader: " + message, file=sys.stderr)
    sys.exit(1)


# A call into the bus that never returns ends the step, too.
signal.signal(signal.SIGALRM, lambda *_: fail("no answer on the accessibility bus"))
signal.alarm(int(WAIT * 3))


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


SEEN_APPS = set()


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


def the_list():
    app = eventually("program on the accessibility bus", program)
    return eventually("list", lambda: find(app, lambda node: node.getRole() == pyatspi.ROLE_LIST))


def edit_text():
    app = eventually("program on the accessibility bus", program)
    field = eventually("edit field", lambda: find(app, lambda node: node.getRole() == pyatspi.ROLE_TEXT))
    text = field.queryText()
    return text.getText(0, text.characterCount)


def row_names(listing):
    return [listing.getChildAtIndex(i).name for i in range(listing.childCount)]


def selected_rows(listing):
    return [i for i in range(listing.childCount)
            if listing.getChildAtIndex(i).getState().contains(pyatspi.STATE_SELECTED)]


def menu_item(app, path):
    """The item "MENU > NAME" of the menu bar, or the context menu's item
    NAME: that menu is a window of its own, a child of the application."""
    def item_named(root, name):
        return find(root, lambda node: node.getRole() == pyatspi.ROLE_MENU_ITEM and node.name == name)
    if " > " in path:
        menu, name = path.split(" > ", 1)
        bar = find(app, lambda node: node.getRole() == pyatspi.ROLE_MENU_BAR)
        title = bar and item_named(bar, menu)
        return title and item_named(title, name)
    for window in app:
        if window is not None and window.getRole() == pyatspi.ROLE_POPUP_MENU:
            found = item_named(window, path)
            if found:
                return found
    return None


def main(step, args):
    if step == "wait-rows":
        count = int(args[0])
        eventually("list of %d rows" % count, lambda: the_list().childCount == count)
    elif step == "select-action":
        row = the_list().getChildAtIndex(int(args[0]))
        action = row.queryAction()
        print("screen-reader: row %s offers %s" % (args[0], [action.getName(i) for i in range(action.nActions)]))
        action.doAction(0)
    elif step == "select-table":
        if not the_list().queryTable().addRowSelection(int(args[0])):
            fail("the table refused to select row %s" % args[0])
    elif step == "expect-selected":
        row, text = int(args[0]), args[1]
        listing = the_list()
        seen = {}

        def shown():
            seen["rows"], seen["text"] = selected_rows(listing), edit_text()
            return seen["rows"] == [row] and seen["text"] == text

        try:
            eventually("selection of row %d with the edit field holding %r" % (row, text), shown)
        except SystemExit:
            fail("selected rows %s, edit field %r" % (seen.get("rows"), seen.get("text")))
    elif step == "press":
        app = eventually("program on the accessibility bus", program)
        button = eventually("push button named like %r" % args[0],
                            lambda: find(app, lambda node: node.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                         and args[0] in node.name))
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("Press") if "Press" in names else 0)
    elif step == "press-item":
        name, bound = args[0], float(args[1])
        app = eventually("program on the accessibility bus", program)
        item = eventually("menu item %r" % name, lambda: menu_item(app, name))
        action = item.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Press" not in names:
            fail("menu item %r offers %s, no Press" % (name, names))
        # The bus's own limit for an answer is 25 s; waiting longer than
        # that shows a call that never returns as one, not as an error.
        pyatspi.setTimeout(30000, 30000)
        signal.alarm(int(WAIT * 3) + 30)
        start = time.monotonic()
        try:
            action.doAction(names.index("Press"))
        except Exception as error:
            fail("pressing %r: no answer after %.1f s (%s)" % (name, time.monotonic() - start, error))
        took = time.monotonic() - start
        print("screen-reader: pressing %r was answered in %.1f ms" % (name, took * 1000))
        if took > bound:
            fail("pressing %r was answered in %.1f s, more than %g s" % (name, took, bound))
    elif step == "expect-image":
        app = eventually("program on the accessibility bus", program)
        eventually("image named %r" % args[0],
                   lambda: find(app, lambda node: node.getRole() == pyatspi.ROLE_IMAGE and node.name == args[0]))
    elif step == "expect-rows":
        listing = the_list()
        seen = {}

        def rows():
            seen["rows"] = row_names(listing)
            return seen["rows"] == list(args)

        try:
            eventually("rows %s" % list(args), rows)
        except SystemExit:
            fail("rows shown: %s" % seen.get("rows"))
    else:
        fail("unknown step " + step)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        fail("usage: screen-reader.py STEP ARG...")
    main(sys.argv[1], sys.argv[2:])
