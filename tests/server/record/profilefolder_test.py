#!/usr/bin/env python3
"""The folder of aircraft profiles read through the real kovex-server, replaying a flight whose CSV names
its aircraft. Cases:
  many        1100 profiles: the one naming the Baron lies past the 1000th in the order the file system
              lists them, and is used.
  passed-over a link to nothing (its name holding a control byte), a pipe, a folder named *.ini, and a
              second profile for the KVXT: each named in one line, the name escaped.
  once        the aircraft changes four times, the folder does not: a bad profile is said once, not at
              every change (the folder is read once per change of its files, not per lookup).

usage: profilefolder_test.py KOVEX-SERVER CASE
"""
import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import serverlines  # noqa: E402

SERVER, CASE = sys.argv[1], sys.argv[2]
HEADER = ("time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
          "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused,"
          "aircraft")
EPOCH = 1797152400
BARON = "[AIRCRAFT]\nMODEL = BE58\n[OIL_TEMPERATURE]\nGREEN = 38-100\nCAUTION_HIGH = 100-105\nWARNING_HIGH = 105-150\n"
TWIN = "[AIRCRAFT]\nMODEL = KVXT\n[FUEL_FLOW]\nGREEN = 100-450\n"
BARON_LINE = "aircraft: BE58, limits from the profile {}; fuel flow, oil pressure as printed"
TWIN_LINE = "aircraft: KVXT, limits from the profile {}; oil pressure, oil temperature as printed"


def flight(path, aircraft):
    """A flight of one sample a second, aircraft(second) naming its aircraft."""
    with open(path, "w") as f:
        f.write(HEADER + "\n")
        for s in range(40):
            stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(EPOCH + s)) + ".000Z"
            f.write(f"{stamp},250.0,60.0,80.0,true,250.0,60.0,80.0,true,false,{aircraft(s)}\n")


def write(folder, name, text):
    with open(os.path.join(folder, name), "w") as f:
        f.write(text)


def serve(profiles, csv):
    return serverlines.Server(SERVER, "--lifetime", "100", "--no-announce", "--replay", csv, "--time-scale", "4",
                              "--aircraft-dir", profiles)


def many(folder, profiles, csv):
    for i in range(1100):
        write(profiles, f"m{i:04}.ini", f"[AIRCRAFT]\nMODEL = M{i}\n")
    # The file system's own order decides which file lies past the 1000th; that one becomes the Baron's.
    listed = [n for n in os.listdir(profiles) if n.endswith(".ini")]
    baron = listed[1050]
    write(profiles, baron, BARON)
    flight(csv, lambda s: "BE58")
    server = serve(profiles, csv)
    named = server.wait_line("aircraft: BE58")
    assert named == BARON_LINE.format(baron), (named, server.seen)
    assert not [line for line in server.seen if line.startswith("aircraft: profile")], server.seen
    return server


def passed_over(folder, profiles, csv):
    write(profiles, "a-old.ini", TWIN)
    write(profiles, "b-new.ini", TWIN.replace("KVXT", "kvxt"))
    os.mkdir(os.path.join(profiles, "c-folder.ini"))
    os.mkfifo(os.path.join(profiles, "d-pipe.ini"))
    os.symlink(os.path.join(folder, "nowhere"), os.path.join(profiles, "e-\x1b[2Jlink.ini"))
    flight(csv, lambda s: "KVXT")
    server = serve(profiles, csv)
    named = server.wait_line("aircraft: KVXT")
    assert named == TWIN_LINE.format("a-old.ini"), (named, server.seen)
    said = [line for line in server.seen if line.startswith("aircraft: profile")]
    want = [f"aircraft: profile {profiles}/b-new.ini: MODEL kvxt taken first by a-old.ini: not used",
            f"aircraft: profile {profiles}/c-folder.ini: a folder: not used",
            f"aircraft: profile {profiles}/d-pipe.ini: not a regular file: not used",
            f"aircraft: profile {profiles}/e-\\x1B[2Jlink.ini: a link to nothing: not used"]
    assert said == want, (said, server.seen)
    return server


def once(folder, profiles, csv):
    write(profiles, "a-bad.ini", "[AIRCRAFT]\nMODEL = BE58\nGREEN 38-118\n")
    write(profiles, "baron.ini", BARON)
    write(profiles, "twin.ini", TWIN)
    flight(csv, lambda s: "BE58" if (s // 5) % 2 == 0 else "KVXT")
    server = serve(profiles, csv)
    for line in [BARON_LINE.format("baron.ini"), TWIN_LINE.format("twin.ini")] * 2:
        named = server.wait_line("aircraft: ")
        while named.startswith("aircraft: profile"):
            named = server.wait_line("aircraft: ")
        assert named == line, (named, server.seen)
    said = [line for line in server.seen if line.startswith("aircraft: profile")]
    assert said == [f"aircraft: profile {profiles}/a-bad.ini:3: neither a [SECTION] nor KEY = VALUE: not used"], \
        (said, server.seen)
    return server


def main():
    folder = tempfile.mkdtemp(prefix="kovex-profilefolder-test-")
    profiles = os.path.join(folder, "aircraft")
    os.mkdir(profiles)
    server = None
    try:
        server = {"many": many, "passed-over": passed_over, "once": once}[CASE](folder, profiles,
                                                                              os.path.join(folder, "flight.csv"))
        assert server.stop() == 0, server.seen
    finally:
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"profile folder test {CASE} passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
