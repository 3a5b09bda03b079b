#!/usr/bin/env python3
# Lists what a screen reader sees of the running calculator over AT-SPI, then
# listens for notices that appear while another program types into it.
import subprocess
import sys
import time

from gi.repository import GLib
import pyatspi

def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(50):
        for app in desktop:
            if app is not None and app.name == "torvil":
                return app
        time.sleep(0.2)
    sys.exit("torvil not on the accessibility bus")

def walk(node, depth=0):
    yield depth, node
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)

app = find_app()
fields = []
for depth, node in walk(app):
    role = node.getRoleName()
    if role in ("text", "alert", "push button", "label", "frame", "dialog", "panel", "filler"):
        print("  " * depth + f"{role}: {node.name!r} / {node.description!r}")
    if role == "text":
        fields.append(node.name)
print(f"{len(fields)} text fields, {len(set(fields))} different names")

events = []
def on_showing(event):
    if event.detail1 == 1 and event.source.getRoleName() == "alert":
        events.append(event.source.name)
        print(f"EVENT showing alert: {event.source.name!r}", flush=True)
pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
typer = subprocess.Popen(sys.argv[1:])
def stop():
    if typer.poll() is not None:
        pyatspi.Registry.stop()
        return False
    return True

GLib.timeout_add(200, stop)
pyatspi.Registry.start()
print(f"alerts that appeared: {events}")
