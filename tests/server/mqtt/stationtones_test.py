#!/usr/bin/env python3
"""/stations's sound in headless Chromium with many stations in caution at once: kovex-server
--web-from-mqtt on a real mosquitto, six stations online sending their states, then each given a caution
in the same moment. The page sounds, and never more than one tone at a time (tones added up clip): the
oscillators it starts are watched, each from its start to its stop in the audio clock.

usage: stationtones_test.py KOVEX-SERVER
Exit 77 (skipped) when the broker or chromium is not installed.
"""
import json
import os
import shutil
import sys
import threading
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "web"))
from browser import Browser  # noqa: E402
from mqttproc import Broker, broker_missing, publish  # noqa: E402
import serverlines  # noqa: E402

SERVER = sys.argv[1]
STATIONS = [f"sim{i}" for i in range(1, 7)]
CAUTION = [{"engine": 1, "quantity": "oil_temperature_c", "level": "caution", "start": "2026-12-10T11:00:00.000Z",
            "extreme": 110.0}]
# Each oscillator's span in its context's clock, from when start() was told to when stop() was (or the
# page stopped it); atOnce() is the most sounding together at any start.
WATCH = """
window.tones = [];
const startTone = OscillatorNode.prototype.start, stopTone = OscillatorNode.prototype.stop;
OscillatorNode.prototype.start = function (when) {
  this.span = { from: Math.max(when || 0, this.context.currentTime), to: Infinity };
  tones.push(this.span);
  return startTone.apply(this, arguments);
};
OscillatorNode.prototype.stop = function (when) {
  if (this.span) this.span.to = Math.min(this.span.to, Math.max(when || 0, this.context.currentTime));
  return stopTone.apply(this, arguments);
};
window.atOnce = () => Math.max(0, ...tones.map(t => tones.filter(u => u.from <= t.from && t.from < u.to).length));
"""


def state():
    engine = {"fuel_flow_kgph": 200.0, "oil_pressure_psi": 60.0, "oil_temperature_c": 80.0, "running": True}
    return json.dumps({"engine1": engine, "engine2": engine, "paused": False,
                       "time": time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())}).encode()


def main():
    missing = broker_missing()
    if missing or shutil.which("chromium") is None:
        print(f"SKIP: {missing or 'chromium is not installed'}")
        return 77
    broker = Broker()
    stop = threading.Event()

    def send():
        while not stop.is_set():
            publish(broker, [(f"kovexfuel/{s}/status".encode(), b"online", True) for s in STATIONS] +
                    [(f"kovexfuel/{s}/state".encode(), state(), True) for s in STATIONS])
            stop.wait(0.5)
    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    web = serverlines.Server(SERVER, "--web", "0", "--no-announce", "--lifetime", "200",
                             "--web-from-mqtt", f"mqtt://127.0.0.1:{broker.port}/sim1")
    browser = None
    try:
        url = web.wait_line("web page at ").split("web page at ", 1)[1].split()[0].rstrip("/")
        browser = Browser()
        browser.call("Page.enable")
        browser.call("Page.addScriptToEvaluateOnNewDocument", source=WATCH)
        browser.call("Page.navigate", url=url + "/stations")
        live = "[...document.querySelectorAll('.station.live')].length"
        browser.wait_for(f"{live} === {len(STATIONS)}", "every station online on /stations", 30)
        browser.click("#soundtoggle")
        browser.wait_for("document.getElementById('soundtoggle').getAttribute('aria-pressed') === 'true'",
                         "the sound switched on")
        # Retained, all in one go: the page reads them in the same poll or the next.
        publish(broker, [(f"kovexfuel/{s}/alerts".encode(), json.dumps(CAUTION).encode(), True) for s in STATIONS])
        calling = "[...document.querySelectorAll('.station .annunciator.caution:not([hidden])')].length"
        browser.wait_for(f"{calling} === {len(STATIONS)}", "every station's annunciator in caution", 20)
        browser.wait_for("tones.length > 0", "a caution's tone", 5)
        # Every tone over (a caution's is 0.4 s) before they are counted.
        time.sleep(1.5)
        spans = browser.eval("tones")
        most = browser.eval("atOnce()")
        assert most == 1, f"{most} tones at once: {spans}"
        print(f"six stations in caution at once: {len(spans)} tone(s), never more than one sounding")
        return 0
    finally:
        stop.set()
        sender.join(10)
        if browser:
            browser.close()
        web.stop()
        broker.close()


if __name__ == "__main__":
    sys.exit(main())
