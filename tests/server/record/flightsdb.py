"""A flights database as kovex-server makes it, filled by the tests and benchmarks themselves with
sqlite3: a server records the built-in flight for a moment, which makes the database with its tables,
and is stopped; its rows are then replaced. Also the servers that serve such a database and the CSV a
flight's samples give."""
import json
import os
import socket
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from serverproc import Server  # noqa: E402


def quiet_udp_port():
    """A loopback UDP port nobody answers on: the server's X-Plane that never comes."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_database(server_path, folder, seconds=30):
    """folder/flights.sqlite as the server makes it, emptied; gives its path."""
    db = os.path.join(folder, "flights.sqlite")
    recording = Server(server_path, "--web", "0", "--no-announce", "--start-at", "600", "--record", "--record-dir",
                       folder)
    try:
        deadline = time.monotonic() + seconds
        while True:
            try:
                with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5) as c:
                    if c.execute("SELECT COUNT(*) FROM samples").fetchone()[0]:
                        break
            except sqlite3.Error:
                pass  # not made yet
            if time.monotonic() > deadline:
                raise RuntimeError("the server recorded no flight")
            time.sleep(0.05)
    finally:
        recording.stop()
    with sqlite3.connect(db, timeout=10) as c:
        for table in ("samples", "exceedances", "flights"):
            c.execute(f"DELETE FROM {table}")
    return db


# Limits a flight was judged by other than the printed ones, as the server stores them (LimitsJson): oil
# temperature from the simulator's arcs (green 38-118, yellow 118-125, red 125-150 deg C), fuel flow and oil
# pressure from a profile.
AIRCRAFT_LIMITS = {
    "fuel_flow_kgph": {
        "origin": "profile", "green": [80.0, 380.0], "caution": {"below": None, "above": 380.0},
        "warning": {"below": None, "above": 420.0},
        "bands": [{"from": 80.0, "to": 380.0, "level": "normal"}, {"from": 380.0, "to": 420.0, "level": "caution"},
                  {"from": 420.0, "to": None, "level": "warning"}]},
    "oil_pressure_psi": {
        "origin": "profile", "green": [35.0, 85.0], "caution": {"below": 35.0, "above": 85.0},
        "warning": {"below": 25.0, "above": 95.0},
        "bands": [{"from": None, "to": 25.0, "level": "warning"}, {"from": 25.0, "to": 35.0, "level": "caution"},
                  {"from": 35.0, "to": 85.0, "level": "normal"}, {"from": 85.0, "to": 95.0, "level": "caution"},
                  {"from": 95.0, "to": None, "level": "warning"}]},
    "oil_temperature_c": {
        "origin": "simulator", "green": [38.0, 118.0], "caution": {"below": None, "above": 118.0},
        "warning": {"below": None, "above": 125.0},
        "bands": [{"from": 38.0, "to": 118.0, "level": "normal"}, {"from": 118.0, "to": 125.0, "level": "caution"},
                  {"from": 125.0, "to": None, "level": "warning"}]},
}


def add_flight(c, flight_id, station, source, start_ms, end_ms, aircraft=None, limits=None):
    """A closed flight; aircraft its label (None: not named), limits as AIRCRAFT_LIMITS (None: printed)."""
    c.execute("INSERT INTO flights(id, station, source, start_ms, end_ms, duration_s, fuel_used_kg1, fuel_used_kg2,"
              " open, aircraft, limits) VALUES(?, ?, ?, ?, ?, ?, 10.0, 11.0, 0, ?, ?)",
              (flight_id, station, source, start_ms, end_ms, (end_ms - start_ms) / 1000.0, aircraft,
               None if limits is None else json.dumps(limits)))


def sample_rows(start_ms, count):
    """count samples a second apart from start_ms, every value with one decimal at most, so the CSV's
    text of each is Python's own; the fuel on board last, unknown (None) now and then."""
    rows = []
    for t in range(count):
        running = t % 97 != 0
        rows.append((start_ms + t * 1000, round(100 + (t % 500) * 0.7, 1), round(60 + (t % 70) * 0.1, 1),
                     round(80 + (t % 40) * 0.5, 1), int(running), round(90 + (t % 300) * 0.3, 1),
                     round(55 + (t % 50) * 0.2, 1), round(75 + (t % 60) * 0.25, 1), int(t % 13 != 0), int(t % 501 == 0),
                     None if t % 11 == 0 else round(500 - (t % 4000) * 0.1, 1)))
    return rows


def add_samples(c, flight_id, rows):
    c.executemany("INSERT INTO samples VALUES(?, ?, 'xplane', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  [(flight_id, *r) for r in rows])


def expected_csv(rows, aircraft=""):
    """The CSV of the rows as the server writes it, a replay's input: the flight's aircraft on every line,
    quoted where it holds a comma, a quote or a line break, then the fuel on board (empty: not known)."""
    def when(ms):
        t = time.gmtime(ms // 1000)
        return time.strftime("%Y-%m-%dT%H:%M:%S", t) + f".{ms % 1000:03d}Z"

    def flag(v):
        return "true" if v else "false"

    if any(c in aircraft for c in ',"\r\n'):
        aircraft = '"' + aircraft.replace('"', '""') + '"'
    lines = ["time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
             "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused,aircraft,"
             "fuel_on_board_kg"]
    for r in rows:
        lines.append(",".join([when(r[0]), f"{r[1]:.1f}", f"{r[2]:.1f}", f"{r[3]:.1f}", flag(r[4]), f"{r[5]:.1f}",
                               f"{r[6]:.1f}", f"{r[7]:.1f}", flag(r[8]), flag(r[9]), aircraft,
                               "" if r[10] is None else f"{r[10]:.1f}"]))
    return "\n".join(lines) + "\n"


def serve(server_path, folder, *extra):
    """A server on folder's database whose X-Plane never answers, so it records nothing of its own."""
    return Server(server_path, "--web", "0", "--no-announce", "--xplane", "--sim-address",
                  f"127.0.0.1:{quiet_udp_port()}", "--record", "--record-dir", folder, *extra)


def settle(db):
    """Everything written moved from the write-ahead log into the database file itself, so a copy or a
    damage of the file is the whole database's."""
    c = sqlite3.connect(db, timeout=10)
    try:
        c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    finally:
        c.close()
