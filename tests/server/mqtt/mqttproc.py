"""A broker of the test's own, mosquitto_sub as a subscriber, kovex-server publishing to it.

The broker is mosquitto, started by each Broker; with KOVEX_TEST_BROKER=rabbitmq:FOLDER in the environment it is
instead the RabbitMQ node (with its MQTT plugin) that rabbitmq_node.py started in FOLDER, shared by the tests
that run one after another against it."""
import atexit
import getpass
import json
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


BROKER_KIND, _, RABBITMQ_FOLDER = os.environ.get("KOVEX_TEST_BROKER", "mosquitto").partition(":")
RABBITMQ = BROKER_KIND == "rabbitmq"


def broker_missing():
    """Why the chosen broker cannot be used here (the test then skips), or None."""
    if RABBITMQ:
        if not shutil.which("mosquitto_sub"):
            return "mosquitto_sub is not installed"
        return RabbitNode.missing() or (None if os.path.exists(os.path.join(RABBITMQ_FOLDER, "node.json"))
                                        else f"no RabbitMQ node started in {RABBITMQ_FOLDER}")
    if not shutil.which("mosquitto") or not shutil.which("mosquitto_sub"):
        return "mosquitto is not installed"
    return None


def broker_only(kind, what):
    """Whether a case that needs the given broker runs; says so when it does not."""
    if BROKER_KIND == kind:
        return True
    print(f"{what}: for {kind} only, not run against {BROKER_KIND}")
    return False


class Broker:
    """mosquitto on 127.0.0.1 (and with v6, on ::1 too when it can) with no persistence; with users, a password
    file made by mosquitto_passwd. Against RabbitMQ, the shared node (neither users, a port nor v6)."""

    def __init__(self, users=None, port=None, v6=False):
        self.kind = BROKER_KIND
        self.dir = tempfile.mkdtemp(prefix="kovex-mqtt-test-")
        if RABBITMQ:
            assert not users and not port, "the shared RabbitMQ node has neither users nor a port of a test's own"
            with open(os.path.join(RABBITMQ_FOLDER, "node.json")) as f:
                self.port = json.load(f)["mqtt"]
            self.v6 = False
            self.proc = None
            self.log = open(os.devnull, "ab")
            return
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
        assert not RABBITMQ, "the shared RabbitMQ node is not restarted by a test"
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


class RabbitNode:
    """A RabbitMQ node of the test user's own with its MQTT plugin, all its files in one folder and on free
    loopback ports of its own (AMQP, MQTT, the Erlang distribution and epmd, which it is given rather than
    starting its own), so neither the system's service nor its files are used. MQTT clients log in as the
    default user, which RabbitMQ lets in from loopback only. Its pids and MQTT port go to FOLDER/node.json
    for the tests that use it and for stop()."""

    SERVER = "/usr/lib/rabbitmq/bin/rabbitmq-server"

    def __init__(self, folder):
        self.folder = os.path.abspath(folder)

    @staticmethod
    def missing():
        if not os.access(RabbitNode.SERVER, os.X_OK) or not shutil.which("epmd"):
            return "rabbitmq-server is not installed"
        return None

    def start(self, seconds=120):
        self.stop()  # one left by a run that was cut short
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        amqp, mqtt, dist, epmd = (free_port() for _ in range(4))
        with open(os.path.join(self.folder, "rabbitmq.conf"), "w") as f:
            f.write(f"listeners.tcp.default = 127.0.0.1:{amqp}\n"
                    f"mqtt.listeners.tcp.default = 127.0.0.1:{mqtt}\n"
                    "log.console = false\nlog.file.level = info\n")
        with open(os.path.join(self.folder, "enabled_plugins"), "w") as f:
            f.write("[rabbitmq_mqtt].\n")
        open(os.path.join(self.folder, "rabbitmq-env.conf"), "w").close()
        env = dict(os.environ, HOME=self.folder,  # the Erlang cookie is made there
                   RABBITMQ_CONF_ENV_FILE=os.path.join(self.folder, "rabbitmq-env.conf"),
                   RABBITMQ_CONFIG_FILE=os.path.join(self.folder, "rabbitmq.conf"),
                   RABBITMQ_ADVANCED_CONFIG_FILE=os.path.join(self.folder, "advanced.config"),
                   RABBITMQ_ENABLED_PLUGINS_FILE=os.path.join(self.folder, "enabled_plugins"),
                   RABBITMQ_MNESIA_BASE=os.path.join(self.folder, "mnesia"),
                   RABBITMQ_LOG_BASE=os.path.join(self.folder, "log"),
                   RABBITMQ_PID_FILE=os.path.join(self.folder, "rabbitmq.pid"),
                   RABBITMQ_NODENAME=f"kovextest{os.getpid()}@localhost", RABBITMQ_USE_LONGNAME="false",
                   RABBITMQ_NODE_PORT=str(amqp), RABBITMQ_DIST_PORT=str(dist), ERL_EPMD_PORT=str(epmd),
                   RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS="-start_epmd false")
        log = open(os.path.join(self.folder, "node.out"), "ab")
        # Sessions of their own: the setup step that starts them ends, they stay for the tests after it.
        self.epmd = subprocess.Popen(["epmd", "-port", str(epmd)], stdout=log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        self.proc = subprocess.Popen([self.SERVER], env=env, cwd=self.folder, stdout=log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        log.close()
        with open(os.path.join(self.folder, "node.json"), "w") as f:
            json.dump({"mqtt": mqtt, "pid": self.proc.pid, "epmd_pid": self.epmd.pid}, f)

        def accepts():
            if self.proc.poll() is not None:
                raise BrokerEnded(f"rabbitmq-server ended with {self.proc.returncode}; see {self.folder}/log")
            try:
                socket.create_connection(("127.0.0.1", mqtt), timeout=1).close()
                return True
            except OSError:
                return False
        try:
            wait_until(accepts, f"RabbitMQ's MQTT port {mqtt}", seconds)
        except AssertionError:
            self.stop()
            raise
        return mqtt

    def stop(self, seconds=60):
        """Ends the node (SIGTERM lets it stop cleanly; SIGKILL after a while) and then its epmd, by their
        pids; the folder goes with them. False when none was started there."""
        try:
            with open(os.path.join(self.folder, "node.json")) as f:
                node = json.load(f)
        except (OSError, ValueError):
            return False
        for pid, program in ((node["pid"], b"rabbitmq-server"), (node["epmd_pid"], b"epmd")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if program not in f.read():
                        continue  # gone, and its number given to another since
                os.kill(pid, signal.SIGTERM)
                if not wait_gone(pid, seconds):
                    os.kill(pid, signal.SIGKILL)
            except (OSError, ProcessLookupError):
                pass
        shutil.rmtree(self.folder, ignore_errors=True)
        return True


def wait_gone(pid, seconds):
    """Whether a process ended within the time: a child of ours is reaped, another's looked for in /proc
    (where one ended but not yet reaped by its parent shows as a zombie)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                return True
        except ChildProcessError:
            try:
                with open(f"/proc/{pid}/stat") as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        return True
            except OSError:
                return True
        time.sleep(0.1)
    return False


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
    """mosquitto_sub on a topic filter, or a list of them; every message as (arrival time, retained, topic,
    payload). RabbitMQ hands no retained message to a filter with a wildcard: a test looking for retained
    ones names their topics, and one looking for a message sent once (a status) has it only when subscribed
    before it went out, which the constructor waits for."""

    def __init__(self, broker, topic, login=()):
        self.messages = []
        self.lock = threading.Lock()
        # A topic of its own that the test sends to until it comes back: then the broker has every filter.
        self.ready = f"kovex-test/ready/{os.getpid()}-{id(self)}"
        args = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-F", "%r %t %p"]
        for t in ([topic] if isinstance(topic, str) else topic) + [self.ready]:
            args += ["-t", t]
        if login:
            args += ["-u", login[0], "-P", login[1]]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True, bufsize=1)
        # One left open by a failed check would keep retrying the broker and hold the test's output open.
        atexit.register(self.close)
        self.subscribed = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        if not login:  # the login's broker lets no stranger send
            deadline = time.monotonic() + 20
            while not self.subscribed.wait(0.2):
                assert time.monotonic() < deadline and self.proc.poll() is None, f"{topic}: mosquitto_sub not subscribed"
                publish(broker, [(self.ready.encode(), b"", False)])

    def _read(self):
        for line in self.proc.stdout:
            retained, topic, payload = line.rstrip("\n").split(" ", 2)
            if topic == self.ready:
                self.subscribed.set()
                continue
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