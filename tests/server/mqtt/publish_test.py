#!/usr/bin/env python3
"""kovex-server --mqtt against a real mosquitto: topics and values, their pace, retained state, the last
will, a broker that goes and comes back, a refused login, passwords from a file or the environment and
never in messages, IPv6 broker addresses, and Home Assistant's discovery configs (sent again when Home
Assistant says it is online); with the publisher
alone told one aircraft after another, the state naming each and the configs published again naming it.

Against mosquitto, or RabbitMQ's MQTT plugin with KOVEX_TEST_BROKER set (mqttproc.py), where what needs
a broker of the test's own (logins, a broker stopped and started) is left to mosquitto.

usage: publish_test.py KOVEX-SERVER [--aircraft-publisher KOVEX-TEST-MQTT-AIRCRAFT]
"""
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "web"))
from mqttproc import (Broker, Server, Subscriber, broker_missing, broker_only, free_port, publish,  # noqa: E402
                      wait_until)
from serverproc import read_values  # noqa: E402

SERVER = sys.argv[1]
FROZEN = ["--time-scale", "0", "--start-at", "600"]
# The panel's ten variables as TCP requests: flows, oil temperatures, oil pressures, combustion, pause, menu.
REQUESTS = ["2328,8,2", "2480,8,2", "2232,2,4", "2384,2,4", "2234,2,6", "2386,2,6", "2196,2,6", "2348,2,6",
            "612,2,4", "13157,1,3"]
VALUE_TOPICS = [f"engine{e}/{name}" for e in (1, 2)
                for name in ("fuel_flow_kgph", "oil_pressure_psi", "oil_temperature_c", "running")] + ["paused"]
# Discovery also names each engine's warning sensor, set by the exceedance judge.
# and the aircraft's fuel on board, endurance and low-fuel sensors.
CONFIG_TOPICS = VALUE_TOPICS + ["engine1/warning", "engine2/warning", "fuel_on_board_kg", "endurance_min", "low_fuel",
                                 "engine1/egt_c", "engine1/cht_c", "engine2/egt_c", "engine2/cht_c"]


def expected_payloads(port):
    """What a panel reading the same server shows, in the units and texts the topics carry."""
    v = read_values(port, REQUESTS)
    out = {}
    for e in range(2):
        out[f"engine{e + 1}/fuel_flow_kgph"] = v[e] * 0.4536
        out[f"engine{e + 1}/oil_temperature_c"] = v[2 + e] * 2.485284 * 140.0 / 16384.0
        out[f"engine{e + 1}/oil_pressure_psi"] = v[4 + e] / 2.0959531 * 55.0 / 16384.0
        out[f"engine{e + 1}/running"] = "true" if v[6 + e] == 1 else "false"
    out["paused"] = "true" if v[8] != 0 else "false"
    return out


def still_serving(server):
    assert len(read_values(server.port, REQUESTS)) == len(REQUESTS), "the panels are no longer served"


def check_values_and_pace(broker):
    """Wrong units or conversions, a locale's comma, missing topics, a state that disagrees, no heartbeat,
    publishing unchanged values more than once a second, or not following a change."""
    sub = Subscriber(broker, "kovexfuel/#")
    server = Server(SERVER, f"mqtt://127.0.0.1:{broker.port}", "--mqtt-station", "frozen", *FROZEN)
    try:
        server.wait_line("mqtt: connected to 127.0.0.1:")
        base = "kovexfuel/frozen/"
        for topic in VALUE_TOPICS + ["state", "status"]:
            sub.first(base + topic)
        assert sub.of(base + "status")[0][3] == "online"
        expected = expected_payloads(server.port)
        assert any(float(v) > 10 for k, v in expected.items() if k.endswith("kgph")), "the frozen flight has no flow"
        state = json.loads(sub.of(base + "state")[-1][3])
        for topic, want in expected.items():
            payload = sub.of(base + topic)[-1][3]
            keys = topic.split("/")
            in_state = state[keys[0]][keys[1]] if len(keys) == 2 else state[keys[0]]
            if isinstance(want, str):
                assert payload == want and in_state == (want == "true"), (topic, payload, in_state, want)
            else:
                assert payload == f"{want:.1f}", (topic, payload, want)
                assert abs(in_state - want) < 0.051, (topic, in_state, want)
        assert state["time"].endswith("Z") and time.strftime("%Y-%m-%dT", time.gmtime()) in state["time"]

        # Frozen values: about once a second each, never in between.
        flow = base + "engine1/fuel_flow_kgph"
        start = len(sub.of(flow))
        wait_until(lambda: len(sub.of(flow)) >= start + 4, "four more rounds of unchanged values", 30)
        times = [m[0] for m in sub.of(flow)[start - 1:]]
        gaps = [b - a for a, b in zip(times, times[1:])]
        assert min(gaps) > 0.5 and max(gaps) < 5, f"unchanged values published {gaps} s apart"
        assert len({m[3] for m in sub.of(flow)}) == 1
        print("frozen server: every topic and the state match a panel's TCP reads; once a second each")
    finally:
        server.stop()
        sub.close()

    # A moving flight: changes go out as they happen, far more often than once a second.
    sub = Subscriber(broker, "kovexfuel/moving/engine1/oil_temperature_c")
    server = Server(SERVER, f"mqtt://127.0.0.1:{broker.port}", "--mqtt-station", "moving",
                    "--time-scale", "50", "--start-at", "60")
    try:
        server.wait_line("mqtt: connected to")
        first = sub.first("kovexfuel/moving/engine1/oil_temperature_c")[0]
        wait_until(lambda: len(sub.of("kovexfuel/moving/engine1/oil_temperature_c")) >= 10, "ten changes", 30)
        ten = sub.of("kovexfuel/moving/engine1/oil_temperature_c")[:10]
        assert ten[-1][0] - first < 5, "changes were held back for the once-a-second round"
        # Within a second of the one before, a message is a move of at least the dead band (0.1 C).
        small = [(a[3], b[3]) for a, b in zip(ten, ten[1:])
                 if b[0] - a[0] < 0.9 and abs(float(b[3]) - float(a[3])) < 0.099]
        assert not small, f"moves inside the dead band published: {small}"
        print("moving flight: each change beyond the dead band published at once")
    finally:
        server.stop()
        sub.close()


def retained_state(broker, station, login=()):
    """The state a subscriber gets on subscribing, once the server has published one; it must be retained."""
    topic = f"kovexfuel/{station}/state"
    watch = Subscriber(broker, topic, login)
    watch.first(topic)
    watch.close()
    late = Subscriber(broker, topic, login)
    first = late.first(topic)
    late.close()
    assert first[1], f"the first message a late subscriber got on {topic} is not retained"
    return first


def check_retained_and_will(broker):
    """A late subscriber without the state, no last will, no offline on a clean stop, or a closed terminal
    (SIGHUP) ending the server without its clean stop and exit status 129."""
    url = f"mqtt://127.0.0.1:{broker.port}"
    for how in ("killed", "stopped", "hungup"):
        server = Server(SERVER, url, "--mqtt-station", how, *FROZEN)
        server.wait_line("mqtt: connected to")
        status = Subscriber(broker, f"kovexfuel/{how}/status")
        retained = retained_state(broker, how)
        assert json.loads(retained[3])["engine1"]["running"] is True
        wait_until(lambda: [m for m in status.of(f"kovexfuel/{how}/status") if m[3] == "online"], "online")
        if how == "killed":
            server.kill()
        elif how == "stopped":
            assert server.stop() == 0
        else:
            status_code = server.hang_up()
            assert status_code == 129, f"exit status {status_code} after SIGHUP; output {server.seen}"
            server.wait_line("stopped", 10)
        wait_until(lambda: [m for m in status.of(f"kovexfuel/{how}/status") if m[3] == "offline"],
                   f"offline once the server was {how}")
        status.close()
        after = Subscriber(broker, f"kovexfuel/{how}/status")
        assert after.first(f"kovexfuel/{how}/status")[3] == "offline", "offline is not retained"
        after.close()
    print("late subscribers get the retained state; offline comes as the last will, on a clean stop and on SIGHUP")


def check_broker_away():
    """A server that blocks or ends with its broker, never reconnects, or does not publish again after."""
    broker = None
    port = free_port()
    server = Server(SERVER, f"mqtt://127.0.0.1:{port}", "--mqtt-station", "away", *FROZEN)
    try:
        server.wait_line("mqtt: cannot reach 127.0.0.1:")
        still_serving(server)
        broker = Broker(port=port)
        server.wait_line("mqtt: connected to")
        for round in range(2):
            broker.kill()
            server.wait_line("mqtt: lost the broker (")
            for _ in range(5):
                still_serving(server)
            broker.start()
            server.wait_line("mqtt: connected to", 60)
            still_serving(server)
            retained_state(broker, "away")
        assert server.proc.poll() is None
        print("a broker away at start, killed and restarted twice: panels served throughout, state back")
    finally:
        server.stop()
        if broker:
            broker.close()


def check_login():
    """A refused login that is silent, ends the server or stops the panels; a good login not taken; a
    password from the file or the environment not taken, shown, or a file open to others not warned of;
    a bracketed IPv6 broker address not connected to."""
    broker = Broker(users={"pilot": "s3cret:@x"}, v6=True)
    try:
        server = Server(SERVER, f"mqtt://pilot:wrong@127.0.0.1:{broker.port}", "--mqtt-station", "login", *FROZEN)
        line = server.wait_line("mqtt: the broker refused")
        assert line.startswith("mqtt: the broker refused the login: "), line
        still_serving(server)
        assert server.stop() == 0
        server = Server(SERVER, f"mqtt://pilot:s3cret%3A%40x@127.0.0.1:{broker.port}", "--mqtt-station", "login",
                        *FROZEN)
        server.wait_line("mqtt: connected to")
        sub = Subscriber(broker, "kovexfuel/login/state", ("pilot", "s3cret:@x"))
        sub.first("kovexfuel/login/state")
        sub.close()
        server.stop()
        print("a wrong password is named and the panels are still served; an escaped one logs in")

        # A file others can read, with a CRLF line ending: used, with a warning; the environment's
        # password is not taken over it, and is taken without it.
        host = "[::1]" if broker.v6 else "127.0.0.1"
        url = f"mqtt://pilot@{host}:{broker.port}"
        password_file = os.path.join(broker.dir, "mqtt-password")
        with open(password_file, "w", newline="") as f:
            f.write("s3cret:@x\r\nsecond line\n")
        os.chmod(password_file, 0o644)
        env = dict(os.environ, KOVEX_MQTT_PASSWORD="wrong")
        server = Server(SERVER, url, "--mqtt-password-file", password_file, "--mqtt-station", "file", *FROZEN, env=env)
        line = server.wait_line("mqtt: connected to ")
        assert line.startswith(f"mqtt: connected to {host}:{broker.port}"), line
        assert any("warning: the password file" in seen and "others" in seen for seen in server.seen), server.seen
        server.stop()
        env["KOVEX_MQTT_PASSWORD"] = "s3cret:@x"
        server = Server(SERVER, url, "--mqtt-station", "environment", *FROZEN, env=env)
        server.wait_line("mqtt: connected to ")
        sub = Subscriber(broker, "kovexfuel/environment/state", ("pilot", "s3cret:@x"))
        sub.first("kovexfuel/environment/state")
        sub.close()
        server.stop()
        print(f"the password from a file (warned of) and from the environment log in, at {host}")
    finally:
        broker.close()


def check_discovery(broker):
    """Discovery configs that are not JSON, point at the wrong topics or miss units and availability."""
    # Subscribed first: RabbitMQ hands a retained config to no wildcard that came after it.
    sub = Subscriber(broker, "homeassistant/#")
    server = Server(SERVER, f"mqtt://127.0.0.1:{broker.port}", "--mqtt-station", "ha", "--mqtt-discovery", *FROZEN)
    try:
        server.wait_line("mqtt: connected to")
        wait_until(lambda: len(sub.messages) >= len(CONFIG_TOPICS), "the discovery configs")
        sub.close()
        # Configs reaching a subscriber that was already there come without the retain flag: a new
        # one sees what the broker kept (named one by one, as RabbitMQ keeps none for a wildcard).
        sub = Subscriber(broker, sorted({m[2] for m in sub.messages}))
        wait_until(lambda: len(sub.messages) >= len(CONFIG_TOPICS), "the retained discovery configs")
        configs = {m[2]: json.loads(m[3]) for m in sub.messages}
        assert all(m[1] for m in sub.messages), "a config is not retained"
        topics = {c["state_topic"] for c in configs.values()}
        assert topics == {"kovexfuel/ha/" + t for t in CONFIG_TOPICS}, topics
        for topic, c in configs.items():
            assert c["availability_topic"] == "kovexfuel/ha/status"
            assert topic == f"homeassistant/{'binary_sensor' if 'unit_of_measurement' not in c else 'sensor'}/" \
                            f"{c['unique_id']}/config", topic
            assert c["device"]["identifiers"] and c["name"]
            if topic.startswith("homeassistant/binary_sensor/"):
                assert (c["payload_on"], c["payload_off"]) == ("true", "false")
        units = {c["state_topic"].split("/")[-1]: c.get("unit_of_measurement") for c in configs.values()}
        assert units["fuel_flow_kgph"] == "kg/h" and units["oil_pressure_psi"] == "psi"
        assert units["oil_temperature_c"] == units["egt_c"] == units["cht_c"] == "\u00b0C"
        assert units["fuel_on_board_kg"] == "kg" and units["endurance_min"] == "min" and units["low_fuel"] is None
        sub.close()
        print("discovery: one retained JSON config per value, on the published topics, with units")

        # Home Assistant started again (or on another node of a cluster, whose retained store lacks them)
        # says "online" on its status topic: the configs and the station's status come again.
        sub = Subscriber(broker, ["homeassistant/#", "kovexfuel/ha/status"])
        publish(broker, [(b"homeassistant/status", b"online", False)])
        # Neither the retained copies nor the test's own "online".
        fresh = lambda: [m for m in sub.messages if not m[1] and m[2] != "homeassistant/status"]  # noqa: E731
        wait_until(lambda: len({m[2] for m in fresh()}) >= len(CONFIG_TOPICS) + 1,
                   "the configs and status again after Home Assistant's online")
        assert ("kovexfuel/ha/status", "online") in [(m[2], m[3]) for m in fresh()]
        assert {m[2] for m in fresh() if m[2].startswith("homeassistant/")} == set(configs)
        sub.close()
        print("Home Assistant's online on homeassistant/status brings the configs and the status again")
    finally:
        server.stop()


def check_aircraft_change(broker, path):
    """A state that does not name the aircraft flown, or Home Assistant's device still naming the one
    before after a change (or any aircraft once none is named)."""
    sub = Subscriber(broker, "#")
    proc = subprocess.Popen([path, f"mqtt://127.0.0.1:{broker.port}", "plane"], stdin=subprocess.PIPE, text=True)
    try:
        def configs():
            return [(m[2], json.loads(m[3])["device"]["model"]) for m in sub.messages
                    if m[2].startswith("homeassistant/") and "/kovexfuel_plane_" in m[2]]

        def shows(aircraft, model):
            """The newest state names aircraft (None: names none) and every config came again naming model."""
            def seen():
                states = sub.of("kovexfuel/plane/state")
                newest = dict(configs())
                return (states and json.loads(states[-1][3]).get("aircraft") == aircraft and
                        len(newest) == len(CONFIG_TOPICS) and set(newest.values()) == {model})
            wait_until(seen, f"the state naming {aircraft} and the configs {model}")

        for aircraft, model in (("BE58", "BE58"), ("C172", "C172"), ("", "kovex-server")):
            print(aircraft, file=proc.stdin, flush=True)
            shows(aircraft or None, model)
        print("the state names the aircraft flown, and Home Assistant's device follows a change of it")
    finally:
        proc.stdin.close()
        proc.wait(20)
        sub.close()


def check_bad_options():
    """A malformed URL or station that is accepted and retried for ever instead of named at start."""
    for args in (["--mqtt", "http://host"], ["--mqtt", "mqtt://host:99999"], ["--mqtt", "mqtt://"],
                 ["--mqtt", "mqtt://@host"], ["--mqtt", "mqtt://host", "--mqtt-station", "a/b"],
                 ["--mqtt-station", "x"]):
        run = subprocess.run([SERVER, "--port", "0", "--lifetime", "5", *args], capture_output=True, text=True,
                             timeout=30)
        assert run.returncode == 2 and "--mqtt" in run.stderr.splitlines()[0], (args, run.returncode, run.stderr)
    print("malformed URLs and stations are refused at start")

    # No message shows a password, however the URL is wrong.
    for args in (["--mqtt", "mqtt://alice:s3cret@broker.lan:99999"], ["--mqtt", "mqtt://alice:s3cr%ZZet@broker.lan"],
                 ["--mqtt", "alice:s3cret@broker.lan"], ["--mqtt", "mqtt://alice:s3cret@[fd00::5"],
                 ["--web", "0", "--web-from-mqtt", "mqtt://alice:s3cret@broker.lan"],
                 ["--web", "0", "--web-from-mqtt", "mqtt://alice:s3c/r#et@broker.lan/st#"]):
        run = subprocess.run([SERVER, "--port", "0", "--lifetime", "5", *args], capture_output=True, text=True,
                             timeout=30)
        first = run.stderr.splitlines()[0]
        assert run.returncode == 2 and "alice:***@" in first, (args, run.returncode, run.stderr)
        assert "s3c" not in run.stdout + run.stderr and "et@" not in run.stdout + run.stderr, (args, run.stderr)
    print("messages about bad URLs show no password")

    # IPv6 addresses in brackets are taken; without brackets, or malformed, they are refused.
    for url in ("mqtt://[fd00::5]:1883", "mqtt://[::ffff:192.0.2.1]", "mqtts://[1:2:3:4:5:6:7:8]:8883"):
        run = subprocess.run([SERVER, "--port", "0", "--lifetime", "0.2", "--mqtt", url], capture_output=True,
                             text=True, timeout=30)
        assert run.returncode == 0, (url, run.returncode, run.stderr)
    for url in ("mqtt://fd00::5:1883", "mqtt://[fd00:::5]", "mqtt://[::g]", "mqtt://[1:2:3:4:5:6:7:8:9]",
                "mqtt://[::1]x", "mqtt://[]"):
        run = subprocess.run([SERVER, "--port", "0", "--lifetime", "5", "--mqtt", url], capture_output=True,
                             text=True, timeout=30)
        assert run.returncode == 2 and "--mqtt" in run.stderr, (url, run.returncode, run.stderr)
    print("bracketed IPv6 broker addresses taken, malformed ones refused")


def main():
    missing = broker_missing()
    if missing:
        print(f"{missing}; skipped")
        return 77
    # Against another broker, what depends on the server alone is not tried again.
    if broker_only("mosquitto", "malformed options"):
        check_bad_options()
    broker = Broker()
    try:
        check_values_and_pace(broker)
        check_retained_and_will(broker)
        check_discovery(broker)
        options = dict(zip(sys.argv[2::2], sys.argv[3::2]))
        if "--aircraft-publisher" in options:
            check_aircraft_change(broker, options["--aircraft-publisher"])
    finally:
        broker.close()
    # A broker of the test's own: users, a port given, one killed and started again.
    if broker_only("mosquitto", "logins, a broker away"):
        check_login()
        check_broker_away()
    print(f"against {broker.kind}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
