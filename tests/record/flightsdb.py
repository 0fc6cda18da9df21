"""A flights database as kovex-server makes it, filled by the tests and benchmarks themselves with
sqlite3: a server records the built-in flight for a moment, which makes the database with its tables,
and is stopped; its rows are then replaced. Also the servers that serve such a database and the CSV a
flight's samples give."""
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


def add_flight(c, flight_id, station, source, start_ms, end_ms):
    c.execute("INSERT INTO flights(id, station, source, start_ms, end_ms, duration_s, fuel_used_kg1, fuel_used_kg2,"
              " open) VALUES(?, ?, ?, ?, ?, ?, 10.0, 11.0, 0)",
              (flight_id, station, source, start_ms, end_ms, (end_ms - start_ms) / 1000.0))


def sample_rows(start_ms, count):
    """count samples a second apart from start_ms, every value with one decimal at most, so the CSV's
    text of each is Python's own."""
    rows = []
    for t in range(count):
        running = t % 97 != 0
        rows.append((start_ms + t * 1000, round(100 + (t % 500) * 0.7, 1), round(60 + (t % 70) * 0.1, 1),
                     round(80 + (t % 40) * 0.5, 1), int(running), round(90 + (t % 300) * 0.3, 1),
                     round(55 + (t % 50) * 0.2, 1), round(75 + (t % 60) * 0.25, 1), int(t % 13 != 0), int(t % 501 == 0)))
    return rows


def add_samples(c, flight_id, rows):
    c.executemany("INSERT INTO samples VALUES(?, ?, 'xplane', ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  [(flight_id, *r) for r in rows])


def expected_csv(rows):
    """The CSV of the rows as the server has always written it, a replay's input."""
    def when(ms):
        t = time.gmtime(ms // 1000)
        return time.strftime("%Y-%m-%dT%H:%M:%S", t) + f".{ms % 1000:03d}Z"

    def flag(v):
        return "true" if v else "false"

    lines = ["time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
             "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused"]
    for r in rows:
        lines.append(",".join([when(r[0]), f"{r[1]:.1f}", f"{r[2]:.1f}", f"{r[3]:.1f}", flag(r[4]), f"{r[5]:.1f}",
                               f"{r[6]:.1f}", f"{r[7]:.1f}", flag(r[8]), flag(r[9])]))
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
