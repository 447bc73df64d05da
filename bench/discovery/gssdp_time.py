#!/usr/bin/python3
# The reference search: GSSDP's resource browser looks for root devices on one interface, reads
# the description of each location it is told of (as Korvel does), and prints the milliseconds
# from its start until every expected location has been found and read, or fails after 10 s.
import sys
import time
import urllib.request

import gi

gi.require_version("GSSDP", "1.6")
from gi.repository import GLib, GSSDP  # noqa: E402

interface, expected = sys.argv[1], set(sys.argv[2:])
started = time.monotonic()
client = GSSDP.Client.new_full(interface, None, 0, GSSDP.UDAVersion.VERSION_1_0)
browser = GSSDP.ResourceBrowser.new(client, "upnp:rootdevice")
loop = GLib.MainLoop()
read = set()


def available(_browser, _usn, locations):
    for location in locations:
        if location in expected and location not in read:
            with urllib.request.urlopen(location, timeout=2) as answer:
                answer.read()
            read.add(location)
    if read == expected:
        print(f"{(time.monotonic() - started) * 1000:.1f}")
        loop.quit()


browser.connect("resource-available", available)
browser.set_active(True)
GLib.timeout_add_seconds(10, loop.quit)
loop.run()
sys.exit(0 if read == expected else 1)
