#!/usr/bin/env python3
"""The flights' pages in headless Chromium on a database the test fills itself (150 flights): /flights
shows the newest 100 and links to the older ones, a station's list is the server's pick, a source and an
exceedance's quantity named "constructor" show as that word on the list and the flight's page, an
aircraft named with markup shows as text on both and /flights?aircraft=TYPE lists its flights only, the
flight's plots draw the bands of the limits stored with it, the aircraft's low-fuel caution (engine 0)
shows as "Low fuel" with its endurance and the fuel on board at the start and end in the summary, and on a
database of random bytes both pages say that the recordings cannot be read, and why, as text.

usage: flightlist_test.py KOVEX-SERVER
Exit 77 (skipped) where chromium is not installed.
"""
import os
import random
import shutil
import sqlite3
import sys
import tempfile
import time
import urllib.parse

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "web"))
import flightsdb  # noqa: E402

SERVER = sys.argv[1]
FLIGHTS = 150
STATION = '<img src=x onerror="document.title=1">'
AIRCRAFT = '<b>x</b>, "BE58"'
UNREADABLE = "The recorded flights cannot be read: flights.sqlite: file is not a database."


def fill(db):
    start = int(time.time() * 1000) - 86400 * 1000
    with sqlite3.connect(db) as c:
        for i in range(1, FLIGHTS + 1):
            station = "far" if i <= 3 else STATION
            last = i == FLIGHTS
            flightsdb.add_flight(c, i, station, "constructor" if last else "xplane", start + i * 60000,
                                 start + i * 60000 + 59000, AIRCRAFT if last or i == 2 else None,
                                 flightsdb.AIRCRAFT_LIMITS if last else None)
        rows = flightsdb.sample_rows(start + FLIGHTS * 60000, 60)
        flightsdb.add_samples(c, FLIGHTS, rows)
        c.execute("INSERT INTO exceedances(flight, engine, quantity, level, start_ms, end_ms, extreme)"
                  " VALUES(?, 1, 'constructor', 'caution', ?, ?, 5.0)", (FLIGHTS, rows[10][0], rows[20][0]))
        # The aircraft's low-fuel caution (engine 0), still on, and the fuel on board at the start and end.
        c.execute("INSERT INTO exceedances(flight, engine, quantity, level, start_ms, end_ms, extreme)"
                  " VALUES(?, 0, 'fuel_endurance_min', 'caution', ?, NULL, 29.5)", (FLIGHTS, rows[30][0]))
        c.execute("UPDATE flights SET fuel_on_board_start_kg = 500.0, fuel_on_board_end_kg = 480.0 WHERE id = ?",
                  (FLIGHTS,))
    flightsdb.settle(db)


def rows(browser):
    return browser.eval("[...document.querySelectorAll('#flights tbody tr')].map(r => [Number(r.dataset.id),"
                        " r.querySelector('td.station').textContent, r.children[3].textContent])")


def check_list(browser, web):
    browser.call("Page.navigate", url=web + "flights")
    browser.wait_for(f"location.href === '{web}flights' && document.querySelectorAll('#flights tbody tr').length > 0",
                     "the list", seconds=30)
    shown = rows(browser)
    assert [r[0] for r in shown] == list(range(FLIGHTS, FLIGHTS - 100, -1)), [r[0] for r in shown][:5]
    assert shown[0] == [FLIGHTS, STATION, "constructor"], shown[0]
    assert browser.eval("document.querySelectorAll('img').length") == 0
    older = browser.eval("document.getElementById('older').getAttribute('href')")
    assert older == f"/flights?before={FLIGHTS - 99}&limit=100", older

    browser.call("Page.navigate", url=web.rstrip("/") + older)
    browser.wait_for(f"location.search.includes('before') && document.querySelectorAll('#flights tbody tr').length"
                     f" === {FLIGHTS - 100}", "the older flights", seconds=30)
    assert [r[0] for r in rows(browser)] == list(range(FLIGHTS - 100, 0, -1))
    assert browser.eval("[!!document.getElementById('older'), document.getElementById('newest').getAttribute('href')]") == [
        False, "/flights"]

    browser.call("Page.navigate", url=web + "flights?station=far")
    browser.wait_for("location.search === '?station=far' && document.querySelectorAll('#flights tbody tr').length",
                     "a station's flights", seconds=30)
    assert rows(browser) == [[i, "far", "X-Plane"] for i in (3, 2, 1)], rows(browser)


def check_aircraft(browser, web):
    """The aircraft as text on the list, and a list of its flights only, picked by the server."""
    browser.call("Page.navigate", url=web + "flights?aircraft=" + urllib.parse.quote(AIRCRAFT, safe=""))
    browser.wait_for("location.search.includes('aircraft') && document.querySelectorAll('#flights tbody tr').length",
                     "an aircraft's flights", seconds=30)
    shown = browser.eval("[...document.querySelectorAll('#flights tbody tr')].map(r => [Number(r.dataset.id),"
                         " r.querySelector('td.aircraft').textContent])")
    assert shown == [[FLIGHTS, AIRCRAFT], [2, AIRCRAFT]], shown
    assert browser.eval("document.querySelectorAll('td.aircraft b').length") == 0
    assert browser.eval("document.getElementById('title').textContent") == "Recorded flights in " + AIRCRAFT


def check_flight(browser, web):
    browser.call("Page.navigate", url=web + f"flights/{FLIGHTS}")
    browser.wait_for(f"location.pathname === '/flights/{FLIGHTS}' && document.querySelectorAll('#exceedances tbody tr').length === 2", "the flight's summary",
                     seconds=30)
    source = browser.eval("[...document.querySelectorAll('#summary span')].find(s => s.textContent.startsWith("
                          "'Source')).querySelector('b').textContent")
    assert source == "constructor", source
    quantity = browser.eval("document.querySelector('#exceedances tbody tr').children[1].textContent")
    assert quantity == "Engine 1 constructor", quantity
    low = browser.eval("[...document.querySelectorAll('#exceedances tbody tr')[1].children].map(c => c.textContent)")
    assert low[1] == "Low fuel" and low[3] == "29.5 min endurance" and "still on" in low[2], low
    fuel = browser.eval("[...document.querySelectorAll('#summary span')].find(s => s.textContent.startsWith("
                        "'Fuel on board')).querySelector('b').textContent")
    assert fuel == "500.0 kg at the start, 480.0 kg at the end", fuel
    aircraft = browser.eval("(b => [b.textContent, b.childElementCount])([...document.querySelectorAll('#summary span')]"
                            ".find(s => s.textContent.startsWith('Aircraft')).querySelector('b'))")
    assert aircraft == [AIRCRAFT, 0], aircraft
    origins = browser.eval("[...document.querySelectorAll('#summary span')].find(s => s.textContent.startsWith("
                           "'Limits')).querySelector('b').textContent")
    assert origins == "fuel flow profile, oil pressure profile, oil temperature simulator", origins
    # Each plot's bands are those the flight was judged by, not the printed ones.
    browser.wait_for("document.body.dataset.drawn === 'yes'", "the plots drawn", seconds=30)
    bands = browser.eval("window.flightPlots.map(p => [p.quantity, p.bands])")
    assert len(bands) == 6, bands
    for quantity, drawn in bands:
        assert drawn == flightsdb.AIRCRAFT_LIMITS[quantity]["bands"], (quantity, drawn)


def check_unreadable(browser, web):
    browser.call("Page.navigate", url=web + "flights")
    browser.wait_for(f"location.href === '{web}flights' && document.getElementById('note').textContent !== 'Loading…'",
                     "the list's note", seconds=30)
    note = browser.eval("[document.getElementById('note').textContent, document.getElementById('note').className,"
                        " document.getElementById('flights').hidden]")
    assert note == [UNREADABLE, "away", True], note
    browser.call("Page.navigate", url=web + "flights/1")
    browser.wait_for(f"location.href === '{web}flights/1' && document.body && document.body.dataset.drawn === 'failed'",
                     "the flight page's failure", seconds=30)
    assert browser.eval("document.getElementById('note').textContent") == UNREADABLE


def main():
    try:
        from browser import Browser
    except ImportError as e:
        print(f"SKIP: {e}")
        return 77
    if not shutil.which("chromium"):
        print("SKIP: chromium is not installed")
        return 77
    folder = tempfile.mkdtemp(prefix="kovex-flightlist-test-")
    server = browser = None
    try:
        db = flightsdb.make_database(SERVER, folder)
        fill(db)
        server = flightsdb.serve(SERVER, folder)
        browser = Browser()
        check_list(browser, server.url)
        check_aircraft(browser, server.url)
        check_flight(browser, server.url)
        assert server.stop() == 0

        flightsdb.settle(db)
        with open(db, "wb") as f:
            f.write(random.Random(3).randbytes(32 * 1024))
        server = flightsdb.serve(SERVER, folder)
        check_unreadable(browser, server.url)
        assert server.stop() == 0
    finally:
        if browser:
            browser.close()
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print("flight list test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
