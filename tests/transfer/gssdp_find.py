#!/usr/bin/python3
# An independent SSDP client for the tests: GSSDP's resource browser searches for one target on
# one interface and prints each resource it finds as "USN <usn>" and "LOCATION <url>" lines, until
# it has found as many as asked (one unless a fourth argument says). Exits 0 when they were all
# found, 1 when the time runs out first.
import sys

import gi

gi.require_version("GSSDP", "1.6")
from gi.repository import GLib, GSSDP  # noqa: E402

interface, target, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
wanted = int(sys.argv[4]) if len(sys.argv) > 4 else 1
client = GSSDP.Client.new_full(interface, None, 0, GSSDP.UDAVersion.VERSION_1_0)
browser = GSSDP.ResourceBrowser.new(client, target)
loop = GLib.MainLoop()
found = []


def available(_browser, usn, locations):
    if usn in found:
        return
    found.append(usn)
    print("USN " + usn)
    for location in locations:
        print("LOCATION " + location)
    sys.stdout.flush()
    if len(found) >= wanted:
        loop.quit()


browser.connect("resource-available", available)
browser.set_active(True)
GLib.timeout_add_seconds(seconds, loop.quit)
loop.run()
sys.exit(0 if len(found) >= wanted else 1)
