#!/usr/bin/env python3
"""The page's exceedance marks and trend strip in headless Chromium on a phone-sized viewport, against a
real kovex-server fed by the test X-Plane flying its scripted exceedances.

usage: marks_test.py KOVEX-SERVER KOVEX-TEST-XPLANE [--screenshots DIR]

Checks:
  - a page opened mid-flight has the trend already flown (the server's ring), not only what it was pushed;
  - during engine 2's low oil pressure its dial has a red ring and its meter says "10 psi, warning: below
    20"; engine 1's dial has none; after the warning ends both are gone;
  - engine 1's hot oil gets an amber ring and "110 °C, caution: above 100";
  - the strip draws lines and grows from the pushes; its button hides it, and a reload keeps it hidden.
Exit 77 (skipped) when no chromium is installed.
"""
import json
import os
import shutil
import sys
import time
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402
from serverproc import Server  # noqa: E402
from simproc import TestSim  # noqa: E402

# Seconds after the server subscribes: the engines have run for more than 10 s by then, and the page,
# opened 8 s in, has time to load on a busy machine.
EXCEED_AT = 16

LIVE = "!document.getElementById('panel').classList.contains('stale')"
# The colour on the panel's canvas at scene point (x, y) of engine e's half, x mirrored for engine 1.
PIXEL = ("((e, x, y) => { const h = layout.halves[e], s = layout.scale, r = layout.ratio;"
         " return [...ctx.getImageData(Math.round((h.x0 + side(e) * x * s) * r),"
         " Math.round((h.y0 - y * s) * r), 1, 1).data]; })")
E2_PRESSURE_RING = f"{PIXEL}(1, 3, -0.1 + MARK_RADIUS)"
E1_PRESSURE_RING = f"{PIXEL}(0, 3, -0.1 + MARK_RADIUS)"
E1_TEMPERATURE_RING = f"{PIXEL}(0, 3, -0.1 - MARK_RADIUS)"


def meter(label):
    return (f"(m => m.getAttribute('aria-label') + ' ' + m.getAttribute('aria-valuetext'))"
            f"(document.querySelector('[aria-label=\"{label}\"]'))")


def red(p):
    return p[0] > 180 and p[1] < 90 and p[2] < 90


def amber(p):
    return p[0] > 200 and 120 < p[1] < 210 and p[2] < 80


def trend_json(server):
    with urllib.request.urlopen(server.url + "trend.json", timeout=10) as reply:
        return json.loads(reply.read())


def wait_until(check, what, seconds=30):
    deadline = time.monotonic() + seconds
    while not check():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.2)


def main():
    if shutil.which("chromium") is None:
        print("chromium is not installed: skipped")
        return 77
    server_path, xplane_path = sys.argv[1], sys.argv[2]
    options = dict(zip(sys.argv[3::2], sys.argv[4::2]))
    shots = options.get("--screenshots")
    xplane = TestSim(xplane_path, "--start-at", "120", "--time-scale", "0", "--exceedances", str(EXCEED_AT),
                     "--lifetime", "150")
    server = Server(server_path, "--web", "0", "--xplane", "--sim-address", xplane.address)
    browser = Browser()
    try:
        browser.call("Page.enable")
        browser.size(390, 844, 3, True)
        # Opened mid-flight, once the server's ring holds 8 points (at least 6 s: the first may fall just
        # before a second's turn): the strip spans more than the page has been open.
        wait_until(lambda: len(trend_json(server)["points"]) >= 8, "8 points of trend on the server")
        browser.call("Page.navigate", url=server.url)
        browser.wait_for(f"{LIVE} && trend.shown && trend.points.length >= 8", "the page is live with its trend",
                         seconds=30)
        span, opened = browser.eval("[trend.points[trend.points.length - 1][0] - trend.points[0][0], performance.now()]")
        assert span > opened + 4000, f"the trend spans {span} ms, the page has been open {opened} ms"
        first_count = browser.eval("trend.points.length")
        print(f"opened mid-flight, the trend already spans {span / 1000:.0f} s")

        e2 = meter("Engine 2 oil pressure")
        want = "Engine 2 oil pressure 10 psi, warning: below 20"
        browser.wait_for(f"{e2} === {want!r} && (p => p[0] > 180 && p[1] < 90 && p[2] < 90)({E2_PRESSURE_RING})",
                         "engine 2's oil pressure is marked as a warning", seconds=20)
        assert not red(browser.eval(E1_PRESSURE_RING)), "engine 1's oil dial has a ring too"
        assert "warning" not in browser.eval(meter("Engine 1 oil pressure")) + browser.eval(meter("Engine 2 fuel flow"))
        if shots:
            browser.screenshot(os.path.join(shots, "web-marks-phone.png"))
        print("during the warning:", want)

        browser.wait_for(f"!{e2}.includes('warning') && !(p => p[0] > 180 && p[1] < 90)({E2_PRESSURE_RING})",
                         "the warning's mark goes once it ends", seconds=20)
        shown = browser.eval(e2)
        assert shown.endswith(" psi") and "," not in shown, f"after the warning the meter says {shown!r}"
        print("after the warning:", shown)

        e1 = meter("Engine 1 oil temperature")
        browser.wait_for(f"{e1} === 'Engine 1 oil temperature 110 °C, caution: above 100' && "
                         f"(p => p[0] > 200 && p[1] > 120 && p[1] < 210 && p[2] < 80)({E1_TEMPERATURE_RING})",
                         "engine 1's hot oil is marked as a caution", seconds=30)
        assert amber(browser.eval(E1_TEMPERATURE_RING))
        print("the caution is amber:", browser.eval(e1))

        # The strip grew from the pushes and draws both engines' lines.
        count = browser.eval("trend.points.length")
        assert count >= first_count + 5, f"the trend went from {first_count} to {count} points"
        # In the pressure and temperature charts (the key is in the first): each engine's colour, lines
        # and the dots of the newest values, which differ while engine 1's oil is hot.
        drawn = browser.eval("(c => { const d = c.getContext('2d').getImageData(c.width / 3, 0, c.width * 2 / 3, "
                             "c.height).data; "
                             "let one = 0, two = 0; for (let i = 0; i < d.length; i += 4) { "
                             "if (d[i] < 120 && d[i + 1] > 160 && d[i + 2] > 220) ++one; "
                             "if (d[i] > 200 && d[i + 1] < 170 && d[i + 2] > 200) ++two; } return [one, two]; })"
                             "(document.getElementById('trendview'))")
        assert min(drawn) > 40, f"the strip's lines: {drawn} pixels of engine 1's and engine 2's colours"
        print(f"the strip has {count} points and draws both engines")

        # Off by its button, hidden, the panel given the whole window; still off after a reload.
        browser.click("#trendtoggle")
        hidden = ("getComputedStyle(document.getElementById('trendstrip')).display === 'none' && "
                  "document.getElementById('panel').clientHeight === window.innerHeight && "
                  "document.getElementById('trendtoggle').getAttribute('aria-pressed') === 'false'")
        browser.wait_for(hidden, "the button hides the strip")
        browser.call("Page.reload")
        browser.wait_for(f"{LIVE} && {hidden}", "the strip stays hidden after a reload", seconds=30)
        print("the strip switches off, and stays off after a reload")
        return 0
    finally:
        browser.close()
        server.stop()
        xplane.stop()


sys.exit(main())
