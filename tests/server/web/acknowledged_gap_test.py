#!/usr/bin/env python3
"""An acknowledged warning across a gap in the page's values, in headless Chromium, against a real
kovex-server fed by the test X-Plane with engine 2's oil pressure held low. The gap is made by stopping
the server (SIGSTOP) until the page has cleared its annunciator, then letting it go on (SIGCONT). The
page's audio is watched by counting the oscillators it starts.

usage: acknowledged_gap_test.py KOVEX-SERVER KOVEX-TEST-XPLANE

Checks, each catching its own fault:
  - the warning, acknowledged before the gap and still counting after it (the same engine, quantity and
    start), shows again steady, without its Acknowledge button, and starts no tone;
  - an exceedance that began in the gap (another start) calls, and so does one the message gives no start.
Exit 77 (skipped) when no chromium is installed.
"""
import json
import os
import shutil
import signal
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402
from serverproc import Server  # noqa: E402
from simproc import TestSim  # noqa: E402

# Seconds after the server subscribes: the engines have run for more than 10 s by then (oil pressure is
# judged only after that), and the page has loaded. The warning then lasts long past the gap.
EXCEED_AT = 12
WARNING_FOR = 60

WATCH = """
window.tones = [];
const startTone = OscillatorNode.prototype.start;
OscillatorNode.prototype.start = function (...args) { tones.push(Date.now()); return startTone.apply(this, args); };
"""
ANNUNCIATOR = ("(b => b.hidden ? null : { text: b.querySelector('[role=alert]').textContent, calling: "
               "b.classList.contains('calling'), acknowledge: !b.querySelector('button').hidden })"
               "(document.getElementById('annunciator'))")
WARNING = "WARNING ENG 2 OIL PRESS 10 psi"
# A warning's tone comes every 2 s while it calls: this long without one shows it does not.
QUIET_S = 3.0


def main():
    if shutil.which("chromium") is None:
        print("chromium is not installed: skipped")
        return 77
    server_path, xplane_path = sys.argv[1], sys.argv[2]
    xplane = TestSim(xplane_path, "--start-at", "120", "--time-scale", "0", "--exceedances", str(EXCEED_AT),
                     "--warning-for", str(WARNING_FOR), "--lifetime", "120")
    server = Server(server_path, "--web", "0", "--xplane", "--sim-address", xplane.address)
    browser = Browser("--autoplay-policy=no-user-gesture-required")
    stopped = False
    try:
        page = browser
        page.call("Page.enable")
        page.call("Page.addScriptToEvaluateOnNewDocument", source=WATCH)
        page.call("Page.navigate", url=server.url)

        page.wait_for(f"({ANNUNCIATOR} || {{}}).text === {json.dumps(WARNING)}", "the warning", seconds=40)
        page.wait_for("tones.length >= 1", "the warning's tone", seconds=2)
        page.click("#annunciator button")
        page.wait_for(f"!({ANNUNCIATOR}).calling", "the acknowledged warning")
        print(f"the warning acknowledged: {page.eval(ANNUNCIATOR)}")

        # The gap: no message for longer than the page takes values to be live.
        os.kill(server.proc.pid, signal.SIGSTOP)
        stopped = True
        page.wait_for(f"{ANNUNCIATOR} === null", "the annunciator cleared in the gap", seconds=10)
        gap_began = time.monotonic()
        os.kill(server.proc.pid, signal.SIGCONT)
        stopped = False
        page.wait_for(f"({ANNUNCIATOR} || {{}}).text === {json.dumps(WARNING)}", "the warning after the gap",
                      seconds=10)
        back_at = time.monotonic()
        count = page.eval("tones.length")
        back = page.eval(ANNUNCIATOR)
        time.sleep(QUIET_S)
        state = page.eval(ANNUNCIATOR)
        assert not back["calling"] and not back["acknowledge"], f"the acknowledged warning calls again: {back}"
        assert state and state["text"] == WARNING and not state["calling"], state
        assert page.eval("tones.length") == count, f"tones after the gap: {page.eval('tones')}"
        print(f"the warning back {back_at - gap_began:.1f} s after the bar cleared, steady and silent for "
              f"{QUIET_S} s: {state}")

        # The server gone, the page's annunciator is given messages of its own in one turn: a warning
        # acknowledged, a gap, the same start back (steady), another start (calls), no start (calls).
        server.stop()
        page.wait_for(f"{ANNUNCIATOR} === null", "the annunciator cleared without a server", seconds=10)
        turns = page.eval("""(() => {
          const alert = start => [Object.assign({ engine: 1, quantity: "oil_temperature_c", level: "warning",
                                                  extreme: 131 }, start === undefined ? {} : { start })];
          const calling = () => document.getElementById("annunciator").classList.contains("calling");
          const out = [];
          annunciator.show(alert(1000.25));
          out.push(calling());
          document.getElementById("annunciator").click();
          out.push(calling());
          for (const start of [1000.3, 1009.5, undefined]) {
            annunciator.away();
            annunciator.show(alert(start));
            out.push(calling());
            document.getElementById("annunciator").click();
          }
          annunciator.away();
          return out;
        })()""")
        assert turns == [True, False, False, True, True], turns
        print("the same start stays acknowledged after a gap; another start, or none, calls again")
        return 0
    finally:
        if stopped:
            os.kill(server.proc.pid, signal.SIGCONT)
        browser.close()
        server.stop()
        xplane.stop()


sys.exit(main())
