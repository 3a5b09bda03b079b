"""What a Windows screen reader is given through UI Automation, under Wine.

`Client` runs the test tool tests/uia_client (built with the Windows test
suites) on a window and reads the window's tree as a screen reader walks
it: each element's control type, name, AutomationId, Value.IsReadOnly and
full description; and each focus change that it is told of. `notifications` reads the UIA notifications that a
program raised from its Wine log: Wine 10's UiaRaiseNotificationEvent is a
stub that logs each call on WINEDEBUG=fixme+uiautomation, with the text's
non-ASCII characters as \\XXXX and a long text cut short.
"""
import json
import re
import subprocess
import threading
from typing import NamedTuple

from .process import wait_until

# UI Automation's control type identifiers, by the names screen readers use.
CONTROL_TYPES = {50000: "Button", 50004: "Edit", 50020: "Text", 50025: "Custom",
                 50026: "Group", 50032: "Window", 50033: "Pane"}

# What Wine logs of each call: where from, kind, processing, text, activity.
LOGGED_CALL = re.compile(r'fixme:uiautomation:UiaRaiseNotificationEvent \((\w+), (-?\d+), (-?\d+), '
                         r'(?:L"((?:[^"\\]|\\.)*)"(\.\.\.)?|NULL), (?:L"((?:[^"\\]|\\.)*)"|NULL)\)')
_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


class Element(NamedTuple):
    depth: object  # in the tree; None for a focus change
    control_type: str  # a name of CONTROL_TYPES, or the number
    name: str
    automation_id: str
    read_only: object  # True, False or None where it has no Value pattern
    description: str


class Notification(NamedTuple):
    kind: int
    processing: int
    text: str   # as logged: only its beginning when `cut`
    cut: bool
    activity: str

    def says(self, text):
        """Whether this is a notification with the text `text`."""
        return text.startswith(self.text) if self.cut else text == self.text


def _unescaped(logged):
    return re.sub(r"\\([0-9a-fA-F]{4}|.)",
                  lambda m: chr(int(m[1], 16)) if len(m[1]) == 4 else _ESCAPES.get(m[1], m[1]),
                  logged or "")


def notifications(log):
    """The notifications logged in the text of a Wine log, in order."""
    return [Notification(int(kind), int(processing), _unescaped(text), bool(cut),
                         _unescaped(activity))
            for _, kind, processing, text, cut, activity in LOGGED_CALL.findall(log)]


def _element(found):
    kind = found["controlType"]
    return Element(found.get("depth"), CONTROL_TYPES.get(kind, kind), found["name"],
                   found["automationId"], found["readOnly"], found["description"])


class Client:
    """The UIA client on the window titled `title`, run by `prefix` (a
    driver.wine.Prefix) in `session`; `program` is its Windows path."""

    def __init__(self, session, prefix, program, title, timeout=60):
        self.timeout = timeout
        self.lines = []
        errors = open(session.path("uia-client.err"), "w")
        try:
            self.process = prefix.start(session, "uia-client", [program, title],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=errors, text=True, encoding="utf-8")
        finally:
            errors.close()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._await("ready")

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(json.loads(line))

    def _await(self, key, since=0):
        def answered():
            if self.process.poll() is not None and len(self.lines) <= since:
                raise RuntimeError(f"the UIA client ended (status {self.process.returncode})")
            return next((line[key] for line in self.lines[since:] if key in line), None)
        return wait_until(answered, self.timeout, what=f"the UIA client's {key!r}")

    def tree(self):
        """The window and every element under it, depth first."""
        since = len(self.lines)
        self.process.stdin.write("tree\n")
        self.process.stdin.flush()
        return [_element(found) for found in self._await("tree", since)]

    def focus_changes(self, since=0):
        """The elements that took the focus, in turn, from the `since`th
        line of the client's on."""
        return [_element(line["focus"]) if line["focus"] else None
                for line in self.lines[since:] if "focus" in line]

    def mark(self):
        """Where the client's output is now, for focus_changes."""
        return len(self.lines)

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.write("quit\n")
            self.process.stdin.close()
            wait_until(lambda: self.process.poll() is not None, 30, what="the UIA client's end")
