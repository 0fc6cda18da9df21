#!/usr/bin/env python3
"""The web page in headless Chromium against a real kovex-server.

usage: page_test.py KOVEX-SERVER [--xplane KOVEX-TEST-XPLANE] [--screenshots DIR]

Checks, each catching its own fault:
  - the meters' aria-valuenow equal what a panel's TCP requests read from the same frozen server;
  - a bridged X-Plane's 60 psi and 80 °C read 60 and 80, and values beyond a scale hold the meter at
    its end and say "off scale" (with --xplane);
  - upright windows stack the engines, wide ones put them side by side;
  - fuel used grows at the pushed flow over real time, and clicking a read-out zeroes only that one;
  - a stopped server dims the page with a note, and the page comes back live by itself after a restart;
  - the aircraft a message names shows beside the lighting control as text, and the trend strip's limit
    lines lie at the limits the messages send, moving when they change (the messages' aircraft and limits
    crafted on their way in, as this server's own flight names neither);
  - the fuel on board and endurance under the read-outs: a bridged X-Plane's 60 kg at 120 kg/h read
    "FOB 60 kg  ENDUR 0:30", turning amber with the low-fuel caution (with --xplane).
Exit 77 (skipped) when no chromium is installed.
"""
import json
import os
import re
import shutil
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402
from serverproc import Server, read_values  # noqa: E402
from simproc import TestSim  # noqa: E402

# The panel's ten variables as TCP requests: flows, oil temperatures, oil pressures, combustion, pause, menu.
REQUESTS = ["2328,8,2", "2480,8,2", "2232,2,4", "2384,2,4", "2234,2,6", "2386,2,6", "2196,2,6", "2348,2,6",
            "612,2,4", "13157,1,3"]


LIVE = "!document.getElementById('panel').classList.contains('stale')"
METERS = "[...document.querySelectorAll('[role=meter]')].map(m => [m.getAttribute('aria-label'), " \
         "Number(m.getAttribute('aria-valuenow'))])"
READOUTS = "[...document.querySelectorAll('.readout')].map(r => r.textContent)"


def expected_meters(port):
    v = read_values(port, REQUESTS)
    out = {}
    for e in range(2):
        out[f"Engine {e + 1} fuel flow"] = v[e] * 0.4536
        out[f"Engine {e + 1} oil temperature"] = v[2 + e] * 2.485284 * 140.0 / 16384.0
        out[f"Engine {e + 1} oil pressure"] = v[4 + e] / 2.0959531 * 55.0 / 16384.0
    return out, v


OIL_METERS = "[...document.querySelectorAll('[role=meter]')].filter(m => m.getAttribute('aria-label').includes('oil'))" \
             ".map(m => [m.getAttribute('aria-label'), Number(m.getAttribute('aria-valuenow')), m.getAttribute('aria-valuetext')])"


def check_bridged_oil(browser, server_path, xplane_path):
    """Engine 1 at 60 psi and 80 °C; engine 2 beyond both scales, high pressure and deep cold."""
    xplane = TestSim(xplane_path, "--lifetime", "120", "--start-at", "400", "--oil", "60,80,130,-60")
    server = Server(server_path, "--web", "0", "--xplane", "--sim-address", xplane.address)
    try:
        browser.call("Page.navigate", url=server.url)
        browser.wait_for(f"{LIVE} && {OIL_METERS}.some(m => m[1] === 60)", "the bridged oil values arrive")
        want = {"Engine 1 oil pressure": [60, "60 psi"], "Engine 1 oil temperature": [80, "80 °C"],
                "Engine 2 oil pressure": [100, "off scale, above 100 psi"],
                "Engine 2 oil temperature": [-30, "off scale, below -30 °C"]}
        # 130 psi is also a caution once engine 2 has run for 12 s, which a slow start may reach.
        shown = {label: [now, text.removesuffix(", caution: above 80") if label == "Engine 2 oil pressure" else text]
                 for label, now, text in browser.eval(OIL_METERS)}
        assert shown == want, f"oil meters {shown}"
        ranges = browser.eval("[...document.querySelectorAll('[role=meter]')].map(m => "
                              "[Number(m.getAttribute('aria-valuemin')), Number(m.getAttribute('aria-valuenow')), "
                              "Number(m.getAttribute('aria-valuemax'))])")
        assert all(low <= now <= high for low, now, high in ranges), f"a meter outside its range: {ranges}"
        print("bridged oil reads true, and off-scale values hold the meters at their ends:", shown)
    finally:
        server.stop()
        xplane.stop()


FUEL_LINE = "document.getElementById('fuel')"


def check_fuel_shown(browser, server_path, xplane_path):
    """60 kg on board, both engines at 60 kg/h: half an hour, below the 45 min reserve."""
    xplane = TestSim(xplane_path, "--lifetime", "120", "--start-at", "400", "--fuel-kg", "60", "--fuel-flow", "60")
    server = Server(server_path, "--web", "0", "--xplane", "--sim-address", xplane.address)
    try:
        browser.call("Page.navigate", url=server.url)
        browser.wait_for(f"{LIVE} && {FUEL_LINE}.textContent === 'FOB 60 kg  ENDUR 0:30'", "FOB 60 kg  ENDUR 0:30")
        browser.wait_for(f"{FUEL_LINE}.classList.contains('low')", "the line amber with the low-fuel caution")
        colour = browser.eval(f"getComputedStyle({FUEL_LINE}).color")
        assert colour == "rgb(255, 176, 0)", colour
        print("the page shows FOB 60 kg  ENDUR 0:30, amber once fuel is low")
    finally:
        server.stop()
        xplane.stop()


# Rewrites each pushed message with values on the page's window before the page takes it.
CRAFT = """
(() => {
  const Real = WebSocket;
  window.WebSocket = class extends Real {
    set onmessage(take) {
      super.onmessage = event => {
        const v = JSON.parse(event.data);
        if (v.engines && window.crafted) Object.assign(v, window.crafted);
        take({ data: JSON.stringify(v) });
      };
    }
  };
})();
"""
NAME = "<img src=x onerror=alert(1)>BE58 \u00e9"
# The colours of limit lines of each level in chart n at value, a run of 60 pixels early in the 30 minutes
# (where no values are drawn yet): the page's own geometry (drawTrend) gives the row.
LINE_AT = """((n, value) => {
  const c = document.getElementById('trendview'), w = c.clientWidth, h = c.clientHeight, r = devicePixelRatio || 1;
  const font = Math.max(9, Math.min(13, h / 9)), chartW = (w - 24) / 3, chart = TREND_CHARTS[n];
  const left = 6 + n * (chartW + 6), top = font + 6, bottom = h - 4;
  const y = Math.round(bottom - (value - chart.min) / (chart.max - chart.min) * (bottom - top)) + 0.5;
  const d = c.getContext('2d').getImageData(Math.round((left + 20) * r), Math.floor(y * r), Math.round(60 * r), 1).data;
  let caution = 0, warning = 0;
  for (let i = 0; i < d.length; i += 4) {
    if (d[i] > 200 && d[i + 1] > 140 && d[i + 1] < 210 && d[i + 2] < 60) ++caution;
    if (d[i] > 200 && d[i + 1] < 80 && d[i + 2] < 80) ++warning;
  }
  return caution ? 'caution' : warning ? 'warning' : null;
})"""


def check_aircraft_and_limits(browser, url):
    """The name shown as markup, or not at all; limit lines drawn where the printed bands lie, not the
    limits sent, or not moved when those change."""
    browser.call("Page.addScriptToEvaluateOnNewDocument", source=CRAFT)
    browser.size(1104, 900, 1, False)
    first = {"fuelFlow": [None, 50, 300, 550], "oilPressure": [10, 15, 90, None],
             "oilTemperature": [None, None, 60, 75]}
    browser.call("Page.navigate", url=url)
    browser.wait_for("typeof TREND_CHARTS === 'object'", "the page loads")
    browser.eval(f"window.crafted = {json.dumps({'aircraft': NAME, 'limits': first})}")
    shown = "(a => !a.hidden && a.textContent)(document.getElementById('aircraft'))"
    browser.wait_for(f"{LIVE} && trend.shown && {shown} === {NAME!r}", "the crafted aircraft shows", seconds=20)
    assert browser.eval("document.querySelectorAll('img').length") == 0, "the name made an element"
    box = browser.eval("[document.getElementById('aircraft'), document.getElementById('lighting-up')]"
                       ".map(e => e.getBoundingClientRect().toJSON())")
    assert box[0]["left"] >= box[1]["right"] and abs(box[0]["top"] - box[1]["top"]) < box[1]["height"], box

    def lines(want):
        got = {}
        for (n, value), level in want.items():
            got[(n, value)] = browser.eval(f"{LINE_AT}({n}, {value})")
        return got

    want = {(0, 50): "caution", (0, 300): "caution", (0, 550): "warning", (0, 450): None,
            (1, 10): "warning", (1, 15): "caution", (1, 90): "caution", (1, 20): None, (1, 80): None,
            (2, 60): "caution", (2, 75): "warning", (2, 100): None, (2, 120): None}
    got = lines(want)
    assert got == want, f"limit lines {got}"
    # Another aircraft's limits: the lines move at once, the name goes with the aircraft.
    second = dict(first, oilTemperature=[None, None, 118, 125])
    browser.eval(f"window.crafted = {json.dumps({'aircraft': 'PA34', 'limits': second})}")
    browser.wait_for(f"{shown} === 'PA34' && {LINE_AT}(2, 118) === 'caution'", "the lines follow new limits")
    want = {(2, 118): "caution", (2, 125): "warning", (2, 60): None, (2, 75): None}
    got = lines(want)
    assert got == want, f"limit lines after the change {got}"
    print("the aircraft's name shows as text beside the lighting control; the trend's limit lines lie at the "
          "limits sent and follow them")


def main():
    if shutil.which("chromium") is None:
        print("chromium is not installed: skipped")
        return 77
    server_path = sys.argv[1]
    options = dict(zip(sys.argv[2::2], sys.argv[3::2]))
    shots = options.get("--screenshots")
    server = Server(server_path, "--web", "0", "--time-scale", "0", "--start-at", "600")
    browser = Browser()
    try:
        browser.call("Page.enable")
        browser.call("Page.navigate", url=server.url)
        browser.wait_for(LIVE, "the page shows live values")

        # Same values as a panel reads, in the dials' units, to the one decimal the page gives.
        expected, raw = expected_meters(server.port)
        assert raw[6] == 1 and raw[7] == 1, f"the frozen flight should have both engines burning: {raw}"
        shown = dict(browser.eval(METERS))
        assert set(shown) == set(expected), f"meters {sorted(shown)}"
        for label, value in expected.items():
            assert abs(shown[label] - value) <= 0.051, f"{label}: page {shown[label]}, panel's reading {value}"
            assert value > 0, f"{label} reads {value}: a frozen running flight shows no zero dial"
        print("meters match the TCP reading:", {k: round(v, 1) for k, v in expected.items()})
        # The built-in flight's full tanks, ten minutes in: nearly an hour left at its cruise flow.
        fuel = browser.eval("document.getElementById('fuel').textContent")
        assert re.fullmatch(r"FOB 4\d\d kg  ENDUR 0:5\d", fuel), fuel

        # Wide windows: side by side; upright ones: engine 2 below engine 1.
        rect = "(l => document.querySelector(`[aria-label=\"${l}\"]`).getBoundingClientRect().toJSON())"
        a, b = browser.eval(f"[{rect}('Engine 1 fuel flow'), {rect}('Engine 2 fuel flow')]")
        assert abs(a["y"] - b["y"]) < 1 and b["x"] > a["x"] + a["width"] * 0.9, f"wide layout {a} {b}"
        if shots:
            browser.size(1104, 400, 1, False)
            browser.screenshot(os.path.join(shots, "web-panel.png"))
            browser.size(1180, 820, 2, True)
            browser.screenshot(os.path.join(shots, "web-tablet.png"))
        browser.size(390, 844, 3, True)
        a, b = browser.eval(f"[{rect}('Engine 1 fuel flow'), {rect}('Engine 2 fuel flow')]")
        assert b["y"] > a["y"] + a["height"] * 0.9 and b["x"] + b["width"] <= 390, f"upright layout {a} {b}"
        ratio = browser.eval("[document.getElementById('view').width, window.innerWidth]")
        assert ratio[0] == 3 * ratio[1], f"canvas not sized for the pixel ratio: {ratio}"
        if shots:
            browser.screenshot(os.path.join(shots, "web-phone.png"))
        browser.call("Emulation.clearDeviceMetricsOverride")

        # Fuel used: the page's totals grow at the flow over real time; a click zeroes its own.
        browser.eval("fuelUsed[0] = 123.5, fuelUsed[1] = 456.5")
        browser.wait_for(f"JSON.stringify({READOUTS}) === JSON.stringify(['0123', '0456'])", "the read-outs show 0123 0456")
        # Fuel is added as messages come, so the growth is timed from message to message. A browser that
        # stalls past a second (a loaded machine) rightly counts that gap as nothing: then once more.
        rate = expected["Engine 2 fuel flow"] / 3600.0
        rates = []
        for _ in range(3):
            start = browser.eval("[fuelUsed[1], receivedAt]")
            time.sleep(2)
            end = browser.eval("[fuelUsed[1], receivedAt]")
            rates.append((end[0] - start[0]) / ((end[1] - start[1]) / 1000.0))
            if abs(rates[-1] - rate) < rate * 0.05:
                break
        assert abs(rates[-1] - rate) < rate * 0.05, f"fuel used grew {rates} kg/s at a flow of {rate} kg/s"
        browser.click(".readout")
        browser.wait_for(f"{READOUTS}[0] === '0000'", "a click zeroes engine 1's read-out")
        assert browser.eval(f"{READOUTS}[1]") == "0456", "the click zeroed the other engine's read-out too"
        print(f"fuel used integrates ({[round(r / rate, 3) for r in rates]} of the flow) and a click zeroes its read-out")

        # A server restart: dimmed with a note meanwhile, live again without a reload.
        web_port = server.web_port
        assert server.stop() == 0
        browser.wait_for(f"!({LIVE}) && document.getElementById('note').textContent.includes('No live data')",
                         "the page shows it has no live data")
        assert browser.eval("getComputedStyle(document.getElementById('note')).display") != "none"
        server = Server(server_path, "--web", str(web_port), "--time-scale", "0", "--start-at", "600")
        browser.wait_for(LIVE, "the page is live again after the restart", seconds=15)
        print("the page went dim without the server and came back after its restart")
        check_aircraft_and_limits(browser, server.url)

        if "--xplane" in options:
            check_bridged_oil(browser, server_path, options["--xplane"])
            check_fuel_shown(browser, server_path, options["--xplane"])
        return 0
    finally:
        browser.close()
        server.stop()


sys.exit(main())
