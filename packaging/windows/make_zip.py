#!/usr/bin/env python3
"""Writes the portable ZIP from a staged Windows layout.

Usage: make_zip.py STAGE ZIP FOLDER

The ZIP unpacks into a folder of its own, FOLDER. Names are stored as UTF-8
with the flag that says so, which Explorer's own unpacking reads.
"""
import sys
import zipfile
from pathlib import Path


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make_zip.py STAGE ZIP FOLDER")
    stage, target, folder = Path(sys.argv[1]), sys.argv[2], sys.argv[3]
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for path in sorted(stage.iterdir()):
            archive.write(path, f"{folder}/{path.name}")


if __name__ == "__main__":
    main()
