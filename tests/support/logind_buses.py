#!/usr/bin/python3
"""Runs a test program of keep-awake against python-dbusmock's logind on a
private system bus (its address in KETTLOR_LOGIND_BUS), with a bare bus
without logind beside it (KETTLOR_BARE_BUS); the program chooses which one
is its system bus. Everything started here is stopped here, by pid,
whatever happens. Exit 77 when dbusmock or dbus-daemon is missing.
    logind_buses.py PROGRAM [ARGUMENT...]"""

import os
import shutil
import subprocess
import sys

try:
    import dbusmock
except ImportError:
    print("logind_buses: python3-dbusmock is not installed; skipped")
    sys.exit(77)
if shutil.which("dbus-daemon") is None:
    print("logind_buses: dbus-daemon is not installed; skipped")
    sys.exit(77)


def main(test_binary, extra_args):
    bus_pids = []
    mock = None
    try:
        dbusmock.DBusTestCase.start_system_bus()
        bus_pids.append(dbusmock.DBusTestCase.system_bus_pid)
        logind_bus = os.environ["DBUS_SYSTEM_BUS_ADDRESS"]
        mock, _ = dbusmock.DBusTestCase.spawn_server_template(
            "logind", {}, stdout=subprocess.DEVNULL, system_bus=True)

        bare_pid, bare_bus = dbusmock.DBusTestCase.start_dbus()
        bus_pids.append(bare_pid)

        env = dict(os.environ, KETTLOR_LOGIND_BUS=logind_bus, KETTLOR_BARE_BUS=bare_bus)
        env.pop("DBUS_SYSTEM_BUS_ADDRESS")
        return subprocess.run([test_binary] + extra_args, env=env, timeout=120).returncode
    finally:
        if mock is not None:
            mock.terminate()
            try:
                mock.wait(timeout=10)
            except subprocess.TimeoutExpired:
                mock.kill()
                mock.wait()
        for pid in bus_pids:
            dbusmock.DBusTestCase.stop_dbus(pid)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
