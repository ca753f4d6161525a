#!/usr/bin/python3
"""Drives kettlor-update from outside its process, as a user would: finds
the widgets through the accessibility tree, clicks them with xdotool, and
waits for what the window shows.

usage: window_driver.py update <app name> <emulator log> <screenshot dir>
         choose the emulator in the port dialog, press Update, wait for the
         new OS and "Done", take a screenshot, press Done
       window_driver.py pulled <app name> <emulator log> <screenshot dir> <signal dir>
         as update, but once the transfer is under way, writes <signal
         dir>/pull and waits for the window to say that the drum went (the
         test kills the emulator); writes <signal dir>/seen, chooses the
         ports again in the dialog that comes back once <signal dir>/plugged
         exists (the emulator is back), presses Update and ends as update
       window_driver.py bare-start <app name>
         the port dialog lists "<Disabled>" alone in both lists; Cancel it
         and close the window

The drum's port is "Kettlor Emulator", the emulator's own, unless
KETTLOR_DRUM_PORT names another (a drum on USB: "Kettlor MIDI 1").
"""
import ctypes
import ctypes.util
import os
import subprocess
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
import pyatspi  # noqa: E402
from gi.repository import Gdk  # noqa: E402

APP = sys.argv[2] if len(sys.argv) > 2 else ""
PORT = os.environ.get("KETTLOR_DRUM_PORT", "Kettlor Emulator")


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


def choose_ports(shot=None):
    """The port dialog: the drum's port in both lists, then OK. None when it
    is not listed (the dialog is then cancelled)."""
    dialog = wait_for("the port dialog", lambda: frame("MIDI Interfaces"), 30)[0]
    deadline = time.monotonic() + 10
    cells = []
    while time.monotonic() < deadline and len(cells) != 2:
        cells = find(dialog, "table cell", PORT)
        time.sleep(0.2)
    if len(cells) != 2:
        click(find(dialog, "push button", "Cancel")[0])
        return None
    for cell in cells:
        click(cell)
    if shot:
        screenshot(dialog, shot)
    click(find(dialog, "push button", "OK")[0])
    return dialog


def press_update(window, *version_texts):
    """Once the version dialogue shows one of `version_texts`."""
    wait_for("the version dialogue", lambda: any(find(window, "label", t) for t in version_texts), 30)
    button = wait_for("an enabled Update button",
                      lambda: [b for b in find(window, "push button", "Update") if enabled(b)], 10)[0]
    click(button)
    print("ok: Update pressed", flush=True)


def finish(window, emulator_log, shots):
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


def update(emulator_log, shots):
    if not choose_ports(shots + "/port-dialog.png"):
        fail("the emulator is not in the port dialog")
    window = frame("Kettlor OS Update")[0]
    press_update(window, "Your current OS is v2.00.")
    finish(window, emulator_log, shots)


PULLED_TEXT = 'ERROR: MIDI port "%s" has gone away.' % PORT


def pulled(emulator_log, shots, signals):
    if not choose_ports():
        fail("the emulator is not in the port dialog")
    window = frame("Kettlor OS Update")[0]
    press_update(window, "Your current OS is v2.00.")
    wait_for("the transfer", lambda: find(window, "label", "Sending update..."), 60)
    time.sleep(1)
    open(signals + "/pull", "w").close()
    pulled_at = time.monotonic()
    # The text that ended the run, then where its report went.
    wait_for("the text of a pulled cable",
             lambda: [label for label in find(window, "label")
                      if label.name.startswith(PULLED_TEXT + "\nA report was saved to ")], 15)
    took = time.monotonic() - pulled_at
    print("the window after the cable was pulled (%.1f s): %s" % (took, PULLED_TEXT), flush=True)
    screenshot(window, shots + "/window-pulled.png")
    if took >= 15:
        fail("the text came with the time-out")
    if any(enabled(b) for b in find(window, "push button", "Update")):
        fail("Update is enabled while the drum is away")
    open(signals + "/seen", "w").close()

    wait_for("the drum to come back", lambda: os.path.exists(signals + "/plugged"), 30)
    # The dialog comes back on its own; a dialog that came before the drum
    # did is cancelled, and comes back again.
    for _ in range(4):
        if choose_ports():
            break
    else:
        fail("the emulator never showed in the port dialog again")
    print("ok: the ports chosen again", flush=True)
    # The drum kept what its state file holds: the old OS, or none intact.
    press_update(window, "Your current OS is v2.00.", "Connected, but unable to get OS version and build.")
    finish(window, emulator_log, shots)


WAITING_TEXT = "Waiting for the drum to come back..."


def reenumerate(emulator_log, shots, wait_shown):
    """The drum's ports go and come back at each reboot: the window follows
    them without offering the ports again; with `wait_shown` the ports stay
    away long enough for the status line to be seen saying so."""
    if not choose_ports():
        fail("the emulator is not in the port dialog")
    window = frame("Kettlor OS Update")[0]
    press_update(window, "Your current OS is v2.00.")
    seen = False
    deadline = time.monotonic() + 180
    while time.monotonic() < deadline:
        with open(emulator_log, encoding="utf-8", errors="replace") as log:
            if sum(line.startswith("ports back") for line in log) >= 2:
                break
        if frame("MIDI Interfaces"):
            fail("the port dialog came while the drum was away")
        if not seen and find(window, "label", WAITING_TEXT):
            seen = True
            screenshot(window, shots + "/window-waiting.png")
            print("ok: the status line says: " + WAITING_TEXT, flush=True)
        time.sleep(0.2)
    if wait_shown and not seen:
        fail("the status line never said: " + WAITING_TEXT)
    finish(window, emulator_log, shots)
    if frame("MIDI Interfaces"):
        fail("the port dialog came while the drum was away")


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
    elif len(sys.argv) == 6 and sys.argv[1] == "pulled":
        pulled(sys.argv[3], sys.argv[4], sys.argv[5])
    elif len(sys.argv) == 6 and sys.argv[1] == "reenumerate":
        reenumerate(sys.argv[3], sys.argv[4], sys.argv[5] == "wait-shown")
    elif len(sys.argv) == 3 and sys.argv[1] == "bare-start":
        bare_start()
    else:
        fail("usage: see the head of this file")


main()
