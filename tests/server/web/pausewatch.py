"""The machine's own pauses, seen by a thread that sleeps a millisecond at a time.

A virtual machine's processors are sometimes taken away for tens of milliseconds, which no program can
help; measurements of time keep them apart with this."""
import threading
import time


class PauseWatch(threading.Thread):
    """Runs from its making until stop(); keeps every overrun of least_ms or more as (begin, end) on the
    monotonic clock in microseconds, and the longest overrun of all."""

    def __init__(self, least_ms=10.0):
        super().__init__(daemon=True)
        self.least_us = least_ms * 1000.0
        self.pauses = []
        self.longest_ms = 0.0
        self.running = True
        self.start()

    def run(self):
        last = time.monotonic_ns() // 1000
        while self.running:
            time.sleep(0.001)
            now = time.monotonic_ns() // 1000
            over = now - last - 1000
            self.longest_ms = max(self.longest_ms, over / 1000.0)
            if over >= self.least_us:
                self.pauses.append((last, now))
            last = now

    def stop(self):
        """Ends the watch; the longest overrun in ms."""
        self.running = False
        self.join()
        return self.longest_ms

    def overlaps(self, begin_us, end_us):
        """Whether a pause of least_ms or more came between begin_us and end_us."""
        return any(a < end_us and b > begin_us for a, b in list(self.pauses))
