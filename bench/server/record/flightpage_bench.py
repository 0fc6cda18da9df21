#!/usr/bin/env python3
"""How long a recorded flight's page takes to draw: /flights/ID of a 3-hour flight (10800 samples, a
second apart, with exceedances) in headless Chromium, from the start of navigation until all six plots
have drawn, over five loads; the target is 500 ms.

usage: flightpage_bench.py KOVEX-SERVER [--screenshot PNG] [--smoke]

The database is the server's own: a server recording the built-in flight makes it and is stopped, and
its flight is replaced with sqlite3 by the 3-hour one: a start-up, a take-off above the flow's green band,
a climb with a hot engine 1, a cruise in which engine 2's oil pressure drops for a minute, a descent and
a shut-down. A server whose X-Plane never answers then serves it. --screenshot also saves the page
drawing it, 1200 pixels wide. --smoke loads the page once, to show it runs (skipped, status 77, without
chromium); its figure means nothing.
"""
import math
import os
import random
import shutil
import socket
import sqlite3
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "server", "web"))
from browser import Browser  # noqa: E402
from serverproc import Server  # noqa: E402

SAMPLES = 3 * 3600
TARGET_MS = 500.0
LOADS = 1 if "--smoke" in sys.argv else 5
FUEL_START_KG = 700.0


def quiet_udp_port():
    """A loopback UDP port nobody answers on: the server's X-Plane that never comes."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def profile(t):
    """Engine 1's fuel flow (kg/h) and its oil's target pressure and temperature at t seconds."""
    if t < 600:
        return 115.0, 62.0, 70.0       # taxi
    if t < 780:
        return 462.0, 78.0, 92.0       # take-off: above the flow's green band for a while
    if t < 2400:
        return 380.0, 74.0, 104.0      # climb: the oil above its green band
    if t < 9000:
        return 255.0, 68.0, 88.0       # cruise
    if t < 10200:
        return 150.0, 64.0, 84.0       # descent and approach
    return 110.0, 60.0, 78.0            # taxi in


def flight_rows(start_ms):
    rng = random.Random(7)
    rows, oil = [], [[0.0, 15.0], [0.0, 15.0]]
    used = [0.0, 0.0]
    for t in range(SAMPLES):
        sample = [start_ms + t * 1000]
        for e in range(2):
            began = 0 if e == 0 else 40
            running = t >= began and t < SAMPLES - 60 + 20 * e
            flow, psi, celsius = profile(t)
            if e == 1:
                celsius -= 6.0                   # engine 2 runs cooler: only engine 1 overheats
                flow -= 4.0
                if 5400 <= t < 5460:
                    psi = 14.0                   # engine 2's oil pressure drops in cruise
            if not running:
                flow, psi, celsius = 0.0, 0.0, 15.0
            oil[e][0] += (psi - oil[e][0]) * (0.5 if psi < oil[e][0] - 20 else 0.08)
            oil[e][1] += (celsius - oil[e][1]) * 0.004
            flow += rng.gauss(0.0, 2.0) if running else 0.0
            used[e] += flow / 3600.0
            sample += [round(flow, 1), round(oil[e][0] + rng.gauss(0.0, 0.4), 1), round(oil[e][1], 1), int(running)]
        sample.append(0)                          # not paused
        sample.append(round(FUEL_START_KG - used[0] - used[1], 1))
        rows.append(sample)
    return rows, used


def spans(rows, column, test):
    """The (start_ms, end_ms, extreme) runs of rows whose value in column passes test."""
    out, begun, extreme = [], None, None
    for r in rows:
        v = r[column]
        if test(v):
            if begun is None:
                begun, extreme = r[0], v
            extreme = max(extreme, v) if v > 50 else min(extreme, v)
        elif begun is not None:
            out.append((begun, r[0], extreme))
            begun = None
    return out


def make_flight(db):
    start_ms = int((time.time() - 4 * 3600) * 1000)
    rows, used = flight_rows(start_ms)
    end_ms = rows[-1][0]
    with sqlite3.connect(db, timeout=10) as c:
        for table in ("samples", "exceedances", "flights"):
            c.execute(f"DELETE FROM {table}")
        c.execute("INSERT INTO flights(id, station, source, start_ms, end_ms, duration_s, fuel_used_kg1,"
                  " fuel_used_kg2, open, fuel_on_board_start_kg, fuel_on_board_end_kg)"
                  " VALUES(1, 'bench', 'xplane', ?, ?, ?, ?, ?, 0, ?, ?)",
                  (start_ms, end_ms, (end_ms - start_ms) / 1000.0, used[0], used[1], FUEL_START_KG, rows[-1][-1]))
        # The columns named, so a column the recorder adds later is left at its default here.
        c.executemany("INSERT INTO samples(flight, time_ms, source, engine1_fuel_flow_kgph, engine1_oil_pressure_psi,"
                      " engine1_oil_temperature_c, engine1_running, engine2_fuel_flow_kgph, engine2_oil_pressure_psi,"
                      " engine2_oil_temperature_c, engine2_running, paused, fuel_on_board_kg)"
                      " VALUES(1, ?, 'xplane', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
        judged = [(1, "fuel_flow_kgph", "caution", 1, lambda v: v > 450.0),
                  (1, "oil_temperature_c", "caution", 3, lambda v: v > 100.0),
                  (2, "oil_pressure_psi", "warning", 6, lambda v: v < 20.0)]
        for engine, quantity, level, column, test in judged:
            # Oil pressure is judged on an engine that has run for more than 10 s, until it stops.
            judged_rows = rows[60:SAMPLES - 60] if quantity == "oil_pressure_psi" else rows
            for begun, ended, extreme in spans(judged_rows, column, test):
                if ended - begun >= 2000:
                    c.execute("INSERT INTO exceedances(flight, engine, quantity, level, start_ms, end_ms, extreme)"
                              " VALUES(1, ?, ?, ?, ?, ?, ?)", (engine, quantity, level, begun, ended, extreme))


def wait_flight(db, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5) as c:
                if c.execute("SELECT COUNT(*) FROM samples").fetchone()[0]:
                    return
        except sqlite3.Error:
            pass  # not made yet
        time.sleep(0.1)
    raise RuntimeError("the server recorded no flight")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    shot = sys.argv[sys.argv.index("--screenshot") + 1] if "--screenshot" in sys.argv else None
    if not shutil.which("chromium"):
        print("chromium is not installed: the flight page benchmark is skipped", file=sys.stderr)
        return 77 if "--smoke" in sys.argv else 0
    folder = tempfile.mkdtemp(prefix="kovex-flightpage-bench-")
    db = os.path.join(folder, "flights.sqlite")
    server = browser = None
    try:  # the folder goes whatever fails
        recording = Server(sys.argv[1], "--web", "0", "--no-announce", "--start-at", "600", "--record", "--record-dir",
                           folder)
        try:
            wait_flight(db)
        finally:
            recording.stop()
        make_flight(db)
        server = Server(sys.argv[1], "--web", "0", "--no-announce", "--xplane", "--sim-address",
                        f"127.0.0.1:{quiet_udp_port()}", "--record", "--record-dir", folder)
        browser = Browser()
        browser.size(1280, 1000, 1, False)
        times, steps = [], []
        for n in range(LOADS):
            url = f"{server.url}flights/1?load={n}"
            browser.call("Page.navigate", url=url)
            browser.wait_for(f"location.href === {url!r} && document.body && document.body.dataset.drawn === 'yes'",
                             "the flight drawn", seconds=60)
            times.append(browser.eval("window.flightDrawnMs"))
            steps.append(browser.eval("""[performance.getEntriesByType('navigation')[0].responseEnd,
                performance.getEntriesByName('flight-samples-read')[0].startTime,
                performance.getEntriesByName('flight-samples-parsed')[0].startTime]"""))
        if shot:
            browser.size(1200, 1060, 1, False)
            browser.call("Page.navigate", url=server.url + "flights/1")
            browser.wait_for("location.pathname === '/flights/1' && document.body.dataset.drawn === 'yes'",
                             "the flight drawn", seconds=60)
            time.sleep(0.5)
            browser.screenshot(shot)
    finally:
        if browser:
            browser.close()
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    median = statistics.median(times)
    print(f"3-hour flight page ({SAMPLES} samples, six plots), navigation to drawn (ms): median {median:.0f}"
          f" best {min(times):.0f} worst {max(times):.0f} over {LOADS} loads (target <= {TARGET_MS:.0f})")
    print(f"flight page draw median / target: {median / TARGET_MS:.2f}")
    page, read, parsed = (statistics.median(s[i] for s in steps) for i in range(3))
    print(f"medians (ms): page received {page:.0f}, samples received {read:.0f}, parsed {parsed:.0f},"
          f" plots drawn {median:.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
