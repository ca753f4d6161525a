#!/usr/bin/python3
"""Drives kettlor-update from outside its process, as a user would: finds
the widgets through the accessibility tree, clicks them with xdotool, and
waits for what the window shows.

usage: window_driver.py update <app name> <emulator log> <screenshot dir>
         choose the emulator in the port dialog, press Update, wait for the
         new OS and "Done", take a screenshot, press Done
       window_driver.py bare-start <app name>
         the port dialog lists "<Disabled>" alone in both lists; Cancel it
         and close the window
"""
import ctypes
import ctypes.util
import subprocess
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
import pyatspi  # noqa: E402
from gi.repository import Gdk  # noqa: E402

APP = sys.argv[2] if len(sys.argv) > 2 else ""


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
    return find(application(), "frame", title)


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


def close_window(title):
    """Asks the window to close, as a window manager's close box does
    (WM_DELETE_WINDOW); there is no window manager on the test's X server."""
    ids = subprocess.run(["xdotool", "search", "--name", "^%s$" % title],
                         capture_output=True, text=True).stdout.split()
    if not ids:
        fail("no X window titled " + title)

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        fail("cannot open the X display")
    for xid in ids:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(xid)
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, int(xid), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def update(emulator_log, shots):
    # The port dialog: the emulator in both lists, then OK.
    dialog = wait_for("the port dialog", lambda: frame("MIDI Interfaces"), 30)[0]
    cells = wait_for("the emulator in both lists",
                     lambda: len(find(dialog, "table cell", "Kettlor Emulator")) == 2 and
                     find(dialog, "table cell", "Kettlor Emulator"), 10)
    for cell in cells:
        click(cell)
    screenshot(dialog, shots + "/port-dialog.png")
    click(find(dialog, "push button", "OK")[0])

    window = frame("Kettlor OS Update")[0]
    wait_for("the installed version",
             lambda: find(window, "label", "Your current OS is v2.00."), 30)
    button = wait_for("an enabled Update button",
                      lambda: [b for b in find(window, "push button", "Update") if enabled(b)], 10)[0]
    click(button)
    print("ok: Update pressed", flush=True)

    def new_os_reported():
        with open(emulator_log, encoding="utf-8", errors="replace") as log:
            return any(line.startswith("<- drum ctrl CRpyVersion") and "Mode=0" in line and
                       "Version=300 Build=222" in line for line in log)

    wait_for("the emulator to report the new OS", new_os_reported, 180)
    done = wait_for("the button to read Done",
                    lambda: [b for b in find(window, "push button", "Done") if enabled(b)], 30)[0]
    if not find(window, "label", "Update completed successfully."):
        fail("the status line does not say the update completed")
    screenshot(window, shots + "/window-done.png")
    print("ok: the window reads Done", flush=True)
    click(done)


def bare_start():
    dialog = wait_for("the port dialog", lambda: frame("MIDI Interfaces"), 30)[0]
    tables = wait_for("both lists", lambda: len(find(dialog, "table")) == 2 and find(dialog, "table"), 10)
    for table in tables:
        names = [cell.name for cell in find(table, "table cell")]
        if names != ["<Disabled>"]:
            fail("a list holds %r, not <Disabled> alone" % names)
    print("ok: both lists hold <Disabled> alone", flush=True)
    click(find(dialog, "push button", "Cancel")[0])
    wait_for("the dialog to close", lambda: not frame("MIDI Interfaces"), 10)
    close_window("Kettlor OS Update")


def main():
    Gdk.init([])
    if len(sys.argv) == 5 and sys.argv[1] == "update":
        update(sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 3 and sys.argv[1] == "bare-start":
        bare_start()
    else:
        fail("usage: see the head of this file")


main()
