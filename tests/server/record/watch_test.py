#!/usr/bin/env python3
"""The engine watch through a real kovex-server, a real SQLite file and a real mosquitto, one case a run:

carried  an exceedance counting before the flight begins is recorded in that flight, from its start
auto     --auto records nothing of the built-in flight it serves while no simulator answers; the
         simulator found then begins a flight of its own, while --simulate still records the model
stop     a clean stop clears the retained alerts and warnings before the status goes offline

usage: watch_test.py KOVEX-SERVER KOVEX-TEST-FLIGHTGEAR CASE
Exit 77 (skipped) for the stop case when mosquitto is not installed.
"""
import json
import os
import shutil
import sqlite3
import sys
import tempfile
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "mqtt"))
sys.path.insert(0, os.path.join(here, "..", "web"))
import serverlines  # noqa: E402
from mqttproc import Broker, Subscriber, broker_missing, wait_until  # noqa: E402
from serverproc import read_values  # noqa: E402
from simproc import TestSim  # noqa: E402

SERVER, FLIGHTGEAR, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
HEADER = ("time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
          "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused")
COMBUSTION = ["2196,2,6", "2348,2,6"]  # both engines' running flags as a panel asks for them


class Server(serverlines.Server):
    """kovex-server on a free port; its output lines kept as they come, each with its wall time."""

    def __init__(self, *args):
        super().__init__(SERVER, "--lifetime", "120", "--no-announce", *args)
        self.port = int(self.wait_line("listening on 127.0.0.1:").rsplit(":", 1)[1])


def query(db, sql, *args):
    """The rows, none while the recorder has not made the database and its tables."""
    if not os.path.exists(db):
        return []
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5) as c:
        try:
            return c.execute(sql, args).fetchall()
        except sqlite3.OperationalError as e:
            if "no such table" in str(e):
                return []
            raise


def count(db, sql):
    rows = query(db, sql)
    return rows[0][0] if rows else 0


def write_replay(path, rows):
    """A recorded flight to replay: rows of (second, engine 1, engine 2), an engine as (flow, psi, °C,
    running), a second apart from a fixed moment."""
    start = 1796126400  # 2026-12-01T12:00:00Z
    with open(path, "w") as f:
        f.write(HEADER + "\n")
        for second, *engines in rows:
            stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(start + second)) + ".000Z"
            cells = [stamp]
            for flow, psi, oil, running in engines:
                cells += [f"{flow:.1f}", f"{psi:.1f}", f"{oil:.1f}", "true" if running else "false"]
            f.write(",".join(cells + ["false"]) + "\n")


def check_carried(folder):
    """Engine 1's oil at 110 °C (a caution) from the start with both engines stopped; engine 1 starts 5 s
    in, long after the caution counted (2 s). Its flight keeps the caution from its own start."""
    engine_on = 5
    stopped, running = (0.0, 0.0, 110.0, False), (220.0, 60.0, 110.0, True)
    cold = (0.0, 0.0, 40.0, False)
    replay = os.path.join(folder, "oil.csv")
    write_replay(replay, [(s, stopped if s < engine_on else running, cold) for s in range(0, 60)])
    db = os.path.join(folder, "flights.sqlite")
    server = Server("--replay", replay, "--record", "--record-dir", folder)
    try:
        began = server.wait_line_at("replaying ")[0]
        wait_until(lambda: count(db, "SELECT COUNT(*) FROM samples") >= 3, "three samples of the flight")
        assert server.stop() == 0
    finally:
        server.stop()
    flights = query(db, "SELECT id, source, start_ms, end_ms FROM flights")
    assert len(flights) == 1 and flights[0][1] == "replay", flights
    fid, _, start, end = flights[0]
    assert start / 1000.0 - began >= engine_on - 1.0, "the flight began before the engine started"
    rows = query(db, "SELECT engine, quantity, level, start_ms, end_ms, extreme FROM exceedances WHERE flight = ?",
                 fid)
    assert len(rows) == 1, f"the caution counting when the flight began is not in it: {rows}"
    engine, quantity, level, began_ms, ended_ms, extreme = rows[0]
    assert (engine, quantity, level) == (1, "oil_temperature_c", "caution"), rows
    assert began_ms == start and ended_ms == end, f"stored over {began_ms}..{ended_ms}, the flight {start}..{end}"
    assert abs(extreme - 110.0) < 0.2, rows


def check_auto(folder):
    """A test FlightGear answers from the start, and --auto serves the built-in flight (its engines
    running) for the moment it waits for X-Plane's beacon before taking it: only FlightGear's flight is
    recorded. Then --simulate, the built-in flight chosen, is recorded as before."""
    flightgear = TestSim(FLIGHTGEAR, "--start-at", "400", "--time-scale", "0", "--lifetime", "120")
    db = os.path.join(folder, "flights.sqlite")
    server = Server("--auto", "--sim-address", flightgear.address, "--start-at", "600", "--time-scale", "0",
                    "--record", "--record-dir", folder)
    try:
        server.wait_line("auto: no simulator found yet")
        assert read_values(server.port, COMBUSTION) == [1, 1], "the built-in flight's engines are not running"
        found = server.wait_line_at("auto: FlightGear found")[0]
        wait_until(lambda: count(db, "SELECT COUNT(*) FROM samples WHERE source = 'flightgear'") >= 2,
                   "FlightGear's samples")
        assert server.stop() == 0
    finally:
        server.stop()
        flightgear.stop()
    flights = query(db, "SELECT source, start_ms FROM flights")
    assert [f[0] for f in flights] == ["flightgear"], f"only FlightGear's flight expected, got {flights}"
    assert flights[0][1] / 1000.0 >= found - 1.0, f"the flight began at {flights[0][1]}, FlightGear found at {found}"
    assert query(db, "SELECT COUNT(*) FROM samples WHERE source != 'flightgear'") == [(0,)]

    chosen = os.path.join(folder, "simulate")
    db = os.path.join(chosen, "flights.sqlite")
    server = Server("--simulate", "--start-at", "600", "--time-scale", "0", "--record", "--record-dir", chosen)
    try:
        server.wait_line("record: recording flights to " + db)
        wait_until(lambda: count(db, "SELECT COUNT(*) FROM samples") >= 2, "the built-in flight's samples")
        assert server.stop() == 0
    finally:
        server.stop()
    assert query(db, "SELECT source, open FROM flights") == [("model", 0)]


def check_stop(folder):
    """Engine 1's oil at 130 °C, a warning, held; SIGTERM once it is published."""
    missing = broker_missing()
    if missing:
        print(f"SKIP: {missing}")
        return 77
    replay = os.path.join(folder, "hot.csv")
    write_replay(replay, [(s, (220.0, 60.0, 130.0, True), (220.0, 60.0, 80.0, True)) for s in range(0, 3)])
    broker = Broker()
    base = "kovexfuel/stop/"
    live = Subscriber(broker, base + "#")
    server = Server("--replay", replay, "--time-scale", "0", "--mqtt", f"mqtt://127.0.0.1:{broker.port}",
                    "--mqtt-station", "stop")
    after = None
    try:
        wait_until(lambda: "true" in [m[3] for m in live.of(base + "engine1/warning")], "engine 1's warning")
        assert any(a["level"] == "warning" and a["engine"] == 1 for a in json.loads(live.of(base + "alerts")[-1][3]))
        assert server.stop() == 0
        wait_until(lambda: [m[3] for m in live.of(base + "status")][-1:] == ["offline"], "the status offline")
        with live.lock:
            messages = list(live.messages)
        order = [(m[2][len(base):], m[3]) for m in messages
                 if m[2][len(base):] in ("alerts", "engine1/warning", "engine2/warning", "status")]
        offline = order.index(("status", "offline"))
        before = order[:offline]
        for topic, cleared in (("alerts", "[]"), ("engine1/warning", "false"), ("engine2/warning", "false")):
            last = [payload for t, payload in before if t == topic][-1:]
            assert last == [cleared], f"{topic} was {last} when the status went offline: {order}"
        # What a client connecting now is handed (each topic named: RabbitMQ hands none to a wildcard).
        wanted = {"alerts": "[]", "engine1/warning": "false", "engine2/warning": "false", "status": "offline"}
        after = Subscriber(broker, [base + topic for topic in wanted])
        for topic, payload in wanted.items():
            got = after.first(base + topic)
            assert got[1] and got[3] == payload, f"{topic} retained as {got[3]!r}, not {payload!r}"
    finally:
        server.stop()
        live.close()
        if after:
            after.close()
        broker.close()
    return 0


def main():
    cases = {"carried": check_carried, "auto": check_auto, "stop": check_stop}
    folder = tempfile.mkdtemp(prefix="kovex-watch-test-")
    try:
        status = cases[CASE](folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if status == 77:
        return 77
    print(f"watch {CASE} test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
