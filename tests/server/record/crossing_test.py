#!/usr/bin/env python3
"""A replayed flight whose values cross between caution and warning every second, recorded by the real
kovex-server into a real SQLite file: three minutes of engine 1's oil pressure alternating 19 and 21 psi and
engine 2's oil alternating 119 and 121 C are one warning each in /flights/1.json once the flight has ended,
and nothing else is.

usage: crossing_test.py KOVEX-SERVER
"""
import json
import os
import re
import shutil
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import serverlines  # noqa: E402
from serverlines import wait_until  # noqa: E402

SERVER = sys.argv[1]
HEADER = ("time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
          "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused")
# The judge steps a quarter second on the server's own clock, so at ten times the pace a step moves 2.5
# recorded seconds: the steps fall on both sides of the red line in turn (the values between samples lie
# on the straight line from 19 to 21, all beyond green), and no band is held for the 2 s the old judge
# needed. The three minutes take 18 s.
SCALE = 10
SECONDS = 180
EPOCH = 1797152400  # 2026-12-13T10:20:00Z


def sample(second, psi1, temp2, running=True):
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(EPOCH + second)) + ".000Z"
    on = "true" if running else "false"
    return f"{stamp},250.0,{psi1:.1f},80.0,{on},250.0,60.0,{temp2:.1f},{on},false\n"


def write_csv(path, lines):
    with open(path, "w") as f:
        f.write(HEADER + "\n" + "".join(lines))


class Server(serverlines.Server):
    """kovex-server on a free port with its flights' web pages; its output lines are kept as they come."""

    def __init__(self, *args):
        super().__init__(SERVER, "--lifetime", "100", "--no-announce", "--web", "0", *args)
        line = self.wait_line("web page at ", holding=True)
        self.web = re.search(r"http://127\.0\.0\.1:\d+/", line).group(0)

    def wait_line(self, part, seconds=40, holding=True):
        return super().wait_line(part, seconds, holding)

    def json(self, path):
        with urllib.request.urlopen(self.web + path, timeout=10) as r:
            return json.loads(r.read().decode())


def main():
    folder = tempfile.mkdtemp(prefix="kovex-crossing-test-")
    flight = os.path.join(folder, "crossing.csv")
    parked = os.path.join(folder, "parked.csv")
    lines = [sample(s, 19.0 if s % 2 == 0 else 21.0, 121.0 if s % 2 == 0 else 119.0) for s in range(SECONDS)]
    lines += [sample(s, 60.0, 80.0) for s in range(SECONDS, SECONDS + 6)]
    write_csv(flight, lines)
    write_csv(parked, [sample(0, 0.0, 20.0, running=False)])
    servers = []
    try:
        record = ["--record", "--record-dir", folder]
        server = Server("--replay", flight, "--time-scale", str(SCALE), *record)
        servers.append(server)
        server.wait_line("record: recording flights to")
        server.wait_line("the recording ends at")
        # Back in the green since just before the end: what counted ends 2 s later.
        ended_at = time.monotonic() + 2.5
        wait_until(lambda: time.monotonic() > ended_at and all(
            x["end"] for x in server.json("flights/1.json")["exceedances"]), "the exceedances to end")
        assert server.stop() == 0, server.seen

        # The flight ended with the server; another on the same folder, its engines off, serves it.
        reader = Server("--replay", parked, *record)
        servers.append(reader)
        flights = reader.json("flights.json")
        assert len(flights) == 1 and flights[0]["end"] and flights[0]["source"] == "replay", flights
        got = reader.json("flights/1.json")["exceedances"]
        assert sorted((x["engine"], x["quantity"]) for x in got) == [(1, "oil_pressure_psi"),
                                                                      (2, "oil_temperature_c")], \
            f"one exceedance each for engine 1's oil pressure and engine 2's oil temperature expected, got {got}"
        for x in got:
            assert x["level"] == "warning" and x["start"] < x["end"], x
            low, high = (19.0, 20.0) if x["quantity"] == "oil_pressure_psi" else (120.0, 121.0)
            assert low <= x["extreme"] <= high, x
        assert reader.stop() == 0
    finally:
        for s in servers:
            s.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print("crossing test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
