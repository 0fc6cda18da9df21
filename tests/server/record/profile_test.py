#!/usr/bin/env python3
"""Aircraft profiles through the real kovex-server: a replayed Baron (the CSV's aircraft column says BE58)
with --aircraft-dir holding BE58.ini, whose oil-temperature red starts at 105 C, and an older BE58 profile
with a bad line. The server names the bad line with its file and line and does not use that file, prints
the aircraft with the origin of each quantity's limits, and records engine 1's oil at 110 C for 30 s as a
warning (the printed bands would make it a caution).

usage: profile_test.py KOVEX-SERVER
"""
import json
import os
import re
import shutil
import sqlite3
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import serverlines  # noqa: E402

SERVER = sys.argv[1]
HEADER = ("time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
          "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused,"
          "aircraft")
SCALE = 4  # the minute recorded takes 15 s
EPOCH = 1797152400  # 2026-12-13T10:20:00Z

PROFILE = """; the Baron's own oil-temperature limits
[AIRCRAFT]
MODEL = BE58
[OIL_TEMPERATURE]
GREEN = 38-100
CAUTION_HIGH = 100-105
WARNING_HIGH = 105-150
"""
# Sorted first, so it would win over BE58.ini were it used.
BAD = """[AIRCRAFT]
MODEL = BE58
GREEN 38-118
"""


def sample(second, temp1):
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(EPOCH + second)) + ".000Z"
    return f"{stamp},250.0,60.0,{temp1:.1f},true,250.0,60.0,80.0,true,false,BE58\n"


class Server(serverlines.Server):
    """kovex-server on a free port with its flights' web pages; its output lines are kept as they come."""

    def __init__(self, *args):
        super().__init__(SERVER, "--lifetime", "100", "--no-announce", "--web", "0", *args)

    def wait_line(self, part, seconds=40, holding=True):
        return super().wait_line(part, seconds, holding)


def exceedances(db):
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5) as c:
        return c.execute("SELECT engine, quantity, level, end_ms FROM exceedances").fetchall()


def main():
    folder = tempfile.mkdtemp(prefix="kovex-profile-test-")
    profiles = os.path.join(folder, "aircraft")
    os.mkdir(profiles)
    with open(os.path.join(profiles, "BE58.ini"), "w") as f:
        f.write(PROFILE)
    with open(os.path.join(profiles, "BE58-0-old.ini"), "w") as f:
        f.write(BAD)
    flight = os.path.join(folder, "baron.csv")
    with open(flight, "w") as f:
        f.write(HEADER + "\n" + "".join(sample(s, 110.0 if 10 <= s < 40 else 80.0) for s in range(60)))
    server = None
    try:
        server = Server("--replay", flight, "--time-scale", str(SCALE), "--aircraft-dir", profiles,
                        "--record", "--record-dir", folder)
        bad = server.wait_line("aircraft: profile ")
        assert bad == (f"aircraft: profile {profiles}/BE58-0-old.ini:3: neither a [SECTION] nor KEY = VALUE: "
                       "not used"), bad
        named = server.wait_line("aircraft: BE58")
        assert named == "aircraft: BE58, limits from the profile BE58.ini; fuel flow, oil pressure as printed", named
        server.wait_line("the recording ends at")
        db = os.path.join(folder, "flights.sqlite")
        deadline = time.monotonic() + 20
        while not (exceedances(db) and all(end is not None for *_, end in exceedances(db))):
            assert time.monotonic() < deadline, f"the warning did not end: {exceedances(db)}"
            time.sleep(0.2)
        got = [row[:3] for row in exceedances(db)]
        assert got == [(1, "oil_temperature_c", "warning")], f"one oil temperature warning expected, got {got}"
        assert server.stop() == 0, server.seen
    finally:
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print("profile test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
