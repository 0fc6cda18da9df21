#!/usr/bin/env python3
"""The page's master annunciator and its tone in headless Chromium, against a real kovex-server fed by
the test X-Plane flying its scripted exceedances (engine 2's oil pressure low for 8 s, then engine 1's
oil hot). The page's audio is watched by counting the oscillators it starts.

usage: annunciator_test.py KOVEX-SERVER KOVEX-TEST-XPLANE [--screenshots DIR]

Checks, each catching its own fault:
  - where the browser holds sound back until a first touch, the page says "Tap to enable sound", and the
    first tap lets it play (the note goes);
  - the warning shows "WARNING ENG 2 OIL PRESS 10 psi" in an element with role="alert" within 1 s of the
    server pushing it, and starts a tone at once;
  - the tone comes again 2 s later, and no more once "Acknowledge" is pressed; the annunciator then stays,
    steady, until the warning ends, and goes;
  - the caution that follows calls again: "CAUTION ENG 1 OIL TEMP 110 °C", flashing, one tone only; Enter
    on the annunciator acknowledges it;
  - a page opened with ?sound=0 shows both and starts no tone; as it asks for reduced motion, its call
    does not flash;
  - the names of each quantity (the aircraft's low fuel too), most severe first, "+N more" for the others,
    and alerts with unknown words or engines dropped;
  - the sound switch, turned off, stays off after a reload.
Exit 77 (skipped) when no chromium is installed.
"""
import json
import os
import shutil
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402
from serverproc import Server  # noqa: E402
from simproc import TestSim  # noqa: E402
from wsclient import WebSocket  # noqa: E402

# Seconds after the server subscribes: the engines have run for more than 10 s by then (oil pressure is
# judged only after that), and the pages have loaded.
EXCEED_AT = 12
WARNING_FOR = 8  # the warning then counts from 2 s to 10 s, the caution from 14 s to 19 s

# Counts the oscillators started, and notes (wall clock, ms) when the annunciator first says each level.
WATCH = """
window.tones = [];
const startTone = OscillatorNode.prototype.start;
OscillatorNode.prototype.start = function (...args) { tones.push(Date.now()); return startTone.apply(this, args); };
window.shownAt = {};
new MutationObserver(() => {
  const a = document.querySelector("#annunciator:not([hidden]) [role=alert]");
  const level = a && a.textContent.split(" ")[0];
  if (level && !shownAt[level]) shownAt[level] = Date.now();
}).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
"""
ANNUNCIATOR = ("(b => b.hidden ? null : { text: b.querySelector('[role=alert]').textContent, calling: "
               "b.classList.contains('calling'), flashing: getComputedStyle(b).animationName !== 'none', "
               "colour: getComputedStyle(b).borderBottomColor, acknowledge: b.querySelector('button').hidden ? null : "
               "b.querySelector('button').textContent })(document.getElementById('annunciator'))")
# Alerts as a message may carry them, good and bad, and how the annunciator names the good ones, most
# severe first: the aircraft's low fuel is told with engine 0; unknown words and engines are dropped.
ALERTS = [{"engine": 1, "quantity": "fuel_flow_kgph", "level": "caution", "extreme": 470.4},
          {"engine": 0, "quantity": "fuel_endurance_min", "level": "caution", "extreme": 38.2},
          {"engine": 2, "quantity": "oil_temperature_c", "level": "warning", "extreme": 131.6},
          {"engine": 1, "quantity": "oil_pressure_psi", "level": "caution", "extreme": "12"},
          {"engine": 3, "quantity": "oil_pressure_psi", "level": "warning", "extreme": 1},
          {"engine": 0, "quantity": "oil_pressure_psi", "level": "warning", "extreme": 1},
          {"engine": 1, "quantity": "fuel_endurance_min", "level": "caution", "extreme": 1},
          {"engine": 1, "quantity": "<b>oil</b>", "level": "warning", "extreme": 1},
          {"engine": 1, "quantity": "oil_pressure_psi", "level": "advisory", "extreme": 1}, None, 7]
NAMED = ["WARNING ENG 2 OIL TEMP 132 °C", "CAUTION ENG 1 FUEL FLOW 470 kg/h", "CAUTION LOW FUEL 38 min",
         "CAUTION ENG 1 OIL PRESS"]
WARNING = "WARNING ENG 2 OIL PRESS 10 psi"
CAUTION = "CAUTION ENG 1 OIL TEMP 110 °C"


def shows(text):
    return f"({ANNUNCIATOR} || {{}}).text === {json.dumps(text)}"


def first_warning_push(server, out):
    """Notes the wall time (ms) of the first pushed message with an active warning."""
    ws = WebSocket("127.0.0.1", server.web_port, "/live", timeout=60)
    try:
        while True:
            message = json.loads(ws.receive_text())
            if any(a.get("level") == "warning" for a in message.get("alerts", [])):
                out.append(time.time() * 1000)
                return
    except (OSError, ValueError):
        pass
    finally:
        ws.close()


def held_back(server):
    """Chromium as it comes, holding sound back until a first touch."""
    browser = Browser()
    try:
        browser.call("Page.navigate", url=server.url)
        note = "(n => n.hidden ? null : n.textContent)(document.getElementById('soundunlock'))"
        browser.wait_for(f"{note} === 'Tap to enable sound'", "the page asks for a tap to enable sound", seconds=20)
        browser.click("#panel")
        browser.wait_for(f"{note} === null", "the first tap lets the sound play")
    finally:
        browser.close()
    print("held back until a first touch, the page says 'Tap to enable sound'; the first tap enables it")


def tones(page):
    return page.eval("tones.length")


def main():
    if shutil.which("chromium") is None:
        print("chromium is not installed: skipped")
        return 77
    server_path, xplane_path = sys.argv[1], sys.argv[2]
    options = dict(zip(sys.argv[3::2], sys.argv[4::2]))
    shots = options.get("--screenshots")
    xplane = TestSim(xplane_path, "--start-at", "120", "--time-scale", "0", "--exceedances", str(EXCEED_AT),
                     "--warning-for", str(WARNING_FOR), "--lifetime", "90")
    server = Server(server_path, "--web", "0", "--xplane", "--sim-address", xplane.address)
    pushed = []
    watcher = threading.Thread(target=first_warning_push, args=(server, pushed), daemon=True)
    watcher.start()
    browser = Browser("--autoplay-policy=no-user-gesture-required")
    try:
        page = browser
        page.call("Page.enable")
        page.call("Page.addScriptToEvaluateOnNewDocument", source=WATCH)
        page.size(390, 844, 3, True)
        page.call("Page.navigate", url=server.url)
        silent = browser.open_page()
        silent.call("Page.enable")
        silent.call("Page.addScriptToEvaluateOnNewDocument", source=WATCH)
        silent.call("Emulation.setEmulatedMedia", features=[{"name": "prefers-reduced-motion", "value": "reduce"}])
        silent.call("Page.navigate", url=server.url + "?sound=0")
        held_back(server)

        # Names, order and the count of the others, in one turn of the silent page (the next message shows
        # what the server says again).
        silent.wait_for("typeof annunciator === 'object'", "the silent page loads", seconds=20)
        named = silent.eval(f"KovexAnnunciator.read({json.dumps(ALERTS)}).map(a => a.level.toUpperCase() + ' ' + a.text)")
        assert named == NAMED, named
        shown = silent.eval(f"annunciator.show({json.dumps(ALERTS)}), "
                            "document.querySelector('#annunciator:not([hidden]) [role=alert]').textContent")
        assert shown == NAMED[0] + " +3 more", shown
        print(f"alerts named {named}, shown as {shown!r}")

        # The warning: shown within 1 s of its push, sounding at once.
        page.wait_for(shows(WARNING), "the warning on the annunciator", seconds=40)
        watcher.join(5)
        shown_at = page.eval("shownAt.WARNING")
        assert pushed and shown_at - pushed[0] < 1000, f"pushed at {pushed}, shown at {shown_at}"
        state = page.eval(ANNUNCIATOR)
        assert state["calling"] and state["flashing"] and state["acknowledge"] == "Acknowledge", state
        assert page.eval("document.querySelector('#annunciator [role=alert]').getAttribute('role')") == "alert"
        page.wait_for("tones.length >= 1", "the warning's tone", seconds=1)
        print(f"the warning shows {shown_at - pushed[0]:.0f} ms after its push, flashing, and sounds: {state}")
        state = silent.eval(ANNUNCIATOR)
        assert state and state["text"] == WARNING and state["calling"] and not state["flashing"], state
        print(f"where motion is unwanted it calls without flashing: {state}")
        if shots:
            page.screenshot(os.path.join(shots, "web-annunciator-warning-phone.png"))

        # Again 2 s later, and not after Acknowledge.
        page.wait_for("tones.length >= 2", "the warning's tone again", seconds=4)
        times = page.eval("tones")
        assert all(1500 < b - a < 3500 for a, b in zip(times, times[1:])), f"tones at {times}"
        page.click("#annunciator button")
        page.wait_for(f"!({ANNUNCIATOR}).calling", "the acknowledged annunciator")
        acknowledged_at, count = time.monotonic(), tones(page)
        time.sleep(2.6)
        state = page.eval(ANNUNCIATOR)
        assert tones(page) == count, f"tones after Acknowledge: {page.eval('tones')}"
        assert state and state["text"] == WARNING and not state["flashing"] and state["acknowledge"] is None, state
        print(f"the tone came again {times[1] - times[0]:.0f} ms later; after Acknowledge it stops and the "
              f"annunciator stays steady: {state}")
        if shots:
            page.screenshot(os.path.join(shots, "web-annunciator-acknowledged-phone.png"))
        page.wait_for(f"{ANNUNCIATOR} === null", "the annunciator goes with the warning", seconds=6)
        print(f"it goes when the warning ends, {time.monotonic() - acknowledged_at:.1f} s after Acknowledge")

        # The caution calls again, with one tone; Enter acknowledges it.
        page.wait_for(shows(CAUTION), "the caution on the annunciator", seconds=10)
        state = page.eval(ANNUNCIATOR)
        assert state["calling"] and state["flashing"] and state["acknowledge"] == "Acknowledge", state
        page.wait_for(f"tones.length === {count + 1}", "the caution's tone", seconds=1)
        toned_at = time.monotonic()
        if shots:
            page.screenshot(os.path.join(shots, "web-annunciator-caution-phone.png"))
        time.sleep(max(0.0, toned_at + 2.3 - time.monotonic()))
        assert tones(page) == count + 1, f"a caution sounds once: {page.eval('tones')}"
        page.eval("document.querySelector('#annunciator [role=alert]').focus()")
        page.key("Enter", 13)
        page.wait_for(f"{shows(CAUTION)} && !({ANNUNCIATOR}).calling", "Enter acknowledging the caution")
        print(f"the caution calls again with one tone, and Enter acknowledges it: {page.eval(ANNUNCIATOR)}")

        # The silent screen showed both, without a tone.
        assert silent.eval("[shownAt.WARNING > 0, shownAt.CAUTION > 0, tones.length]") == [True, True, 0], \
            silent.eval("[shownAt, tones]")
        assert silent.eval("document.getElementById('soundtoggle').disabled"), "?sound=0 leaves the switch usable"
        print("?sound=0 shows the warning and the caution and starts no tone")

        # The switch, turned off, stays off after a reload. It moves up when the annunciator goes, so it
        # is pressed once the caution has ended.
        page.wait_for(f"{ANNUNCIATOR} === null", "the annunciator goes with the caution", seconds=10)
        page.click("#soundtoggle")
        page.wait_for("document.getElementById('soundtoggle').getAttribute('aria-pressed') === 'false'", "sound off")
        page.call("Page.reload")
        page.wait_for("typeof annunciator === 'object' && "
                      "document.getElementById('soundtoggle').getAttribute('aria-pressed') === 'false'",
                      "the sound still off after a reload", seconds=20)
        print("the sound switch, turned off, stays off after a reload")
        return 0
    finally:
        browser.close()
        server.stop()
        xplane.stop()


sys.exit(main())
