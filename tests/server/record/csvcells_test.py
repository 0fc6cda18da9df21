#!/usr/bin/env python3
"""A flight's CSVs as a spreadsheet opens them, through the real kovex-server: an aircraft named "=1+2" (a
replayed file's aircraft column says so) is recorded, and both downloads of its flight, the plain CSV
(/flights/ID.csv) and the glass cockpit's data log (?format=g1000), hold no cell a spreadsheet would run
as a formula: the plain CSV's aircraft cell is "'=1+2", the numbers (negative ones too) stay numbers.
The plain CSV replayed by a second server names the aircraft "=1+2" again.

usage: csvcells_test.py KOVEX-SERVER
"""
import csv
import io
import json
import os
import shutil
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import serverlines  # noqa: E402

SERVER = sys.argv[1]
HEADER = ("time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
          "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused,"
          "aircraft")
NAME = "=1+2"
EPOCH = 1797152400  # 2026-12-13T10:20:00Z
SECONDS = 12
FORMULA = ("=", "+", "-", "@", "\t", "\r")


def sample(second):
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(EPOCH + second)) + ".000Z"
    # Engine 2's oil at -30.0 C: a negative number in both CSVs, which must stay a number.
    return f"{stamp},250.0,60.0,80.0,true,250.0,60.0,-30.0,true,false,{NAME}\n"


def number(cell):
    try:
        float(cell)
        return True
    except ValueError:
        return False


def formulas(cells):
    """The cells a spreadsheet would take for a formula: starting with one of its signs, and no number."""
    return [c for c in cells if c.startswith(FORMULA) and not number(c)]


class Server(serverlines.Server):
    def __init__(self, flight, folder):
        super().__init__(SERVER, "--lifetime", "100", "--no-announce", "--web", "0", "--replay", flight,
                         "--time-scale", "4", "--record", "--record-dir", folder, env=dict(os.environ, TZ="UTC"))
        self.web = self.wait_line("web page at ").split("web page at ", 1)[1].split()[0].rstrip("/") + "/"

    def get(self, path):
        with urllib.request.urlopen(self.web + path, timeout=10) as reply:
            return reply.read().decode("utf-8")

    def recorded(self):
        """The flight, once its recording has ended and its samples are all kept."""
        self.wait_line("the recording ends at", holding=True)

        def all_kept():
            flights = json.loads(self.get("flights.json"))
            return flights and len(self.get(f"flights/{flights[0]['id']}.csv").splitlines()) > SECONDS and flights[0]
        return serverlines.wait_until(all_kept, "the replayed flight's samples recorded", 30)


def main():
    folder = tempfile.mkdtemp(prefix="kovex-csvcells-test-")
    flight = os.path.join(folder, "named.csv")
    with open(flight, "w") as f:
        f.write(HEADER + "\n" + "".join(sample(s) for s in range(SECONDS + 1)))
    servers = []
    try:
        servers.append(Server(flight, os.path.join(folder, "first")))
        recorded = servers[0].recorded()
        assert recorded["aircraft"] == NAME, recorded

        plain = servers[0].get(f"flights/{recorded['id']}.csv")
        rows = list(csv.reader(io.StringIO(plain)))
        assert rows[0][10] == "aircraft" and all(len(r) == 12 for r in rows), rows[:2]
        assert {r[10] for r in rows[1:]} == {"'" + NAME}, {r[10] for r in rows[1:]}
        assert {r[7] for r in rows[1:]} == {"-30.0"}, {r[7] for r in rows[1:]}
        bad = formulas(c for r in rows for c in r)
        assert not bad, f"cells a spreadsheet would run: {bad}"
        print("the plain CSV: the aircraft's cell is '=1+2, engine 2's oil -30.0 a number")

        log = servers[0].get(f"flights/{recorded['id']}.csv?format=g1000")
        lines = log.splitlines()
        assert f'airframe_name="{NAME}"' in lines[0], lines[0]
        cells = [c.strip() for line in lines for c in next(csv.reader([line]))]
        # The log's own UTC offset ("+00:00", a time its readers expect signed) is no text from outside.
        offsets = {next(csv.reader([line]))[2].strip() for line in lines[3:]}
        assert offsets == {"+00:00"}, offsets
        bad = formulas(c for c in cells if c != "+00:00")
        assert not bad, f"cells a spreadsheet would run in the data log: {bad}"
        assert "-22.0" in cells, "engine 2's oil of -30.0 C in deg F, a negative number"
        print("the data log: the name only inside its first line's airframe_name=\"...\", no cell a formula")

        downloaded = os.path.join(folder, "downloaded.csv")
        with open(downloaded, "w") as f:
            f.write(plain)
        servers.append(Server(downloaded, os.path.join(folder, "second")))
        again = servers[1].recorded()
        assert again["aircraft"] == NAME, again
        print("the plain CSV replayed names the aircraft =1+2 again")
        for server in servers:
            assert server.stop() == 0, server.seen
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print("csv cells test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
