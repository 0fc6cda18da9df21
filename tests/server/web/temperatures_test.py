#!/usr/bin/env python3
"""The engines' EGT and CHT end to end, through a real kovex-server into the pushed message and a real
mosquitto: a test X-Plane serving per-cylinder arrays for four cylinders of its twelve (the state carries
four, the hottest stands for the engine on the message, the topics and the state, Home Assistant has both
as temperature sensors, a server following the station shows them); a test FlightGear's per-engine values (JSBSim's both, YASim's EGT alone); the
stand-in's FSUIPC offsets read by --fsuipc as the built-in flight has them; and the built-in flight's six
cylinders on MQTT.

usage: temperatures_test.py KOVEX-SERVER KOVEX-TEST-XPLANE KOVEX-TEST-FLIGHTGEAR KOVEX-SIMULATOR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "mqtt"))
import serverlines  # noqa: E402
from mqttproc import Broker, Server, Subscriber, wait_until  # noqa: E402
from simproc import TestSim  # noqa: E402
from wsclient import WebSocket  # noqa: E402

SERVER, XPLANE, FLIGHTGEAR, SIMULATOR = sys.argv[1:5]
FROZEN = ["--start-at", "400", "--time-scale", "0"]  # climbing: every engine hot


def web_port(server):
    return int(re.match(r"web page at http://127\.0\.0\.1:(\d+)/", server.wait_line("web page at")).group(1))


def pushed(web, predicate, what, seconds=20):
    """The first message pushed from the web port for which predicate holds."""
    ws = WebSocket("127.0.0.1", web, "/live")
    try:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            v = json.loads(ws.receive_text())
            if predicate(v):
                return v
        raise AssertionError(f"no pushed message with {what} within {seconds} s")
    finally:
        ws.close()


def hot(v):
    engines = v.get("engines", [])
    return len(engines) == 2 and all(e["egt"] is not None and e["cht"] is not None for e in engines)


def check_cylinders(engine, count):
    """The documented rules: as many cylinders as the source has, each plausible, apart from the others,
    and the engine's values the hottest cylinder's."""
    for key, own in (("egtCylinders", "egt"), ("chtCylinders", "cht")):
        cylinders = engine[key]
        assert len(cylinders) == count, (key, cylinders)
        assert all(50 < c < 1000 for c in cylinders), cylinders
        assert len(set(cylinders)) > 1, f"the cylinders run alike: {cylinders}"
        assert engine[own] == max(cylinders), (own, engine[own], cylinders)


def xplane(broker):
    """Fault: X-Plane's arrays not asked, asked at the wrong index, trailing empty cylinders shown, or the
    values lost on the way to the message or MQTT."""
    sim = TestSim(XPLANE, *FROZEN, "--cylinders", "4", "--lifetime", "120")
    sub = Subscriber(broker, "#")
    server = Server(SERVER, f"mqtt://127.0.0.1:{broker.port}", "--xplane", "--sim-address", sim.address,
                    "--web", "0", "--no-announce", "--mqtt-station", "temps", "--mqtt-discovery")
    try:
        v = pushed(web_port(server), lambda v: hot(v) and len(v["engines"][1]["chtCylinders"]) == 4,
                   "both engines' four cylinders")
        for engine in v["engines"]:
            check_cylinders(engine, 4)
        print("X-Plane: the message carries four cylinders of each engine, the hottest as the engine's")

        base = "kovexfuel/temps/"
        state = json.loads(wait_until(lambda: [m for m in sub.of(base + "state")
                                               if "egt_cylinders_c" in json.loads(m[3])["engine2"]], "the state")[-1][3])
        for n, engine in ((1, state["engine1"]), (2, state["engine2"])):
            assert len(engine["egt_cylinders_c"]) == 4 and len(engine["cht_cylinders_c"]) == 4, engine
            assert engine["egt_c"] == max(engine["egt_cylinders_c"]), engine
            assert engine["cht_c"] == max(engine["cht_cylinders_c"]), engine
            assert [round(c, 1) for c in v["engines"][n - 1]["egtCylinders"]] == engine["egt_cylinders_c"], (v, engine)
            topic = wait_until(lambda: sub.of(f"{base}engine{n}/egt_c"), f"engine{n}/egt_c")[-1][3]
            assert float(topic) == engine["egt_c"], (topic, engine)
            topic = wait_until(lambda: sub.of(f"{base}engine{n}/cht_c"), f"engine{n}/cht_c")[-1][3]
            assert float(topic) == engine["cht_c"], (topic, engine)
        configs = {m[2]: json.loads(m[3]) for m in sub.messages if m[2].startswith("homeassistant/") and m[3]}
        for n in (1, 2):
            for what in ("egt_c", "cht_c"):
                c = configs.get(f"homeassistant/sensor/kovexfuel_temps_engine{n}_{what}/config")
                assert c and c["state_topic"] == f"{base}engine{n}/{what}", (what, c)
                assert c["device_class"] == "temperature" and c["unit_of_measurement"] == "\u00b0C", c
        print("MQTT: each engine's egt_c and cht_c topics, the cylinders in the state, Home Assistant's sensors")

        # A server following the station shows its cylinders as they came.
        follower = serverlines.Server(SERVER, "--web", "0", "--no-announce",
                                      "--web-from-mqtt", f"mqtt://127.0.0.1:{broker.port}/temps")
        try:
            f = pushed(web_port(follower), lambda v: hot(v) and len(v["engines"][1]["chtCylinders"]) == 4,
                       "the station's four cylinders")
            for mine, theirs in zip(f["engines"], (state["engine1"], state["engine2"])):
                assert mine["egtCylinders"] == theirs["egt_cylinders_c"], (mine, theirs)
                assert mine["cht"] == theirs["cht_c"], (mine, theirs)
            assert follower.stop() == 0, follower.seen[-5:]
        finally:
            follower.stop()
        print("a server following the station: the same cylinders on its page's message")
        assert server.stop() == 0, server.seen[-5:]
    finally:
        server.stop()
        sub.close()
        sim.stop()


def flightgear(yasim):
    """Fault: FlightGear's egt-degf and cht-degf not asked, read in the wrong unit, or a CHT a YASim
    aircraft lacks shown as 0."""
    sim = TestSim(FLIGHTGEAR, *FROZEN, *(["--yasim"] if yasim else []), "--lifetime", "120")
    server = serverlines.Server(SERVER, "--flightgear", "--sim-address", sim.address, "--web", "0", "--no-announce")
    try:
        v = pushed(web_port(server), lambda v: len(v.get("engines", [])) == 2 and
                   all(e["egt"] is not None for e in v["engines"]), "both engines' EGT")
        for engine in v["engines"]:
            assert 300 < engine["egt"] < 1000, engine
            assert engine["egtCylinders"] == [] and engine["chtCylinders"] == [], engine
            if yasim:
                assert engine["cht"] is None, engine
            else:
                assert 80 < engine["cht"] < 300, engine
        print(f"FlightGear ({'YASim' if yasim else 'JSBSim'}): EGT {v['engines'][0]['egt']} C, "
              f"CHT {v['engines'][0]['cht']} C, no cylinders")
        assert server.stop() == 0, server.seen[-5:]
    finally:
        server.stop()
        sim.stop()


def model_and_fsuipc(broker):
    """Fault: the built-in flight's cylinders missing from MQTT; the stand-in not serving the offsets, or
    --fsuipc reading them at the wrong offset, width or unit."""
    frozen = ["--time-scale", "0", "--start-at", "600"]
    sub = Subscriber(broker, "#")
    own = Server(SERVER, f"mqtt://127.0.0.1:{broker.port}", "--web", "0", "--no-announce", "--mqtt-station", "model",
                 *frozen)
    try:
        model = pushed(web_port(own), hot, "the built-in flight's temperatures")
        for engine in model["engines"]:
            check_cylinders(engine, 6)
        state = json.loads(wait_until(lambda: sub.of("kovexfuel/model/state"), "the model's state")[-1][3])
        for n in ("engine1", "engine2"):
            assert len(state[n]["egt_cylinders_c"]) == 6 and len(state[n]["cht_cylinders_c"]) == 6, state[n]
            assert state[n]["egt_c"] == max(state[n]["egt_cylinders_c"]), state[n]
        print("the built-in flight: six cylinders of each engine on the message and in the MQTT state")
        assert own.stop() == 0, own.seen[-5:]
    finally:
        own.stop()
        sub.close()
    env = dict(os.environ, KOVEX_IPC_DIR=tempfile.mkdtemp(prefix="kovex-temps-ipc-"))
    stand_in = subprocess.Popen([SIMULATOR, *frozen, "--lifetime", "60"], env=env, stdout=subprocess.DEVNULL)
    server = serverlines.Server(SERVER, "--fsuipc", "--web", "0", "--no-announce", env=env)
    try:
        v = pushed(web_port(server), hot, "temperatures through FSUIPC")
        for mine, theirs in zip(v["engines"], model["engines"]):
            # One per engine: the hottest cylinder's, through degrees Rankine and Fahrenheit and back.
            assert abs(mine["egt"] - theirs["egt"]) <= 0.1 and abs(mine["cht"] - theirs["cht"]) <= 0.1, (mine, theirs)
            assert mine["egtCylinders"] == [] and mine["chtCylinders"] == [], mine
        print(f"through FSUIPC: EGT {v['engines'][0]['egt']} C and CHT {v['engines'][0]['cht']} C, the built-in "
              "flight's hottest")
        assert server.stop() == 0, server.seen[-5:]
    finally:
        server.stop()
        stand_in.terminate()
        stand_in.wait(10)
        shutil.rmtree(env["KOVEX_IPC_DIR"], ignore_errors=True)


def main():
    if not shutil.which("mosquitto") or not shutil.which("mosquitto_sub"):
        print("SKIP: mosquitto is not installed")
        return 77
    broker = Broker()
    try:
        xplane(broker)
        flightgear(False)
        flightgear(True)
        model_and_fsuipc(broker)
    finally:
        broker.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
