#!/usr/bin/env python3
"""Gives the members of a Debian package's ar archive mode 0644, as
dpkg-deb writes them.

Usage: deb_member_modes.py PACKAGE.deb

CPack writes debian-binary, control.tar.* and data.tar.* into the archive
with the modes that the builder's umask gave its temporary files, so the
same package would otherwise differ from one umask to another. Only the
mode fields change; the file keeps its size.
"""
import sys

MAGIC = b"!<arch>\n"
HEADER = 60
MODE = slice(40, 48)
SIZE = slice(48, 58)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: deb_member_modes.py PACKAGE.deb")
    path = sys.argv[1]
    with open(path, "rb") as package:
        data = bytearray(package.read())
    if not data.startswith(MAGIC):
        sys.exit(f"deb_member_modes: {path}: not an ar archive")
    at = len(MAGIC)
    while at < len(data):
        header = data[at:at + HEADER]
        if len(header) != HEADER or header[58:60] != b"`\n":
            sys.exit(f"deb_member_modes: {path}: a broken member header at byte {at}")
        header[MODE] = b"100644".ljust(8)
        data[at:at + HEADER] = header
        size = int(header[SIZE].decode("ascii"))
        at += HEADER + size + size % 2
    with open(path, "r+b") as package:
        package.write(data)


if __name__ == "__main__":
    main()
