#!/usr/bin/env python3
"""An exceedance still on when its flight ends keeps its farthest value, however the flight ends: the real
kovex-server replays engine 1's oil temperature rising from 90 to 138 C and held there, recorded into a
real SQLite file, and the flight ends with the warning on by a stop (stop), a kill and the next server's
closing of flights left open (kill), a change of aircraft (aircraft), or 60 s with both engines stopped
(quiet). Each exceedance's stored extreme must be the farthest of its flight's samples it covers (the
judge sees more readings than are sampled, so a record that ended earlier may lie farther, never nearer).

usage: extreme_test.py KOVEX-SERVER stop|kill|aircraft|quiet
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

SERVER, CASE = sys.argv[1], sys.argv[2]
HEADER = ("time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
          "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused,"
          "aircraft")
# Ten recorded seconds a second: the oil passes 100 C 2.5 s in and 120 C 7.5 s in, so each record is told
# 2 s after with a value well short of 138, which it reaches 12 s in.
SCALE = 10
EPOCH = 1797152400  # 2026-12-13T10:20:00Z


def sample(second, temp1, running=True, aircraft="BE58"):
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(EPOCH + second)) + ".000Z"
    on = "true" if running else "false"
    return f"{stamp},250.0,60.0,{temp1:.1f},{on},250.0,60.0,80.0,{on},false,{aircraft}\n"


def flight_csv(path):
    lines = []
    for s in range(200):
        temp = min(138.0, 90.0 + 0.4 * s)
        running = not (CASE == "quiet" and s >= 150)
        aircraft = "C310" if CASE == "aircraft" and s >= 150 else "BE58"
        lines.append(sample(s, temp, running, aircraft))
    with open(path, "w") as f:
        f.write(HEADER + "\n" + "".join(lines))


class Server(serverlines.Server):
    def __init__(self, *args):
        super().__init__(SERVER, "--lifetime", "300", "--no-announce", *args)


def rows(db, sql, *args):
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5) as c:
        return c.execute(sql, args).fetchall()


def sampled_hot(db):
    """Samples of 138 C (as converted: 137.995) recorded in the first flight."""
    try:
        return rows(db, "SELECT COUNT(*) FROM samples WHERE flight = 1 AND engine1_oil_temperature_c >= 137.9")[0][0]
    except sqlite3.Error:
        return 0


def check(db):
    flights = rows(db, "SELECT id, end_ms, open FROM flights ORDER BY id")
    assert flights and all(not f[2] for f in flights), f"every flight closed expected, got {flights}"
    ends = {f[0]: f[1] for f in flights}
    got = rows(db, "SELECT flight, engine, quantity, level, start_ms, end_ms, extreme FROM exceedances"
                   " ORDER BY flight, start_ms")
    warnings = [x for x in got if x[0] == 1 and x[3] == "warning"]
    assert len(warnings) == 1 and warnings[0][5] == ends[1], \
        f"engine 1's warning on as the first flight ended expected, got {got} of flights {flights}"
    for flight, engine, quantity, level, start, end, extreme in got:
        assert (engine, quantity) == (1, "oil_temperature_c"), got
        last = end == ends[flight]
        covered = [v for (v,) in rows(db, "SELECT engine1_oil_temperature_c FROM samples WHERE flight = ?"
                                          " AND time_ms >= ? AND (time_ms < ? OR (? AND time_ms = ?))",
                                      flight, start, end, last, end)]
        assert covered, (flight, level, start, end)
        if last:
            assert extreme == max(covered), \
                f"flight {flight}'s {level} on at its end keeps {extreme}, its samples reach {max(covered)}"
        else:
            assert extreme >= max(covered), f"flight {flight}'s {level} keeps {extreme}, its samples {max(covered)}"


def main():
    folder = tempfile.mkdtemp(prefix=f"kovex-extreme-{CASE}-")
    profiles = os.path.join(folder, "aircraft")  # none: the printed bands judge, whoever runs the test
    os.mkdir(profiles)
    flight = os.path.join(folder, "flight.csv")
    flight_csv(flight)
    parked = os.path.join(folder, "parked.csv")
    with open(parked, "w") as f:
        f.write(HEADER + "\n" + sample(0, 20.0, running=False))
    db = os.path.join(folder, "flights.sqlite")
    common = ["--aircraft-dir", profiles, "--record", "--record-dir", folder]
    servers = []
    try:
        server = Server("--replay", flight, "--time-scale", str(SCALE), *common)
        servers.append(server)
        server.wait_line("record: recording flights to")
        # Held at 138 C for a few samples.
        wait_until(lambda: sampled_hot(db) >= 3, "samples at 138 C", 60)
        if CASE == "stop":
            assert server.stop() == 0, server.seen
        elif CASE == "kill":
            server.kill()
            closer = Server("--replay", parked, *common)
            servers.append(closer)
            closer.wait_line("record: closed 1 flight(s) left open", 20)
            assert closer.stop() == 0, closer.seen
        elif CASE == "aircraft":
            wait_until(lambda: rows(db, "SELECT COUNT(*) FROM flights WHERE open = 0")[0][0] >= 1,
                       "the first flight ended by the change of aircraft", 30)
            assert server.stop() == 0, server.seen
        else:
            wait_until(lambda: rows(db, "SELECT COUNT(*) FROM flights WHERE open = 0")[0][0] >= 1,
                       "the flight ended 60 s after both engines stopped", 120)
            assert server.stop() == 0, server.seen
        check(db)
    finally:
        for s in servers:
            s.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"extreme test ({CASE}) passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
