#!/usr/bin/env python3
"""The flights' exports through a real kovex-server on a real SQLite database that the test fills itself
(a flight of 150 000 samples, 250 flights of three stations):

- ten downloads of the long flight's CSV at once, left unread for a second and then read slowly, while a
  browser's WebSocket on /live keeps getting its pushes (the keep-alive every 250 ms): each CSV is the
  flight's, line for line, and the server holds a few pieces of each rather than the CSVs (a generous
  bound on its growth; bench/server/web/export_bench.py measures it);
- HEAD of the CSV sends its headers and no body, and reads next to nothing of the database;
- /flights.json a page at a time: the newest 100, before=ID and limit=N (at most 1000), station=NAME
  filtered by the server, a Link to the next page; bad values answered 400 with the reason;
- each flight's aircraft (null where none was named) in /flights.json, aircraft=TYPE filtered by the
  server, /flights/ID.json's limits as stored with their origins (the printed ones for a flight stored
  without), and the aircraft quoted as the CSV's last column;
- a database of random bytes, a truncated one and one without its tables answer 503 with SQLite's reason,
  and another program's flights.sqlite and a newer server's with which it is, on the JSON, the CSV and the flight's page; a folder with no database is no flights.

usage: flightexport_test.py KOVEX-SERVER
"""
import json
import os
import random
import shutil
import socket
import sqlite3
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "web"))
import flightsdb  # noqa: E402
from wsclient import WebSocket  # noqa: E402

SERVER = sys.argv[1]
SAMPLES = 150000
FLIGHTS = 250
AIRCRAFT = 'Baron "58", N123AB'  # the long flight's, which the CSV must quote
DOWNLOADS = 10
# Pushes come every 250 ms at the least; a gap this long means the web thread was held up.
LONGEST_GAP_S = 1.5
# Ten unread downloads of a CSV of some 11 MB: a few pieces of each, not the CSVs.
MOST_GROWTH = 40e6


def get(url, method="GET"):
    try:
        with urllib.request.urlopen(urllib.request.Request(url, method=method), timeout=60) as r:
            return r.status, r.headers, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read()


def get_json(url):
    status, headers, body = get(url)
    return status, headers, json.loads(body)


def fill(db):
    """The long flight (id 1) and FLIGHTS more, of stations a, b and c in turn; gives the long one's rows."""
    start = int(time.time() * 1000) - 10 * 86400 * 1000
    rows = flightsdb.sample_rows(start, SAMPLES)
    with sqlite3.connect(db) as c:
        flightsdb.add_flight(c, 1, "a", "xplane", rows[0][0], rows[-1][0], AIRCRAFT, flightsdb.AIRCRAFT_LIMITS)
        flightsdb.add_samples(c, 1, rows)
        for i in range(2, FLIGHTS + 2):
            flightsdb.add_flight(c, i, "abc"[i % 3], "model", start + i * 60000, start + i * 60000 + 30000,
                                 "BE58" if i % 5 == 0 else None)
    flightsdb.settle(db)
    return rows


def check_head(web, db_bytes, pid):
    """HEAD of the long CSV: its headers, then at once the next reply on the same connection."""
    def read_bytes():
        with open(f"/proc/{pid}/io") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("rchar"))

    before = read_bytes()
    with socket.create_connection(("127.0.0.1", int(web.rsplit(":", 1)[1].strip("/"))), timeout=30) as s:
        s.sendall(b"HEAD /flights/1.csv HTTP/1.1\r\nHost: test\r\n\r\n"
                  b"GET /flights/2.json HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n")
        data = b""
        while True:
            more = s.recv(65536)
            if not more:
                break
            data += more
    read = read_bytes() - before
    first, rest = data.split(b"\r\n\r\n", 1)
    assert first.startswith(b"HTTP/1.1 200") and b"text/csv" in first, first
    assert rest.startswith(b"HTTP/1.1 200"), f"HEAD sent a body: {rest[:200]!r}"
    assert b'"id":2' in rest, rest[:400]
    # The samples are most of the database; HEAD reads none of them.
    assert read < db_bytes / 20, f"HEAD read {read} bytes of a database of {db_bytes}"


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:"))


class Download:
    """GET of the long flight's CSV on a socket of its own with a small receive buffer, read when asked."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
        self.sock.sendall(b"GET /flights/1.csv HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n")
        self.reader = self.sock.makefile("rb", buffering=64 * 1024)
        self.status = self.reader.readline()
        self.headers = {}
        while True:
            line = self.reader.readline().decode().strip()
            if not line:
                break
            name, value = line.split(":", 1)
            self.headers[name.strip().lower()] = value.strip()
        self.first = self.reader.read(1)  # the body has begun

    def rest(self, pause):
        """The whole body, read a chunk at a time with a pause between chunks."""
        parts = [self.first]
        if self.headers.get("transfer-encoding") == "chunked":
            parts = []
            size_line = self.first + self.reader.readline()
            while True:
                size = int(size_line.split(b";")[0], 16)
                if size == 0:
                    break
                parts.append(self.reader.read(size))
                assert self.reader.readline() == b"\r\n"
                time.sleep(pause)
                size_line = self.reader.readline()
        else:
            length = int(self.headers["content-length"])
            while sum(map(len, parts)) < length:
                parts.append(self.reader.read(min(64 * 1024, length - sum(map(len, parts)))))
                time.sleep(pause)
        self.sock.close()
        return b"".join(parts).decode()


def check_downloads(web, expected, pid):
    """Ten downloads at once, left unread for a while and then read slowly, while a WebSocket watches the
    pushes: each CSV is the flight's, the server holds no more than a few pieces of each meanwhile, and
    the pushes go on."""
    port = int(web.rsplit(":", 1)[1].strip("/"))
    live = WebSocket("127.0.0.1", port, "/live", timeout=10)
    arrivals, stop = [], threading.Event()

    def watch():
        try:
            while not stop.is_set():
                live.receive_text()
                arrivals.append(time.monotonic())
        except Exception as e:  # noqa: BLE001 - a closed socket ends the watch, and is checked below
            arrivals.append(e)

    watcher = threading.Thread(target=watch)
    watcher.start()
    time.sleep(1.0)  # pushes before the downloads
    resident = resident_bytes(pid)
    began = time.monotonic()
    downloads = [Download(port) for _ in range(DOWNLOADS)]
    assert all(d.status.startswith(b"HTTP/1.1 200") for d in downloads), [d.status for d in downloads]
    time.sleep(1.0)
    # Every download under way and none read: a whole CSV is some 11 MB.
    grown = resident_bytes(pid) - resident
    results = [None] * DOWNLOADS

    def read(i):
        results[i] = downloads[i].rest(0.02 if i == 0 else 0.002)

    readers = [threading.Thread(target=read, args=(i,)) for i in range(DOWNLOADS)]
    for r in readers:
        r.start()
    for r in readers:
        r.join(120)
    ended = time.monotonic()
    time.sleep(0.5)
    stop.set()
    watcher.join(15)
    live.close()
    assert not any(isinstance(a, Exception) for a in arrivals), arrivals[-1]
    for i, csv in enumerate(results):
        assert csv == expected, f"download {i}: {len(csv or '')} characters, {len(expected)} expected"
    during = [t for t in arrivals if began <= t <= ended]
    times = [began] + during + [ended]
    gap = max(b - a for a, b in zip(times, times[1:]))
    print(f"{DOWNLOADS} downloads in {ended - began:.2f} s; {len(during)} pushes meanwhile, longest gap {gap:.3f} s;"
          f" the server grew by {grown / 1e6:.1f} MB with all of them unread")
    assert grown < MOST_GROWTH, f"the server grew by {grown / 1e6:.0f} MB holding {DOWNLOADS} unread downloads"
    assert gap < LONGEST_GAP_S, f"the live page got no push for {gap:.2f} s while the CSVs were made"


def check_pages(web):
    status, headers, flights = get_json(web + "flights.json")
    assert status == 200 and [f["id"] for f in flights] == list(range(FLIGHTS + 1, FLIGHTS - 99, -1)), (
        status, [f["id"] for f in flights][:5], len(flights))
    assert headers["Link"] == f'</flights.json?before={FLIGHTS - 98}&limit=100>; rel="next"', headers["Link"]
    status, headers, flights = get_json(web + "flights.json?before=20&limit=7")
    assert [f["id"] for f in flights] == list(range(19, 12, -1)) and "Link" in headers, flights
    status, headers, flights = get_json(web + "flights.json?before=5&limit=7")
    assert [f["id"] for f in flights] == [4, 3, 2, 1] and "Link" not in headers, (flights, dict(headers))
    status, headers, flights = get_json(web + "flights.json?limit=1000")
    assert len(flights) == FLIGHTS + 1 and "Link" not in headers, len(flights)
    # A station's flights, picked by the server, paged the same way.
    status, headers, flights = get_json(web + "flights.json?station=b&limit=5")
    ids = [f["id"] for f in flights]
    assert ids == [i for i in range(FLIGHTS + 1, 1, -1) if i % 3 == 1][:5] and {f["station"] for f in flights} == {"b"}, ids
    assert headers["Link"] == f'</flights.json?before={ids[-1]}&limit=5&station=b>; rel="next"', headers["Link"]
    status, _, flights = get_json(web + "flights.json?station=" + "%3Cnobody%3E")
    assert status == 200 and flights == [], flights
    for query, word in (("limit=0", "limit"), ("limit=1001", "limit"), ("limit=x", "limit"), ("before=-3", "before"),
                        ("before=1e3", "before"), ("before=99999999999999999999", "before"), ("station=%zz", "%"),
                        ("limit=5&limit=6", "twice")):
        status, _, body = get_json(web + "flights.json?" + query)
        assert status == 400 and word in body["error"], (query, status, body)


def check_aircraft(web):
    _, _, flights = get_json(web + "flights.json?limit=1000")
    named = {f["id"]: f["aircraft"] for f in flights}
    assert named == {i: AIRCRAFT if i == 1 else "BE58" if i % 5 == 0 else None for i in range(1, FLIGHTS + 2)}, flights[:3]
    status, headers, flights = get_json(web + "flights.json?aircraft=BE58&limit=5")
    ids = [f["id"] for f in flights]
    assert status == 200 and ids == [i for i in range(FLIGHTS + 1, 1, -1) if i % 5 == 0][:5], ids
    assert {f["aircraft"] for f in flights} == {"BE58"}, flights
    assert headers["Link"] == f'</flights.json?before={ids[-1]}&limit=5&aircraft=BE58>; rel="next"', headers["Link"]
    _, _, flight = get_json(web + "flights/1.json")
    assert flight["aircraft"] == AIRCRAFT and flight["limits"] == flightsdb.AIRCRAFT_LIMITS, flight["limits"]
    # Stored without limits: the printed ones.
    _, _, flight = get_json(web + "flights/2.json")
    limits = flight["limits"]
    assert flight["aircraft"] is None and sorted(limits) == sorted(flightsdb.AIRCRAFT_LIMITS), flight
    assert {q["origin"] for q in limits.values()} == {"printed"} and all(q["bands"] for q in limits.values()), limits


def check_unreadable(source, damage, reason):
    """A server on a copy of the database damaged by damage(path): 503 and SQLite's reason on every reply
    that reads it."""
    folder = tempfile.mkdtemp(dir=os.path.dirname(source))
    db = os.path.join(folder, "flights.sqlite")
    shutil.copy(source, db)
    damage(db)
    server = flightsdb.serve(SERVER, folder)
    try:
        web = server.url
        status, headers, body = get(web + "flights.json")
        assert status == 503 and headers["Content-Type"] == "application/json", (damage.__name__, status, body)
        error = json.loads(body)["error"]
        assert error.startswith("the recorded flights cannot be read: flights.sqlite: ") and reason in error, error
        status, _, body = get(web + "flights/1.json")
        assert status == 503 and reason in json.loads(body)["error"], (status, body)
        status, headers, body = get(web + "flights/1.csv")
        assert status == 503 and headers["Content-Type"].startswith("text/plain") and reason in body.decode(), body
        status, headers, body = get(web + "flights/1")
        assert status == 503 and headers["Content-Type"].startswith("text/html"), (status, headers)
    finally:
        assert server.stop() == 0


def random_bytes(db):
    with open(db, "wb") as f:
        f.write(random.Random(5).randbytes(64 * 1024))


def truncated(db):
    with open(db, "r+b") as f:
        f.truncate(os.path.getsize(db) // 3)


def no_tables(db):
    with sqlite3.connect(db) as c:
        c.execute("DROP TABLE flights")


def foreign(db):
    """Another program's flights.sqlite: a table of its own of the same name."""
    os.remove(db)
    with sqlite3.connect(db) as c:
        c.execute("CREATE TABLE flights(callsign TEXT, departed TEXT)")
        c.execute("INSERT INTO flights VALUES('DLH4U', '2026-12-01')")


def newer(db):
    with sqlite3.connect(db) as c:
        c.execute("PRAGMA user_version = 99")


def main():
    folder = tempfile.mkdtemp(prefix="kovex-flightexport-test-")
    server = None
    try:
        db = flightsdb.make_database(SERVER, folder)
        expected = flightsdb.expected_csv(fill(db), AIRCRAFT)
        server = flightsdb.serve(SERVER, folder)
        check_head(server.url, os.path.getsize(db), server.proc.pid)
        check_pages(server.url)
        check_aircraft(server.url)
        check_downloads(server.url, expected, server.proc.pid)
        assert server.stop() == 0
        server = None

        # No database yet: no flights, not a failure.
        empty = tempfile.mkdtemp(dir=folder)
        server = flightsdb.serve(SERVER, empty)
        status, _, flights = get_json(server.url + "flights.json")
        assert status == 200 and flights == [], (status, flights)
        assert get(server.url + "flights/1.json")[0] == 404
        assert server.stop() == 0
        server = None

        for damage, reason in ((truncated, "malformed"), (no_tables, "no such table"), (random_bytes, "not a database"),
                               (foreign, "another program's"), (newer, "newer kovex-server")):
            check_unreadable(db, damage, reason)
    finally:
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print("flight export test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
