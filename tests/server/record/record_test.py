#!/usr/bin/env python3
"""kovex-server --record against the test X-Plane flying scripted exceedances, with a real mosquitto and a
real SQLite file: the flight, its samples a second apart and its two exceedances at the times they were
flown; MQTT alerts and the Home Assistant warning sensor following the warning; a server killed outright
whose flight the next one closes at its last sample; a second server on the same database that says so
and serves on; the flights as JSON and a flight's samples as CSV from the web server.

usage: record_test.py KOVEX-SERVER KOVEX-TEST-XPLANE
"""
import json
import os
import shutil
import sqlite3
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "mqtt"))
sys.path.insert(0, os.path.join(here, "..", "web"))
from mqttproc import Broker, Server, Subscriber, wait_until  # noqa: E402
from serverproc import read_values  # noqa: E402
from simproc import TestSim  # noqa: E402

SERVER, XPLANE = sys.argv[1], sys.argv[2]
EXCEED_AT = 12  # seconds after the server subscribes: its engines have run for more than 10 s by then


def query(db, sql, *args):
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5) as c:
        return c.execute(sql, args).fetchall()


def check_flight(db, flown):
    flights = query(db, "SELECT id, station, source, start_ms, end_ms, duration_s, open FROM flights")
    assert len(flights) == 1, f"one flight expected, got {flights}"
    fid, station, source, start, end, duration, still_open = flights[0]
    assert (station, source, still_open) == ("rec", "xplane", 0), flights
    assert abs(duration - (end - start) / 1000.0) < 0.01
    times = [t for (t,) in query(db, "SELECT time_ms FROM samples WHERE flight = ? ORDER BY time_ms", fid)]
    gaps = [b - a for a, b in zip(times, times[1:])]
    assert times[0] == start and times[-1] == end, (start, end, times[0], times[-1])
    assert all(700 <= g <= 1300 for g in gaps), f"samples not a second apart: {gaps}"
    assert len(times) >= 20, f"only {len(times)} samples"
    rows = query(db, "SELECT engine, quantity, level, start_ms, end_ms, extreme FROM exceedances "
                     "WHERE flight = ? ORDER BY start_ms", fid)
    assert len(rows) == 2, f"two exceedances expected, got {rows}"
    expected = [(2, "oil_pressure_psi", "warning", "engine 2 oil pressure warning"),
                (1, "oil_temperature_c", "caution", "engine 1 oil temperature caution")]
    for row, (engine, quantity, level, name) in zip(rows, expected):
        assert row[:3] == (engine, quantity, level), rows
        began, ended = flown[name + " begins"], flown[name + " ends"]
        assert abs(row[3] / 1000.0 - began) <= 1.0, f"{name} stored from {row[3]}, flown from {began}"
        assert abs(row[4] / 1000.0 - ended) <= 1.0, f"{name} stored until {row[4]}, flown until {ended}"
    assert abs(rows[0][5] - 10.0) < 0.2 and abs(rows[1][5] - 110.0) < 0.2, rows
    # The samples hold what was flown: 10 psi on engine 2 during its warning.
    low = query(db, "SELECT engine2_oil_pressure_psi FROM samples WHERE flight = ? AND time_ms BETWEEN ? AND ?",
                fid, rows[0][3] + 500, rows[0][4] - 500)
    assert low and all(abs(p - 10.0) < 0.2 for (p,) in low), low


def fetch(url):
    try:
        with urllib.request.urlopen(url, timeout=10) as r:
            return r.status, r.headers.get("Content-Type"), r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, None, ""


def check_web(db, web):
    status, kind, body = fetch(web + "flights.json")
    assert status == 200 and kind == "application/json", (status, kind)
    flights = json.loads(body)
    assert [f["id"] for f in flights] == [3, 2, 1], flights
    first = flights[-1]
    start, end, fuel1 = query(db, "SELECT start_ms, end_ms, fuel_used_kg1 FROM flights WHERE id = 1")[0]
    assert first["station"] == "rec" and first["source"] == "xplane", first
    assert first["exceedances"] == {"caution": 1, "warning": 1}, first
    assert first["start"] == time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(start // 1000)) + f".{start % 1000:03d}Z"
    assert first["end"].endswith("Z") and abs(first["fuel_used_kg"][0] - fuel1) < 0.06 and fuel1 > 0.5, first
    status, kind, body = fetch(web + "flights/1.csv")
    assert status == 200 and kind.startswith("text/csv"), (status, kind)
    lines = body.splitlines()
    assert lines[0] == ("time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,"
                        "engine1_running,engine2_fuel_flow_kgph,engine2_oil_pressure_psi,"
                        "engine2_oil_temperature_c,engine2_running,paused,aircraft,fuel_on_board_kg"), lines[0]
    rows = [line.split(",") for line in lines[1:]]
    samples = query(db, "SELECT time_ms, engine2_oil_pressure_psi FROM samples WHERE flight = 1 ORDER BY time_ms")
    assert len(rows) == len(samples), (len(rows), len(samples))
    for row, (_, psi) in zip(rows, samples):
        assert len(row) == 12 and row[0].endswith("Z") and row[4] in ("true", "false") and row[9] == "false", row
        # The fuel on board X-Plane gives (the flight's full tanks less what it burnt), kept with the sample.
        assert 400 < float(row[11]) <= 544, row
        assert abs(float(row[6]) - psi) <= 0.051, (row, psi)
    assert any(row[6] == "10.0" for row in rows), "the warning's 10 psi is not in the CSV"
    for missing in ("flights/99.csv", "flights/1x.csv", "flights/01.csv", "flights/1.txt", "flights/"):
        assert fetch(web + missing)[0] == 404, missing


def check_alerts(sub):
    base = "kovexfuel/rec/"
    alerts = [json.loads(m[3]) for m in sub.of(base + "alerts")]
    assert alerts and alerts[0] == [], f"alerts did not start empty: {alerts[:2]}"
    warned = [a for a in alerts if any(x["level"] == "warning" and x["engine"] == 2 and
                                       x["quantity"] == "oil_pressure_psi" for x in a)]
    assert warned, f"no warning among the alerts: {alerts}"
    assert alerts[-1] == [], f"alerts did not end empty: {alerts[-1]}"
    warning = [m[3] for m in sub.of(base + "engine2/warning")]
    assert "true" in warning and warning[-1] == "false", warning
    assert "true" not in [m[3] for m in sub.of(base + "engine1/warning")], "a caution set the warning sensor"
    config = json.loads(sub.first("homeassistant/binary_sensor/kovexfuel_rec_engine2_warning/config")[3])
    assert config["device_class"] == "problem" and config["state_topic"] == base + "engine2/warning", config


def main():
    if not shutil.which("mosquitto") or not shutil.which("mosquitto_sub"):
        print("SKIP: mosquitto is not installed")
        return 77
    broker = Broker()
    folder = tempfile.mkdtemp(prefix="kovex-record-test-")
    db = os.path.join(folder, "flights.sqlite")
    xplane = TestSim(XPLANE, "--start-at", "120", "--time-scale", "0", "--exceedances", str(EXCEED_AT),
                     "--lifetime", "240")
    servers = []
    try:
        sub = Subscriber(broker, "#")
        url = f"mqtt://127.0.0.1:{broker.port}"
        record = ["--xplane", "--sim-address", f"127.0.0.1:{xplane.port}", "--no-announce",
                  "--mqtt-station", "rec", "--mqtt-discovery", "--record", "--record-dir", folder]
        server = Server(SERVER, url, *record)
        servers.append(server)
        server.wait_line("record: recording flights to " + db)
        flown = {}
        for name in ("engine 2 oil pressure warning", "engine 1 oil temperature caution"):
            for edge in ("begins", "ends"):
                when, line = xplane.wait(f"{name} {edge}")
                flown[line] = when
        # The caution's end counts 2 s after it was flown.
        wait_until(lambda: sub.of("kovexfuel/rec/alerts") and sub.of("kovexfuel/rec/alerts")[-1][3] == "[]"
                   and time.time() > flown["engine 1 oil temperature caution ends"] + 2.5, "the alerts to clear")
        assert server.stop() == 0
        check_flight(db, flown)
        check_alerts(sub)

        # Killed outright mid-flight: the next start closes that flight at its last sample.
        killed = Server(SERVER, url, *record)
        servers.append(killed)
        killed.wait_line("record: recording flights to")
        wait_until(lambda: query(db, "SELECT COUNT(*) FROM samples WHERE flight = 2")[0][0] >= 3,
                   "the second flight's samples")
        killed.kill()
        last = query(db, "SELECT MAX(time_ms) FROM samples WHERE flight = 2")[0][0]
        assert query(db, "SELECT open FROM flights WHERE id = 2") == [(1,)]
        after = Server(SERVER, url, *record, "--web", "0")
        servers.append(after)
        web = after.wait_line("web page at ").split(" at ", 1)[1].strip()
        after.wait_line("record: closed 1 flight(s) left open, each at its last sample")
        after.wait_line("record: recording flights to")
        assert query(db, "SELECT end_ms, open FROM flights WHERE id = 2") == [(last, 0)]

        # A second server on the same database: it says so, does not record, and serves on.
        second = Server(SERVER, url, *record[:4], "--mqtt-station", "rec2", "--record", "--record-dir", folder)
        servers.append(second)
        line = second.wait_line("record: cannot record to")
        assert "another kovex-server records there" in line and "serving goes on" in line, line
        assert len(read_values(second.port, ["2328,8,2"])) == 1
        wait_until(lambda: query(db, "SELECT COUNT(*) FROM flights")[0][0] == 3, "the running server's flight")
        assert query(db, "SELECT DISTINCT station FROM flights") == [("rec",)]
        check_web(db, web)
        assert second.stop() == 0 and after.stop() == 0
    finally:
        for s in servers:
            s.stop()
        xplane.stop()
        sub.close()
        broker.close()
        shutil.rmtree(folder, ignore_errors=True)
    print("record test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
