"""The X clipboard read back, for texts a program copies.

A copy is recognised against a sentinel: before the program copies, the
clipboard is set to a text no program of ours would copy, served by our own
xclip; whatever replaces it is the program's copy. A read that gives nothing
at all came while the clipboard changed hands (or from an owner that did not
answer in time), so it is asked again, never taken for an empty copy.
"""
import os
import subprocess

from .process import Timeout, wait_until

READ_TIMEOUT = 3  # seconds an owner has to answer one read


class Clipboard:
    def __init__(self, session, display):
        self.session = session
        self.display = display
        self.env = {**os.environ, **display.env}
        self.sentinel = None
        self._count = 0

    def read(self):
        """The clipboard's text, or None when no owner answered with any."""
        try:
            found = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"],
                                   env=self.env, capture_output=True, timeout=READ_TIMEOUT)
        except subprocess.TimeoutExpired:
            return None
        if found.returncode != 0 or not found.stdout:
            return None
        return found.stdout.decode("utf-8", "replace")

    def set_sentinel(self, timeout=10):
        """Sets the clipboard to a new sentinel, served until a program takes
        the clipboard over, and returns it once it can be read back."""
        self._count += 1
        self.sentinel = f"@@nothing copied {self._count}@@"
        owner = self.session.start(
            f"clipboard-{self._count}",
            ["xclip", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i"],
            env=self.env, stdin=subprocess.PIPE)
        owner.stdin.write(self.sentinel.encode())
        owner.stdin.close()
        wait_until(lambda: self.read() == self.sentinel, timeout, interval=0.02,
                   what=f"the clipboard set to {self.sentinel!r}")
        return self.sentinel

    def _copied(self):
        value = self.read()
        return value if value is not None and value != self.sentinel else None

    def copied(self, timeout, *, nothing=None, what="a copy to the clipboard"):
        """What a program copied since the sentinel was set, waited for.

        `nothing`, if given, is asked too: once it returns true the program
        is taken to have copied nothing, and "" is returned. Raises
        driver.process.Timeout when neither came within `timeout` s."""
        def answer():
            value = self._copied()
            if value is not None:
                return (value,)
            if nothing is not None and nothing():
                return ("",)
            return None
        return wait_until(answer, timeout, interval=0.02, what=what)[0]

    def copy_with(self, action, timeout, what="a copy to the clipboard"):
        """Sets a sentinel, calls `action` (keys that copy) and returns what
        they copied, or "" when the sentinel is still there after `timeout`."""
        self.set_sentinel()
        action()
        try:
            return self.copied(timeout, what=what)
        except Timeout:
            return ""
