#!/usr/bin/env python3
"""Prints the apt source entry through which `apt-get source qt6-base` can
fetch the source of the installed Qt: the machine's own entries for the
archive that the installed qt6-base-dev came from, as deb-src.

Usage: qt_source_entry.py POLICY_OUTPUT

POLICY_OUTPUT is a file with the output of `apt-cache policy qt6-base-dev`.
Entries are read in whichever form the machine has them: deb822 stanzas in
/etc/apt/sources.list.d/*.sources, or one-line entries in
/etc/apt/sources.list and /etc/apt/sources.list.d/*.list. Prints deb822
stanzas when the archive was found in that form, one-line entries
otherwise, preceded by a line "format: sources" or "format: list"; exits
1 when no entry names that archive.
"""
import re
import sys
from pathlib import Path

APT = Path("/etc/apt")


def archives(policy):
    """The archive addresses from which the installed version is available
    (the lines under the `***` version)."""
    found, installed = [], False
    for line in policy.splitlines():
        if re.match(r"\s*\*\*\* ", line):
            installed = True
            continue
        if installed and re.match(r"\s*\d+ \S+ \S+ \S+ Packages$", line.rstrip()):
            found.append(line.split()[1].rstrip("/"))
        elif installed and re.match(r"\s+\S+ \d+$", line.rstrip()):
            break  # the next version of the table
    return found


def stanzas(text):
    for block in re.split(r"\n\s*\n", text):
        fields, key = {}, None
        for line in block.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and key:
                fields[key] += "\n" + line
                continue
            key, _, value = line.partition(":")
            key = key.strip()
            fields[key] = value.strip()
        if fields:
            yield fields


def deb822_entries(wanted):
    out = []
    for path in sorted((APT / "sources.list.d").glob("*.sources")):
        for fields in stanzas(path.read_text(encoding="utf-8", errors="replace")):
            if fields.get("Enabled", "yes").lower() == "no":
                continue
            if "deb" not in fields.get("Types", "").split():
                continue
            if not any(uri.rstrip("/") in wanted for uri in fields.get("URIs", "").split()):
                continue
            fields["Types"] = "deb-src"
            out.append("\n".join(f"{key}: {value}" for key, value in fields.items()))
    return out


def one_line_entries(wanted):
    out = []
    files = [APT / "sources.list"] + sorted((APT / "sources.list.d").glob("*.list"))
    for path in files:
        if not path.is_file():
            continue
        for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
            entry = re.match(r"\s*deb(\s+\[[^\]]*\])?\s+(\S+)(\s+[^#]*)", line)
            if entry and entry[2].rstrip("/") in wanted:
                out.append(f"deb-src{entry[1] or ''} {entry[2]}{entry[3].rstrip()}")
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: qt_source_entry.py POLICY_OUTPUT")
    wanted = set(archives(Path(sys.argv[1]).read_text(encoding="utf-8", errors="replace")))
    if not wanted:
        sys.exit("qt_source_entry: apt does not say which archive the installed qt6-base-dev came from")
    entries = deb822_entries(wanted)
    if entries:
        print("format: sources")
        print("\n\n".join(entries))
        return
    entries = one_line_entries(wanted)
    if entries:
        print("format: list")
        print("\n".join(entries))
        return
    sys.exit("qt_source_entry: no apt source entry names the archive of the installed qt6-base-dev")


if __name__ == "__main__":
    main()
