#!/usr/bin/env python3
"""kovex-server --record and its SQLite file, through the real server: the database opened as the server
starts (a flight a killed server left open closed by one whose engines never run, a folder that cannot be
made said at once); another program's file or a newer server's left byte for byte as it was, with a line
saying which; an empty file, one of ours from before the marks and one of the first layout (version 1) or the
second (version 2) made this layout (version 3: each flight's aircraft and limits, the fuel on board) and
marked, keeping their flights; the folder 0700 and every file 0600, a --record-dir that exists keeping its mode.

usage: database_test.py KOVEX-SERVER
"""
import hashlib
import os
import re
import shutil
import socket
import sqlite3
import stat
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import serverlines  # noqa: E402
from serverlines import wait_until  # noqa: E402

SERVER = sys.argv[1]
APPLICATION_ID = 0x4B565846
FLYING = ["--start-at", "120", "--time-scale", "0"]  # the built-in flight with both engines running


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def idle():
    """A source that never answers: engines that never run, so no flight of its own."""
    return ["--xplane", "--sim-address", f"127.0.0.1:{free_port()}"]


class Server(serverlines.Server):
    def __init__(self, *args, env=None):
        super().__init__(SERVER, "--no-announce", "--lifetime", "100", *args, env=env)


def query(db, sql, *args):
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5) as c:
        return c.execute(sql, args).fetchall()


def record_flight(folder, kill):
    """A flight of a few samples by a real server, stopped, or killed outright with its flight left open."""
    db = os.path.join(folder, "flights.sqlite")
    # A file recorded to before already has samples: this flight's are counted on top of them.
    had = query(db, "SELECT COUNT(*) FROM samples")[0][0] if os.path.exists(db) and os.path.getsize(db) else 0
    s = Server(*FLYING, "--record", "--record-dir", folder)
    try:
        s.wait_line("record: recording flights to")
        wait_until(lambda: os.path.exists(db) and query(db, "SELECT COUNT(*) FROM samples")[0][0] >= had + 3, "samples")
    finally:
        if kill:
            s.kill()
        else:
            assert s.stop() == 0
    return db


def check_left_open_closed_at_start(top):
    """Fault: a flight left open by a killed server stayed open until a later server flew one of its own."""
    folder = os.path.join(top, "left-open")
    db = record_flight(folder, kill=True)
    assert query(db, "SELECT open FROM flights") == [(1,)]
    last = query(db, "SELECT MAX(time_ms) FROM samples")[0][0]
    s = Server(*idle(), "--record", "--record-dir", folder)
    try:
        s.wait_line("record: closed 1 flight(s) left open, each at its last sample", 10)
        s.wait_line("record: recording flights to " + db, 10)
        assert query(db, "SELECT end_ms, open FROM flights") == [(last, 0)]
        assert s.stop() == 0
    finally:
        s.stop()


def check_folder_problem_said_at_start(top):
    """Fault: a folder that could not be made was said only once a flight began."""
    blocker = os.path.join(top, "a-file")
    open(blocker, "w").close()
    s = Server(*idle(), "--record", "--record-dir", os.path.join(blocker, "flights"))
    try:
        line = s.wait_line("record: cannot record to", 10)
        assert "cannot make the folder" in line and "serving goes on" in line, line
        assert s.stop() == 0, "a folder that cannot be made must not end the server"
    finally:
        s.stop()


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_not_ours_left_alone(top):
    """Fault: another program's flights.sqlite was switched to WAL and given our tables, its line reading
    "not an error"; a newer server's would have been written the same way."""
    def foreign(c):
        c.execute("CREATE TABLE flights(number TEXT, airline TEXT)")
        c.execute("INSERT INTO flights VALUES('KV123', 'Kovex Air')")

    def marked_other(c):
        c.execute("PRAGMA application_id = 1234")
        c.execute("CREATE TABLE notes(text TEXT)")

    def newer(c):
        c.execute(f"PRAGMA application_id = {APPLICATION_ID}")
        c.execute("PRAGMA user_version = 4")
        c.execute("CREATE TABLE flights(id INTEGER PRIMARY KEY, future TEXT)")

    cases = [("foreign", foreign, "another program's database (its tables are not"),
             ("marked-other", marked_other, "another program's database (its application_id is 1234)"),
             ("newer", newer, "made by a newer kovex-server (its user_version is 4")]
    for name, make, reason in cases:
        folder = os.path.join(top, name)
        os.makedirs(folder)
        db = os.path.join(folder, "flights.sqlite")
        c = sqlite3.connect(db)
        c.execute("PRAGMA journal_mode = delete")
        make(c)
        c.commit()
        c.close()
        before = digest(db)
        s = Server(*FLYING, "--record", "--record-dir", folder)
        try:
            line = s.wait_line("record: cannot record to " + db, 10)
            assert reason in line and "not an error" not in line and "serving goes on" in line, (name, line)
            # The flight's first items are offered within a second; stopping tries once more to write them.
            time.sleep(1.5)
            assert s.stop() == 0
        finally:
            s.stop()
        assert digest(db) == before, f"{name}: the file was changed"
        assert not os.path.exists(db + "-wal"), f"{name}: the file was switched to WAL"
        assert sum(l.startswith("record: cannot record") for l in s.seen) == 1, s.seen


def older_layout(folder, version):
    """A file of ours as an older layout had it: a recorded flight without its fuel on board (the second
    layout), nor its aircraft and limits (the first), marked with its version or (0: from before the marks)
    not marked. Gives its flights and samples."""
    db = record_flight(folder, kill=False)
    with sqlite3.connect(db) as c:
        c.execute("ALTER TABLE samples DROP COLUMN fuel_on_board_kg")
        c.execute("ALTER TABLE flights DROP COLUMN fuel_on_board_start_kg")
        c.execute("ALTER TABLE flights DROP COLUMN fuel_on_board_end_kg")
        if version < 2:
            c.execute("ALTER TABLE flights DROP COLUMN aircraft")
            c.execute("ALTER TABLE flights DROP COLUMN limits")
        c.execute(f"PRAGMA application_id = {APPLICATION_ID if version else 0}")
        c.execute(f"PRAGMA user_version = {version}")
    return db, query(db, "SELECT id, start_ms, end_ms FROM flights"), query(db, "SELECT COUNT(*) FROM samples")[0][0]


def check_made_ours(top):
    """Fault: files were taken without marks, or of an older layout kept as they were; an empty one is
    ours to make, and one of ours from before the marks (exactly the first layout's tables) or of the first
    or second layout is brought to this layout and marked, its flights kept, their aircraft and limits (of
    the first) and their fuel on board none."""
    # Each folder has a server of its own, so they are recorded side by side.
    layouts = {"before-marks": 0, "version-1": 1, "version-2": 2}
    with ThreadPoolExecutor(len(layouts) + 1) as pool:
        older = dict(zip(layouts, pool.map(lambda n: older_layout(os.path.join(top, n), layouts[n]), layouts)))
        empty = os.path.join(top, "empty")
        os.makedirs(empty)
        open(os.path.join(empty, "flights.sqlite"), "w").close()
        folders = [os.path.join(top, name) for name in older] + [empty]
        list(pool.map(lambda where: record_flight(where, kill=False), folders))
    for where in folders:
        path = os.path.join(where, "flights.sqlite")
        marks = query(path, "PRAGMA application_id")[0][0], query(path, "PRAGMA user_version")[0][0]
        assert marks == (APPLICATION_ID, 3), (where, marks)
    for name, (db, flights, samples) in older.items():
        assert query(db, "SELECT id, start_ms, end_ms FROM flights")[:len(flights)] == flights, db
        assert query(db, "SELECT COUNT(*) FROM samples WHERE flight <= ?", flights[-1][0])[0][0] == samples
        kept = query(db, "SELECT aircraft, limits FROM flights WHERE id <= ?", flights[-1][0])
        # A file of the second layout keeps the aircraft its flights named (the built-in flight's).
        if name == "version-2":
            assert all(aircraft == "KVXT" for aircraft, _ in kept), kept
        else:
            assert kept == [(None, None)] * len(flights), kept
        fuel = query(db, "SELECT fuel_on_board_start_kg, fuel_on_board_end_kg FROM flights WHERE id <= ?",
                     flights[-1][0])
        assert fuel == [(None, None)] * len(flights), (name, fuel)
        assert query(db, "SELECT COUNT(*) FROM samples WHERE flight <= ? AND fuel_on_board_kg IS NOT NULL",
                     flights[-1][0])[0][0] == 0, name
        # The flight recorded since has them: the built-in flight's tanks.
        now = query(db, "SELECT fuel_on_board_start_kg, fuel_on_board_end_kg FROM flights WHERE id > ?",
                    flights[-1][0])
        assert now and all(s is not None and e is not None and 0 < e <= s <= 544 for s, e in now), (name, now)


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def check_private(top):
    """Fault: the folder was made drwxr-xr-x and the files -rw-r--r--, every station's flights readable by
    every user."""
    folder = os.path.join(top, "private")
    db = os.path.join(folder, "flights.sqlite")
    files = [db, db + "-wal", db + "-shm", os.path.join(folder, "flights.lock")]
    s = Server(*FLYING, "--record", "--record-dir", folder)
    try:
        s.wait_line("record: recording flights to", 10)
        wait_until(lambda: all(os.path.exists(f) for f in files), "the database's files")
        assert mode(folder) == 0o700, oct(mode(folder))
        for f in files:
            assert mode(f) == 0o600, (f, oct(mode(f)))
        assert s.stop() == 0
    finally:
        s.stop()

    # A folder the user names that exists keeps its mode; what is made in it is private.
    named = os.path.join(top, "named")
    os.makedirs(named, 0o755)
    os.chmod(named, 0o755)
    # The default folder, as an earlier version left it: open to all, with a database readable by all.
    xdg = os.path.join(top, "xdg")
    default = os.path.join(xdg, "kovexfuel")
    record_flight(default, kill=False)
    os.chmod(default, 0o755)
    os.chmod(os.path.join(default, "flights.sqlite"), 0o644)
    os.chmod(os.path.join(default, "flights.lock"), 0o644)
    for args, where, folder_mode in ((["--record-dir", named], named, 0o755), ([], default, 0o700)):
        s = Server(*idle(), "--record", *args, env=dict(os.environ, XDG_DATA_HOME=xdg))
        try:
            s.wait_line("record: recording flights to " + os.path.join(where, "flights.sqlite"), 10)
            assert mode(where) == folder_mode, (where, oct(mode(where)))
            for f in ("flights.sqlite", "flights.lock"):
                assert mode(os.path.join(where, f)) == 0o600, (where, f, oct(mode(os.path.join(where, f))))
            assert s.stop() == 0
        finally:
            s.stop()


def main():
    os.umask(0o022)  # the usual one, under which the files were readable by all
    top = tempfile.mkdtemp(prefix="kovex-database-test-")
    try:
        for check in (check_left_open_closed_at_start, check_folder_problem_said_at_start, check_not_ours_left_alone,
                      check_made_ours, check_private):
            check(top)
            print(check.__name__.replace("check_", "") + ": passed")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print("database test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
