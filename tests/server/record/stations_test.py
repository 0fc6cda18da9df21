#!/usr/bin/env python3
"""kovex-server --web-from-mqtt --record against a real mosquitto (or RabbitMQ's MQTT plugin): two stations
already flying when it starts, publishing their state and status as kovex-server --mqtt does (one naming its
source, one not, with alerts sent before it started), are each recorded as a flight under
its own name, with their own values as samples; the server's own built-in flight is not recorded beside
them, nor a station whose name is too long to keep, nor one whose state says its source does not answer; a station cleared from the broker ends its flight
while the other flies on, and stopping the server ends the other.

usage: stations_test.py KOVEX-SERVER
Exit 77 (skipped) when the broker is not installed.
"""
import json
import os
import queue
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "mqtt"))
from mqttproc import Broker, broker_missing, publish, wait_until  # noqa: E402

SERVER = sys.argv[1]
# name: (engine 1's fuel flow, the source its state names, whether that source answers); "demo" is a
# kovex-server --auto serving its built-in flight for want of a simulator, which is never recorded.
STATIONS = {"north": (210.5, "xplane", True), "south": (330.0, None, True), "x" * 200: (150.0, None, True),
            "demo": (250.0, "model", False)}

WARNING = [{"engine": 2, "quantity": "oil_pressure_psi", "level": "warning", "start": "2026-12-10T11:00:00.000Z",
            "extreme": 12.5}]
CAUTION = [{"engine": 1, "quantity": "oil_temperature_c", "level": "caution", "start": "2026-12-10T11:00:00.000Z",
            "extreme": 110.0}]


def state(flow, source, present):
    engine = {"fuel_flow_kgph": flow, "oil_pressure_psi": 60.0, "oil_temperature_c": 80.0, "running": True}
    out = {"engine1": engine, "engine2": dict(engine, fuel_flow_kgph=100.0), "paused": False,
           "time": time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())}
    if source:
        out["source"] = source
    if not present:
        out["present"] = False
    return json.dumps(out).encode()


class Stations:
    """The stations' publishers: "online" retained, then a state twice a second, as long as each is flying."""

    def __init__(self, broker):
        self.broker = broker
        self.flying = set(STATIONS)
        self.lock = threading.Lock()
        self.stopped = threading.Event()
        self.rounds = 0
        publish(broker, [(f"kovexfuel/{n}/status".encode(), b"online", True) for n in STATIONS])
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopped.wait(0.5):
            with self.lock:
                names = sorted(self.flying)
                self.rounds += 1
            publish(self.broker, [(f"kovexfuel/{n}/state".encode(), state(*STATIONS[n]), True) for n in names])

    def clear(self, name):
        """The station's retained topics cleared: it is gone from the broker."""
        with self.lock:
            self.flying.discard(name)
        publish(self.broker, [(f"kovexfuel/{name}/state".encode(), b"", True),
                              (f"kovexfuel/{name}/status".encode(), b"", True)])

    def stop(self):
        self.stopped.set()
        self.thread.join(10)


class Follower:
    """kovex-server following the broker's stations on its page, recording; its lines kept as they come."""

    def __init__(self, broker, folder):
        self.proc = subprocess.Popen([SERVER, "--port", "0", "--web", "0", "--no-announce", "--lifetime", "200",
                                      "--time-scale", "20", "--web-from-mqtt",
                                      f"mqtt://127.0.0.1:{broker.port}/north", "--record", "--record-dir", folder],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=lambda: [self.lines.put(line.rstrip("\n")) for line in self.proc.stdout],
                         daemon=True).start()
        self.web = re.search(r"http://127\.0\.0\.1:\d+/", self.wait_line("web page at ")).group(0)

    def wait_line(self, start, seconds=30):
        """A line beginning with start, among those seen or the next ones, in whatever order they came."""
        deadline = time.monotonic() + seconds
        while not any(line.startswith(start) for line in self.seen):
            try:
                self.seen.append(self.lines.get(timeout=max(0.0, deadline - time.monotonic())))
            except queue.Empty:
                raise AssertionError(f"no line starting {start!r} within {seconds} s; had {self.seen}")
        return next(line for line in self.seen if line.startswith(start))

    def get(self, path):
        with urllib.request.urlopen(self.web + path, timeout=10) as reply:
            return reply.read().decode()

    def flights(self):
        return {f["station"]: f for f in json.loads(self.get("flights.json"))}

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        return self.proc.returncode


def query(db, sql, *args):
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5) as c:
        return c.execute(sql, args).fetchall()


def samples(server, flight):
    """A flight's CSV rows after the header, split."""
    return [line.split(",") for line in server.get(f"flights/{flight['id']}.csv").splitlines()[1:]]


def main():
    missing = broker_missing()
    if missing:
        print(f"SKIP: {missing}")
        return 77
    broker = Broker()
    folder = tempfile.mkdtemp(prefix="kovex-stations-test-")
    db = os.path.join(folder, "flights.sqlite")
    stations = server = None
    try:
        # Already flying when the server starts: their "online" is retained, and the states keep coming;
        # north (the followed one) is in a warning and south in a caution, their alerts retained.
        stations = Stations(broker)
        publish(broker, [(b"kovexfuel/north/alerts", json.dumps(WARNING).encode(), True),
                         (b"kovexfuel/south/alerts", json.dumps(CAUTION).encode(), True)])
        wait_until(lambda: stations.rounds >= 2, "the stations' states")
        server = Follower(broker, folder)
        server.wait_line("record: recording flights to " + db)
        server.wait_line("record: stations with names longer than 128 bytes are not recorded")

        def flying():
            flights = server.flights()
            return set(flights) == {"north", "south"} and all(len(samples(server, f)) >= 3
                                                              for f in flights.values()) and flights
        flights = wait_until(flying, "a flight of each station with three samples", 30)
        for name, flight in flights.items():
            flow, source, _ = STATIONS[name]
            assert flight["source"] == (source or "mqtt"), flight
            for row in samples(server, flight):
                assert row[1:5] == [f"{flow:.1f}", "60.0", "80.0", "true"] and row[5] == "100.0", (name, row)
        print("each station's flight under its own name and source, its values in the CSV:",
              {n: f["source"] for n, f in flights.items()})
        listed = {s["name"]: s for s in json.loads(server.get("stations.json"))["stations"]}
        assert [(a["engine"], a["quantity"], a["level"]) for a in listed["north"]["alerts"]] == \
            [(2, "oil_pressure_psi", "warning")], listed["north"]
        assert [(a["engine"], a["quantity"], a["level"]) for a in listed["south"]["alerts"]] == \
            [(1, "oil_temperature_c", "caution")], listed["south"]
        print("north's retained warning and south's caution, sent before the server started, are on /stations.json")

        # Gone from the broker: south's flight ends within the list's grace while north flies on.
        stations.clear("south")
        wait_until(lambda: query(db, "SELECT open FROM flights WHERE station = 'south'") == [(0,)],
                   "south's flight to end once its station is gone", 20)
        assert query(db, "SELECT open FROM flights WHERE station = 'north'") == [(1,)]
        last = query(db, "SELECT MAX(time_ms) FROM samples JOIN flights ON flight = id WHERE station = 'south'")
        assert query(db, "SELECT end_ms FROM flights WHERE station = 'south'") == last
        print("south's flight ended at its last sample once its station was cleared; north's flies on")

        assert server.stop() == 0
        rows = query(db, "SELECT station, source, open, fuel_used_kg1 > 0 FROM flights ORDER BY station")
        assert rows == [("north", "xplane", 0, 1), ("south", "mqtt", 0, 1)], rows
        print("neither the server's own flight nor the demo station's is recorded; stopping it ended north's flight")
        return 0
    finally:
        if stations:
            stations.stop()
        if server:
            server.stop()
        broker.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
