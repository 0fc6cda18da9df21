"""kovex-server (or any program) with its output lines taken on a thread of their own as they come, so a
test waits for the line it needs, within a bound, and is shown the lines before it when none comes."""
import queue
import subprocess
import threading
import time


def wait_until(predicate, what, seconds=20):
    """predicate()'s first true value, asked every 20 ms until seconds have gone."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError(f"timed out after {seconds} s waiting for {what}")


class Lines:
    """The lines of a text stream, each with the wall time it was read at."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.queue.put((time.time(), line.rstrip("\n")))

    def wait(self, text, seconds, holding=False):
        """(wall time, line) of the next line beginning with text (holding: containing it)."""
        deadline = time.monotonic() + seconds
        while True:
            try:
                got = self.queue.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                how = "holding" if holding else "starting"
                raise AssertionError(f"no line {how} {text!r} within {seconds} s; had {self.seen}")
            self.seen.append(got[1])
            if (text in got[1]) if holding else got[1].startswith(text):
                return got


class Server:
    """kovex-server on a free port ("--port 0" first), its standard output and error read as lines."""

    def __init__(self, path, *args, env=None):
        self.proc = subprocess.Popen([path, "--port", "0", *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     stdin=subprocess.PIPE, text=True, bufsize=1, env=env)
        self.lines = Lines(self.proc.stdout)

    @property
    def seen(self):
        return self.lines.seen

    def wait_line(self, text, seconds=40, holding=False):
        """The next line beginning with text (holding: containing it)."""
        return self.lines.wait(text, seconds, holding)[1]

    def wait_line_at(self, text, seconds=40):
        """(wall time, line) of the next line beginning with text."""
        return self.lines.wait(text, seconds)

    def stop(self):
        """Asks it to end (killed after 15 s) and gives its exit status."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        return self.proc.returncode

    def kill(self):
        self.proc.kill()
        self.proc.wait(10)
