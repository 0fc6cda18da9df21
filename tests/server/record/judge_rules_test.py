#!/usr/bin/env python3
"""The judge's rules through the real kovex-server into a real SQLite file, on a replayed Baron judged by
its profile: engine 1's oil at 105 C, in the gap the profile leaves between green (to 100) and its caution
range (from 110), is a caution; engine 2's oil pressure 5 and 35 psi in turn, a second each, is one
warning (its short returns to green are part of the stretch); both engines stopped with no flow, against
the profile's low fuel-flow warning, is nothing.

usage: judge_rules_test.py KOVEX-SERVER
"""
import os
import shutil
import sqlite3
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import serverlines  # noqa: E402
from serverlines import wait_until  # noqa: E402

SERVER = sys.argv[1]
HEADER = ("time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
          "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused,"
          "aircraft")
SCALE = 2  # two recorded seconds a second: the judge's 2 s are four recorded ones
EPOCH = 1797152400  # 2026-12-13T10:20:00Z

PROFILE = """[AIRCRAFT]
MODEL = BE58
[OIL_TEMPERATURE]
GREEN = 40-100
CAUTION_HIGH = 110-120
WARNING_HIGH = 120-150
[FUEL_FLOW]
WARNING_LOW = 0-20
GREEN = 20-450
"""


def sample(second):
    """Green, but for the stretches the test is about."""
    temp1, psi2, running, flow = 80.0, 60.0, True, 250.0
    if 20 <= second < 40:
        temp1 = 105.0
    if 50 <= second < 82:
        psi2 = 5.0 if second % 4 < 2 else 35.0  # a second (real) each, the judge's clock
    if second >= 90:
        running, flow, psi2 = False, 0.0, 0.0
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(EPOCH + second)) + ".000Z"
    on = "true" if running else "false"
    return f"{stamp},{flow:.1f},60.0,{temp1:.1f},{on},{flow:.1f},{psi2:.1f},80.0,{on},false,BE58\n"


def exceedances(db):
    try:
        with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5) as c:
            return c.execute("SELECT engine, quantity, level, end_ms FROM exceedances ORDER BY start_ms").fetchall()
    except sqlite3.Error:
        return []


def main():
    folder = tempfile.mkdtemp(prefix="kovex-judge-rules-test-")
    profiles = os.path.join(folder, "aircraft")
    os.mkdir(profiles)
    with open(os.path.join(profiles, "BE58.ini"), "w") as f:
        f.write(PROFILE)
    flight = os.path.join(folder, "baron.csv")
    with open(flight, "w") as f:
        f.write(HEADER + "\n" + "".join(sample(s) for s in range(111)))
    server = None
    try:
        server = serverlines.Server(SERVER, "--lifetime", "200", "--no-announce", "--replay", flight, "--time-scale",
                                    str(SCALE), "--aircraft-dir", profiles, "--record", "--record-dir", folder)
        server.wait_line("aircraft: BE58, limits from the profile BE58.ini", 40, holding=True)
        server.wait_line("replay: the recording ends at", 120)
        # The last sample (engines stopped) held for 10 s more: any low-flow warning has long been told.
        stopped_at = time.monotonic() + 10
        db = os.path.join(folder, "flights.sqlite")
        wait_until(lambda: time.monotonic() > stopped_at, "10 s with the engines stopped", 15)
        got = [row[:3] for row in exceedances(db)]
        assert got == [(1, "oil_temperature_c", "caution"), (2, "oil_pressure_psi", "warning")], \
            f"a caution of engine 1's oil in the gap and one warning of engine 2's oil pressure expected, got {got}"
        assert all(end is not None for *_, end in exceedances(db)), exceedances(db)
        assert server.stop() == 0, server.seen
    finally:
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print("judge rules test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
