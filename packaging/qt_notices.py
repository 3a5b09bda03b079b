#!/usr/bin/env python3
"""Writes the third-party notices of a program that links Qt statically.

Usage: qt_notices.py PLATFORM QT_SOURCE SOURCE_PACKAGE_FOLDER VERSION OUTPUT [CONFIGURE OPTION...]

PLATFORM is windows (torvil.exe, with the MinGW-w64 and GCC runtimes). The notices name each part,
its licence and copyright, and where Qt's exact source comes from. Qt's
parts are read from the attribution files in its source; those of
platforms and modules the build leaves out are skipped. The runtime's are
read from its Debian copyright files, as the build system has them.
"""
import hashlib
import json
import re
import sys
from pathlib import Path
from typing import NamedTuple

# Attribution folders of code that no static build of Core, Gui and Widgets
# without network, sql, dbus, xml or vulkan contains.
LEFT_OUT = ("/xcb", "/android", "/cocoa", "/gradle", "/dbus", "/network", "/libpsl", "/forkfd",
            "/vulkan", "/VulkanMemoryAllocator", "/gradientgen", "/cmake/", "/tests/",
            "/examples/")

class Platform(NamedTuple):
    title: str
    program: str
    qt_parts: str
    left_out: tuple
    script: str
    runtime: str
    # (name, Debian copyright file, file prefixes of its stanzas to keep, or
    # None for the whole file)
    runtimes: tuple
    windows_text: bool


PLATFORMS = {
    "windows": Platform(
        "ТОРВИЛ for Windows", "torvil.exe",
        "Qt Base: Core, Gui, Widgets, the windows platform plugin and\n   the Windows styles",
        # Nor OpenGL, nor Emscripten's fonts.
        ("/wasm", "/opengl"), "scripts/build_qt_windows.sh",
        "Runtime libraries of the MinGW-w64 compiler",
        (("MinGW-w64 runtime and headers (CRT, winpthreads)",
          "/usr/share/doc/mingw-w64-x86-64-dev/copyright", None),
         ("GCC runtime libraries (libstdc++, libgcc), GPL 3 with the GCC Runtime Library "
          "Exception", "/usr/share/doc/gcc-mingw-w64-base/copyright", None)),
        True),
}


def attributions(source, left_out):
    for path in sorted(source.rglob("qt_attribution.json")):
        where = "/" + str(path.relative_to(source))
        if any(part in where for part in left_out):
            continue
        # Some of these files carry raw tabs inside strings.
        data = json.loads(path.read_text(encoding="utf-8"), strict=False)
        for entry in data if isinstance(data, list) else [data]:
            yield path.parent, entry


def copyright_stanzas(text, prefixes):
    """The paragraphs of a Debian machine-readable copyright file that cover
    files under `prefixes` (and the whole package's, "Files: *"), then the
    stand-alone licence paragraphs that they name."""
    paragraphs = [paragraph.strip("\n") for paragraph in re.split(r"\n\s*\n", text)]
    kept, names = [], set()
    for paragraph in paragraphs:
        if not paragraph.startswith("Files:"):
            continue
        files = paragraph.split("\nCopyright:", 1)[0].split()[1:]
        if files == ["*"] or any(name.startswith(prefixes) for name in files):
            kept.append(paragraph)
            expression = re.search(r"^License: *(.*)$", paragraph, re.M)[1]
            for part in re.split(r" or | and |,", expression):
                names.update({part.strip(), part.split(" with ")[0].strip()})
    for paragraph in paragraphs:
        if paragraph.startswith("License:") and paragraph.splitlines()[0][8:].strip() in names:
            kept.append(paragraph)
    return "\n\n".join(kept)


def main():
    platform_name, source, package, version, output, *options = sys.argv[1:]
    platform = PLATFORMS[platform_name]
    source, package = Path(source), Path(package)
    out = []
    w = out.append
    w(f"{platform.title}: third-party notices")
    w("=" * len(f"{platform.title}: third-party notices"))
    w("")
    w(f"{platform.program} is one static program.")
    w("Besides ТОРВИЛ's own code (GNU GPL 3.0 or later, see LICENSE.txt) it")
    w("contains the following.")
    w("")
    w(f"1. Qt {version.split('+')[0]} ({platform.qt_parts}),")
    w("   under the GNU Lesser General Public License 3.0, whose text is at the")
    w("   end of this file.")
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
    w(f"   ТОРВИЛ's source includes {platform.script}, which")
    w("   rebuilds this Qt; with it the program can be relinked against a changed")
    w("   Qt, as the LGPL allows.")
    w("")
    w("2. Code that Qt Base includes from other projects:")
    texts = {}
    for folder, entry in attributions(source, LEFT_OUT + platform.left_out):
        w("")
        w(f"   {entry.get('Name', entry.get('Id'))}" + (f" {entry['Version']}" if entry.get("Version") else ""))
        w(f"     Licence: {entry.get('License', '')}")
        copyrights = entry.get("Copyright", "")
        for line in (copyrights if isinstance(copyrights, list) else str(copyrights).splitlines()):
            w(f"     {line}")
        licence_file = entry.get("LicenseFile")
        if licence_file and (folder / licence_file).is_file():
            texts[str((folder / licence_file).relative_to(source))] = (folder / licence_file).read_text(
                encoding="utf-8", errors="replace")
    w("")
    w(f"3. {platform.runtime}:")
    for name, path, _ in platform.runtimes:
        w(f"   {name}: see below.")
    w("")
    named = set()
    for name, path, prefixes in platform.runtimes:
        text = Path(path).read_text(encoding="utf-8", errors="replace")
        if prefixes is not None:
            text = copyright_stanzas(text, prefixes)
            named.update(re.findall(r"/usr/share/common-licenses/([\w.+-]+[\w+])", text))
        w("-" * 78)
        w(name)
        w("")
        w(text.rstrip())
        w("")
    # The stanzas kept name the common licences by their path on a Debian
    # system, which the program's users need not have.
    for name in sorted(named - {"LGPL-3"}):
        w("-" * 78)
        w(f"{name}, as named above")
        w("")
        w(Path("/usr/share/common-licenses", name).read_text(encoding="utf-8").rstrip())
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
    if platform.windows_text:
        # Notepad and every other Windows editor read this as UTF-8.
        Path(output).write_bytes(b"\xef\xbb\xbf" + ("\r\n".join(out) + "\r\n").encode("utf-8"))
    else:
        Path(output).write_text("\n".join(out) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
