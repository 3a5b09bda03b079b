#!/usr/bin/env python3
"""Writes BUILDINFO, which says what the downloads were built from and with,
in the manner of Debian's .buildinfo files.

Usage: buildinfo.py OUTPUT COMMIT PACKAGES DOWNLOAD...

PACKAGES is a file naming the Debian packages that the build asked for, one
or more a line. BUILDINFO lists them with everything they depend on, as
installed (Installed-Build-Depends), so that a rebuild elsewhere that gives
other bytes can be compared with this one field by field. It holds nothing
that may differ between two builds of the same commit on the same system
(no date, folder, user, locale or time zone), so that it too is the same
byte for byte.
"""
import hashlib
import os
import re
import subprocess
import sys
from pathlib import Path

FIELDS = ["Package", "Architecture", "Version", "db:Status-Abbrev", "Provides", "Pre-Depends",
          "Depends"]


def installed():
    """{name: (architecture, version, [[alternative, ...], ...])} of the
    installed packages, and {virtual name: [real name, ...]}."""
    listing = subprocess.run(
        ["dpkg-query", "-W", "-f=" + "\t".join(f"${{{field}}}" for field in FIELDS) + "\n"],
        check=True, capture_output=True, text=True).stdout
    packages, provided = {}, {}
    for line in listing.splitlines():
        name, arch, version, status, provides, pre_depends, depends = line.split("\t")
        if not status.startswith("ii"):
            continue
        relations = [[re.split(r"[\s(:]", choice.strip(), maxsplit=1)[0]
                      for choice in group.split("|")]
                     for group in f"{pre_depends},{depends}".split(",") if group.strip()]
        packages.setdefault(name, []).append((arch, version, relations))
        for virtual in provides.split(","):
            if virtual.strip():
                provided.setdefault(re.split(r"[\s(]", virtual.strip(), maxsplit=1)[0],
                                    []).append(name)
    return packages, provided


def closure(seeds, packages, provided):
    """The seeds and everything they depend on, through whichever
    alternative or provider is installed."""
    wanted, queue = set(), list(seeds)
    while queue:
        name = queue.pop()
        if name in wanted:
            continue
        if name not in packages:
            queue += provided.get(name, [])[:1]
            continue
        wanted.add(name)
        for _, _, relations in packages[name]:
            for group in relations:
                present = [choice for choice in group if choice in packages or choice in provided]
                if present:
                    queue.append(present[0])
    return sorted(wanted)


def os_release():
    values = {}
    for line in Path("/etc/os-release").read_text(encoding="utf-8").splitlines():
        key, _, value = line.partition("=")
        values[key] = value.strip('"')
    return values


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: buildinfo.py OUTPUT COMMIT PACKAGES DOWNLOAD...")
    output, commit, seeds_file, *downloads = sys.argv[1:]
    seeds = Path(seeds_file).read_text(encoding="utf-8").split()
    packages, provided = installed()
    missing = sorted({seed for seed in seeds if seed not in packages and seed not in provided})
    if missing:
        sys.exit(f"buildinfo: not installed: {' '.join(missing)}")
    native = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                            text=True).stdout.strip()
    system = os_release()
    release = Path("/etc/debian_version").read_text(encoding="utf-8").strip()
    lines = [
        "Format: 1.0",
        "Source: torvil",
        f"Commit: {commit}",
        f"Build-Origin: {system.get('NAME', 'unknown')}",
        f"Build-Release: {release} ({system.get('VERSION_CODENAME', 'unknown')})",
        f"Build-Architecture: {native}",
        "Checksums-Sha256:",
    ]
    for download in downloads:
        data = Path(download).read_bytes()
        lines.append(f" {hashlib.sha256(data).hexdigest()} {len(data)} {Path(download).name}")
    lines += ["Environment:", f' SOURCE_DATE_EPOCH="{os.environ["SOURCE_DATE_EPOCH"]}"',
              "Installed-Build-Depends:"]
    # The build's own architecture only: another one's libraries (Wine's)
    # take no part in it.
    entries = [f" {name} (= {version})" for name in closure(seeds, packages, provided)
               for arch, version, _ in sorted(packages[name]) if arch in (native, "all")]
    lines += [entry + ("," if i < len(entries) - 1 else "") for i, entry in enumerate(entries)]
    Path(output).write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
