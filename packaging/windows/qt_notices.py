#!/usr/bin/env python3
"""Writes the third-party notices of the Windows program.

Usage: qt_notices.py QT_SOURCE SOURCE_PACKAGE_FOLDER VERSION OUTPUT [CONFIGURE OPTION...]

torvil.exe links Qt and the MinGW-w64 and GCC runtimes statically, so the
notices name each part, its licence and copyright, and where Qt's exact
source comes from. Qt's parts are read from the attribution files in its
source; those of platforms and modules this build leaves out are skipped.
"""
import hashlib
import json
import sys
from pathlib import Path

# Attribution folders of code that a static Windows build of Core, Gui and
# Widgets without network, sql, dbus, xml, opengl or vulkan does not contain.
LEFT_OUT = ("/xcb", "/android", "/wasm", "/cocoa", "/gradle", "/dbus", "/network", "/libpsl",
            "/forkfd", "/opengl", "/vulkan", "/VulkanMemoryAllocator", "/gradientgen", "/cmake/",
            "/tests/", "/examples/")

RUNTIME_COPYRIGHTS = [
    ("MinGW-w64 runtime and headers (CRT, winpthreads)", "/usr/share/doc/mingw-w64-x86-64-dev/copyright"),
    ("GCC runtime libraries (libstdc++, libgcc), GPL 3 with the GCC Runtime Library Exception",
     "/usr/share/doc/gcc-mingw-w64-base/copyright"),
]


def attributions(source):
    for path in sorted(source.rglob("qt_attribution.json")):
        where = "/" + str(path.relative_to(source))
        if any(part in where for part in LEFT_OUT):
            continue
        # Some of these files carry raw tabs inside strings.
        data = json.loads(path.read_text(encoding="utf-8"), strict=False)
        for entry in data if isinstance(data, list) else [data]:
            yield path.parent, entry


def main():
    source, package, version, output, *options = sys.argv[1:]
    source, package = Path(source), Path(package)
    out = []
    w = out.append
    w("ТОРВИЛ for Windows: third-party notices")
    w("=" * 39)
    w("")
    w("torvil.exe is one static program. Besides ТОРВИЛ's own code (GNU GPL 3.0 or")
    w("later, see LICENSE.txt) it contains the following.")
    w("")
    w(f"1. Qt {version.split('+')[0]} (Qt Base: Core, Gui, Widgets, the windows platform plugin and")
    w("   the Windows styles), under the GNU Lesser General Public License 3.0, whose")
    w("   text is at the end of this file.")
    w("")
    # What the LGPL asks is the exact source; Debian's archives and their
    # snapshots serve it by name and version, so no address is given.
    w(f"   Exact source: Debian's source package qt6-base, version {version}, with")
    w("   Debian's patches applied. On Debian, with a deb-src entry in the apt")
    w("   sources, it is fetched with")
    w(f"     apt-get source qt6-base={version}")
    w("   and consists of these files:")
    for file in sorted(package.glob("qt6-base_*")):
        w(f"     {file.name}  sha256 {hashlib.sha256(file.read_bytes()).hexdigest()}")
    w("")
    w("   Configured with:")
    w("     " + " ".join(options))
    w("")
    w("   ТОРВИЛ's source includes scripts/build_qt_windows.sh, which rebuilds this")
    w("   Qt; with it the program can be relinked against a changed Qt, as the LGPL")
    w("   allows.")
    w("")
    w("2. Code that Qt Base includes from other projects:")
    texts = {}
    for folder, entry in attributions(source):
        w("")
        w(f"   {entry.get('Name', entry.get('Id'))}" + (f" {entry['Version']}" if entry.get("Version") else ""))
        w(f"     Licence: {entry.get('License', '')}")
        for line in str(entry.get("Copyright", "")).splitlines():
            w(f"     {line}")
        licence_file = entry.get("LicenseFile")
        if licence_file and (folder / licence_file).is_file():
            texts[str((folder / licence_file).relative_to(source))] = (folder / licence_file).read_text(
                encoding="utf-8", errors="replace")
    w("")
    w("3. Runtime libraries of the MinGW-w64 compiler:")
    for name, path in RUNTIME_COPYRIGHTS:
        w(f"   {name}: see below.")
    w("")
    for name, path in RUNTIME_COPYRIGHTS:
        w("-" * 78)
        w(name)
        w("")
        w(Path(path).read_text(encoding="utf-8", errors="replace").rstrip())
        w("")
    for name, text in texts.items():
        w("-" * 78)
        w(f"Qt Base: {name}")
        w("")
        w(text.rstrip())
        w("")
    w("-" * 78)
    w("GNU Lesser General Public License, version 3")
    w("")
    w(Path("/usr/share/common-licenses/LGPL-3").read_text(encoding="utf-8").rstrip())
    # Notepad and every other Windows editor read this as UTF-8.
    Path(output).write_bytes(b"\xef\xbb\xbf" + ("\r\n".join(out) + "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main()
