#!/usr/bin/python3
"""Prints the accessible tree of one application as AT-SPI offers it to a
screen reader: one line per object, indented by depth, with its role, its
name in quotes, its description and the names of its actions where it has
them. Waits until the application is on the bus and has a window whose name
matches WINDOW.

Usage: accessible_tree.py APPLICATION WINDOW [SECONDS]
Exit status: 0 after the dump, 1 when the window never came.
"""
import re
import sys
import time

import pyatspi

# A list with thousands of rows would fill the dump; the first few tell.
ROWS_SHOWN = 10


# Each role by its value, named after pyatspi's constant: 'push button' for
# ROLE_PUSH_BUTTON. The names the bus gives (getRoleName) changed with
# at-spi2-core 2.56 ('button'); the values did not.
ROLES = {int(value): name.removeprefix("ROLE_").lower().replace("_", " ")
         for name, value in vars(pyatspi).items() if name.startswith("ROLE_") and isinstance(value, int)}


def role(node):
    value = int(node.getRole())
    return ROLES.get(value, f"role {value}")


def line(node, depth):
    text = f"{'  ' * depth}{role(node)} {node.name!r}"
    if node.description:
        text += f" description={node.description!r}"
    try:
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if names:
            text += f" actions={names}"
    except NotImplementedError:
        pass
    return text


def dump(node, depth, out):
    out.append(line(node, depth))
    count = node.childCount
    for i in range(min(count, ROWS_SHOWN) if node.getRole() == pyatspi.ROLE_LIST else count):
        child = node.getChildAtIndex(i)
        if child is not None:
            dump(child, depth + 1, out)
    if node.getRole() == pyatspi.ROLE_LIST and count > ROWS_SHOWN:
        out.append(f"{'  ' * (depth + 1)}... {count - ROWS_SHOWN} more rows")


def find(application, window):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != application:
            continue
        if any(w is not None and re.search(window, w.name or "") for w in app):
            return app
    return None


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    application, window = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) == 4 else 20
    deadline = time.monotonic() + seconds
    app = None
    while app is None:
        app = find(application, window)
        if app is None:
            if time.monotonic() > deadline:
                print(f"no application {application!r} with a window /{window}/ on the bus", file=sys.stderr)
                return 1
            time.sleep(0.1)
    out = []
    dump(app, 0, out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
