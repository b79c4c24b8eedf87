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
import signal
import sys
import time

import pyatspi

# The shared steps sit beside this script; no bytecode is left there.
sys.dont_write_bytecode = True
from reader_steps import WAIT, action_names, eventually, eventually_seen, fail, find, press, program  # noqa: E402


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
        print("screen-reader: row %s offers %s" % (args[0], action_names(action)))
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

        eventually_seen("selection of row %d with the edit field holding %r" % (row, text), shown,
                        lambda: "selected rows %s, edit field %r" % (seen.get("rows"), seen.get("text")))
    elif step == "press":
        app = eventually("program on the accessibility bus", program)
        button = eventually("push button named like %r" % args[0],
                            lambda: find(app, lambda node: node.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                         and args[0] in node.name))
        press(button)
    elif step == "press-item":
        name, bound = args[0], float(args[1])
        app = eventually("program on the accessibility bus", program)
        item = eventually("menu item %r" % name, lambda: menu_item(app, name))
        action = item.queryAction()
        names = action_names(action)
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

        eventually_seen("rows %s" % list(args), rows, lambda: "rows shown: %s" % seen.get("rows"))
    else:
        fail("unknown step " + step)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        fail("usage: screen-reader.py STEP ARG...")
    main(sys.argv[1], sys.argv[2:])
