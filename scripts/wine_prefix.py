#!/usr/bin/env python3
"""What a Wine prefix holds, read from the outside without starting Wine.

  wine_prefix.py snapshot PREFIX [HOME]
                                     every file and folder (with its size) and
                                     every registry key and value, one per
                                     line, sorted: two snapshots compare with
                                     diff; and the files in HOME, where Wine
                                     links the user's Desktop, Documents...
  wine_prefix.py values PREFIX KEY   the values of one key of the machine's
                                     registry (system.reg), NAME=VALUE a line
  wine_prefix.py subkeys PREFIX KEY  the names of a machine key's subkeys
  wine_prefix.py lnk FILE            the fields of a shortcut (.lnk)

Registry keys are written as in the .reg files, with single backslashes.
Wine's registry files stamp every key with the time it was last written
(the number after the key and its "#time=" line); these are left out, so
that only what a key holds counts.
"""

import re
import struct
import sys
from pathlib import Path

HIVES = ("system.reg", "user.reg", "userdef.reg")

# Values that Wine itself rewrites with the current date whenever a session
# starts its display driver, whatever program runs: their content does not
# count, only that they are there.
STAMPED_VALUES = {'"DriverDate"', '"DriverDateData"'}


def unescape(text):
    r"""A .reg string without its escapes: \\, \", \n, \0 and \xHHHH (Wine
    writes at most four hex digits, and four when a hex digit follows)."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 == len(text):
            out.append(c)
            i += 1
            continue
        n = text[i + 1]
        if n == "x":
            digits = re.match(r"[0-9a-fA-F]{1,4}", text[i + 2:])
            if digits:
                out.append(chr(int(digits.group(0), 16)))
                i += 2 + len(digits.group(0))
                continue
        out.append({"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(n, n))
        i += 2
    # The escapes are UTF-16 code units: a pair of surrogates is one letter.
    return "".join(out).encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace")


def read_hive(path):
    """{key: {name: raw value}} of one .reg file, continuation lines joined."""
    keys, key = {}, None
    lines = path.read_text(encoding="ascii", errors="surrogateescape").split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        while line.endswith("\\") and i < len(lines):
            line = line[:-1] + lines[i].lstrip()
            i += 1
        header = re.match(r"^\[(.*)\](?: \d+)?$", line)
        if header:
            key = unescape(header.group(1))
            keys.setdefault(key, {})
        elif key is not None and line and not line.startswith(("#", ";")):
            name, sep, value = split_value(line)
            if sep:
                keys[key][name] = value
    return keys


def split_value(line):
    """A value line as (name, "=", value); the name is @ or a quoted string."""
    if line.startswith("@="):
        return "@", "=", line[2:]
    match = re.match(r'^("(?:[^"\\]|\\.)*")=(.*)$', line)
    if not match:
        return line, "", ""
    return match.group(1), "=", match.group(2)


def readable(value):
    """A value for people: strings unescaped, anything else as written."""
    match = re.match(r'^(str\(\d\):)?"(.*)"$', value)
    if match:
        return (match.group(1) or "") + '"' + unescape(match.group(2)) + '"'
    return value


def files(folder, label="", skip=()):
    """Every file, folder and link below folder, links not followed."""
    lines = []
    for path in sorted(folder.rglob("*")):
        if path.relative_to(folder).as_posix() in skip:
            continue
        rel = label + path.relative_to(folder).as_posix()
        if path.is_symlink():
            lines.append(f"link {rel} -> {path.readlink()}")
        elif path.is_dir():
            lines.append(f"dir  {rel}")
        else:
            lines.append(f"file {rel} ({path.stat().st_size} bytes)")
    return lines


def snapshot(prefix, home=None):
    lines = files(prefix, skip=HIVES)
    if home is not None:
        lines += files(home, "$HOME/")
    for hive in HIVES:
        keys = read_hive(prefix / hive)
        # Wine writes a key on its own only while it has no subkeys and no
        # values: a key is there when any key below it is.
        names = {key[:end] for key in keys for end in
                 [i for i, c in enumerate(key) if c == "\\"] + [len(key)]}
        lines.extend(f"reg  {hive} [{key}]" for key in names)
        for key, values in keys.items():
            for name, value in values.items():
                shown = "(stamped by Wine)" if name in STAMPED_VALUES else readable(value)
                lines.append(f"reg  {hive} [{key}] {unescape(name)}={shown}")
    return sorted(lines)


def key_values(prefix, key):
    values = read_hive(prefix / "system.reg").get(key)
    if values is None:
        sys.exit(f"wine_prefix: no key [{key}]")
    for name, value in values.items():
        string = re.match(r'^"(.*)"$', value)
        dword = re.match(r"^dword:([0-9a-fA-F]{8})$", value)
        if string:
            value = unescape(string.group(1))
        elif dword:
            value = str(int(dword.group(1), 16))
        print(f"{unescape(name).strip(chr(34))}={value}")


def subkeys(prefix, key):
    for name in read_hive(prefix / "system.reg"):
        if name.startswith(key + "\\") and "\\" not in name[len(key) + 1:]:
            print(name[len(key) + 1:])


# Shell link (.lnk) layout: a 76-byte header, then, as its flags say, the
# target's item list, the link information (with the target as an ANSI
# path), and counted strings (UTF-16 when the link is Unicode).
LINK_FLAGS = ["HasLinkTargetIDList", "HasLinkInfo", "HasName", "HasRelativePath",
              "HasWorkingDir", "HasArguments", "HasIconLocation", "IsUnicode"]


def item_names(idlist):
    """The names along the target's item list. A file system item keeps its
    name in the ANSI code page (Cyrillic can be lost there), and in an
    extension block the long name in UTF-16: Windows writes a 0xBEEF0004
    block whose layout grows with its version, Wine a simpler one with no
    signature. The item's last two bytes give where that block starts."""
    names, pos = [], 0
    while pos + 2 <= len(idlist):
        size = struct.unpack_from("<H", idlist, pos)[0]
        if size == 0:
            break
        item = idlist[pos:pos + size]
        pos += size
        kind = item[2] & 0x70 if len(item) > 2 else 0
        if kind == 0x20:                            # a drive: "C:\"
            names.append(("drive", item[3:].split(b"\0")[0].decode("latin-1"), None))
        elif kind == 0x30 and len(item) > 16:       # a folder or a file
            if item[2] & 0x04:
                short = item[14:].decode("utf-16-le", "replace").split("\0")[0]
            else:
                short = item[14:].split(b"\0")[0].decode("latin-1")
            long_name = None
            ext = struct.unpack_from("<H", item, size - 2)[0]
            if 14 < ext < size - 8:
                block = item[ext:]
                version, signature = struct.unpack_from("<HI", block, 2)
                if signature == 0xBEEF0004:
                    start = 18 + (18 if version >= 7 else 0) + (2 if version >= 3 else 0) \
                        + (4 if version >= 9 else 0) + (4 if version >= 8 else 0)
                else:
                    start = 20
                long_name = block[start:].decode("utf-16-le", "replace").split("\0")[0] or None
            names.append(("item", short, long_name))
    return names


def lnk(path):
    data = path.read_bytes()
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        sys.exit(f"wine_prefix: {path} is not a shell link")
    flags = struct.unpack_from("<I", data, 20)[0]
    print("flags=" + " ".join(name for bit, name in enumerate(LINK_FLAGS) if flags & (1 << bit)))
    pos = 76
    if flags & 1:
        size = struct.unpack_from("<H", data, pos)[0]
        names = item_names(data[pos + 2:pos + 2 + size])
        pos += 2 + size
        ansi = "".join(n[1] if n[0] == "drive" else n[1] + "\\" for n in names).rstrip("\\")
        wide = "".join(n[1] if n[0] == "drive" else (n[2] or n[1]) + "\\" for n in names).rstrip("\\")
        print(f"idlist_ansi={ansi}")
        print(f"idlist_unicode={wide}")
    if flags & 2:
        size, header, _, _, base = struct.unpack_from("<IIIII", data, pos)
        info = data[pos:pos + size]
        local = info[base:].split(b"\0")[0] if base else b""
        print("linkinfo_ansi=" + local.decode("latin-1"))
        print("linkinfo_ansi_bytes=" + local.hex())
        if header >= 0x24:
            wide_base = struct.unpack_from("<I", info, 28)[0]
            print("linkinfo_unicode=" + info[wide_base:].decode("utf-16-le").split("\0")[0])
        pos += size
    unicode = bool(flags & 0x80)
    for bit, name in ((2, "name"), (3, "relative_path"), (4, "working_dir"),
                      (5, "arguments"), (6, "icon_location")):
        if not flags & (1 << bit):
            continue
        count = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        width = 2 if unicode else 1
        raw = data[pos:pos + count * width]
        pos += count * width
        text = raw.decode("utf-16-le" if unicode else "latin-1")
        # Wine counts the terminating zero as well; Windows does not.
        print(f"{name}={text.rstrip(chr(0))}")


def main():
    if len(sys.argv) in (3, 4) and sys.argv[1] == "snapshot":
        home = Path(sys.argv[3]) if len(sys.argv) == 4 else None
        print("\n".join(snapshot(Path(sys.argv[2]), home)))
    elif len(sys.argv) == 4 and sys.argv[1] == "values":
        key_values(Path(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "subkeys":
        subkeys(Path(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "lnk":
        lnk(Path(sys.argv[2]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
