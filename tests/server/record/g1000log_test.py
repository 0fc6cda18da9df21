#!/usr/bin/env python3
"""A recorded twin flight as the glass cockpit's data log (/flights/ID.csv?format=g1000) through a real
kovex-server on a real SQLite database the test fills itself, the server in a time zone of its own:

- the comment lines (airframe, log version, the fuel density; then a unit for every column), the header
  with local date, local time, UTC offset and the six E1/E2 columns;
- one row a second in the server's local time, a sample in a second already written left out, also where
  it opens a piece of the stream (the log comes in chunks, as the plain CSV does);
- every value the plain CSV's in gallons per hour (at 0.72 kg/L), degrees Fahrenheit and psi;
- a format that is neither csv nor g1000, or given twice, answered 400 with the reason; an unknown flight
  404; the flight's page links to the log.

usage: g1000log_test.py KOVEX-SERVER
"""
import calendar
import os
import shutil
import sqlite3
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import flightsdb  # noqa: E402

SERVER = sys.argv[1]
SAMPLES = 2000  # more than a piece of the stream
AIRCRAFT = 'Baron "58", N123AB'
# Three and a half hours west of UTC, with no daylight saving: a POSIX zone needing no zone files.
ZONE, OFFSET_S, OFFSET_TEXT = "KVX3:30", -3.5 * 3600, "-03:30"
GALLON_KG = 0.72 * 3.785411784
SIX = ["E1 FFlow", "E1 OilT", "E1 OilP", "E2 FFlow", "E2 OilT", "E2 OilP"]


def get(url):
    try:
        with urllib.request.urlopen(url, timeout=60) as r:
            return r.status, r.headers, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read().decode()


def fill(db):
    """Flight 1: SAMPLES samples a second apart, and one more inside the second of the 800th, which
    opens the stream's second piece and must not make a second row for that second."""
    start = (int(time.time()) - 5 * 86400) * 1000
    rows = flightsdb.sample_rows(start, SAMPLES)
    extra = (rows[799][0] + 300,) + rows[5][1:]
    with sqlite3.connect(db) as c:
        flightsdb.add_flight(c, 1, "sim1", "xplane", rows[0][0], rows[-1][0], AIRCRAFT)
        flightsdb.add_samples(c, 1, rows + [extra])
    flightsdb.settle(db)


def check_log(web):
    status, headers, plain = get(web + "flights/1.csv")
    assert status == 200, (status, plain[:200])
    status, headers, log = get(web + "flights/1.csv?format=g1000")
    assert status == 200 and headers["Content-Type"].startswith("text/csv"), (status, log[:300])
    assert headers.get("Transfer-Encoding") == "chunked", dict(headers)
    assert headers["Content-Disposition"] == 'attachment; filename="flight-1-g1000.csv"', dict(headers)
    lines = log.split("\n")
    assert lines[-1] == "", "the log does not end with a line end"
    first, units, header, rows = lines[0], lines[1], lines[2], lines[3:-1]

    # The airframe line: key="value" items, none broken by the aircraft's quote and comma.
    items = [i.strip() for i in first.split(",")]
    assert items[0] == "#airframe_info", first
    fields = dict(i.split("=", 1) for i in items[1:] if i)
    assert fields["log_version"] == '"1.00"' and fields["airframe_name"] == '"Baron  58   N123AB"', first
    assert fields["system_id"] == '"sim1"' and "0.72 kg/L" in fields["fuel_density"], first
    assert all(v.count('"') in (0, 2) for v in fields.values()), first
    names = [n.strip() for n in header.split(",")]
    unit_of = dict(zip(names, [u.strip() for u in units.lstrip("#").split(",")]))
    assert units.startswith("#") and len(units.split(",")) == len(names), (units, header)
    assert names[:3] == ["Lcl Date", "Lcl Time", "UTCOfst"], names
    assert all(n in names for n in SIX), names
    assert [unit_of[n] for n in SIX] == ["gph", "deg F", "psi"] * 2, unit_of

    # The plain CSV's samples, a row a second.
    samples = [line.split(",") for line in plain.split("\n")[1:] if line]
    seconds = {}
    for s in samples:
        seconds.setdefault(calendar.timegm(time.strptime(s[0][:19], "%Y-%m-%dT%H:%M:%S")), s)
    assert len(samples) == SAMPLES + 1 and len(seconds) == SAMPLES, (len(samples), len(seconds))
    assert len(rows) == SAMPLES, f"{len(rows)} rows for {SAMPLES} seconds"
    at = {n: i for i, n in enumerate(names)}
    for row, (second, s) in zip(rows, sorted(seconds.items())):
        cols = [c.strip() for c in row.split(",")]
        assert len(cols) == len(names), row
        local = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(second + OFFSET_S))
        assert f"{cols[0]} {cols[1]}" == local and cols[2] == OFFSET_TEXT, (row, local)
        for e, base in ((1, 1), (2, 5)):
            flow, pressure, temperature = float(s[base]), float(s[base + 1]), float(s[base + 2])
            assert abs(float(cols[at[f"E{e} FFlow"]]) - flow / GALLON_KG) <= 0.0051, (row, s)
            assert abs(float(cols[at[f"E{e} OilT"]]) - (temperature * 1.8 + 32)) <= 0.051, (row, s)
            assert abs(float(cols[at[f"E{e} OilP"]]) - pressure) <= 0.051, (row, s)
        assert all(cols[i] == "" for n, i in at.items() if n not in SIX and i >= 3), row
    print(f"the data log: {len(rows)} rows a second apart in the server's zone, values in gph, deg F and psi")


def check_refusals(web):
    for query, word in (("format=xls", "format must be csv"), ("format=", "format must be csv"),
                        ("format=g1000&format=csv", "twice"), ("format=%zz", "%")):
        status, headers, body = get(web + "flights/1.csv?" + query)
        assert status == 400 and headers["Content-Type"].startswith("text/plain") and word in body, (
            query, status, body)
    status, _, body = get(web + "flights/1.csv?format=csv&cache=3")
    assert status == 200 and body.startswith("time,engine1_fuel_flow_kgph"), (status, body[:100])
    assert get(web + "flights/99.csv?format=g1000")[0] == 404
    status, _, page = get(web + "flights/1")
    assert status == 200 and "data log for analysis services" in page and '".csv?format=g1000"' in page
    print("bad formats answered 400 with the reason; the flight's page links to the log")


def main():
    folder = tempfile.mkdtemp(prefix="kovex-g1000log-test-")
    server = None
    try:
        db = flightsdb.make_database(SERVER, folder)
        fill(db)
        os.environ["TZ"] = ZONE
        server = flightsdb.serve(SERVER, folder)
        check_log(server.url)
        check_refusals(server.url)
        assert server.stop() == 0
        server = None
    finally:
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print("data log test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
