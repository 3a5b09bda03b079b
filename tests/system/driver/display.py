"""A private X display: Xvfb on a free display number."""
import os


class XDisplay:
    """Xvfb started in `session`, ended with it. Xvfb picks a free display
    number itself and writes it to a pipe (-displayfd), so a server that
    cannot start fails at once instead of being polled for."""

    def __init__(self, session, size="1280x1024", depth=24):
        reader, writer = os.pipe()
        try:
            self.process = session.start(
                "xvfb", ["Xvfb", "-displayfd", str(writer), "-screen", "0", f"{size}x{depth}",
                         "-nolisten", "tcp"], pass_fds=[writer])
        finally:
            os.close(writer)
        # The number, or end of file once Xvfb has given up.
        with os.fdopen(reader) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise RuntimeError(f"Xvfb did not start (status {self.process.poll()}); see "
                               f"{session.path('xvfb.out')}")
        self.name = ":" + number
        self.size = size
        self.env = {"DISPLAY": self.name}

    def __repr__(self):
        return f"XDisplay({self.name}, {self.size})"

