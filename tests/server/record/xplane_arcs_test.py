#!/usr/bin/env python3
"""X-Plane's own oil arcs through the real kovex-server into a real SQLite file. The test X-Plane flies a
BE58, tail N123AB, both engines' oil fixed; its oil-temperature arcs are green 38-118, yellow 118-125 and
red 125-150 C unless the case leaves them 0. Cases:
  arcs         110 C: no exceedance; the flight says "aircraft": "BE58" and its limits come from the simulator
  hot          130 C: an oil-temperature warning
  unset        arcs all 0, 110 C: a caution by the printed bands, whose origin is "printed"
  profile      a BE58 profile whose red starts at 105 C overrides the arcs: 110 C is a warning
  bad-profile  a BE58 profile with a bad line is named with its file and line, and the arcs are used
  bad-arcs     arcs whose yellow overlaps green are named and not used: 110 C is a caution by the printed bands

usage: xplane_arcs_test.py KOVEX-SERVER KOVEX-TEST-XPLANE CASE
"""
import json
import os
import shutil
import sqlite3
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "mqtt"))
sys.path.insert(0, os.path.join(here, "..", "web"))
import serverlines  # noqa: E402
from mqttproc import wait_until  # noqa: E402
from simproc import TestSim  # noqa: E402

SERVER, XPLANE, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
ARCS = "38,118,118,125,125,150"
PROFILE = "[AIRCRAFT]\nMODEL = BE58\n[OIL_TEMPERATURE]\nGREEN = 38-100\nCAUTION_HIGH = 100-105\nWARNING_HIGH = 105-150\n"
BAD = "[AIRCRAFT]\nMODEL = BE58\n[OIL_TEMPERATURE]\nGREEN = 38-100\nREDLINE = 105\n"


class Server(serverlines.Server):
    """kovex-server on a free port; its output lines are kept as they come."""

    def __init__(self, *args):
        super().__init__(SERVER, "--lifetime", "100", *args)

    def wait_for(self, line, seconds=40):
        """Until the output has held line exactly, whatever came before or after it."""
        deadline = time.monotonic() + seconds
        while line not in self.seen:
            self.wait_line(line, max(0.0, deadline - time.monotonic()))


def query(db, sql, *args):
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5) as c:
        return c.execute(sql, args).fetchall()


def fetch(url):
    with urllib.request.urlopen(url, timeout=10) as r:
        return json.loads(r.read().decode())


def main():
    celsius = 130.0 if CASE == "hot" else 110.0
    folder = tempfile.mkdtemp(prefix="kovex-xplane-arcs-test-")
    profiles = os.path.join(folder, "aircraft")
    os.mkdir(profiles)
    if CASE in ("profile", "bad-profile"):
        with open(os.path.join(profiles, "BE58.ini"), "w") as f:
            f.write(PROFILE if CASE == "profile" else BAD)
    db = os.path.join(folder, "flights.sqlite")
    arcs = {"unset": [], "bad-arcs": ["--oil-t-arcs", "38,118,110,125,125,150"]}.get(CASE, ["--oil-t-arcs", ARCS])
    xplane = TestSim(XPLANE, "--start-at", "120", "--time-scale", "0", "--icao", "BE58", "--tail", "N123AB",
                     "--oil", f"60,{celsius}", *arcs, "--lifetime", "120")
    server = None
    try:
        server = Server("--xplane", "--sim-address", f"127.0.0.1:{xplane.port}", "--no-announce",
                        "--aircraft-dir", profiles, "--record", "--record-dir", folder, "--web", "0")
        web = server.wait_line("web page at ").split(" at ", 1)[1].strip()
        if CASE == "bad-profile":
            server.wait_for(f"aircraft: profile {profiles}/BE58.ini:5: unknown key REDLINE in [OIL_TEMPERATURE]; "
                            "known are GREEN, CAUTION_LOW, CAUTION_HIGH, WARNING_LOW, WARNING_HIGH: not used")
        if CASE == "bad-arcs":
            server.wait_for("aircraft: BE58's oil temperature arcs (sim/aircraft/limits/*_oilT) not used: "
                            "the yellow arc (110 to 125) overlaps green")
        expected = {
            "arcs": "limits from the simulator; fuel flow, oil pressure as printed",
            "hot": "limits from the simulator; fuel flow, oil pressure as printed",
            "unset": "limits as printed",
            "bad-arcs": "limits as printed",
            "profile": "limits from the profile BE58.ini; fuel flow, oil pressure as printed",
            "bad-profile": "limits from the simulator; fuel flow, oil pressure as printed",
        }[CASE]
        # The name may come a moment before the arcs: the line that follows them.
        server.wait_for("aircraft: BE58 (N123AB), " + expected)
        # The flight's first seconds are held back for the arcs that come after the name; 8 s is past them.
        wait_until(lambda: os.path.exists(db) and query(db, "SELECT COUNT(*) FROM samples")[0][0] >= 8,
                   "eight seconds of the flight", 60)
        if CASE != "arcs" and CASE != "bad-profile":
            wait_until(lambda: query(db, "SELECT COUNT(*) FROM exceedances")[0][0] >= 1, "the exceedance", 30)
        # The flight says its aircraft and the limits it is judged by.
        flights = fetch(web + "flights.json")
        assert len(flights) == 1 and flights[0]["aircraft"] == "BE58", flights
        limits = fetch(web + f"flights/{flights[0]['id']}.json")["limits"]["oil_temperature_c"]
        origin = {"arcs": "simulator", "hot": "simulator", "bad-profile": "simulator", "unset": "printed",
                  "bad-arcs": "printed", "profile": "profile"}[CASE]
        green = {"simulator": [38, 118], "printed": [40, 100], "profile": [38, 100]}[origin]
        assert limits["origin"] == origin and limits["green"] == green, limits
        assert server.stop() == 0, server.seen
        rows = query(db, "SELECT engine, quantity, level FROM exceedances ORDER BY engine")
        want = {
            "arcs": [],
            "bad-profile": [],
            "hot": [(1, "oil_temperature_c", "warning"), (2, "oil_temperature_c", "warning")],
            "unset": [(1, "oil_temperature_c", "caution"), (2, "oil_temperature_c", "caution")],
            "bad-arcs": [(1, "oil_temperature_c", "caution"), (2, "oil_temperature_c", "caution")],
            "profile": [(1, "oil_temperature_c", "warning"), (2, "oil_temperature_c", "warning")],
        }[CASE]
        assert rows == want, f"{CASE}: {want} expected, got {rows}"
    finally:
        if server:
            server.stop()
        xplane.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"xplane arcs {CASE} test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
