"""A private X display: Xvfb on a free display number."""


class XDisplay:
    """Xvfb started in `session`, ended with it. Xvfb picks a free display
    number itself and writes it to a pipe (-displayfd), so a server that
    cannot start fails at once instead of being polled for."""

    def __init__(self, session, size="1280x1024", depth=24):
        self.process, number = session.start_reporting(
            "xvfb", ["Xvfb", "-screen", "0", f"{size}x{depth}", "-nolisten", "tcp"],
            ["-displayfd", "{fd}"])
        self.name = ":" + number
        self.size = size
        self.env = {"DISPLAY": self.name}

    def __repr__(self):
        return f"XDisplay({self.name}, {self.size})"

