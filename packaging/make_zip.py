#!/usr/bin/env python3
"""Writes a ZIP download from a staged folder of plain files: the portable
Windows ZIP from its layout, the web site's from the site.

Usage: make_zip.py STAGE ZIP [FOLDER]

The ZIP unpacks into a folder of its own, FOLDER, or without it holds the
files at its top (the site, whose index.html a web server serves from
wherever it is unpacked). Names are stored as UTF-8 with the flag that
says so, which Explorer's own unpacking reads.

The same stage gives the same bytes wherever and whenever it was built:
entries in the order of their names, each with the time of
SOURCE_DATE_EPOCH (the commit's, set by scripts/release.sh and
scripts/windows_package.sh) and fixed modes instead of the stage's, which
follow the builder's umask: the folder 0755, programs (.exe) 0755, other
files 0644.
"""
import os
import sys
import time
import zipfile
from pathlib import Path

# The oldest time that a ZIP entry can hold.
ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def entry_time():
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if value is None:
        sys.exit("make_zip: SOURCE_DATE_EPOCH is not set (scripts/release.sh sets it)")
    if not value.isdigit():
        sys.exit(f"make_zip: SOURCE_DATE_EPOCH is not a number of seconds: {value!r}")
    return time.gmtime(max(int(value), ZIP_EPOCH))[:6]


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: make_zip.py STAGE ZIP [FOLDER]")
    stage, target = Path(sys.argv[1]), sys.argv[2]
    top = sys.argv[3] + "/" if len(sys.argv) == 4 else ""
    when = entry_time()
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        if top:
            # The folder's own entry, so that unzip gives it 0755 whatever the umask.
            info = zipfile.ZipInfo(top, date_time=when)
            info.create_system = 3  # permissions in Unix form, as unzip reads them
            info.external_attr = (0o040755 << 16) | 0x10  # and the MS-DOS folder flag
            archive.writestr(info, b"")
        for path in sorted(stage.iterdir(), key=lambda p: p.name.encode("utf-8")):
            if not path.is_file():
                sys.exit(f"make_zip: {path}: only plain files go into the ZIP")
            info = zipfile.ZipInfo(top + path.name, date_time=when)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            mode = 0o755 if path.suffix.lower() == ".exe" else 0o644
            info.external_attr = (0o100000 | mode) << 16
            archive.writestr(info, path.read_bytes(), compresslevel=9)


if __name__ == "__main__":
    main()
