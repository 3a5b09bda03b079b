"""The X clipboard read back, for texts a program copies.

A copy is recognised against a sentinel: before the program copies, the
clipboard is set to a text no program of ours would copy, served by our own
xclip; whatever replaces it is the program's copy. A read that gives nothing
at all came while the clipboard changed hands (or from an owner that did not
answer in time), so it is asked again, never taken for an empty copy.
"""
import os
import subprocess
import time

from .process import Timeout, wait_until

READ_TIMEOUT = 3  # seconds an owner has to answer one read


class Clipboard:
    def __init__(self, session, display):
        self.session = session
        self.display = display
        self.env = {**os.environ, **display.env}
        self.sentinel = None
        self._count = 0
        self._owners = []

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
        attempts = 3
        for attempt in range(attempts):
            owner = self.session.start(
                f"clipboard-{self._count}-{attempt}",
                ["xclip", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i"],
                env=self.env, stdin=subprocess.PIPE)
            owner.stdin.write(self.sentinel.encode())
            owner.stdin.close()
            self._owners.append(owner)
            try:
                wait_until(lambda: self.read() == self.sentinel, timeout / attempts,
                           interval=0.02, what=f"the clipboard set to {self.sentinel!r}")
                break
            except Timeout:
                # An earlier sentinel's owner can go on answering: all of
                # ours go, and the clipboard is taken anew.
                self._end_owners()
                if attempt == attempts - 1:
                    raise
        # Those that lost the clipboard to the new one are of no more use.
        self._end_owners(keep=owner)
        return self.sentinel

    def _end_owners(self, keep=None):
        for owner in self._owners:
            if owner is not keep and owner.poll() is None:
                owner.terminate()
                owner.wait()
        self._owners = [keep] if keep is not None else []

    def _copied(self):
        value = self.read()
        return value if value is not None and value != self.sentinel else None

    def copied(self, timeout, *, nothing=None, again=None, again_after=3,
               what="a copy to the clipboard"):
        """What a program copied since the sentinel was set, waited for.

        `nothing`, if given, is asked too: once it returns true the program
        is taken to have copied nothing, and "" is returned. `again`, if
        given, copies once more: when nothing came for `again_after` s, a
        new sentinel is set and `again` called (Wine's clipboard now and
        then lets a program's copy go by while one of ours holds the X
        clipboard, and takes the next one after a new owner came). Raises
        driver.process.Timeout when nothing came within `timeout` s."""
        repeat_at = time.monotonic() + again_after

        def answer():
            nonlocal repeat_at
            value = self._copied()
            if value is not None:
                return (value,)
            if nothing is not None and nothing():
                return ("",)
            if again is not None and time.monotonic() >= repeat_at:
                print(f"clipboard: no copy within {again_after} s for {what}: copied again")
                self.set_sentinel()
                again()
                repeat_at = time.monotonic() + again_after
            return None
        return wait_until(answer, timeout, interval=0.02, what=what)[0]

    def copy_with(self, action, timeout, *, again=None, what="a copy to the clipboard"):
        """Sets a sentinel, calls `action` (keys that copy) and returns what
        they copied, or "" when the sentinel is still there after `timeout`.
        `again`, if given, copies once more where `action` left off (as
        `copied` calls it): a copy that Wine let go by is asked for anew
        instead of being taken for none."""
        self.set_sentinel()
        action()
        try:
            return self.copied(timeout, again=again, what=what)
        except Timeout:
            return ""
