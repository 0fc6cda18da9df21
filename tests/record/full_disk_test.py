#!/usr/bin/env python3
"""kovex-server --record on a full disk: a small tmpfs of its own (a mount namespace through unshare)
filled before the server starts. One line says recording cannot go on, the panels are served all the
while, and once room is made recording resumes by itself.

usage: full_disk_test.py KOVEX-SERVER
"""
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

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "web"))
from serverproc import read_values  # noqa: E402

SERVER = sys.argv[1]


def inside(folder):
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", folder], check=True)
    filler = os.path.join(folder, "filler")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT)
    try:
        while os.write(fd, b"\0" * 4096) > 0:
            pass
    except OSError:
        pass
    os.close(fd)
    proc = subprocess.Popen([SERVER, "--port", "0", "--no-announce", "--start-at", "120", "--time-scale", "0",
                             "--lifetime", "120", "--record", "--record-dir", folder],
                            stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True, bufsize=1)
    lines = queue.Queue()
    seen = []
    threading.Thread(target=lambda: [lines.put(l.rstrip("\n")) for l in proc.stdout], daemon=True).start()

    def wait_line(start, seconds=30):
        deadline = time.monotonic() + seconds
        while True:
            line = lines.get(timeout=max(0.01, deadline - time.monotonic()))
            seen.append(line)
            if line.startswith(start):
                return line

    try:
        port = int(re.match(r"listening on 127\.0\.0\.1:(\d+)", wait_line("listening on")).group(1))
        line = wait_line("record: cannot record to")
        assert "serving goes on" in line, line
        # Served on, and said once however often it was tried (every 5 s).
        deadline = time.monotonic() + 12
        while time.monotonic() < deadline:
            assert len(read_values(port, ["2328,8,2"])) == 1
            time.sleep(0.5)
        while not lines.empty():
            seen.append(lines.get())
        assert sum(l.startswith("record: cannot record") for l in seen) == 1, seen
        os.remove(filler)
        wait_line("record: recording again to", 20)
        db = os.path.join(folder, "flights.sqlite")
        deadline = time.monotonic() + 20
        count = 0
        while time.monotonic() < deadline and count < 3:
            with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5) as c:
                count = c.execute("SELECT COUNT(*) FROM samples").fetchone()[0]
            time.sleep(0.2)
        assert count >= 3, f"only {count} samples after room was made"
        proc.terminate()
        assert proc.wait(10) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(10)
    return 0


def main():
    if len(sys.argv) > 2:
        return inside(sys.argv[2])
    if not shutil.which("unshare") or os.geteuid() != 0:
        print("SKIP: needs unshare and root to mount a tmpfs of its own")
        return 77
    folder = tempfile.mkdtemp(prefix="kovex-full-disk-")
    try:
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"], capture_output=True)
        if probe.returncode != 0:
            print("SKIP: no mount namespace here: " + probe.stderr.decode(errors="replace").strip())
            return 77
        status = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                                 os.path.abspath(__file__), SERVER, folder]).returncode
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if status == 0:
        print("full disk test passed")
    return status


if __name__ == "__main__":
    sys.exit(main())
