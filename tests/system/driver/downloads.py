"""What the downloads hold, read without installing them: the Debian
package's members, the ZIP's entries and the installer's compressed data,
each with the bytes it carries."""
import calendar
import io
import lzma
import struct
import subprocess
import tarfile
import zipfile
from typing import NamedTuple


class Member(NamedTuple):
    name: str
    mode: int  # the permission bits
    is_dir: bool
    mtime: float  # seconds since the epoch, UTC
    data: bytes


def deb_members(deb):
    """Every member of a Debian package's data archive, then of its control
    archive (named control/...)."""
    members = []
    for option, prefix in (("--fsys-tarfile", ""), ("--ctrl-tarfile", "control/")):
        tar = subprocess.run(["dpkg-deb", option, str(deb)], check=True,
                             capture_output=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tar), mode="r:") as archive:
            for info in archive:
                data = archive.extractfile(info).read() if info.isfile() else b""
                members.append(Member(prefix + info.name, info.mode & 0o7777, info.isdir(),
                                      info.mtime, data))
    return members


def zip_members(path):
    """Every entry of a ZIP; a time is read as UTC, as the downloads store it."""
    members = []
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            members.append(Member(info.filename, (info.external_attr >> 16) & 0o7777,
                                  info.is_dir(), calendar.timegm(info.date_time + (0, 0, 0)),
                                  b"" if info.is_dir() else archive.read(info)))
    return members


# The first header of an NSIS installer, at a multiple of 512 bytes after
# its stub: flags, a signature and the magic, then two lengths.
NSIS_MAGIC = struct.pack("<I", 0xDEADBEEF) + b"NullsoftInst"


def nsis_data(path):
    """The data of an installer built with `SetCompressor /SOLID lzma`,
    uncompressed: its script's header (the strings it installs and writes)
    and every file it carries, one after the other."""
    with open(path, "rb") as installer:
        content = installer.read()
    offset = next((at for at in range(0, len(content), 512)
                   if content[at + 4:at + 20] == NSIS_MAGIC), None)
    if offset is None:
        raise ValueError(f"{path}: no NSIS header")
    data = content[offset + 28:]
    properties, dictionary = data[0], struct.unpack("<I", data[1:5])[0]
    if properties != 0x5D:
        raise ValueError(f"{path}: not solid LZMA (properties 0x{properties:02x})")
    decompressor = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[
        {"id": lzma.FILTER_LZMA1, "dict_size": dictionary, "lc": 3, "lp": 0, "pb": 2}])
    out = []
    # The stream is followed by the installer's checksum: what precedes the
    # first byte that does not decode is the data.
    for at in range(5, len(data), 1 << 16):
        try:
            out.append(decompressor.decompress(data[at:at + (1 << 16)]))
        except lzma.LZMAError:
            break
        if decompressor.eof:
            break
    return b"".join(out)

