#!/usr/bin/env python3
"""kovex-server --web --web-from-mqtt against a real mosquitto (or RabbitMQ's MQTT plugin) and a second kovex-server publishing station
"a": in headless Chromium the page's meters read what the publisher's topics (and its panels' TCP reads)
say, /stations lists "a" online with those values, and once the publisher stops both say it is offline
and show no values. Beside it a stranger's station with markup for a name sends states that must be
refused (a value of 1e60, 64 KiB, bytes that are not UTF-8): the list still parses, "a" stays live, the
name shows as text and is named once, escaped, in the log; clearing its retained topics removes it; and
500 strangers cannot push "a" out of the list or keep a newcomer out. The aircraft a state names (markup
and a control byte in it) shows as text, escaped, on /stations and on the page following the station.

usage: webfeed_test.py KOVEX-SERVER
Exit 77 (skipped) when the broker or chromium is not installed.
"""
import json
import os
import shutil
import sys
import tempfile
import threading
import time
import urllib.request

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "web"))
from mqttproc import Broker, Server, Subscriber, broker_missing, publish, wait_until  # noqa: E402
from publish_test import FROZEN, expected_payloads  # noqa: E402
import serverproc  # noqa: E402
from wsclient import WebSocket  # noqa: E402

SERVER = sys.argv[1]
QUANTITIES = {"fuel flow": "fuel_flow_kgph", "oil pressure": "oil_pressure_psi",
              "oil temperature": "oil_temperature_c"}
METERS = "Object.fromEntries([...document.querySelectorAll('[role=meter]')].map(m => " \
         "[m.getAttribute('aria-label'), m.getAttribute('aria-valuetext')]))"
STATIONS = "[...document.querySelectorAll('.station')].map(s => [s.dataset.name, " \
           "s.querySelector('.status').textContent, [...s.querySelectorAll('td')].map(t => t.textContent)])"
LIVE = "!document.getElementById('panel').classList.contains('stale')"
HOSTILE = "<img src=x onerror=alert(1)>\u00e9"  # the broker refuses control characters in topics
# An aircraft as a stranger may name it, and as it is shown: the control byte escaped, the rest as text.
AIRCRAFT = "<img src=x onerror=alert(2)>Baron\u0007"
AIRCRAFT_SHOWN = "<img src=x onerror=alert(2)>Baron\\x07"
# A profile of the aircraft's, in the server's aircraft folder: the page following the station draws and
# tells its limits, as the station is recorded, rather than the printed bands.
PROFILE = "[AIRCRAFT]\nTITLE = Baron\n[OIL_TEMPERATURE]\nGREEN = 38-118\nCAUTION_HIGH = 118-125\nWARNING_HIGH = 125-150\n"


def stations_json(web):
    """/stations.json as Python's strict JSON reader takes it: {name: entry}."""
    with urllib.request.urlopen(web.url + "stations.json", timeout=10) as reply:
        data = json.loads(reply.read().decode("utf-8"), parse_constant=lambda word: 1 / 0)  # no NaN
    return {s["name"]: s for s in data["stations"]}


def state(flow, aircraft=None):
    engine = {"fuel_flow_kgph": flow, "oil_pressure_psi": 60.0, "oil_temperature_c": 80.0, "running": True}
    out = {"engine1": engine, "engine2": engine, "paused": False, "time": "2026-12-10T11:00:00.000Z"}
    return json.dumps(out if aircraft is None else dict(out, aircraft=aircraft))


def check_hostile(broker, web, browser, log):
    """A stranger's bad states that break the list or the live station, reach the page as markup, are
    logged raw or once per message, or a station that stays listed once its retained topics are cleared."""
    base = f"kovexfuel/{HOSTILE}/".encode()
    good = state(123.4, AIRCRAFT).encode()
    bad = [good[:-1] + b',"pad":"' + b"x" * 65536 + b'"}', good.replace(b"2026-12-10", b"\x1b[2J\xff\xfe\xc3"),
           b"\x1b[2J<script>alert(1)</script>"] + [good.replace(b"123.4", b"1e60")] * 5
    # A station of its own marks the end: the subscriber has had them all once it is listed.
    end = (b"kovexfuel/end/status", b"offline", True)
    publish(broker, [(base + b"status", b"online", True), (base + b"state", good, False)] +
            [(base + b"state", b, False) for b in bad] + [end])
    wait_until(lambda: "end" in stations_json(web), "the station marking the end in /stations.json", 30)
    listed = stations_json(web)
    assert set(listed) == {"a", HOSTILE, "end"} and listed["a"]["status"] == "live", listed
    # Live (or, on a slow machine, no longer) with its good state, not one that was refused.
    assert listed[HOSTILE].get("engines", [{"fuelFlow": 123.4}])[0]["fuelFlow"] == 123.4, listed[HOSTILE]
    assert listed[HOSTILE]["aircraft"] == AIRCRAFT_SHOWN and listed["a"]["aircraft"] == "KVXT", listed
    escaped = "<img src=x onerror=alert(1)>\\xC3\\xA9"
    # The line is printed before the end station is taken; this test's reader may not have it yet.
    wait_until(lambda: any("state refused" in line for line in log), "the refused states named in the log", 10)
    refused = [line for line in log if "state refused" in line]
    assert len(refused) == 1 and f"station {escaped}: state refused (" in refused[0] and "larger than" in refused[0], \
        f"not one escaped line for the refused states: {refused}"
    assert not any("\x1b" in line or "\u00e9" in line for line in log), log
    # The page's own two scripts are its only ones, and it has no pictures: the name made no element.
    wait_shows(browser, "[[...document.querySelectorAll('.station .name')].map(n => n.textContent).sort(), "
               "[...document.querySelectorAll('.station .aircraft:not([hidden])')].map(n => n.textContent).sort(), "
               "document.querySelectorAll('img').length, document.scripts.length]",
               [sorted(["a", HOSTILE, "end"]), sorted([AIRCRAFT_SHOWN, "KVXT"]), 0, 2],
               "the stranger's name and aircraft as text beside station a and its built-in aircraft")
    wait_shows(browser, f"{STATIONS}.find(s => s[0] === 'a')[1]", "online", "station a still online in /stations")
    print("a stranger's states of 1e60, 64 KiB and not UTF-8: refused, named once escaped; the list parses "
          "and shows its markup name as text")

    publish(broker, [(base + b"state", b"", True), (base + b"status", b"", True), (end[0], b"", True)])
    wait_until(lambda: set(stations_json(web)) == {"a"}, "the cleared station gone from /stations.json")
    wait_shows(browser, "[...document.querySelectorAll('.station')].map(s => s.dataset.name)", ["a"],
               "the cleared station gone from /stations")
    print("a station whose retained state and status are cleared leaves the list")


def check_alerts(broker, browser, meters, kept, log):
    """The station's retained alerts mark its meter on the page; a stranger's malformed ones are refused
    and named, and mark nothing. The publisher's own (kept) are put back after."""
    topic = b"kovexfuel/a/alerts"
    warning = [{"engine": 2, "quantity": "oil_pressure_psi", "level": "warning",
                "start": "2026-12-10T11:00:00.000Z", "extreme": 12.5}]
    label = "Engine 2 oil pressure"
    publish(broker, [(topic, json.dumps(warning).encode(), True)])
    wait_shows(browser, f"{METERS}[{label!r}]", meters[label] + ", warning: below 20",
               "the station's warning on its meter")
    wait_shows(browser, "document.querySelector('#annunciator:not([hidden]) [role=alert]')?.textContent",
               "WARNING ENG 2 OIL PRESS 13 psi", "the station's warning on the page's annunciator")
    browser.click("#master")
    wait_shows(browser, "(b => !b.hidden && !b.classList.contains('calling'))(document.getElementById('annunciator'))",
               True, "a tap on the annunciator acknowledging it")
    check_station_annunciator(browser)
    bad = [dict(warning[0], quantity="<b>oil</b>")]
    publish(broker, [(topic, json.dumps(bad).encode(), True)])
    wait_shows(browser, f"{METERS}[{label!r}]", meters[label], "the refused alerts marking nothing")
    refused = [line for line in log if "alerts refused" in line]
    assert len(refused) == 1 and "station a: alerts refused (entry 1: unknown quantity)" in refused[0], refused
    publish(broker, [(topic, json.dumps(kept).encode(), True)])
    print("the station's retained alerts mark its meter; malformed ones are refused and named")


def check_station_annunciator(browser):
    """/stations without one annunciator per station, or sounding before its switch is turned on."""
    url = browser.eval("location.origin")
    browser.call("Page.enable")
    browser.call("Page.addScriptToEvaluateOnNewDocument", source="window.tones = 0; const start = "
                 "OscillatorNode.prototype.start; OscillatorNode.prototype.start = function (...a) { ++tones; "
                 "return start.apply(this, a); };")
    browser.call("Page.navigate", url=url + "/stations")
    card = "document.querySelector('.station[data-name=\"a\"] .annunciator')"
    wait_shows(browser, f"(b => b && !b.hidden && [b.querySelector('[role=alert]').textContent, "
               f"b.classList.contains('calling'), b.querySelector('button').textContent])({card})",
               ["WARNING ENG 2 OIL PRESS 13 psi", True, "Acknowledge"], "station a's annunciator calling")
    time.sleep(1)
    assert browser.eval("[tones, document.getElementById('soundtoggle').getAttribute('aria-pressed')]") == [0, "false"]
    browser.click("#soundtoggle")
    wait_shows(browser, "tones > 0", True, "the warning's tone once sound is switched on")
    browser.click(".station[data-name=\"a\"] .annunciator button")
    wait_shows(browser, f"(b => !b.hidden && !b.classList.contains('calling'))({card})", True,
               "station a's warning acknowledged, still shown")
    browser.click("#soundtoggle")  # off again, as the other cases expect nothing of it
    browser.call("Page.navigate", url=url + "/")
    print("/stations: station a's annunciator calls, silent until its switch is turned on")


def check_aircraft(broker, browser, web):
    """The followed station's aircraft missing from the page, or shown as markup. Station a comes back,
    sent by the test: online, a state each half second naming its aircraft."""
    browser.call("Page.navigate", url=web.url)
    stop = threading.Event()

    def send():
        while not stop.is_set():
            publish(broker, [(b"kovexfuel/a/status", b"online", True),
                             (b"kovexfuel/a/state", state(150.0, AIRCRAFT).encode(), False)])
            stop.wait(0.5)
    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    try:
        wait_shows(browser, f"{LIVE} && [document.getElementById('aircraft').textContent, "
                   "document.getElementById('aircraft').hidden, document.querySelectorAll('img').length]",
                   [AIRCRAFT_SHOWN, False, 0], "the station's aircraft as text on its page")
        ws = WebSocket("127.0.0.1", web.web_port, "/live")
        try:
            deadline = time.monotonic() + 10
            while True:
                message = json.loads(ws.receive_text())
                if message.get("aircraft") == AIRCRAFT_SHOWN:
                    break
                assert time.monotonic() < deadline, f"no message naming the aircraft: {message}"
        finally:
            ws.close()
        assert message["limits"]["oilTemperature"] == [None, None, 118, 125], message["limits"]
    finally:
        stop.set()
        sender.join()
    print("the page following a station names its aircraft, as text, with its profile's limits")


def check_full_list(broker, web):
    """500 strangers that push the live station out of the list, or keep a newcomer out of it."""
    publish(broker, [(f"kovexfuel/s{i:03}/status".encode(), b"offline", True) for i in range(500)])
    wait_until(lambda: "s499" in stations_json(web), "the 500th stranger", 30)
    listed = stations_json(web)
    assert len(listed) == 500 and listed["a"]["status"] == "live" and "s000" not in listed, sorted(listed)[:5]
    publish(broker, [(b"kovexfuel/late/status", b"offline", True)])
    wait_until(lambda: "late" in stations_json(web), "a newcomer to the full list")
    listed = stations_json(web)
    assert len(listed) == 500 and "a" in listed and "s001" not in listed, sorted(listed)[:5]
    publish(broker, [(f"kovexfuel/{n}/status".encode(), b"", True) for n in listed if n != "a"])
    wait_until(lambda: set(stations_json(web)) == {"a"}, "the strangers cleared from the list", 30)
    print("a full list: the stations offline the longest give way, a live one never")


def check_pace(web):
    """A frozen station publishes a state about once a second: each goes out when it comes, the same
    values again as a keep-alive four times a second, not fifty pushes a second of a fixed tick."""
    ws = WebSocket("127.0.0.1", web.web_port, "/live")
    try:
        messages, start = [], time.monotonic()
        while time.monotonic() - start < 3.0:
            messages.append(json.loads(ws.receive_text()))
    finally:
        ws.close()
    states = {m["t"] for m in messages}
    assert all("engines" in m for m in messages), messages[:3]
    assert 8 <= len(messages) <= 24 and len(states) >= 2, (len(messages), sorted(states))
    print(f"a live station's states pushed as they come, with keep-alives: {len(messages)} messages in 3 s, "
          f"{len(states)} states")


def wait_shows(browser, expression, want, what):
    """Waits until the page's expression gives want; a page still loading may throw meanwhile."""
    def shows():
        try:
            return browser.eval(expression) == want
        except RuntimeError:
            return False
    wait_until(shows, what, 30)


def main():
    missing = broker_missing() or (None if shutil.which("chromium") else "chromium is not installed")
    if missing:
        print(f"{missing}; skipped")
        return 77
    from browser import Browser
    broker = Broker()
    sub = Subscriber(broker, "kovexfuel/a/#")
    publisher = Server(SERVER, f"mqtt://127.0.0.1:{broker.port}", "--mqtt-station", "a", *FROZEN)
    profiles = tempfile.mkdtemp(prefix="kovex-webfeed-aircraft-")
    with open(os.path.join(profiles, "baron.ini"), "w") as f:
        f.write(PROFILE)
    web = serverproc.Server(SERVER, "--web", "0", "--no-announce", "--lifetime", "200",
                            "--web-from-mqtt", f"mqtt://127.0.0.1:{broker.port}/a", "--aircraft-dir", profiles)
    browser = Browser()
    log = []
    threading.Thread(target=lambda: log.extend(line.rstrip("\n") for line in web.proc.stdout), daemon=True).start()
    try:
        publisher.wait_line("mqtt: connected to")
        topics = {m[2][len("kovexfuel/a/"):]: m[3] for m in (sub.first(f"kovexfuel/a/engine{e}/{q}")
                  for e in (1, 2) for q in list(QUANTITIES.values()) + ["running"])}
        tcp = expected_payloads(publisher.port)
        for topic, payload in topics.items():
            want = tcp[topic]
            assert payload == (want if isinstance(want, str) else f"{want:.1f}"), (topic, payload, want)
        units = {"fuel_flow_kgph": " kg/h", "oil_pressure_psi": " psi", "oil_temperature_c": " °C"}
        plain = {f"Engine {e} {q}": str(float(topics[f"engine{e}/{t}"])).removesuffix(".0") + units[t]
                 for e in (1, 2) for q, t in QUANTITIES.items()}
        # The frozen flight's engines are healthy: its publisher says so with an empty retained list.
        alerts = json.loads(sub.first("kovexfuel/a/alerts", 30)[3])
        assert alerts == [], alerts
        meters = dict(plain)

        browser.call("Page.navigate", url=web.url + "stations")
        cells = [f"{float(topics[f'engine{e}/{t}']):.1f}" for t in QUANTITIES.values() for e in (1, 2)] + \
                ["yes" if topics[f"engine{e}/running"] == "true" else "no" for e in (1, 2)]
        wait_shows(browser, STATIONS, [["a", "online", cells]], "/stations listing station a online with its values")
        check_hostile(broker, web, browser, log)

        browser.call("Page.navigate", url=web.url)
        wait_shows(browser, f"{LIVE} && {METERS}", meters, f"the page live with the publisher's values {meters}")
        print("the page and /stations show station a live, with the values its topics and TCP reads give")
        check_pace(web)
        with urllib.request.urlopen(web.url + "trend.json", timeout=10) as reply:
            newest = json.loads(reply.read())["points"][-1]
        assert newest[1:] == [float(topics[f"engine{e}/{t}"]) for e in (1, 2) for t in QUANTITIES.values()], newest
        check_alerts(broker, browser, plain, alerts, log)
        check_full_list(broker, web)

        assert publisher.stop() == 0
        browser.wait_for(f"!({LIVE}) && document.getElementById('note').textContent.includes('station a is offline')"
                         f" && Object.values({METERS}).every(t => t === 'no live value')",
                         "the page says station a is offline and drops its values", 30)
        browser.call("Page.navigate", url=web.url + "stations")
        wait_shows(browser, STATIONS, [["a", "offline", ["–"] * 8]], "/stations showing station a offline")
        print("once the publisher stops, the page and /stations say station a is offline, without values")
        check_aircraft(broker, browser, web)
        assert web.stop() == 0
        return 0
    finally:
        browser.close()
        web.stop()
        publisher.stop()
        sub.close()
        broker.close()
        shutil.rmtree(profiles, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
