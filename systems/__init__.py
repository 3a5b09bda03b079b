"""The Debian systems that the Windows build and the desktop checks run in."""
