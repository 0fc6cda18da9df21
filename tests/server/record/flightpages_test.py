#!/usr/bin/env python3
"""The recorded flights' pages end to end: kovex-server --record --web --web-from-mqtt records the test
X-Plane flying its two scripted exceedances, under a station name that looks like markup; then, in headless
Chromium, /stations links the station to its flights, /flights lists the flight with the name as text,
/flights/ID.json holds the two exceedances, and /flights/ID draws six plots whose shading marks each
exceedance on its own engine's plot only, and a drag across one plot zooms all six to the same time.
Bad flight names are not found.

usage: flightpages_test.py KOVEX-SERVER KOVEX-TEST-XPLANE [--screenshot PNG]
Exit 77 (skipped) where chromium or mosquitto is not installed.
"""
import json
import os
import shutil
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "mqtt"))
sys.path.insert(0, os.path.join(here, "..", "web"))
from mqttproc import Broker, Server, wait_until  # noqa: E402
from simproc import TestSim  # noqa: E402

SERVER, XPLANE = sys.argv[1], sys.argv[2]
SHOT = sys.argv[sys.argv.index("--screenshot") + 1] if "--screenshot" in sys.argv else None
STATION = '<img src=x onerror="document.title=1">&amp;hangar'
# The colours of the strip along the top of a shaded exceedance, as the page draws it.
MARK = {"warning": (240, 60, 60), "caution": (240, 170, 0)}


def fetch(url):
    try:
        with urllib.request.urlopen(url, timeout=10) as r:
            return r.status, r.headers.get("Content-Type"), r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, None, ""


def finished_flight(web):
    """The flight's JSON once both of its exceedances have ended."""
    time.sleep(0.2)
    status, _, body = fetch(web + "flights/1.json")
    if status != 200:
        return None
    flight = json.loads(body)
    return flight if len(flight["exceedances"]) == 2 and all(x["end"] for x in flight["exceedances"]) else None


def check_json(web, flight):
    assert flight["id"] == 1 and flight["station"] == STATION and flight["source"] == "xplane", flight
    got = [(x["engine"], x["quantity"], x["level"], x["extreme"]) for x in flight["exceedances"]]
    assert got == [(2, "oil_pressure_psi", "warning", 10.0), (1, "oil_temperature_c", "caution", 110.0)], got
    for x in flight["exceedances"]:
        assert x["start"].endswith("Z") and len(x["start"]) == 24 and x["start"] < x["end"], x
    status, kind, _ = fetch(web + "flights/1")
    assert status == 200 and kind.startswith("text/html"), (status, kind)
    for bad in ("flights/2", "flights/1x", "flights/01", "flights/-1", "flights/99999999999999999999",
                "flights/99999999999999999999.json", "flights/1.txt", "flights/1.json.csv", "flights/1/x",
                "flights/.json", "js/other.min.js"):
        assert fetch(web + bad)[0] == 404, bad


def look_at_pixels(browser):
    """Per plot, per exceedance of the flight, at five moments across the middle of the exceedance: the
    pixels of the plot's canvases a few pixels below the top of its drawing area."""
    return browser.eval("""window.flightPlots.map(p => {
      const area = p.graph.getArea();
      return [p.engine, p.quantity, fetched.exceedances.map(x => [0.3, 0.4, 0.5, 0.6, 0.7].map(f => {
        const t = Date.parse(x.start) + f * (Date.parse(x.end) - Date.parse(x.start));
        const x0 = p.graph.toDomXCoord(t), y0 = area.y + 4;
        return [...p.div.querySelectorAll('canvas')].map(c => {
          const ratio = c.width / c.clientWidth;
          return [...c.getContext('2d').getImageData(Math.round(x0 * ratio), Math.round(y0 * ratio), 1, 1).data];
        });
      }))];
    })""")


def marks(moments, level):
    """At how many of the moments a canvas wears the level's mark colour; a grid line may cross one."""
    want = MARK[level]
    return sum(any(p[3] == 255 and all(abs(p[i] - want[i]) <= 12 for i in range(3)) for p in pixels)
               for pixels in moments)


def drag(browser, plot_index, start, end):
    """A mouse drag across a plot, from start to end (fractions of its drawing area's width)."""
    area = browser.eval(f"""(p => {{ const a = p.graph.getArea(), r = p.div.getBoundingClientRect();
        return [r.x + a.x, r.y + a.y + a.h / 2, a.w]; }})(window.flightPlots[{plot_index}])""")
    x0, y, w = area
    points = [x0 + w * (start + (end - start) * i / 10) for i in range(11)]
    browser.call("Input.dispatchMouseEvent", type="mouseMoved", x=points[0], y=y)
    browser.call("Input.dispatchMouseEvent", type="mousePressed", x=points[0], y=y, button="left", buttons=1,
                 clickCount=1)
    for x in points[1:]:
        browser.call("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y, button="left", buttons=1)
    browser.call("Input.dispatchMouseEvent", type="mouseReleased", x=points[-1], y=y, button="left", buttons=0,
                 clickCount=1)


def check_pages(browser, web, flight):
    # /stations: the station links to its flights on this server.
    browser.call("Page.navigate", url=web + "stations")
    browser.wait_for(f"[...document.querySelectorAll('.station')].some(s => s.dataset.name === {json.dumps(STATION)}"
                     " && s.querySelector('a.flights'))", "the station linked to its flights", seconds=30)
    href = browser.eval("document.querySelector('.station a.flights').getAttribute('href')")
    assert href == "/flights?station=" + urllib.parse.quote(STATION, safe=""), href

    # /flights?station=NAME: the flight, its station's name as text.
    browser.call("Page.navigate", url=web.rstrip("/") + href)
    browser.wait_for("!!document.querySelector('#flights tbody tr')", "the list of flights", seconds=30)
    row = browser.eval("""(r => ({ id: r.dataset.id, station: r.querySelector('td.station').textContent,
        markup: document.querySelectorAll('img').length, link: r.querySelector('a').getAttribute('href'),
        title: document.getElementById('title').textContent,
        exceedances: [...r.querySelectorAll('.badge')].map(b => b.textContent) }))
        (document.querySelector('#flights tbody tr'))""")
    assert row == {"id": "1", "station": STATION, "markup": 0, "link": "/flights/1",
                   "title": "Recorded flights of " + STATION, "exceedances": ["1 warning", "1 caution"]}, row
    browser.call("Page.navigate", url=web + "flights?station=elsewhere")
    browser.wait_for("document.getElementById('note').textContent.startsWith('No flight of this station')",
                     "another station's empty list", seconds=30)

    # /flights/1: six plots drawn by dygraph, every sample in each.
    browser.size(1200, 1000, 1, False)
    browser.call("Page.navigate", url=web + "flights/1")
    browser.wait_for("document.body.dataset.sharp === 'yes'", "the six plots drawn with every sample", seconds=60)
    browser.eval(f"window.fetched = {json.dumps(flight)}")
    plots = browser.eval("""window.flightPlots.map(p => [p.engine, p.quantity, p.div.querySelectorAll('canvas').length,
        p.graph.numRows(), p.rows.length])""")
    assert len(plots) == 6, plots
    assert sorted((e, q) for e, q, *_ in plots) == sorted(
        (e, q) for e in (1, 2) for q in ("fuel_flow_kgph", "oil_pressure_psi", "oil_temperature_c")), plots
    for engine, quantity, canvases, rows, samples in plots:
        assert canvases >= 2 and rows == samples >= 20, (engine, quantity, canvases, rows, samples)
    assert browser.eval("document.querySelectorAll('#exceedances tbody tr').length") == 2

    # Each exceedance is shaded on its own engine's plot of its quantity, and nowhere else.
    for engine, quantity, at in look_at_pixels(browser):
        for x, moments in zip(flight["exceedances"], at):
            found = marks(moments, x["level"])
            if (engine, quantity) == (x["engine"], x["quantity"]):
                assert found >= 4, (engine, quantity, x, moments)
            else:
                assert found == 0, (engine, quantity, x, moments)
    if SHOT:
        browser.screenshot(SHOT)

    # A drag across one plot zooms every plot to the same narrower time.
    whole = browser.eval("window.flightPlots[0].graph.xAxisRange()")
    drag(browser, 0, 0.3, 0.6)
    browser.wait_for("window.flightPlots[0].graph.isZoomed('x')", "the dragged plot to zoom", seconds=10)
    browser.wait_for("(r => window.flightPlots.every(p => p.graph.xAxisRange()[0] === r[0] && "
                     "p.graph.xAxisRange()[1] === r[1]))(window.flightPlots[0].graph.xAxisRange())",
                     "every plot to follow the zoom", seconds=10)
    zoomed = browser.eval("window.flightPlots[5].graph.xAxisRange()")
    span = whole[1] - whole[0]
    assert abs(zoomed[0] - (whole[0] + 0.3 * span)) < 0.05 * span and abs(zoomed[1] - (whole[0] + 0.6 * span)) < 0.05 * span, (
        whole, zoomed)


def main():
    try:
        from browser import Browser
    except ImportError as e:
        print(f"SKIP: {e}")
        return 77
    if not shutil.which("chromium"):
        print("SKIP: chromium is not installed")
        return 77
    if not shutil.which("mosquitto"):
        print("SKIP: mosquitto is not installed")
        return 77
    broker = Broker()
    folder = tempfile.mkdtemp(prefix="kovex-flightpages-test-")
    server = browser = xplane = None
    try:
        xplane = TestSim(XPLANE, "--start-at", "120", "--time-scale", "0", "--exceedances", "12", "--lifetime", "240")
        url = f"mqtt://127.0.0.1:{broker.port}"
        server = Server(SERVER, url, "--xplane", "--sim-address", xplane.address, "--no-announce",
                        "--mqtt-station", STATION, "--record", "--record-dir", folder, "--web", "0",
                        "--web-from-mqtt", url + "/" + STATION)
        web = server.wait_line("web page at ").split(" at ", 1)[1].strip()
        server.wait_line("record: recording flights to")
        browser = Browser()
        # The warning begins 12 s after the bridge subscribes and the caution ends 13 s after that.
        flight = wait_until(lambda: finished_flight(web), "both exceedances recorded and ended", seconds=90)
        check_json(web, flight)
        check_pages(browser, web, flight)
        assert server.stop() == 0
    finally:
        if browser:
            browser.close()
        if server:
            server.stop()
        if xplane:
            xplane.stop()
        broker.close()
        shutil.rmtree(folder, ignore_errors=True)
    print("flight pages test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
