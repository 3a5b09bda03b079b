"""Assembles the web site in one folder: the page, made from its template
with the declared window's size, Qt's loader and the program, the tables,
the manifest, the icons, the licence and third-party notices, and the
service worker, whose cache is named from the bytes of every file it keeps
so that a new version replaces the old whole.

    python3 web/site.py SITE --version V --form FormMain.ui --template web/
        --program FOLDER --tables data/ --icons ui/icons/
        --licence LICENSE --notices THIRD-PARTY-NOTICES.txt
"""
import argparse
import hashlib
import json
import re
import shutil
import xml.etree.ElementTree as ElementTree
from pathlib import Path

TABLES = ("temper_proc.txt", "proc_voda.txt", "sjatie_obiema.txt")
PROGRAM = ("qtloader.js", "torvil.js", "torvil.wasm")
ICONS = ("torvil-32.png", "torvil-128.png", "torvil-256.png")
# Read, not loaded by the page: the worker leaves them out.
LICENCE, NOTICES = "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"


def declared_size(form):
    """The width and height of the form's top widget, as Designer declares it."""
    rect = ElementTree.parse(form).getroot().find("./widget/property[@name='geometry']/rect")
    return int(rect.findtext("width")), int(rect.findtext("height"))


def fill(text, values):
    for name, value in values.items():
        text = text.replace(f"@{name}@", str(value))
    left = re.search(r"@[A-Z]+@", text)
    if left:
        raise ValueError(f"{left[0]} is left unfilled")
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site", type=Path)
    for option in ("version", "form", "template", "program", "tables", "icons", "licence",
                   "notices"):
        parser.add_argument("--" + option, required=True)
    arguments = parser.parse_args()
    site, template = arguments.site, Path(arguments.template)
    shutil.rmtree(site, ignore_errors=True)
    site.mkdir(parents=True)
    for folder, names in ((arguments.program, PROGRAM), (arguments.tables, TABLES),
                          (arguments.icons, ICONS)):
        for name in names:
            shutil.copyfile(Path(folder) / name, site / name)
    shutil.copyfile(template / "manifest.webmanifest", site / "manifest.webmanifest")
    shutil.copyfile(arguments.licence, site / LICENCE)
    shutil.copyfile(arguments.notices, site / NOTICES)
    width, height = declared_size(arguments.form)
    values = {"VERSION": arguments.version, "WIDTH": width, "HEIGHT": height,
              "TABLES": json.dumps(list(TABLES))}
    (site / "index.html").write_text(fill((template / "index.html.in").read_text(), values))

    # The worker keeps every file that the page loads, under a name that
    # changes with any of them.
    files = sorted(path.name for path in site.iterdir() if path.name not in (LICENCE, NOTICES))
    digest = hashlib.sha256()
    for name in files:
        digest.update(name.encode() + b"\0" + (site / name).read_bytes())
    values = {"CACHE": "torvil-" + digest.hexdigest()[:16],
              "FILES": json.dumps(["./", *files], indent=2)}
    (site / "sw.js").write_text(fill((template / "sw.js.in").read_text(), values))


if __name__ == "__main__":
    main()
