"""What a Windows program's file says about the libraries it loads: its
imports, its delay-loaded imports and its load configuration, read from the
PE file itself (64-bit images only, as every program of the checks is)."""
import struct
from pathlib import Path
from typing import NamedTuple

IMPORTS, LOAD_CONFIG, DELAY_IMPORTS = 1, 10, 13  # data directories
# IMAGE_LOAD_CONFIG_DIRECTORY64.DependentLoadFlags, a WORD
DEPENDENT_LOAD_FLAGS = 0x4E


class Image(NamedTuple):
    imports: dict          # library (lower case) -> the names imported from it
    delay_loaded: dict     # the same for the delay-loaded libraries
    load_config_size: int  # 0 when there is no load configuration
    dependent_load_flags: int


class _File:
    def __init__(self, data):
        self.data = data
        header = struct.unpack_from("<I", data, 0x3C)[0]
        if data[header:header + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        sections = struct.unpack_from("<H", data, header + 6)[0]
        optional_size = struct.unpack_from("<H", data, header + 20)[0]
        optional = header + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            raise ValueError("not a 64-bit image")
        count = struct.unpack_from("<I", data, optional + 108)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i)
                            for i in range(count)]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            size, address, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((address, max(size, raw_size), raw))

    def offset(self, rva):
        for address, size, raw in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def names(self, thunks):
        """The names of an import name table (ordinals as "#N")."""
        found, at = [], self.offset(thunks)
        while entry := struct.unpack_from("<Q", self.data, at)[0]:
            found.append(f"#{entry & 0xFFFF}" if entry >> 63 else self.string((entry & 0x7FFFFFFF) + 2))
            at += 8
        return found

    def descriptors(self, index, size, name_at, table_at, other_table_at):
        rva = self.directory(index)[0]
        found = {}
        if not rva:
            return found
        at = self.offset(rva)
        while any(self.data[at:at + size]):
            name, table, other = (struct.unpack_from("<I", self.data, at + field)[0]
                                  for field in (name_at, table_at, other_table_at))
            found[self.string(name).lower()] = self.names(table or other)
            at += size
        return found


def read(source):
    """The Image of a PE file: its path, or its bytes."""
    image = _File(source if isinstance(source, bytes) else Path(source).read_bytes())
    rva, size = image.directory(LOAD_CONFIG)
    config_size, flags = 0, 0
    if rva and size:
        at = image.offset(rva)
        config_size = struct.unpack_from("<I", image.data, at)[0]
        if config_size >= DEPENDENT_LOAD_FLAGS + 2:
            flags = struct.unpack_from("<H", image.data, at + DEPENDENT_LOAD_FLAGS)[0]
    # IMAGE_IMPORT_DESCRIPTOR (20 bytes): the name table at 0 (or else the
    # address table at 16), the library's name at 12; the delay-load one
    # (32 bytes): the name at 4, the address table at 12, the name table at 16.
    return Image(image.descriptors(IMPORTS, 20, 12, 0, 16),
                 image.descriptors(DELAY_IMPORTS, 32, 4, 16, 12), config_size, flags)
