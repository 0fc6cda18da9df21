#!/usr/bin/env python3
"""MQTT figures of kovex-server against a mosquitto of its own on loopback: how old a value is when a
subscriber receives it, and the server's processor time per second with and without publishing.

usage: mqtt_bench.py KOVEX-SERVER KOVEX-TEST-XPLANE [--seconds S] [--smoke]

--smoke: 1 s and one slice of each, to show it runs (skipped, status 77, without mosquitto); its
figures mean nothing.

The age: the test X-Plane's engine 1 flow changes every 137 ms and carries the tick of its change
(CLOCK_MONOTONIC ms modulo 10000); each new value a subscriber of engine1/fuel_flow_kgph receives is
aged from that tick to its arrival. The source's change reaches the server with X-Plane's 10 ms
subscription period (100 a second, the bridge's request; this test X-Plane has no frame clock here), and
the server offers MQTT a changed sample at most every 50 ms, so the target is those two plus 5 ms.
The processor time: the server's threads' time on a processor from /proc while 5 panels each read their ten
variables every 20 ms, with --mqtt (one subscriber of every topic) and without, in alternating slices,
the best of 4 of each: other load on the machine hurts both sides alike.
"""
import os
import re
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "server", "mqtt"))
from mqttproc import Broker, Server, Subscriber, broker_missing  # noqa: E402
sys.path.insert(0, os.path.join(here, "..", ".."))
from serverload import panels, thread_cpu_seconds  # noqa: E402

SUBSCRIPTION_MS, OFFER_MS = 10.0, 50.0


def cpu_seconds(pid):
    """Every thread's time on a processor."""
    return sum(thread_cpu_seconds(pid))


def cpu_per_second(server_path, seconds, *args):
    server = subprocess.Popen([server_path, "--port", "0", "--lifetime", "120", *args], stdout=subprocess.PIPE,
                              text=True)
    port = int(re.match(r"listening on 127\.0\.0\.1:(\d+)", server.stdout.readline()).group(1))
    threading.Thread(target=lambda: server.stdout.read(), daemon=True).start()
    threads = panels(port, 5, seconds + 1.0)
    time.sleep(1.0)  # connections made and the broker's connection up before measuring
    cpu0, start = cpu_seconds(server.pid), time.monotonic()
    for t in threads:
        t.join()
    cpu = (cpu_seconds(server.pid) - cpu0) / (time.monotonic() - start) * 1000.0
    server.terminate()
    server.wait(10)
    return cpu


def main():
    smoke = "--smoke" in sys.argv
    server_path, xplane_path = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[sys.argv.index("--seconds") + 1]) if "--seconds" in sys.argv else 1.0 if smoke else 10.0
    turns = 1 if smoke else 4
    if smoke and broker_missing():
        print(f"MQTT benchmark skipped: {broker_missing()}")
        return 77
    broker = Broker()
    # It ends when its standard input closes, so it gets a pipe that stays open.
    xplane = subprocess.Popen([xplane_path, "--port", "0", "--clock", "--lifetime", "120", "--start-at", "400"],
                              stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True)
    try:
        xport = int(re.match(r"listening on 127\.0\.0\.1:(\d+)", xplane.stdout.readline()).group(1))
        threading.Thread(target=lambda: xplane.stdout.read(), daemon=True).start()
        url = f"mqtt://127.0.0.1:{broker.port}"
        sub = Subscriber(broker, "kovexfuel/bench/engine1/fuel_flow_kgph")
        server = Server(server_path, url, "--mqtt-station", "bench", "--xplane", "--sim-address",
                        f"127.0.0.1:{xport}")
        server.wait_line("mqtt: connected to")
        time.sleep(1.0 + seconds)
        server.stop()
        sub.close()
        ages, last = [], None
        first = sub.messages[0][0] if sub.messages else 0
        for arrived, _, _, payload in sub.messages:
            changed = round(float(payload) / 3.6)
            if changed == last or changed == 0 or arrived - first < 1.0:  # the first second settles the link
                last = changed
                continue
            last = changed
            ages.append((int(arrived * 1000.0) % 10000 - changed) % 10000)
        ages.sort()
        idle = cpu_per_second(server_path, seconds / 2)
        sub = Subscriber(broker, "kovexfuel/cpu/#")
        idle, busy = [idle], []
        for turn in range(turns):
            busy.append(cpu_per_second(server_path, seconds / 2, "--mqtt", url, "--mqtt-station", "cpu"))
            if turn < turns - 1:
                idle.append(cpu_per_second(server_path, seconds / 2))
        sub.close()
        idle, busy = min(idle), min(busy)
    finally:
        xplane.kill()
        broker.close()
    target = SUBSCRIPTION_MS + OFFER_MS + 5.0
    print(f"MQTT, {seconds:.0f} s each, mosquitto on loopback:")
    print(f"{'value age at the subscriber (ms)':44s} p50 {ages[len(ages) // 2]:4d}  p99 "
          f"{ages[len(ages) * 99 // 100]:4d}  max {ages[-1]:4d} over {len(ages)} changes (target <= {target:.0f})")
    print(f"{'server CPU time per second, 5 panels':44s} {idle:6.1f} ms")
    print(f"{'server CPU time per second, 5 panels, MQTT':44s} {busy:6.1f} ms  (target: at most 1.2 times)")
    return 0


sys.exit(main())
