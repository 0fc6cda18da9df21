#!/usr/bin/env python3
"""The recorder's figures: kovex-server's processor time per second recording (--record) and not, and the
database bytes an hour's flight takes.

usage: record_bench.py KOVEX-SERVER KOVEX-BENCH-RECORD [--seconds S] [--smoke]   (default 20)

--smoke: 1 s of slices and kovex-bench-record --smoke, to show it runs; its figures mean nothing.

The processor time: each server's threads' time on a processor from the scheduler
(/proc/PID/task/*/schedstat) while it flies the built-in flight ten times faster than real time (the engines
run from the first seconds, so a flight is under way and recorded) and 5 panels each read their ten
variables every 20 ms. Two such servers run side by side, one with --record into a fresh folder, and are
measured over the same slices, so the load of other work on the machine falls on both; each one's least
slice is shown (other work only ever adds to a slice: on a shared virtual machine single slices of the same
server measured from 6 to 47 ms a second). The bytes, and the recorder's processor time for one second's transaction when its code
is warm: kovex-bench-record flies the built-in flight through the same engine watch into the real
recorder without waiting, and measures the closed file.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from serverload import panels, thread_cpu_seconds  # noqa: E402

TARGET = 1.1
SLICES = 10


def start_server(server_path, *args):
    """kovex-server flying the built-in flight ten times faster than real time, and its port."""
    server = subprocess.Popen([server_path, "--port", "0", "--no-announce", "--time-scale", "10", "--lifetime",
                               "300", *args], stdout=subprocess.PIPE, text=True)
    server.lines = []
    port = int(re.match(r"listening on 127\.0\.0\.1:(\d+)", server.stdout.readline()).group(1))
    threading.Thread(target=lambda: server.lines.extend(server.stdout), daemon=True).start()
    return server, port


def main():
    server_path, bench_path = sys.argv[1], sys.argv[2]
    smoke = "--smoke" in sys.argv
    seconds = float(sys.argv[sys.argv.index("--seconds") + 1]) if "--seconds" in sys.argv else 1.0 if smoke else 20.0
    folder = tempfile.mkdtemp(prefix="kovex-record-bench-")
    recording = plain = None
    try:
        recording, port_r = start_server(server_path, "--record", "--record-dir", folder)
        plain, port_p = start_server(server_path)
        threads = panels(port_r, 5, seconds + 3.0) + panels(port_p, 5, seconds + 3.0)
        time.sleep(3.0)  # the engines run by then, and the recording server's database is open
        if not any(line.startswith("record: recording flights to") for line in recording.lines):
            raise SystemExit(f"record_bench: the server was not recording after 3 s: {recording.lines}")
        busy, idle, recorder = [], [], []
        for _ in range(SLICES):
            (r0, o0), (p0, q0), start = thread_cpu_seconds(recording.pid), thread_cpu_seconds(plain.pid), time.monotonic()
            time.sleep(seconds / SLICES)
            (r1, o1), (p1, q1), elapsed = thread_cpu_seconds(recording.pid), thread_cpu_seconds(plain.pid), time.monotonic() - start
            busy.append((r1 + o1 - r0 - o0) / elapsed * 1000.0)
            idle.append((p1 + q1 - p0 - q0) / elapsed * 1000.0)
            recorder.append((o1 - o0) / elapsed * 1000.0)
        for t in threads:
            t.join()
    finally:
        for server in (recording, plain):
            if server:
                server.terminate()
                server.wait(10)
        shutil.rmtree(folder, ignore_errors=True)
    size = subprocess.run([bench_path, *(["--smoke"] if smoke else [])], check=True, capture_output=True, text=True).stdout
    print(f"Recorder, two servers side by side for {seconds:.0f} s, the least of {SLICES} slices:")
    print(f"{'server CPU time per second, 5 panels':44s} {min(idle):6.1f} ms")
    print(f"{'server CPU time per second, 5 panels, record':44s} {min(busy):6.1f} ms  "
          f"(target: at most {TARGET} times)")
    print(f"{'  of which the recorder thread':44s} {min(recorder):6.2f} ms")
    print("".join(line for line in size.splitlines(True) if not line.startswith("record: ")), end="")
    return 0


sys.exit(main())
