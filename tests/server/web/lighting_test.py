#!/usr/bin/env python3
"""The page's lighting in headless Chromium against real kovex-servers.

usage: lighting_test.py KOVEX-SERVER KOVEX-TEST-XPLANE KOVEX-TEST-FLIGHTGEAR

Checks, each catching its own fault:
  - Page Down and Page Up step the page through 100, 80, 60, 45, 30, 20, 12 % and hold at the ends; the
    level dims the drawn panel (its computed filter, and once a screenshot's pixels) and a reload keeps it;
  - ?dim=33 shows the nearest step, 30 %, and what is changed there is not remembered; ?dim=junk is ignored;
  - the test X-Plane's instrument brightness 0.3 shows 30 % while following is on; switched off, the keys
    rule and the simulator's value no longer moves the page, which a reload keeps; a key pressed while
    following turns following off;
  - the test FlightGear's brightness reaches the pushed message; the built-in flight's messages carry none.
Exit 77 (skipped) when no chromium is installed.
"""
import json
import os
import shutil
import struct
import sys
import time
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402
from serverproc import Server  # noqa: E402
from simproc import TestSim  # noqa: E402
from wsclient import WebSocket  # noqa: E402

LIVE = "!document.getElementById('panel').classList.contains('stale')"
STATE = "(p => [Number(p.dataset.lighting), p.dataset.lightingFollow, getComputedStyle(p).filter, " \
        "!document.getElementById('lighting-follow-switch').hidden, document.getElementById('lighting-follow').checked])" \
        "(document.getElementById('panel'))"


def key(browser, name, times=1):
    code = {"PageUp": 33, "PageDown": 34}[name]
    for _ in range(times):
        for kind in ("rawKeyDown", "keyUp"):
            browser.call("Input.dispatchKeyEvent", type=kind, key=name, code=name, windowsVirtualKeyCode=code,
                         nativeVirtualKeyCode=code)


def state(browser):
    level, follow, css, switch_shown, switch_on = browser.eval(STATE)
    return {"level": level, "follow": follow, "filter": css, "switch": switch_shown, "switch_on": switch_on}


def wait_level(browser, level, what, follow=None):
    condition = f"{STATE}[0] === {level}" + (f" && {STATE}[1] === '{follow}'" if follow else "")
    browser.wait_for(condition, what)
    shown = state(browser)
    want = "none" if level == 100 else f"brightness({level / 100:g})"
    assert shown["filter"] in (want, "brightness(1)" if level == 100 else want), f"{what}: {shown}"
    return shown


def png_mean(data):
    """The mean of all colour channels of an 8-bit, non-interlaced RGB or RGBA PNG, 0 to 255."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width = 8, b"", 0
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, f"PNG kind {depth} {colour} {interlace}"
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride = zlib.decompress(idat), width * bpp
    previous, total = bytearray(stride), 0
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        total += sum(row) - (sum(row[3::4]) if bpp == 4 else 0)
        previous = row
    return total / (width * height * 3)


def dial_brightness(browser):
    """The screenshot's mean brightness over engine 1's fuel-flow dial."""
    r = browser.eval("(r => [r.x, r.y, r.width, r.height])(document.querySelector("
                     "'[aria-label=\"Engine 1 fuel flow\"]').getBoundingClientRect())")
    clip = {"x": r[0], "y": r[1], "width": r[2], "height": r[3], "scale": 1}
    import base64
    return png_mean(base64.b64decode(browser.call("Page.captureScreenshot", format="png", clip=clip)["data"]))


def pushed(web_port, count):
    """The next count messages the page's stream pushes."""
    ws = WebSocket("127.0.0.1", web_port, "/live")
    try:
        return [json.loads(ws.receive_text()) for _ in range(count)]
    finally:
        ws.close()


def check_keys_and_address(browser, server):
    browser.call("Page.navigate", url=server.url)
    browser.wait_for(LIVE, "the page shows live values")
    shown = wait_level(browser, 100, "a fresh browser shows full brightness")
    assert shown["follow"] == "on" and not shown["switch"], f"the built-in flight offers no lighting to follow: {shown}"
    # The live panel's own fade-in (a transition out of the dimmed "no live data" look) is over first.
    browser.wait_for("document.getAnimations().length === 0", "the page's fade-in ends")
    bright = dial_brightness(browser)
    key(browser, "PageDown", 2)
    wait_level(browser, 60, "two Page Downs give 60 %")
    key(browser, "PageDown", 6)
    wait_level(browser, 12, "Page Down stops at 12 %")
    key(browser, "PageUp")
    wait_level(browser, 20, "Page Up brightens one step")
    dim = dial_brightness(browser)
    assert bright > 10 and abs(dim / bright - 0.2) < 0.03, f"the dial's pixels: {bright:.1f} full, {dim:.1f} at 20 %"
    print(f"keys step the level; the dial's pixels went from {bright:.1f} to {dim:.1f} at 20 %")
    key(browser, "PageUp", 8)
    wait_level(browser, 100, "Page Up stops at 100 %")
    key(browser, "PageDown", 5)
    wait_level(browser, 20, "back to 20 %")

    browser.call("Page.reload")
    browser.wait_for(LIVE, "the reloaded page shows live values")
    wait_level(browser, 20, "a reload keeps 20 %")
    browser.call("Page.navigate", url=server.url + "?dim=33")
    wait_level(browser, 30, "?dim=33 shows the nearest step", follow="off")
    key(browser, "PageUp")
    wait_level(browser, 45, "keys still act under ?dim")
    browser.call("Page.navigate", url=server.url + "?dim=junk")
    wait_level(browser, 20, "?dim=junk is ignored and the remembered level, not the one picked under ?dim, shows",
               follow="on")
    print("the level is remembered; ?dim=33 shows 30 % and remembers nothing; ?dim=junk is ignored")


def check_following(browser, server_path, xplane_path):
    xplane = TestSim(xplane_path, "--lifetime", "120", "--brightness", "0.3")
    server = Server(server_path, "--web", "0", "--xplane", "--sim-address", xplane.address)
    try:
        browser.call("Page.navigate", url=server.url)
        shown = wait_level(browser, 30, "the page follows X-Plane's brightness 0.3", follow="on")
        assert shown["switch"] and shown["switch_on"], f"the switch shows following: {shown}"
        browser.click("#lighting-follow")
        wait_level(browser, 30, "switched off, the level stays", follow="off")
        key(browser, "PageUp")
        wait_level(browser, 45, "switched off, Page Up brightens")
        time.sleep(1)  # X-Plane's 0.3 keeps coming, 5 times a second
        shown = state(browser)
        assert shown["level"] == 45 and not shown["switch_on"], f"the simulator moved the level back: {shown}"
        browser.call("Page.reload")
        browser.wait_for(f"{LIVE} && {STATE}[3]", "the reloaded page shows the switch")
        shown = wait_level(browser, 45, "a reload keeps following off and the level", follow="off")
        assert not shown["switch_on"], f"{shown}"
        browser.click("#lighting-follow")
        wait_level(browser, 30, "switched on again, the page follows", follow="on")
        key(browser, "PageDown")
        wait_level(browser, 20, "Page Down while following picks the user's level and ends following", follow="off")
        print("X-Plane's brightness is followed; the switch and a key end following, and a reload keeps it off")
    finally:
        server.stop()
        xplane.stop()


def check_messages(model_server, server_path, flightgear_path):
    messages = pushed(model_server.web_port, 5)
    assert all("lighting" not in m for m in messages), f"the built-in flight sent a lighting: {messages[0]}"
    flightgear = TestSim(flightgear_path, "--lifetime", "120", "--brightness", "0.55")
    server = Server(server_path, "--web", "0", "--flightgear", "--sim-address", flightgear.address)
    try:
        deadline = time.monotonic() + 10
        lighting = None
        while lighting is None and time.monotonic() < deadline:
            lighting = next((m["lighting"] for m in pushed(server.web_port, 5) if "lighting" in m), None)
        assert lighting == 0.55, f"FlightGear's instruments-norm 0.55 pushed as {lighting}"
        print("FlightGear's lighting is pushed as 0.55; the built-in flight's messages carry none")
    finally:
        server.stop()
        flightgear.stop()


def main():
    if shutil.which("chromium") is None:
        print("chromium is not installed: skipped")
        return 77
    server_path, xplane_path, flightgear_path = sys.argv[1:4]
    server = Server(server_path, "--web", "0", "--time-scale", "0", "--start-at", "600")
    browser = Browser()
    try:
        browser.call("Page.enable")
        check_keys_and_address(browser, server)
        check_following(browser, server_path, xplane_path)
        check_messages(server, server_path, flightgear_path)
        return 0
    finally:
        browser.close()
        server.stop()


sys.exit(main())
