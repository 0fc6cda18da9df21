#!/usr/bin/env python3
"""Value age at the needle: from the simulator frame in which a value changes to the first frame on the
screen whose needle shows it, on the panel's two roads and on the web page.

usage: latency_bench.py BIN-DIR [--steps N] [--smoke]   (60 steps unless told)

--smoke: 3 steps on each road and a short sweep, to show it runs; its figures mean nothing. A road on
which no step was seen at all ends the run with status 1.

The simulator is kovex-test-xplane on a 60 Hz frame clock, stepping engine 1's fuel flow between 144 and
360 kg/h every 20 frames and printing each step's frame time (CLOCK_MONOTONIC, microseconds).

Panel, network road (KOVEXFuel -> kovex-server --xplane) and FSUIPC road (KOVEXFuel -> kovex-simulator
--xplane): the panel runs under an Xvfb of its own started with -fbdir, whose screen is a memory-mapped
XWD file; the needle's pixels are read there directly, never through a reply. The two needle positions
are learnt first (pixels that are alike in two frames of each value and differ between the values), then
each step's age is the time of the first read in which the needle stands at the new value minus the
step's frame time. The panel's frame period is counted the same way: with the flow moving every
simulator frame at 100 Hz, each frame the panel shows differs from the one before, so changes of the
dial's picture per second are its frames per second (up to the 100 updates a second the bridges ask
for; a bridge asking fewer caps the count there).

Web page: headless Chromium on kovex-server --web; a watcher in the page notes when the fuel-flow
meter takes the new value and the animation frame that draws it; the age is that frame's time (on the
wall clock, converted to the monotonic one) minus the step's frame time.

Ratios: p95 age over one simulator frame plus two of the panel's frames (the page: two 60 Hz frames).

A virtual machine's processors are sometimes taken away for tens of milliseconds (a thread sleeping a
millisecond at a time wakes up to 100 ms late on an idle machine here). A thread of this benchmark watches
for such pauses (10 ms or more); the ratio is the p95 of the steps during which none came, and the p95
of all steps and the number left out are printed beside it.
"""
import mmap
import os
import queue
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "server", "web"))
from pausewatch import PauseWatch  # noqa: E402

SIM_HZ = 60.0
SIM_FRAME_MS = 1000.0 / SIM_HZ
STEP_FRAMES = 20          # a third of a second between steps: every change is shown before the next
SMOKE = "--smoke" in sys.argv
SWEEP_SECONDS = 0.5 if SMOKE else 3.0
WIDTH, HEIGHT = 1104, 400


def now_us():
    return time.monotonic_ns() // 1000


class Lines:
    """A process whose output lines are read on a thread of their own, each with its arrival time."""

    def __init__(self, args, env=None, cwd=None):
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.PIPE,
                                     text=True, env=env, cwd=cwd)
        self.lines = queue.Queue()
        self.log = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.log.append(line)
            self.lines.put(line.rstrip("\n"))

    def wait_for(self, pattern, seconds=10.0):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                if self.proc.poll() is not None:
                    break
                continue
            m = re.search(pattern, line)
            if m:
                return m
        raise RuntimeError(f"{self.proc.args[0]}: no line like {pattern!r}:\n" + "".join(self.log[-20:]))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Simulator(Lines):
    """kovex-test-xplane on its frame clock; steps are read back as (frame time us, kg/h)."""

    def __init__(self, bin_dir, *extra, hz=SIM_HZ):
        super().__init__([os.path.join(bin_dir, "kovex-test-xplane"), "--port", "0", "--frame-hz", str(hz),
                          "--time-scale", "0", "--start-at", "400", "--lifetime", "300", *extra])
        self.port = int(self.wait_for(r"listening on 127\.0\.0\.1:(\d+)").group(1))

    def steps_since(self, since_us):
        out = []
        for line in list(self.log):
            m = re.match(r"step at (\d+) us to (\d+) kg/h", line)
            if m and int(m.group(1)) >= since_us:
                out.append((int(m.group(1)), int(m.group(2))))
        return out


class Screen:
    """An Xvfb whose screen is the XWD file it keeps in -fbdir, mapped here."""

    def __init__(self, folder):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-fbdir",
                                      folder, "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        f = open(os.path.join(folder, "Xvfb_screen0"), "rb")
        self.map = mmap.mmap(f.fileno(), 0, prot=mmap.PROT_READ)
        f.close()
        # The XWD header: 25 big-endian 32-bit fields, then the colour map.
        h = struct.unpack(">25I", self.map[:100])
        header_size, bits_per_pixel, self.line, colours = h[0], h[11], h[12], h[19]
        if bits_per_pixel != 32:
            raise RuntimeError(f"Xvfb screen of {bits_per_pixel} bits per pixel")
        self.data = header_size + colours * 12

    def offset(self, x, y):
        return self.data + y * self.line + x * 4

    def window(self):
        """The panel's rows as one bytes object."""
        return self.map[self.data:self.data + HEIGHT * self.line]

    def stop(self):
        self.map.close()
        self.proc.terminate()
        self.proc.wait(10)


def start_panel(bin_dir, folder, screen, lan_port=None, ipc_dir=None):
    # The whole folder: images, settings and the aircraft profiles' folder.
    shutil.copytree(os.path.join(ROOT, "assets"), folder, dirs_exist_ok=True)
    lan = f"USELAN=Y\r\nKOVEXSERVER=127.0.0.1\r\nKOVEXPORT={lan_port}\r\n" if lan_port else "USELAN=N\r\n"
    with open(os.path.join(folder, "KOVEXFuel.INI"), "w", newline="") as f:
        f.write(f"[LAN]\r\n{lan}[WINDOW]\r\nX=0\r\nY=0\r\n[WINSIZE]\r\nWIDTH={WIDTH}\r\nHEIGHT={HEIGHT}\r\n"
                "[WINBORDER]\r\nACTIVE=N\r\n")
    env = dict(os.environ, DISPLAY=screen.display, SDL_VIDEODRIVER="x11")
    if ipc_dir:
        env["KOVEX_IPC_DIR"] = ipc_dir
    return Lines([os.path.join(bin_dir, "KOVEXFuel")], env=env, cwd=folder)


def settle(screen, seconds=15.0):
    """Waits until the panel's picture is on the screen, and a second more for it to be whole."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        frame = screen.window()
        if any(frame[i] for i in range(0, len(frame), 4099)):
            time.sleep(1.0)
            return
        time.sleep(0.05)
    raise RuntimeError("the panel did not show its picture")


def learn_needle(screen, sim):
    """Pixels (offsets) that show the step's two flows apart, with their bytes for each flow."""
    shots = {}
    seen = 0
    while min(len(shots.get(144, [])), len(shots.get(360, []))) < 2:
        steps = sim.steps_since(0)
        if len(steps) <= seen:
            time.sleep(0.01)
            continue
        seen = len(steps)
        at, flow = steps[-1]
        time.sleep(max(0.0, (at / 1e6 + STEP_FRAMES / SIM_HZ * 0.75) - time.monotonic()))
        if len(sim.steps_since(0)) == seen:  # no newer step came meanwhile: the picture is of this flow
            shots.setdefault(flow, []).append(screen.window())
    low, high = shots[144], shots[360]
    pixels = []
    for i in range(0, len(low[0]), 4):
        a, b = low[0][i:i + 3], high[0][i:i + 3]
        if a != b and low[1][i:i + 3] == a and high[1][i:i + 3] == b:
            pixels.append((screen.data + i, a, b))
    if len(pixels) < 20:
        raise RuntimeError(f"the needle's two places differ in only {len(pixels)} pixels")
    # The dial around both places, where the needle sweeps: the box of the two, grown by its own size.
    xs = [(off - screen.data) % screen.line // 4 for off, _, _ in pixels]
    ys = [(off - screen.data) // screen.line for off, _, _ in pixels]
    w, h = max(xs) - min(xs), max(ys) - min(ys)
    box = (max(0, min(xs) - w), max(0, min(ys) - h), min(WIDTH, max(xs) + w + 1), min(HEIGHT, max(ys) + h + 1))
    step = max(1, len(pixels) // 200)
    return pixels[::step], box


PAUSES = None  # the machine's pauses of 10 ms or more, watched from the start


def needle_state(screen, pixels):
    """144 or 360 when at least 90 % of the pixels show that flow's needle, else None."""
    m = screen.map
    low = high = 0
    for off, a, b in pixels:
        p = m[off:off + 3]
        if p == a:
            low += 1
        elif p == b:
            high += 1
    if low * 10 >= len(pixels) * 9:
        return 144
    if high * 10 >= len(pixels) * 9:
        return 360
    return None


def measure_steps(screen, sim, pixels, count):
    """(age ms, step time us, shown us) of count steps, from each frame time to the first read showing it."""
    start = now_us()
    changes = []  # (time us, state) whenever the needle comes to stand at a flow
    state = needle_state(screen, pixels)
    while len(sim.steps_since(start)) < count + 1:
        s = needle_state(screen, pixels)
        if s is not None and s != state:
            changes.append((now_us(), s))
            state = s
        time.sleep(0.0003)
    ages = []
    for at, flow in sim.steps_since(start)[:count]:
        shown = next((t for t, s in changes if t >= at and s == flow), None)
        if shown is not None:
            ages.append(((shown - at) / 1000.0, at, shown))
    return ages


def count_frames(screen, seconds, box):
    """Changes of the dial's picture per second."""
    x0, y0, x1, y1 = box
    rows = [(screen.offset(x0, y), screen.offset(x1, y)) for y in range(y0, y1)]
    m = screen.map

    def picture():
        return b"".join(m[a:b] for a, b in rows)

    last, changes = picture(), 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        frame = picture()
        if frame != last:
            changes += 1
            last = frame
        time.sleep(0.0005)
    return changes / seconds


def panel_road(bin_dir, work, road, steps):
    """Step ages and the panel's frame period on one road."""
    fb = os.path.join(work, road + "-fb")
    os.makedirs(fb)
    screen = Screen(fb)
    procs = []
    try:
        results = []
        box = None
        for sweep in (False, True):
            extra = ["--sweep"] if sweep else ["--step-frames", str(STEP_FRAMES)]
            sim = Simulator(bin_dir, *extra, hz=100.0 if sweep else SIM_HZ)
            procs.append(sim)
            address = f"127.0.0.1:{sim.port}"
            ipc = None
            if road == "network":
                server = Lines([os.path.join(bin_dir, "kovex-server"), "--port", "0", "--xplane", "--sim-address",
                                address, "--no-announce"])
                procs.append(server)
                port = int(server.wait_for(r"listening on 127\.0\.0\.1:(\d+)").group(1))
                server.wait_for("answers")
                panel = start_panel(bin_dir, os.path.join(work, road + "-panel"), screen, lan_port=port)
            else:
                ipc = tempfile.mkdtemp(prefix="kovex-ipc-", dir=work)
                os.chmod(ipc, 0o700)
                standin = Lines([os.path.join(bin_dir, "kovex-simulator"), "--xplane", "--sim-address", address],
                                env=dict(os.environ, KOVEX_IPC_DIR=ipc))
                procs.append(standin)
                standin.wait_for("answers")
                panel = start_panel(bin_dir, os.path.join(work, road + "-panel"), screen, ipc_dir=ipc)
            procs.append(panel)
            if sweep:
                time.sleep(2.0)  # the panel up and the sweep under way
                results.append(count_frames(screen, SWEEP_SECONDS, box))
            else:
                settle(screen)
                pixels, box = learn_needle(screen, sim)
                results.append(measure_steps(screen, sim, pixels, steps))
            for p in reversed(procs):
                p.stop()
            procs.clear()
            if ipc:
                shutil.rmtree(ipc, ignore_errors=True)
        return results[0], results[1]
    finally:
        for p in reversed(procs):
            p.stop()
        screen.stop()


WATCHER = """
(() => {
  window.kovexSeen = [];
  const m = document.querySelector('[aria-label="Engine 1 fuel flow"]');
  let last = m.getAttribute("aria-valuenow");
  new MutationObserver(() => {
    const v = m.getAttribute("aria-valuenow");
    if (v === last) return;
    last = v;
    const set = performance.timeOrigin + performance.now();
    requestAnimationFrame(() => window.kovexSeen.push([Number(v), set, performance.timeOrigin + performance.now()]));
  }).observe(m, { attributes: true, attributeFilter: ["aria-valuenow"] });
  return true;
})()
"""


def page_road(bin_dir, steps):
    from browser import Browser  # noqa: E402
    sim = Simulator(bin_dir, "--step-frames", str(STEP_FRAMES))
    server = Lines([os.path.join(bin_dir, "kovex-server"), "--port", "0", "--web", "0", "--xplane", "--sim-address",
                    f"127.0.0.1:{sim.port}", "--no-announce"])
    browser = None
    try:
        web = int(server.wait_for(r"web page at http://127\.0\.0\.1:(\d+)/").group(1))
        server.wait_for("answers")
        browser = Browser()
        browser.call("Page.enable")
        browser.call("Page.navigate", url=f"http://127.0.0.1:{web}/")
        browser.wait_for("document.querySelector('[aria-label=\"Engine 1 fuel flow\"]') && "
                         "document.querySelector('[aria-label=\"Engine 1 fuel flow\"]')"
                         ".getAttribute('aria-valuetext') !== 'no live value' && "
                         "Number(document.querySelector('[aria-label=\"Engine 1 fuel flow\"]')"
                         ".getAttribute('aria-valuenow')) > 0", "the page shows live values", 30)
        browser.eval(WATCHER)
        # The page's wall clock and this monotonic one, read side by side.
        offset_ms = min((time.time() - time.monotonic(), time.monotonic()) for _ in range(5))[0] * 1000.0
        start = now_us()
        while len(sim.steps_since(start)) < steps + 1:
            time.sleep(0.05)
        seen = browser.eval("window.kovexSeen")
        ages = []
        for at, flow in sim.steps_since(start)[:steps]:
            at_ms = at / 1000.0 + offset_ms
            drawn = next((d for v, _, d in seen if d >= at_ms and abs(v - flow) < 1.0), None)
            if drawn is not None:
                ages.append((drawn - at_ms, at, (drawn - offset_ms) * 1000.0))
        return ages
    finally:
        if browser:
            browser.close()
        server.stop()
        sim.stop()


def pct(values, p):
    return values[min(len(values) - 1, int(len(values) * p / 100))] if values else float("nan")


def report(name, seen, steps, budget, budget_text):
    if not seen:
        print(f"{name:44s} no step was seen")
        return False
    every = sorted(age for age, _, _ in seen)
    ages = sorted(age for age, at, shown in seen if not PAUSES.overlaps(at, shown))
    if not ages:
        print(f"{name:44s} every step overlapped a pause of this machine")
        return True
    print(f"{name:44s} median {pct(ages, 50):5.1f}  p95 {pct(ages, 95):5.1f}  max {ages[-1]:5.1f} ms over "
          f"{len(ages)}/{steps} steps; p95/budget {pct(ages, 95) / budget:.2f} (budget {budget:.1f} ms = {budget_text}); "
          f"all {len(every)} steps: p95 {pct(every, 95):.1f}, max {every[-1]:.1f} ms, "
          f"{len(every) - len(ages)} left out for a pause of this machine")
    return True


def main():
    global PAUSES
    missing = [p for p in ("Xvfb", "chromium") if not shutil.which(p)]
    if missing and SMOKE:
        print(f"latency benchmark skipped: {' and '.join(missing)} not installed")
        return 77
    PAUSES = PauseWatch()
    bin_dir = os.path.abspath(sys.argv[1])
    steps = int(sys.argv[sys.argv.index("--steps") + 1]) if "--steps" in sys.argv else 3 if SMOKE else 60
    work = tempfile.mkdtemp(prefix="kovex-latency-")
    try:
        net_ages, net_fps = panel_road(bin_dir, work, "network", steps)
        fs_ages, fs_fps = panel_road(bin_dir, work, "fsuipc", steps)
        page_ages = page_road(bin_dir, steps)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"Value age at the needle: test X-Plane at {SIM_HZ:.0f} Hz, a step every {STEP_FRAMES} frames, "
          f"the panel under Xvfb read from its -fbdir file")
    seen = True
    for name, ages, fps in (("network road (kovex-server --xplane)", net_ages, net_fps),
                            ("FSUIPC road (kovex-simulator --xplane)", fs_ages, fs_fps)):
        frame = 1000.0 / fps if fps > 0 else float("nan")
        print(f"{'panel frames shown per s, ' + name.split(' (')[0]:44s} {fps:5.1f}  (frame {frame:.1f} ms)")
        seen &= report("value age at the needle, " + name, ages, steps,
                       SIM_FRAME_MS + 2 * frame, "one simulator frame + two panel frames")
    seen &= report("value age at the page's meter (Chromium)", page_ages, steps, 3 * SIM_FRAME_MS,
                   "one simulator frame + two 60 Hz frames")
    return 0 if seen else 1


sys.exit(main())
