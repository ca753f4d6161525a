#!/usr/bin/python3
"""Drives kettlor-update from outside its process, as a user would: finds
the widgets through the accessibility tree, clicks them with xdotool, and
waits for what the window shows.

usage: window_driver.py <app name> <emulator log> <screenshot dir>
"""
import subprocess
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
import pyatspi  # noqa: E402
from gi.repository import Gdk  # noqa: E402

APP, EMULATOR_LOG, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]


def fail(text):
    print("FAILED: " + text, flush=True)
    sys.exit(1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        child = desktop.getChildAtIndex(i)
        if child is not None and child.name == APP:
            return child
    return None


def find(node, role, name=None):
    """All descendants of `node` with this role (and name)."""
    found = []
    if node is None:
        return found
    try:
        if node.getRoleName() == role and (name is None or node.name == name):
            found.append(node)
        for i in range(node.childCount):
            found += find(node.getChildAtIndex(i), role, name)
    except Exception:  # a widget went away while we looked
        pass
    return found


def wait_for(what, probe, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = probe()
        if result:
            return result
        time.sleep(0.2)
    fail("waited %d s for %s" % (seconds, what))


def frame(title):
    return [f for f in find(application(), "frame", title)]


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def click(node):
    x, y, w, h = extents(node)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1"],
                   check=True)


def enabled(node):
    return node.getState().contains(pyatspi.STATE_SENSITIVE)


def screenshot(node, path):
    x, y, w, h = extents(node)
    pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h)
    pixbuf.savev(path, "png", [], [])
    print("screenshot: " + path, flush=True)


def main():
    Gdk.init([])
    # The port dialog: the emulator in both lists, then OK.
    dialog = wait_for("the port dialog", lambda: frame("MIDI Interfaces"), 30)[0]
    cells = wait_for("the emulator in both lists",
                     lambda: len(find(dialog, "table cell", "Kettlor Emulator")) == 2 and
                     find(dialog, "table cell", "Kettlor Emulator"), 10)
    for cell in cells:
        click(cell)
    screenshot(dialog, SHOTS + "/port-dialog.png")
    click(find(dialog, "push button", "OK")[0])

    window = frame("Kettlor OS Update")[0]
    wait_for("the installed version",
             lambda: find(window, "label", "Your current OS is v2.00."), 30)
    update = wait_for("an enabled Update button",
                      lambda: [b for b in find(window, "push button", "Update") if enabled(b)], 10)[0]
    click(update)
    print("ok: Update pressed", flush=True)

    def new_os_reported():
        with open(EMULATOR_LOG, encoding="utf-8", errors="replace") as log:
            return any(line.startswith("<- drum ctrl CRpyVersion") and "Mode=0" in line and
                       "Version=300 Build=222" in line for line in log)

    wait_for("the emulator to report the new OS", new_os_reported, 180)
    done = wait_for("the button to read Done",
                    lambda: [b for b in find(window, "push button", "Done") if enabled(b)], 30)[0]
    if not find(window, "label", "Update completed successfully."):
        fail("the status line does not say the update completed")
    screenshot(window, SHOTS + "/window-done.png")
    print("ok: the window reads Done", flush=True)
    click(done)


main()
