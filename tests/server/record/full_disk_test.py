#!/usr/bin/env python3
"""kovex-server --record on a full disk: a small tmpfs of its own (a mount namespace through unshare),
filled before the server starts and again during the flight. Each time one line says recording cannot go
on, the panels are served all the while, and once room is made one line says it resumed, by itself; the
database tried every 5 s in between says nothing (it opens on a full disk, and saying it was recording
again on opening made the log flap).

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


def fill(path):
    """Writes path until the disk has one page free, room enough to open the database but not to write a
    second's samples (as a disk filled by another program often is); called again, it takes what the
    server freed (closing its database) and leaves what the server took."""
    st = os.statvfs(os.path.dirname(path))
    more = st.f_bavail * st.f_frsize - 4096
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND)
    try:
        while more > 0 and os.write(fd, b"\0" * 4096) > 0:
            more -= 4096
    except OSError:
        pass
    os.close(fd)


def inside(folder):
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder], check=True)
    filler = os.path.join(folder, "filler")
    db = os.path.join(folder, "flights.sqlite")
    fill(filler)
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

    def serve_full(seconds):
        """Serves the panels while the disk stays full, over more than one attempt (every 5 s)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            assert len(read_values(port, ["2328,8,2"])) == 1
            fill(filler)
            time.sleep(0.2)
        while not lines.empty():
            seen.append(lines.get())

    def said(start):
        return sum(l.startswith(start) for l in seen)

    def samples():
        with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5) as c:
            return c.execute("SELECT COUNT(*) FROM samples").fetchone()[0]

    def wait_samples(more_than):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and samples() <= more_than:
            time.sleep(0.2)
        assert samples() > more_than, f"no more than {more_than} samples after room was made"

    try:
        port = int(re.match(r"listening on 127\.0\.0\.1:(\d+)", wait_line("listening on")).group(1))
        # Full before the server starts: said at start, once however often it is tried.
        line = wait_line("record: cannot record to")
        assert "serving goes on" in line, line
        serve_full(12)
        assert said("record: cannot record") == 1 and said("record: recording") == 0, seen
        os.remove(filler)
        wait_line("record: recording again to", 20)
        wait_samples(2)

        # Full during the flight: one line when it stops, none while it is tried, one when it writes again.
        fill(filler)
        line = wait_line("record: cannot record to", 20)
        assert "full" in line, line
        serve_full(12)
        assert said("record: cannot record") == 2 and said("record: recording again") == 1, seen
        count = samples()
        os.remove(filler)
        wait_line("record: recording again to", 20)
        wait_samples(count)
        while not lines.empty():
            seen.append(lines.get())
        assert said("record: cannot record") == 2 and said("record: recording again") == 2, seen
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
