#!/usr/bin/python3
"""Reads a running program's windows over AT-SPI, as a screen reader does.

  atspi_tree.py dump PID          one JSON line per accessible of the program's windows
  atspi_tree.py press PID NAME    does the press action of the showing button named NAME

Waits up to SORVANE_ATSPI_DEADLINE seconds (default 60) for the program to show
itself on the accessibility bus; exits non-zero with a message otherwise.
"""
import json
import os
import sys
import time

import pyatspi

# Rows and cells of views are many and say nothing about the window's own controls.
NOT_INTO = {pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_LIST}
# Qt hands a checkable button (A, B, 静音) over as a check box.
BUTTONS = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX}


def fail(text):
    print("atspi_tree: " + text, file=sys.stderr)
    sys.exit(1)


def windows_of(pid, deadline):
    seen = []
    while True:
        seen = []
        for app in pyatspi.Registry.getDesktop(0):
            if app is None:
                continue
            try:
                seen.append("%s(%d)" % (app.name, app.get_process_id()))
                if app.get_process_id() == pid:
                    shown = [w for w in app if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)]
                    if shown:
                        return list(app)
            except Exception:  # an application leaving the bus as we ask
                continue
        if time.monotonic() > deadline:
            fail("no showing window of process %d on the accessibility bus; applications: %s" % (pid, seen))
        time.sleep(0.2)


def node(acc, window, path):
    states = acc.getState()
    n = {
        "window": window,
        "path": path,
        "role": acc.getRoleName(),
        "button": acc.getRole() in BUTTONS,
        "name": acc.name or "",
        "description": acc.description or "",
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "checked": states.contains(pyatspi.STATE_CHECKED),
        "actions": [],
    }
    try:
        action = acc.queryAction()
        n["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    try:
        n["value"] = acc.queryValue().currentValue
    except NotImplementedError:
        pass
    return n


def walk(acc, window, path, visit):
    if acc is None:
        return
    visit(acc, window, path)
    if acc.getRole() in NOT_INTO:
        return
    for i, child in enumerate(acc):
        walk(child, window, path + "/" + str(i), visit)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("dump", "press"):
        fail("usage: atspi_tree.py dump PID | press PID NAME")
    pid = int(sys.argv[2])
    deadline = time.monotonic() + float(os.environ.get("SORVANE_ATSPI_DEADLINE", "60"))
    windows = windows_of(pid, deadline)
    if sys.argv[1] == "dump":
        for w, window in enumerate(windows):
            walk(window, w, str(w), lambda acc, w, path: print(json.dumps(node(acc, w, path))))
        return
    name = sys.argv[3]
    found = []
    for w, window in enumerate(windows):
        def visit(acc, w, path):
            if acc.getRole() in BUTTONS and acc.name == name and acc.getState().contains(pyatspi.STATE_SHOWING):
                found.append(acc)
        walk(window, w, str(w), visit)
    if len(found) != 1:
        fail("%d showing buttons named %s" % (len(found), name))
    action = found[0].queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail("%s has no Press action, only %s" % (name, names))
    if not action.doAction(names.index("Press")):
        fail("the program refused to press %s" % name)
    print("pressed " + name)


if __name__ == "__main__":
    main()
