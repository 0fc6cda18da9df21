#!/usr/bin/env python3
"""An aircraft's name the same at every hop, through real kovex-servers on a real mosquitto: a station
replays a flight whose title is Latin-1 ("\\xBB", no UTF-8) and longer than a name is kept, so its canonical
form is 64 bytes ending in an escape and a word. The station's own recording and page, the state it
publishes, and a second server following it (its /stations.json, the page following the station, and
its recording) all name the aircraft by that one form, cut nowhere else.

usage: aircraftnames_test.py KOVEX-SERVER
Exit 77 (skipped) when the broker is not installed.
"""
import json
import os
import shutil
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "web"))
from mqttproc import Broker, Subscriber, broker_missing, wait_until  # noqa: E402
import serverlines  # noqa: E402
from wsclient import WebSocket  # noqa: E402

SERVER = sys.argv[1]
HEADER = ("time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
          "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused,"
          "aircraft")
EPOCH = 1797152400  # 2026-12-13T10:20:00Z
# The title as the simulator gives it, its byte 0xBB written as the export's escape in the replayed file;
# as shown: 53 letters, the escape of 4 bytes and " livery", 64 bytes, " pack" cut off.
PREFIX = "Beechcraft Baron 58 Special Edition of the Aero Club "
assert len(PREFIX) == 53
TITLE_IN_FILE = PREFIX + "\\xBB livery pack"
SHOWN = PREFIX + "\\xBB livery"
assert len(SHOWN.encode()) == 64


class Station(serverlines.Server):
    """kovex-server with its page; its output lines kept as they come."""

    def __init__(self, *args):
        super().__init__(SERVER, "--lifetime", "200", "--no-announce", "--web", "0", *args)
        self.web = self.wait_line("web page at ").split("web page at ", 1)[1].split()[0].rstrip("/") + "/"
        self.web_port = int(self.web.rsplit(":", 1)[1].strip("/"))

    def get(self, path):
        with urllib.request.urlopen(self.web + path, timeout=10) as reply:
            return json.loads(reply.read().decode("utf-8"))

    def flight_aircraft(self):
        flights = self.get("flights.json")
        return flights[0]["aircraft"] if flights else None

    def page_aircraft(self):
        """The aircraft the page's live messages name."""
        ws = WebSocket("127.0.0.1", self.web_port, "/live")
        try:
            deadline = time.monotonic() + 20
            while True:
                message = json.loads(ws.receive_text())
                if "aircraft" in message:
                    return message["aircraft"]
                assert time.monotonic() < deadline, f"no message naming an aircraft: {message}"
        finally:
            ws.close()


def main():
    missing = broker_missing()
    if missing:
        print(f"SKIP: {missing}")
        return 77
    broker = Broker()
    folder = tempfile.mkdtemp(prefix="kovex-aircraftnames-test-")
    flight = os.path.join(folder, "baron.csv")
    with open(flight, "w") as f:
        f.write(HEADER + "\n")
        for second in range(600):
            stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(EPOCH + second)) + ".000Z"
            f.write(f"{stamp},250.0,60.0,80.0,true,250.0,60.0,80.0,true,false,\"{TITLE_IN_FILE}\"\n")
    url = f"mqtt://127.0.0.1:{broker.port}"
    servers = []
    state = Subscriber(broker, "kovexfuel/baron/state")
    try:
        station = Station("--replay", flight, "--mqtt", url, "--mqtt-station", "baron", "--record", "--record-dir",
                          os.path.join(folder, "station"))
        servers.append(station)
        follower = Station("--web-from-mqtt", url + "/baron", "--record", "--record-dir", os.path.join(folder, "follower"))
        servers.append(follower)

        said = station.wait_line("aircraft: ")
        assert said.startswith(f"aircraft: {SHOWN},"), said
        published = wait_until(lambda: [json.loads(m[3]).get("aircraft") for m in state.of("kovexfuel/baron/state")
                                        if "aircraft" in json.loads(m[3])], "a state naming the aircraft")
        hops = {
            "the station's page": station.page_aircraft(),
            "the station's recording": wait_until(station.flight_aircraft, "the station's flight"),
            "the state published": published[-1],
            "the follower's /stations.json": wait_until(
                lambda: next((s.get("aircraft") for s in follower.get("stations.json")["stations"]
                              if s["name"] == "baron" and s.get("aircraft")), None), "the station listed"),
            "the follower's page": follower.page_aircraft(),
            "the follower's recording": wait_until(follower.flight_aircraft, "the follower's flight of the station"),
        }
        wrong = {hop: name for hop, name in hops.items() if name != SHOWN}
        assert not wrong, f"named other than {SHOWN!r}: {wrong}"
        print(f"every hop names the aircraft {SHOWN!r}: " + ", ".join(hops))
        for server in servers:
            assert server.stop() == 0, server.seen
    finally:
        state.close()
        for server in servers:
            server.stop()
        broker.close()
        shutil.rmtree(folder, ignore_errors=True)
    print("aircraft names test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
