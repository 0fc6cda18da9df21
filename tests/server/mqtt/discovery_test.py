#!/usr/bin/env python3
"""Home Assistant's two discovery forms through kovex-server on a real mosquitto, read back from the broker:

- --mqtt-discovery device: one retained homeassistant/device/kovexfuel_STATION/config whose dev, o,
  availability and cmps are checked field by field, cmps holding every entity of the per-entity form with
  the same unique_id and options;
- a station moved from one form to the other, and back: the other form's topics told migrate_discovery
  before the new config and cleared after it, and no stale config left retained on the broker;
- stations whose names differ only in characters an id cannot hold ("a.b" and "a_b") each keep a device
  of their own: neither's retained config takes the other's place.

usage: discovery_test.py KOVEX-SERVER
"""
import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from mqttproc import Broker, Server, Subscriber, publish, wait_until  # noqa: E402

SERVER = sys.argv[1]
FROZEN = ["--time-scale", "0", "--start-at", "600"]
STATION = "hangar 2"  # a space, which an id cannot hold


def short_hash(name):
    """32-bit FNV-1a of the name's UTF-8 bytes, 8 hex digits: what an id adds where the name lost characters."""
    h = 2166136261
    for b in name.encode():
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return f"{h:08x}"


DEVICE_ID = "kovexfuel_hangar_2_" + short_hash(STATION)
DEVICE_TOPIC = f"homeassistant/device/{DEVICE_ID}/config"
MIGRATE = {"migrate_discovery": True}
ENTITIES = 18  # six sensors per engine, each engine's warning, paused; fuel on board, endurance, low fuel


def version():
    cmake = open(os.path.join(here, "..", "..", "..", "CMakeLists.txt")).read()
    return cmake.split("project(KOVEXFuel VERSION ", 1)[1].split()[0]


def subscribed(broker):
    """A subscriber to homeassistant/# that is known to be subscribed: a message sent after it came back
    (and, before it, every retained one)."""
    sub = Subscriber(broker, "homeassistant/#")
    marker = "homeassistant/kovex-test-marker"

    def back():
        publish(broker, [(marker.encode(), b"x", False)])
        return sub.of(marker)
    wait_until(back, "a message to the new subscriber")
    return sub


def retained(broker):
    """The configs the broker keeps under homeassistant/."""
    sub = subscribed(broker)
    sub.close()
    return {m[2]: m[3] for m in sub.messages if m[1]}


def run(broker, form, settled, station=STATION):
    """A server in form (None: the flag alone) until settled(messages seen live) holds; the live messages."""
    live = subscribed(broker)
    args = ["--mqtt-discovery"] + ([form] if form else [])
    server = Server(SERVER, f"mqtt://127.0.0.1:{broker.port}", "--mqtt-station", station, *args, *FROZEN)
    try:
        server.wait_line("mqtt: connected to")
        wait_until(lambda: settled([m for m in list(live.messages) if not m[1]]),
                   f"the {form or 'entity'} form's messages")
    finally:
        assert server.stop() == 0
        live.close()
    # What the broker kept from before came to the new subscriber retained: only what this run sent counts.
    return [(m[2], m[3]) for m in live.messages if not m[1] and not m[2].endswith("/kovex-test-marker")]


def check_entity_form(broker):
    configs = {}

    def settled(messages):
        configs.update({t: p for _, _, t, p in messages if t.startswith("homeassistant/") and p.startswith('{"name"')})
        return len(configs) == ENTITIES and (DEVICE_TOPIC, "") in [(t, p) for _, _, t, p in messages]
    run(broker, None, settled)
    kept = retained(broker)
    assert set(kept) == set(configs) and len(kept) == ENTITIES, sorted(kept)
    return {t: json.loads(p) for t, p in kept.items()}


def check_device_config(config, entities):
    """The device form's payload against the per-entity configs, field by field."""
    assert list(config) == ["dev", "o", "availability", "cmps"], list(config)
    devices = {json.dumps(e["device"], sort_keys=True) for e in entities.values()}
    assert len(devices) == 1, devices
    device = json.loads(devices.pop())
    assert config["dev"] == dict(device, sw_version=version()), config["dev"]
    assert config["dev"]["identifiers"] == [DEVICE_ID] and config["dev"]["name"] == f"KOVEXFuel {STATION}"
    assert config["dev"]["model"] and config["dev"]["manufacturer"] == "KOVEXFuel"
    assert config["o"] == {"name": "kovex-server", "sw": version()}, config["o"]
    status = f"kovexfuel/{STATION}/status"
    assert config["availability"] == [{"topic": status, "payload_available": "online",
                                       "payload_not_available": "offline"}], config["availability"]
    assert {e["availability_topic"] for e in entities.values()} == {status}
    cmps = config["cmps"]
    assert len(cmps) == ENTITIES and set(cmps) == {e["unique_id"] for e in entities.values()}, sorted(cmps)
    for topic, entity in entities.items():
        platform = topic.split("/")[1]
        component = cmps[entity["unique_id"]]
        expected = {k: v for k, v in entity.items() if k not in ("device", "availability_topic")}
        assert component == dict(expected, p=platform), (component, entity)
        assert component["state_topic"].startswith(f"kovexfuel/{STATION}/") and component["name"], component
        if platform == "sensor":
            assert component["unit_of_measurement"] and component["state_class"] == "measurement", component
        else:
            assert platform == "binary_sensor" and (component["payload_on"], component["payload_off"]) == (
                "true", "false"), component
    units = {c["state_topic"].rsplit("/", 1)[1]: c.get("unit_of_measurement") for c in cmps.values()}
    assert units["fuel_flow_kgph"] == "kg/h" and units["oil_pressure_psi"] == "psi"
    assert units["oil_temperature_c"] == "\u00b0C"
    classes = {c["state_topic"].rsplit("/", 1)[1]: c.get("device_class") for c in cmps.values()}
    assert classes["oil_temperature_c"] == "temperature" and classes["warning"] == "problem", classes


def check_moves(broker, entities):
    """Entity form to device form and back: migrate, the new form, the old cleared, in that order."""
    def settled_device(messages):
        return any(t == DEVICE_TOPIC and p for _, _, t, p in messages) and \
            sum(1 for _, _, t, p in messages if t in entities and p == "") == ENTITIES
    seen = run(broker, "device", settled_device)
    config_at = next(i for i, (t, p) in enumerate(seen) if t == DEVICE_TOPIC and p)
    for topic in entities:
        order = [json.loads(p) if p else "" for t, p in seen if t == topic]
        assert order == [MIGRATE, ""], (topic, order)
        assert seen.index((topic, "")) > config_at > max(i for i, (t, p) in enumerate(seen) if t == topic and p), topic
    kept = retained(broker)
    assert list(kept) == [DEVICE_TOPIC], sorted(kept)
    config = json.loads(kept[DEVICE_TOPIC])
    check_device_config(config, entities)
    print("device form: one retained config holding every entity; the per-entity ones migrated, then cleared")

    # A second run of the same form: the same single config, nothing else kept.
    run(broker, "device", lambda messages: any(t == DEVICE_TOPIC and p for _, _, t, p in messages))
    assert list(retained(broker)) == [DEVICE_TOPIC]

    # Back to the per-entity form: the device config migrated, the entities again, the device cleared.
    def settled_entity(messages):
        return sum(1 for _, _, t, p in messages if t in entities and p) == ENTITIES and \
            (DEVICE_TOPIC, "") in [(t, p) for _, _, t, p in messages]
    seen = run(broker, "entity", settled_entity)
    device = [json.loads(p) if p else "" for t, p in seen if t == DEVICE_TOPIC]
    assert device == [MIGRATE, ""], device
    first_entity = min(i for i, (t, p) in enumerate(seen) if t in entities)
    assert seen.index((DEVICE_TOPIC, json.dumps(MIGRATE, separators=(",", ":")))) < first_entity < \
        seen.index((DEVICE_TOPIC, "")), seen
    kept = retained(broker)
    assert set(kept) == set(entities), sorted(kept)
    assert {t: json.loads(p) for t, p in kept.items()} == entities
    print("entity form again: the device config migrated and cleared, the per-entity configs back")


def check_names_apart(broker):
    """Two stations sharing a device: names that differ only where an id cannot hold a character, each run
    in the device form, leave fewer retained device configs than stations, or one naming another station."""
    stations = ["a.b", "a_b", "\u00dcn\u00ef", "\u00d6\u00fc\u00df"]
    for station in stations:
        run(broker, "device", lambda messages: any(t.startswith("homeassistant/device/") and p and
                                                   json.loads(p)["dev"]["name"] == f"KOVEXFuel {station}"
                                                   for _, _, t, p in messages), station)
    kept = {t: json.loads(p) for t, p in retained(broker).items() if t.startswith("homeassistant/device/")}
    named = sorted(c["dev"]["name"] for c in kept.values())
    assert named == sorted(f"KOVEXFuel {s}" for s in stations), f"device configs kept: {sorted(kept)}: {named}"
    ids = [c["dev"]["identifiers"][0] for c in kept.values()]
    assert len(set(ids)) == len(stations), ids
    assert "homeassistant/device/kovexfuel_a_b/config" in kept, sorted(kept)  # a name an id holds keeps its id
    unique = [u for c in kept.values() for u in c["cmps"]]
    assert len(set(unique)) == len(unique) == ENTITIES * len(stations), "entities shared between stations"
    print("stations a.b, a_b and two of accented letters: a device each, with ids of its own")


def check_bad_form():
    run_ = subprocess.run([SERVER, "--port", "0", "--lifetime", "5", "--mqtt", "mqtt://127.0.0.1",
                           "--mqtt-discovery", "devices"], capture_output=True, text=True, timeout=30)
    assert run_.returncode == 2 and "--mqtt-discovery" in run_.stderr and "device or entity" in run_.stderr, run_.stderr


def main():
    if not shutil.which("mosquitto") or not shutil.which("mosquitto_sub"):
        print("mosquitto is not installed; skipped")
        return 77
    check_bad_form()
    broker = Broker()
    try:
        entities = check_entity_form(broker)
        check_moves(broker, entities)
    finally:
        broker.close()
    broker = Broker()
    try:
        check_names_apart(broker)
    finally:
        broker.close()
    print("discovery test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
