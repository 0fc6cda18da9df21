"""A test simulator (kovex-test-xplane, kovex-test-flightgear) run by a test."""
import queue
import subprocess
import threading
import time


class TestSim:
    """The simulator on a free loopback port, with args after --port 0; its output lines are read on a
    thread of their own, each with the wall time it came. It ends when its input closes."""

    def __init__(self, path, *args):
        self.proc = subprocess.Popen([path, "--port", "0", *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        try:
            self.address = self.wait("listening on 127.0.0.1:", 30)[1].split()[-1]
        except AssertionError:
            self.stop()
            raise
        self.port = int(self.address.rsplit(":", 1)[1])

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put((time.time(), line.rstrip("\n")))

    def wait(self, start, seconds=60):
        """(wall time, line) of the next line beginning with start."""
        deadline = time.monotonic() + seconds
        while True:
            try:
                got = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"the test simulator said no {start!r} within {seconds} s")
            if got[1].startswith(start):
                return got

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
