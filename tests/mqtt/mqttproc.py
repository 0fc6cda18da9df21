"""A mosquitto broker of the test's own, mosquitto_sub as a subscriber, kovex-server publishing to it."""
import atexit
import getpass
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import serverlines  # noqa: E402
from serverlines import wait_until  # noqa: E402,F401  (the MQTT tests take it from here)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def loopback_v6(port):
    """Whether this machine has ::1 and the port is free there too."""
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", port))
        return True
    except OSError:
        return False


class BrokerEnded(AssertionError):
    pass


class Broker:
    """mosquitto on 127.0.0.1 (and with v6, on ::1 too when it can) with no persistence; with users, a password
    file made by mosquitto_passwd."""

    def __init__(self, users=None, port=None, v6=False):
        self.dir = tempfile.mkdtemp(prefix="kovex-mqtt-test-")
        self.users = users
        self.proc = None
        # A free port can be taken by another program's socket before mosquitto binds it (tests run
        # side by side): a broker that ends at once is started again on another port, unless told one.
        for attempt in range(5):
            self.port = port or free_port()
            self.v6 = v6 and loopback_v6(self.port)
            try:
                self.start()
                return
            except BrokerEnded:
                self.log.close()
                if port or attempt == 4:
                    raise

    def start(self):
        conf = os.path.join(self.dir, "mosquitto.conf")
        # Run as root, mosquitto would become the user "mosquitto", who cannot read this folder.
        lines = [f"listener {self.port} 127.0.0.1", "persistence false", f"user {getpass.getuser()}"]
        if self.v6:
            lines.insert(1, f"listener {self.port} ::1")
        if self.users:
            passwords = os.path.join(self.dir, "passwords")
            open(passwords, "w").close()
            for user, password in self.users.items():
                subprocess.run(["mosquitto_passwd", "-b", passwords, user, password], check=True)
            lines += ["allow_anonymous false", f"password_file {passwords}"]
        else:
            lines.append("allow_anonymous true")
        with open(conf, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.log = open(os.path.join(self.dir, "broker.log"), "ab")
        self.proc = subprocess.Popen(["mosquitto", "-c", conf], stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(self.accepts, f"the broker on port {self.port}")

    def accepts(self):
        if self.proc.poll() is not None:
            raise BrokerEnded(f"mosquitto ended with {self.proc.returncode}")
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        self.log.close()

    def close(self):
        self.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


def publish(broker, messages):
    """Publishes (topic, payload, retain) triples, as bytes, in order over one MQTT 3.1.1 connection of
    its own (QoS 0), so a test sends hundreds at once and any bytes a stranger could. An empty payload
    with retain clears the retained message."""
    def length(n):
        out = b""
        while True:
            n, byte = n >> 7, n & 0x7F
            out += bytes([byte | (0x80 if n else 0)])
            if not n:
                return out

    def field(data):
        return len(data).to_bytes(2, "big") + data

    connect = field(b"MQTT") + bytes([4, 2]) + (30).to_bytes(2, "big") + field(b"")
    with socket.create_connection(("127.0.0.1", broker.port), timeout=10) as s:
        s.sendall(b"\x10" + length(len(connect)) + connect)
        ack = b""
        while len(ack) < 4:
            chunk = s.recv(4 - len(ack))
            assert chunk, "the broker closed the connection before its CONNACK"
            ack += chunk
        assert ack == b"\x20\x02\x00\x00", f"the broker refused the publisher: {ack!r}"
        out = bytearray()
        for topic, payload, retain in messages:
            body = field(topic) + payload
            out += bytes([0x30 | (1 if retain else 0)]) + length(len(body)) + body
        s.sendall(bytes(out) + b"\xe0\x00")  # then DISCONNECT: the broker handles all before it
        s.shutdown(socket.SHUT_WR)
        while s.recv(4096):  # the broker closes once it has read everything
            pass


class Subscriber:
    """mosquitto_sub on a topic filter; every message as (arrival time, retained, topic, payload)."""

    def __init__(self, broker, topic, login=()):
        self.messages = []
        self.lock = threading.Lock()
        args = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-t", topic, "-F", "%r %t %p"]
        if login:
            args += ["-u", login[0], "-P", login[1]]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True, bufsize=1)
        # One left open by a failed check would keep retrying the broker and hold the test's output open.
        atexit.register(self.close)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            retained, topic, payload = line.rstrip("\n").split(" ", 2)
            with self.lock:
                self.messages.append((time.monotonic(), retained == "1", topic, payload))

    def of(self, topic):
        with self.lock:
            return [m for m in self.messages if m[2] == topic]

    def first(self, topic, seconds=20):
        return wait_until(lambda: (self.of(topic) or [None])[0], f"a message on {topic}", seconds)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)


class Server(serverlines.Server):
    """kovex-server on a free port publishing to a broker; its output lines are kept as they come."""

    def __init__(self, path, url, *args, env=None):
        super().__init__(path, "--lifetime", "200", "--mqtt", url, *args, env=env)
        m = re.match(r"listening on 127\.0\.0\.1:(\d+)", self.wait_line("listening on"))
        self.port = int(m.group(1))

    def hang_up(self):
        """The signal of a closed terminal; the exit status."""
        self.proc.send_signal(signal.SIGHUP)
        self.proc.wait(10)
        return self.proc.returncode