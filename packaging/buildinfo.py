#!/usr/bin/env python3
"""Writes BUILDINFO, which says what the downloads were built from and with,
in the manner of Debian's .buildinfo files.

Usage: buildinfo.py OUTPUT COMMIT ROOT PACKAGES WINDOWS_ROOT WINDOWS_PACKAGES
                    WEB_ROOT WEB_PACKAGES DOWNLOAD...

ROOT is the Debian system that built the Debian package and PACKAGES a file
naming the Debian packages it holds for the build, one or more a line;
WINDOWS_ROOT and WINDOWS_PACKAGES the same for the system that built the
Windows program, WEB_ROOT and WEB_PACKAGES for the web site's. BUILDINFO
gives each system's release and lists its packages with everything they
depend on, as installed there (Installed-Build-Depends,
Windows-Build-Depends, Web-Build-Depends), so that a rebuild
elsewhere that gives other bytes can be compared with this one field by
field. It holds nothing of the machine that ran the build, and nothing
that may differ between two builds of the same commit in the same systems
(no date, folder, user, locale or time zone), so that it too is the same
byte for byte.
"""
import hashlib
import os
import re
import subprocess
import sys
from pathlib import Path

# The systems besides the Debian package's, in the order given, by the name
# that their fields begin with.
OTHER_SYSTEMS = ("Windows", "Web")
FIELDS = ["Package", "Architecture", "Version", "db:Status-Abbrev", "Provides", "Pre-Depends",
          "Depends"]


def installed(root=Path("/")):
    """{name: (architecture, version, [[alternative, ...], ...])} of the
    packages installed in the system in `root`, and {virtual name: [real
    name, ...]}."""
    listing = subprocess.run(
        ["dpkg-query", f"--admindir={root / 'var/lib/dpkg'}", "-W",
         "-f=" + "\t".join(f"${{{field}}}" for field in FIELDS) + "\n"],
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


def os_release(root=Path("/")):
    values = {}
    for line in (root / "etc/os-release").read_text(encoding="utf-8").splitlines():
        key, _, value = line.partition("=")
        values[key] = value.strip('"')
    return values


def depends(seeds_file, root, native):
    """The seeds of `seeds_file` and what they depend on, as installed in
    `root`, one " name (= version)" each."""
    seeds = Path(seeds_file).read_text(encoding="utf-8").split()
    packages, provided = installed(root)
    missing = sorted({seed for seed in seeds if seed not in packages and seed not in provided})
    if missing:
        sys.exit(f"buildinfo: not installed in {root}: {' '.join(missing)}")
    # The build's own architecture only: another one's libraries (Wine's)
    # take no part in it.
    return [f" {name} (= {version})" for name in closure(seeds, packages, provided)
            for arch, version, _ in sorted(packages[name]) if arch in (native, "all")]


def release(root):
    system = os_release(root)
    number = (root / "etc/debian_version").read_text(encoding="utf-8").strip()
    return system, f"{number} ({system.get('VERSION_CODENAME', 'unknown')})"


def listed(entries):
    return [entry + ("," if i < len(entries) - 1 else "") for i, entry in enumerate(entries)]


def main():
    others = 2 * len(OTHER_SYSTEMS)
    if len(sys.argv) < 6 + others:
        sys.exit("usage: buildinfo.py OUTPUT COMMIT ROOT PACKAGES WINDOWS_ROOT WINDOWS_PACKAGES "
                 "WEB_ROOT WEB_PACKAGES DOWNLOAD...")
    output, commit, root, seeds_file = sys.argv[1:5]
    systems = sys.argv[5:5 + others]
    downloads = sys.argv[5 + others:]
    root = Path(root)
    native = subprocess.run(["dpkg", f"--admindir={root / 'var/lib/dpkg'}",
                             "--print-architecture"], check=True, capture_output=True,
                            text=True).stdout.strip()
    system, built_on = release(root)
    lines = [
        "Format: 1.0",
        "Source: torvil",
        f"Commit: {commit}",
        f"Build-Origin: {system.get('NAME', 'unknown')}",
        f"Build-Release: {built_on}",
        f"Build-Architecture: {native}",
        "Checksums-Sha256:",
    ]
    for download in downloads:
        data = Path(download).read_bytes()
        lines.append(f" {hashlib.sha256(data).hexdigest()} {len(data)} {Path(download).name}")
    lines += ["Environment:", f' SOURCE_DATE_EPOCH="{os.environ["SOURCE_DATE_EPOCH"]}"',
              "Installed-Build-Depends:", *listed(depends(seeds_file, root, native))]
    for name, other_root, other_seeds in zip(OTHER_SYSTEMS, systems[::2], systems[1::2]):
        lines += [f"{name}-Build-Release: {release(Path(other_root))[1]}", f"{name}-Build-Depends:",
                  *listed(depends(other_seeds, Path(other_root), native))]
    Path(output).write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
