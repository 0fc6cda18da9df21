#!/usr/bin/env python3
"""Where the page's address and QR codes point, for a server on every address in a network namespace of
the test's own: two 10.x addresses on its loopback and no default route, as on a cockpit's own switch.

usage: netns.sh addresses_test.py KOVEX-SERVER

Checks, each catching its own fault:
  - on a terminal (half-blocks in UTF-8, coloured spaces otherwise) each address gets its line and a code
    that decodes with zbarimg to that line's address, the first line in its old form "web page at URL";
  - /qr fetched through each address decodes to that address, whatever the Host header says;
  - an address added while the server runs gets its line and code;
  - output to a pipe gets the address lines alone.
Exit 77 (skipped) outside a network namespace of its own or without zbarimg.
"""
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

SGR = re.compile(r"\x1b\[([0-9;]*)m")
ADDRESS = re.compile(r"web page (?:also )?at (http://[0-9.]+:\d+/)")
LATER = "10.99.0.1"


def write_png(path, rows):
    """A grey PNG of rows of 0/255 values, each value a 4-pixel square."""
    scale = 4
    body = b"".join(b"\x00" + bytes(v for v in row for _ in range(scale)) for row in rows for _ in range(scale))
    width, height = len(rows[0]) * scale, len(rows) * scale

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
                           + chunk(b"IDAT", zlib.compress(body)) + chunk(b"IEND", b""))


def render_terminal(lines):
    """What a terminal shows, as pixel rows: a character cell is one pixel wide and two high (its upper and
    lower halves), each half lit by the colour a half-block gives it."""
    light = {"97": True, "107": True, "30": False, "40": False}
    rows = []
    for line in lines:
        fg = bg = None
        top, bottom = [], []
        pos = 0
        for m in list(SGR.finditer(line)) + [None]:
            for ch in line[pos:m.start() if m else len(line)]:
                upper = fg if ch in "\u2580\u2588" else bg
                lower = fg if ch in "\u2584\u2588" else bg
                if upper is None or lower is None:
                    raise AssertionError(f"a cell drawn without its colours in {line!r}")
                top.append(255 if upper else 0)
                bottom.append(255 if lower else 0)
            if m:
                for code in m.group(1).split(";"):
                    if code in ("97", "30"):
                        fg = light[code]
                    elif code in ("107", "40"):
                        bg = light[code]
                pos = m.end()
        rows += [top, bottom]
    return rows


def zbar(path):
    out = subprocess.run(["zbarimg", "--quiet", "--raw", path], capture_output=True, text=True, timeout=30)
    return out.stdout.strip()


def codes(text):
    """(address, its code's lines) for each address line among the complete lines of text."""
    found = []
    for line in text.split("\n")[:-1]:
        m = ADDRESS.fullmatch(line)
        if m:
            found.append((m.group(1), []))
        elif "\x1b[" in line and found:
            found[-1][1].append(line)
    return found


def drawn(code):
    """Whether a code is all there: it is square, so its lines follow from its first line's width (a
    half-block line holds two module rows, a line of coloured pairs of spaces one)."""
    return bool(code) and len(code) == (len(SGR.sub("", code[0])) + 1) // 2


class Terminal:
    """kovex-server on a pseudo-terminal, its output read as it comes."""

    def __init__(self, args, lang):
        master, slave = pty.openpty()
        env = dict(os.environ, LANG=lang, LC_ALL="", LC_CTYPE="")
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=slave, env=env)
        os.close(slave)
        self.master = master
        self.raw = b""
        self.text = ""

    def wait(self, done, what, seconds=20):
        deadline = time.monotonic() + seconds
        while not done(self.text):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{what}: not within {seconds} s; the output: {self.text!r}")
            if select.select([self.master], [], [], min(left, 0.5))[0]:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError(f"{what}: the server's output ended: {self.text!r}")
                self.raw += chunk
                self.text = self.raw.decode("utf-8", "replace").replace("\r", "")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        os.close(self.master)


def server_args(path):
    # Never announced: the host's avahi daemon would carry the namespace's addresses onto real networks.
    return [path, "--listen", "0.0.0.0", "--port", "0", "--web", "0", "--no-announce", "--time-scale", "0",
            "--exit-with-parent"]


def check_code(url, code, lang, workdir):
    uses_blocks = any("\u2580" in line or "\u2584" in line for line in code)
    assert uses_blocks == (lang == "C.UTF-8"), f"{lang} terminal drawn {'with' if uses_blocks else 'without'} half-blocks"
    rows = render_terminal(code)
    assert all(v == 255 for v in rows[0] + rows[-1] + [r[0] for r in rows]), f"no light quiet zone around {url}"
    picture = os.path.join(workdir, "terminal.png")
    write_png(picture, rows)
    assert zbar(picture) == url, f"the {lang} terminal's code below {url} reads {zbar(picture)!r}"


def check_terminal(path, lang, addresses, workdir):
    """One code per address, each reading as its line's address; in UTF-8 also /qr and a later address."""
    term = Terminal(server_args(path), lang)
    try:
        term.wait(lambda t: len(codes(t)) >= len(addresses) and all(drawn(c) for _, c in codes(t)),
                  f"a code for each of {addresses}")
        lines = term.text.split("\n")
        m = re.fullmatch(r"web page at http://[0-9.]+:(\d+)/", lines[1])
        assert lines[0].startswith("listening on 0.0.0.0:") and m, f"the first lines changed: {lines[:2]}"
        port = m.group(1)
        urls = {a: f"http://{a}:{port}/" for a in addresses}
        shown = codes(term.text)
        assert sorted(u for u, _ in shown) == sorted(urls.values()), f"addresses shown {[u for u, _ in shown]}"
        for url, code in shown:
            check_code(url, code, lang, workdir)
        print(f"a {lang} terminal shows a code for each of {', '.join(addresses)}")
        if lang != "C.UTF-8":
            return
        for address, url in urls.items():
            # Host names the other address: the code must follow the connection, not the header.
            other = next(a for a in addresses if a != address)
            request = urllib.request.Request(url + "qr", headers={"Host": f"{other}:{port}"})
            with urllib.request.urlopen(request, timeout=10) as r:
                assert r.headers.get("Content-Type") == "image/png", r.headers.get("Content-Type")
                open(os.path.join(workdir, "qr.png"), "wb").write(r.read())
            assert zbar(os.path.join(workdir, "qr.png")) == url, f"/qr through {address} does not read as {url}"
        print("/qr through each address reads as that address")
        subprocess.run(["ip", "addr", "add", f"{LATER}/24", "dev", "lo"], check=True)
        later = f"http://{LATER}:{port}/"
        term.wait(lambda t: any(u == later and drawn(c) for u, c in codes(t)), f"a line and code for {LATER}")
        check_code(later, dict(codes(term.text))[later], lang, workdir)
        print(f"{LATER}, added while the server runs, gets its line and code")
    finally:
        term.stop()


def check_pipe(path, addresses):
    """A log gets the address lines in their plain form, no drawing."""
    proc = subprocess.Popen(server_args(path), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        lines = []
        deadline = time.monotonic() + 20
        while sum(bool(ADDRESS.fullmatch(x)) for x in lines) < len(addresses) and time.monotonic() < deadline:
            line = proc.stdout.readline()
            if not line:
                break
            lines.append(line.rstrip("\n"))
        found = sorted(re.sub(r"http://|:\d+/", "", ADDRESS.fullmatch(x).group(1)) for x in lines if ADDRESS.fullmatch(x))
        assert found == sorted(addresses), f"a pipe gets {lines}"
        assert lines[1].startswith("web page at ") and not any("\x1b" in x for x in lines), f"a pipe gets {lines}"
    finally:
        proc.terminate()
        proc.wait(10)
    print("a pipe gets the address lines alone")


def main():
    if not os.environ.get("KOVEX_NETNS"):
        print("skipped:", os.environ.get("KOVEX_NETNS_REFUSED", "not run in a network namespace (use netns.sh)"))
        return 77
    if shutil.which("zbarimg") is None:
        print("skipped: zbarimg is not installed")
        return 77
    path = sys.argv[1]
    addresses = ["10.77.0.1", "10.88.0.1"]
    for address in addresses:
        subprocess.run(["ip", "addr", "add", f"{address}/24", "dev", "lo"], check=True)
    routes = subprocess.run(["ip", "route", "show", "default"], capture_output=True, text=True, check=True).stdout
    assert not routes.strip(), f"the namespace has a default route: {routes}"
    workdir = tempfile.mkdtemp(prefix="kovex-addresses-test-")
    try:
        check_terminal(path, "C.UTF-8", addresses, workdir)
        addresses.append(LATER)
        check_terminal(path, "C", addresses, workdir)
        check_pipe(path, addresses)
        return 0
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


sys.exit(main())
