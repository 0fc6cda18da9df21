#!/usr/bin/env python3
"""What big downloads cost the live page: the age of each WebSocket push at a browser (its arrival
minus its own sampling time "t", as web_bench.py takes it) without downloads and while ten downloads
of a 300 000-sample flight's CSV (some 22 MB each) run at once, and the server's resident memory growth
over them (its peak, VmHWM, over its resident size before). Targets: no push more than 50 ms later than
without them (p95 and max set side by side), and growth under 32 MB.

usage: export_bench.py KOVEX-SERVER [--seconds S] [--smoke]

--smoke: two downloads of a 3000-sample flight and a second's pushes, to show it runs; its figures
mean nothing.

The database is the server's own (made by a short recording) with the flight put in by sqlite3; the
server then serves the built-in flight (pushes at 60 Hz) and records it beside. The downloads run in a
process of their own, so the browser's reading here never waits for them.
"""
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import shutil
import time

sys.dont_write_bytecode = True
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
sys.path.insert(0, os.path.join(root, "tests", "server", "record"))
sys.path.insert(0, os.path.join(root, "tests", "server", "web"))
import flightsdb  # noqa: E402
from serverproc import Server  # noqa: E402
from wsclient import WebSocket  # noqa: E402

SMOKE = "--smoke" in sys.argv
SAMPLES = 3000 if SMOKE else 300000
DOWNLOADS = 2 if SMOKE else 10
DELAY_TARGET_MS = 50.0
GROWTH_TARGET_MB = 32.0

DOWNLOADER = """
import sys, threading, urllib.request
url, n = sys.argv[1], int(sys.argv[2])
sizes = [0] * n
def one(i):
    with urllib.request.urlopen(url, timeout=600) as r:
        while True:
            part = r.read(1 << 16)
            if not part:
                break
            sizes[i] += len(part)
threads = [threading.Thread(target=one, args=(i,)) for i in range(n)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(" ".join(map(str, sizes)))
"""


def memory(pid, field):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field + ":"))


def ages(ws, until):
    """The pushes' ages (ms) until until() is true."""
    out = []
    while not until():
        message = ws.receive_text()
        arrived = time.monotonic() * 1000.0
        t = float(message.split('"t":', 1)[1].split(",", 1)[0].split("}", 1)[0])
        out.append(arrived - t)
    return out


def figures(values):
    values = sorted(values)
    return (statistics.median(values), values[min(len(values) - 1, int(0.95 * len(values)))], values[-1])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    seconds = float(sys.argv[sys.argv.index("--seconds") + 1]) if "--seconds" in sys.argv else 1.0 if SMOKE else 8.0
    folder = tempfile.mkdtemp(prefix="kovex-export-bench-")
    server = None
    try:
        db = flightsdb.make_database(sys.argv[1], folder)
        rows = flightsdb.sample_rows(int(time.time() * 1000) - (SAMPLES + 3600) * 1000, SAMPLES)
        with sqlite3.connect(db) as c:
            flightsdb.add_flight(c, 1, "bench", "xplane", rows[0][0], rows[-1][0])
            flightsdb.add_samples(c, 1, rows)
        flightsdb.settle(db)
        expected = len(flightsdb.expected_csv(rows).encode())
        server = Server(sys.argv[1], "--web", "0", "--no-announce", "--record", "--record-dir", folder)
        ws = WebSocket("127.0.0.1", server.web_port, "/live", timeout=10)
        warm = time.monotonic() + 1.0
        ages(ws, lambda: time.monotonic() > warm)
        end = time.monotonic() + seconds
        quiet = ages(ws, lambda: time.monotonic() > end)

        before = memory(server.proc.pid, "VmRSS")
        began = time.monotonic()
        loader = subprocess.Popen([sys.executable, "-c", DOWNLOADER, server.url + "flights/1.csv", str(DOWNLOADS)],
                                  stdout=subprocess.PIPE, text=True)
        busy = ages(ws, lambda: loader.poll() is not None)
        took = time.monotonic() - began
        sizes = [int(s) for s in loader.stdout.read().split()]
        peak = memory(server.proc.pid, "VmHWM")
        ws.close()
    finally:
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    if sizes != [expected] * DOWNLOADS:
        print(f"downloads incomplete: {sizes}, {expected} bytes each expected", file=sys.stderr)
        return 1
    q, b = figures(quiet), figures(busy)
    print(f"push age at the browser, no downloads (ms): p50 {q[0]:.1f} p95 {q[1]:.1f} max {q[2]:.1f}"
          f" over {len(quiet)} pushes")
    print(f"push age at the browser, {DOWNLOADS} downloads of a {SAMPLES}-sample flight (ms): p50 {b[0]:.1f}"
          f" p95 {b[1]:.1f} max {b[2]:.1f} over {len(busy)} pushes in {took:.1f} s")
    print(f"push delay added by the downloads, p95 / max (ms): {b[1] - q[1]:.1f} / {b[2] - q[2]:.1f}"
          f" (target <= {DELAY_TARGET_MS:.0f})")
    print(f"server resident memory growth over the downloads (MB): {(peak - before) / 1e6:.1f}"
          f" (target < {GROWTH_TARGET_MB:.0f}; {before / 1e6:.1f} before, CSV {expected / 1e6:.1f} MB each)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
