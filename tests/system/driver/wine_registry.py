"""What a Wine prefix holds, read from the outside without starting Wine.

- snapshot(prefix, home): every file and folder (with its size) and every
  registry key and value, one readable line each, sorted, so that two
  snapshots compare line for line; the files in HOME count too, since Wine
  links the user's Desktop, Documents and the like there;
- key_values(prefix, key) and subkeys(prefix, key): one key of the
  machine's registry (system.reg);
- read_shortcut(path): the fields of a shell link (.lnk).

Registry keys are written as in the .reg files, with single backslashes.
Wine's registry files stamp every key with the time it was last written
(the number after the key and its "#time=" line); these are left out, so
that only what a key holds counts. So are the keys of the display hardware
that Wine's display driver writes (WINE_HARDWARE_KEYS), and the shader
cache that the system's Mesa keeps in HOME (MESA_CACHES).
"""
import re
import struct
from dataclasses import dataclass, field
from pathlib import Path

HIVES = ("system.reg", "user.reg", "userdef.reg")

# Values that Wine itself rewrites with the current date whenever a session
# starts its display driver, whatever program runs: their content does not
# count, only that they are there.
STAMPED_VALUES = {'"DriverDate"', '"DriverDateData"'}
# The display hardware as Wine's display driver describes it: the adapters
# and monitors, their device classes and instances. Wine writes these again
# (removing, adding, or changing the case of an id) when a program lists the
# monitors, as Qt does as it starts; no program installs them. Each lies in
# a control set: Wine 8 writes them as CurrentControlSet, Wine 10 under
# ControlSet001, which CurrentControlSet links to.
WINE_HARDWARE_KEYS = (
    "Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}",
    "Control\\Class\\{4D36E96E-E325-11CE-BFC1-08002BE10318}",
    "Control\\DeviceClasses",
    "Enum\\DISPLAY",
)
_CONTROL_SET = re.compile(r"system\\(?:currentcontrolset|controlset\d{3})\\(.*)$")
# Where Mesa keeps its shader cache in HOME (as ~/.cache is by default):
# the system's graphics, written whenever a program draws, not installed.
MESA_CACHES = re.compile(r"^\.cache(?:/mesa_shader_cache(?:_db)?(?:/.*)?)?$")


def _wine_hardware(key):
    below = _CONTROL_SET.match(key.lower())
    return bool(below) and any(below[1] == root.lower() or below[1].startswith(root.lower() + "\\")
                               for root in WINE_HARDWARE_KEYS)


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
    lines = Path(path).read_text(encoding="ascii", errors="surrogateescape").split("\n")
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
            name, sep, value = _split_value(line)
            if sep:
                keys[key][name] = value
    return keys


def _split_value(line):
    """A value line as (name, "=", value); the name is @ or a quoted string."""
    if line.startswith("@="):
        return "@", "=", line[2:]
    match = re.match(r'^("(?:[^"\\]|\\.)*")=(.*)$', line)
    if not match:
        return line, "", ""
    return match.group(1), "=", match.group(2)


def _readable(value):
    """A value for people: strings unescaped, anything else as written."""
    match = re.match(r'^(str\(\d\):)?"(.*)"$', value)
    if match:
        return (match.group(1) or "") + '"' + unescape(match.group(2)) + '"'
    return value


def _files(folder, label="", skip=(), skipped=None):
    """Every file, folder and link below folder, links not followed, but
    those named in `skip` or whose path matches `skipped`."""
    lines = []
    for path in sorted(folder.rglob("*")):
        name = path.relative_to(folder).as_posix()
        if name in skip or (skipped is not None and skipped.match(name)):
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
    """The prefix's files and registry (and HOME's files) as sorted lines:
    "dir  PATH", "file PATH (N bytes)", "link PATH -> TARGET",
    "reg  HIVE [KEY]" and "reg  HIVE [KEY] NAME=VALUE"."""
    prefix = Path(prefix)
    lines = _files(prefix, skip=HIVES)
    if home is not None:
        lines += _files(Path(home), "$HOME/", skipped=MESA_CACHES)
    for hive in HIVES:
        keys = {key: values for key, values in read_hive(prefix / hive).items()
                if not _wine_hardware(key)}
        # Wine writes a key on its own only while it has no subkeys and no
        # values: a key is there when any key below it is.
        names = {key[:end] for key in keys for end in
                 [i for i, c in enumerate(key) if c == "\\"] + [len(key)]}
        lines.extend(f"reg  {hive} [{key}]" for key in names)
        for key, values in keys.items():
            for name, value in values.items():
                shown = "(stamped by Wine)" if name in STAMPED_VALUES else _readable(value)
                lines.append(f"reg  {hive} [{key}] {unescape(name)}={shown}")
    return sorted(lines)


def difference(before, after):
    """What changed from one snapshot to the other: the lines only the first
    has, each as "- LINE", then the lines only the second has, as "+ LINE"."""
    old, new = set(before), set(after)
    return [f"- {line}" for line in before if line not in new] + \
           [f"+ {line}" for line in after if line not in old]


def key_values(prefix, key):
    """{name: value} of a key of the machine's registry: strings unescaped,
    DWORDs as int, anything else as written; the default value is "@".
    Raises KeyError when there is no such key."""
    values = read_hive(Path(prefix) / "system.reg").get(key)
    if values is None:
        raise KeyError(f"no key [{key}] in {prefix}/system.reg")
    result = {}
    for name, raw in values.items():
        string = re.match(r'^"(.*)"$', raw)
        dword = re.match(r"^dword:([0-9a-fA-F]{8})$", raw)
        if string:
            value = unescape(string.group(1))
        elif dword:
            value = int(dword.group(1), 16)
        else:
            value = raw
        result[unescape(name).strip('"')] = value
    return result


def subkeys(prefix, key):
    """The names of a machine key's direct subkeys, as the hive lists them."""
    return [name[len(key) + 1:] for name in read_hive(Path(prefix) / "system.reg")
            if name.startswith(key + "\\") and "\\" not in name[len(key) + 1:]]


# Shell link (.lnk) layout: a 76-byte header, then, as its flags say, the
# target's item list, the link information (with the target as an ANSI
# path), and counted strings (UTF-16 when the link is Unicode).
LINK_FLAGS = ["HasLinkTargetIDList", "HasLinkInfo", "HasName", "HasRelativePath",
              "HasWorkingDir", "HasArguments", "HasIconLocation", "IsUnicode"]


@dataclass
class Shortcut:
    """The fields of a shell link; a field the link lacks is ""."""
    flags: set = field(default_factory=set)
    idlist_ansi: str = ""
    idlist_unicode: str = ""
    linkinfo_ansi: str = ""
    linkinfo_ansi_bytes: bytes = b""
    linkinfo_unicode: str = ""
    name: str = ""
    relative_path: str = ""
    working_dir: str = ""
    arguments: str = ""
    icon_location: str = ""


def _item_names(idlist):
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


def read_shortcut(path):
    """The Shortcut in a .lnk file; ValueError when it is not a shell link."""
    data = Path(path).read_bytes()
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError(f"{path} is not a shell link")
    bits = struct.unpack_from("<I", data, 20)[0]
    link = Shortcut(flags={name for bit, name in enumerate(LINK_FLAGS) if bits & (1 << bit)})
    pos = 76
    if bits & 1:
        size = struct.unpack_from("<H", data, pos)[0]
        names = _item_names(data[pos + 2:pos + 2 + size])
        pos += 2 + size
        link.idlist_ansi = "".join(
            n[1] if n[0] == "drive" else n[1] + "\\" for n in names).rstrip("\\")
        link.idlist_unicode = "".join(
            n[1] if n[0] == "drive" else (n[2] or n[1]) + "\\" for n in names).rstrip("\\")
    if bits & 2:
        size, header, _, _, base = struct.unpack_from("<IIIII", data, pos)
        info = data[pos:pos + size]
        local = info[base:].split(b"\0")[0] if base else b""
        link.linkinfo_ansi = local.decode("latin-1")
        link.linkinfo_ansi_bytes = local
        if header >= 0x24:
            wide_base = struct.unpack_from("<I", info, 28)[0]
            link.linkinfo_unicode = info[wide_base:].decode("utf-16-le").split("\0")[0]
        pos += size
    width = 2 if bits & 0x80 else 1
    for bit, name in ((2, "name"), (3, "relative_path"), (4, "working_dir"),
                      (5, "arguments"), (6, "icon_location")):
        if not bits & (1 << bit):
            continue
        count = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        raw = data[pos:pos + count * width]
        pos += count * width
        # Wine counts the terminating zero as well; Windows does not.
        text = raw.decode("utf-16-le" if width == 2 else "latin-1")
        setattr(link, name, text.rstrip("\0"))
    return link
