#!/usr/bin/env python3
"""Low fuel end to end: a test X-Plane with 60 kg on board and both engines at 60 kg/h (120 kg/h together)
through a real kovex-server into the pushed message (30 min of endurance), the MQTT state, topics and
Home Assistant's sensors on a real mosquitto, the low-fuel caution live on MQTT once it has lasted 2 s,
and the flight recorded in a real SQLite file with the caution and the fuel on board. With the stand-in,
the fuel on board a server reads through FSUIPC (0x126C, whole pounds) is the built-in flight's.

usage: fuel_test.py KOVEX-SERVER KOVEX-TEST-XPLANE [KOVEX-SIMULATOR]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "mqtt"))
import serverlines  # noqa: E402
from mqttproc import Broker, Server, Subscriber, wait_until  # noqa: E402
from simproc import TestSim  # noqa: E402
from wsclient import WebSocket, http_get_json  # noqa: E402

SERVER, XPLANE = sys.argv[1], sys.argv[2]


def first_message(ws, predicate, what, seconds=20):
    """The first pushed message for which predicate holds, and the monotonic time it came."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        v = json.loads(ws.receive_text())
        if predicate(v):
            return v, time.monotonic()
    raise AssertionError(f"no pushed message with {what} within {seconds} s")


def web_port(server):
    return int(re.match(r"web page at http://127\.0\.0\.1:(\d+)/", server.wait_line("web page at")).group(1))


def pushed_fuel(web):
    """The fuel on board of the first message pushed from the web port that has one."""
    ws = WebSocket("127.0.0.1", web, "/live")
    try:
        v, _ = first_message(ws, lambda v: v.get("fuel_on_board_kg") is not None, "a fuel on board")
        return v["fuel_on_board_kg"]
    finally:
        ws.close()


def check_fsuipc(simulator):
    """Fault: the FSUIPC road's fuel read from the wrong offset or width, or not served by the stand-in."""
    frozen = ["--time-scale", "0", "--start-at", "600"]
    own = serverlines.Server(SERVER, "--web", "0", "--no-announce", *frozen)
    try:
        kg = pushed_fuel(web_port(own))
    finally:
        own.stop()
    env = dict(os.environ, KOVEX_IPC_DIR=tempfile.mkdtemp(prefix="kovex-fuel-ipc-"))
    stand_in = subprocess.Popen([simulator, *frozen, "--lifetime", "60"], env=env, stdout=subprocess.DEVNULL)
    server = serverlines.Server(SERVER, "--fsuipc", "--web", "0", "--no-announce", env=env)
    try:
        web = web_port(server)
        server.wait_line("simulator link open")
        bridged = pushed_fuel(web)
        # Whole pounds at the offset: within half a pound of the built-in flight's fuel, give or take
        # the tenth of a kilogram both pushed values are rounded to.
        assert abs(bridged - kg) <= 0.4536 / 2 + 0.1, (bridged, kg)
        print(f"through FSUIPC: {bridged} kg on board, the built-in flight's {kg} kg in whole pounds")
        assert server.stop() == 0, server.seen[-5:]
    finally:
        server.stop()
        stand_in.terminate()
        stand_in.wait(10)
        shutil.rmtree(env["KOVEX_IPC_DIR"], ignore_errors=True)


def low_fuel(alerts):
    return [a for a in alerts if a.get("engine") == 0 and a.get("quantity") == "fuel_endurance_min"]


def main():
    if not shutil.which("mosquitto") or not shutil.which("mosquitto_sub"):
        print("SKIP: mosquitto is not installed")
        return 77
    broker = Broker()
    folder = tempfile.mkdtemp(prefix="kovex-fuel-test-")
    xplane = TestSim(XPLANE, "--start-at", "400", "--time-scale", "0", "--fuel-kg", "60", "--fuel-flow", "60",
                     "--lifetime", "120")
    server = None
    try:
        sub = Subscriber(broker, "#")
        server = Server(SERVER, f"mqtt://127.0.0.1:{broker.port}", "--xplane", "--sim-address", xplane.address,
                        "--web", "0", "--no-announce", "--mqtt-station", "fuel", "--mqtt-discovery", "--record",
                        "--record-dir", folder)
        web = web_port(server)
        ws = WebSocket("127.0.0.1", web, "/live")

        # The message: 60 kg over 120 kg/h is 30 minutes; the caution is not told before it has lasted 2 s.
        v, known_at = first_message(ws, lambda v: v.get("fuel_on_board_kg") == 60 and v.get("endurance_min") == 30,
                                    "60 kg on board and 30 min of endurance")
        assert not low_fuel(v["alerts"]), f"the caution came at once: {v['alerts']}"
        v, told_at = first_message(ws, lambda v: low_fuel(v.get("alerts", [])), "the low-fuel caution")
        assert told_at - known_at >= 1.5, f"the caution was told {told_at - known_at:.2f} s after the endurance"
        [alert] = low_fuel(v["alerts"])
        assert (alert["level"], alert["beyond"], alert["limit"]) == ("caution", "below", 45), alert
        assert abs(alert["extreme"] - 30) < 0.05, alert
        ws.close()
        print("the pushed message: 60 kg on board, 30 min of endurance; the caution told after 2 s")

        # MQTT: the caution live on alerts and low_fuel, the state and topics carrying the fuel.
        base = "kovexfuel/fuel/"
        wait_until(lambda: any(low_fuel(json.loads(m[3])) for m in sub.of(base + "alerts")), "the caution on MQTT")
        wait_until(lambda: [m for m in sub.of(base + "low_fuel") if m[3] == "true"], "low_fuel true")
        [mqtt_alert] = low_fuel(json.loads([m for m in sub.of(base + "alerts") if low_fuel(json.loads(m[3]))][-1][3]))
        assert mqtt_alert["level"] == "caution" and abs(mqtt_alert["extreme"] - 30) < 0.05, mqtt_alert
        assert "true" not in [m[3] for m in sub.of(base + "engine1/warning") + sub.of(base + "engine2/warning")]
        state = json.loads(wait_until(lambda: [m for m in sub.of(base + "state")
                                               if json.loads(m[3]).get("endurance_min") == 30.0], "the state")[-1][3])
        assert state["fuel_on_board_kg"] == 60.0, state
        wait_until(lambda: [m for m in sub.of(base + "fuel_on_board_kg") if m[3] == "60.0"], "the fuel topic")
        wait_until(lambda: [m for m in sub.of(base + "endurance_min") if m[3] == "30.0"], "the endurance topic")
        configs = {m[2]: json.loads(m[3]) for m in sub.messages if m[2].startswith("homeassistant/") and m[3]}
        want = {"sensor/kovexfuel_fuel_fuel_on_board_kg": ("fuel_on_board_kg", "kg"),
                "sensor/kovexfuel_fuel_endurance_min": ("endurance_min", "min"),
                "binary_sensor/kovexfuel_fuel_low_fuel": ("low_fuel", None)}
        for topic, (state_topic, unit) in want.items():
            c = configs.get(f"homeassistant/{topic}/config")
            assert c and c["state_topic"] == base + state_topic and c.get("unit_of_measurement") == unit, (topic, c)
        print("MQTT: the caution on alerts and low_fuel, the fuel and endurance in the state, topics and sensors")

        # The flight recorded: the caution as the aircraft's, its fuel on board at the start and now.
        def recorded():
            flights = http_get_json(f"http://127.0.0.1:{web}/flights.json")
            if not flights:
                return None
            flight = http_get_json(f"http://127.0.0.1:{web}/flights/{flights[0]['id']}.json")
            return (flights[0], flight) if low_fuel(flight["exceedances"]) else None
        summary, flight = wait_until(recorded, "the caution recorded in the flight", 30)
        [kept] = low_fuel(flight["exceedances"])
        assert kept["level"] == "caution" and abs(kept["extreme"] - 30) < 0.05, kept
        assert summary["fuel_on_board_kg"] == [60.0, 60.0], summary
        with urllib.request.urlopen(f"http://127.0.0.1:{web}/flights/{summary['id']}.csv", timeout=10) as reply:
            lines = reply.read().decode().splitlines()
        assert len(lines) >= 2, lines
        assert lines[0].endswith(",aircraft,fuel_on_board_kg"), lines[0]
        assert all(line.endswith(",60.0") for line in lines[1:]), lines[1:4]
        print("the flight: the caution recorded as engine 0's fuel_endurance_min, 60 kg on board in its summary "
              "and each sample")
        assert server.stop() == 0, server.seen[-5:]
        if len(sys.argv) > 3:
            check_fsuipc(sys.argv[3])
    finally:
        if server:
            server.stop()
        xplane.stop()
        broker.close()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
