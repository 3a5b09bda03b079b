#!/usr/bin/env python3
"""Writes the third-party notices of the web page's core, which Emscripten
built: what it carries of Emscripten's runtime, read from Debian's copyright
file of the emscripten package, as the web build system has it.

Usage: web_notices.py OUTPUT
"""
import re
import subprocess
import sys
from pathlib import Path

from qt_notices import copyright_stanzas

EMSCRIPTEN_COPYRIGHT = "/usr/share/doc/emscripten/copyright"
# What the core built by Emscripten carries of it: its JavaScript runtime
# (src/), its C library (musl), C++ library and ABI, compiler runtime and
# allocator, as the Debian copyright file names their files.
EMSCRIPTEN_RUNTIME = ("src/", "system/lib/libc/", "system/lib/libcxx/", "system/lib/libcxxabi/",
                      "system/lib/compiler-rt/", "system/lib/dlmalloc.c")


def main():
    (output,) = sys.argv[1:]
    version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "emscripten"],
                             capture_output=True, text=True, check=True).stdout
    title = "ТОРВИЛ in the browser: third-party notices"
    text = copyright_stanzas(Path(EMSCRIPTEN_COPYRIGHT).read_text(encoding="utf-8",
                                                                  errors="replace"),
                             EMSCRIPTEN_RUNTIME)
    out = [title, "=" * len(title), "",
           "torvil.wasm, with torvil.js, its loader, is the calculator's core built by",
           f"Emscripten (Debian's package emscripten, version {version}). Besides",
           "ТОРВИЛ's own code (GNU GPL 3.0 or later, see LICENSE.txt) it contains",
           "Emscripten's runtime: its JavaScript runtime, C library (musl), C++",
           "library (libc++, libc++abi), compiler runtime (compiler-rt) and allocator",
           "(dlmalloc), under the licences below, as Debian's copyright file gives them.",
           "", "-" * 78, text.rstrip(), ""]
    # The stanzas name the common licences by their path on a Debian system,
    # which the page's users need not have.
    for name in sorted(set(re.findall(r"/usr/share/common-licenses/([\w.+-]+[\w+])", text))):
        out += ["-" * 78, f"{name}, as named above", "",
                Path("/usr/share/common-licenses", name).read_text(encoding="utf-8").rstrip(), ""]
    Path(output).write_text("\n".join(out), encoding="utf-8")


if __name__ == "__main__":
    main()
