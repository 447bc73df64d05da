#!/usr/bin/python3
# An independent SSDP client for the tests: GSSDP's resource browser searches for one target on
# one interface and prints the first resource it finds as "USN <usn>" and "LOCATION <url>" lines.
# Exits 0 when found, 1 when the time runs out.
import sys

import gi

gi.require_version("GSSDP", "1.6")
from gi.repository import GLib, GSSDP  # noqa: E402

interface, target, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
client = GSSDP.Client.new_full(interface, None, 0, GSSDP.UDAVersion.VERSION_1_0)
browser = GSSDP.ResourceBrowser.new(client, target)
loop = GLib.MainLoop()
found = []


def available(_browser, usn, locations):
    found.append(usn)
    print("USN " + usn)
    for location in locations:
        print("LOCATION " + location)
    loop.quit()


browser.connect("resource-available", available)
browser.set_active(True)
GLib.timeout_add_seconds(seconds, loop.quit)
loop.run()
sys.exit(0 if found else 1)
