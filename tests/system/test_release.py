"""The downloads are reproducible: scripts/release.sh, run a second time
from a clone of the same commit as another machine would run it (a fresh
Debian 13 machine, systems/chroot.py's "debian13-machine", acting as the
host, with another home, time zone, umask and locale, in a folder whose path
holds Cyrillic letters and spaces), gives the same bytes for every download
and for BUILDINFO, and SHA256SUMS checks in both. So the downloads do not
depend on the host's release, nor on what else it has installed: each is
built in a clean system of its own. No download names a folder of the
machine that built it, and every mode and time in them is fixed.

Expects scripts/release.sh to have run in this tree (scripts/test.sh runs
it). The second build takes Qt for Windows from the first one's cache,
through TORVIL_QT_WINDOWS_CACHE, so that the test command builds Qt once;
it needs a few minutes. Qt is then the one part not built again, and its
bytes could depend on where it was built: that no download names the cache
or the folder Qt was built in, in any form a program keeps them
(test_no_folder_of_the_machine_in_a_download), is what shows that a Qt
cached elsewhere gives the same program. TORVIL_RELEASE_QT_FROM_SCRATCH=1
builds Qt again for the second build, in its own home's cache (about 4
minutes more on 15 cores, 21 on 2), which also holds what no search for a
folder sees, such as the times that Qt's build stores.

Changes to tracked files that are not committed yet are carried into the
clone, so that the check also holds for a tree being worked on.
"""
import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from driver import downloads, project
from driver.process import run
from systems import chroot

DOWNLOADS = project.BUILD / "downloads"
HOW = "run scripts/release.sh"
# Each download, as the release names it; the .deb's architecture is the
# machine's.
DOWNLOAD_NAMES = [
    ("the Debian package", f"torvil_{project.VERSION}_*.deb"),
    ("the portable ZIP", f"torvil-{project.VERSION}-windows-x64.zip"),
    ("the installer", f"torvil-{project.VERSION}-setup-x64.exe"),
    ("the web site's ZIP", f"torvil-{project.VERSION}-web.zip"),
    ("the build information", "BUILDINFO"),
    ("the checksum list", "SHA256SUMS"),
]
PACKAGE, ZIP, INSTALLER, WEB_ZIP = (pattern for _, pattern in DOWNLOAD_NAMES[:4])
# The first build's Qt for Windows, as the build noted it.
QT_PREFIX_NOTE = project.BUILD / "windows-app" / "qt-prefix"
# Another machine: what differs from the first build besides the folder.
ANOTHER_TIME_ZONE = "Pacific/Kiritimati"  # UTC+14, as far from UTC as a zone goes
ANOTHER_UMASK = 0o077
ANOTHER_LOCALE = "C"
QT_FROM_SCRATCH = os.environ.get("TORVIL_RELEASE_QT_FROM_SCRATCH") == "1"
# How scripts/build_qt_windows.sh names the work folder it builds Qt in,
# followed by random letters: so found in any download that names it.
QT_WORK_FOLDER = "torvil-qt-build."
BUILD_TIMEOUT_S = 3600 if QT_FROM_SCRATCH else 1800
CHUNK = 1 << 20


def first_difference(one, other):
    """The offset of the first byte in which two files differ, or None."""
    offset = 0
    with open(one, "rb") as a, open(other, "rb") as b:
        while True:
            x, y = a.read(CHUNK), b.read(CHUNK)
            if x != y:
                same = next((i for i, (p, q) in enumerate(zip(x, y)) if p != q), min(len(x), len(y)))
                return offset + same
            if not x:
                return None
            offset += len(x)


def only(folder, pattern):
    found = sorted(folder.glob(pattern))
    assert len(found) == 1, f"{folder}: expected one file {pattern}, found {[p.name for p in found]}"
    return found[0]


def qt_cache():
    """The cache folder that the first build's Qt for Windows lies in."""
    prefix = Path(QT_PREFIX_NOTE.read_text(encoding="utf-8").strip())
    return prefix.parents[1]


# The second build's host: a fresh Debian 13 machine, whatever this one is.
MACHINE = "debian13-machine"


def another_machine(home, cache):
    """The environment of the second build: another home, time zone and
    locale, and Qt from `cache` (or from its home's cache when None). The
    build systems are the first build's, as a rebuilder's would be the same
    releases with the same packages."""
    env = {name: value for name, value in os.environ.items()
           if name in ("TORVIL_DEBIAN_MIRROR", "TERM")}
    env.update(HOME=str(home), TZ=ANOTHER_TIME_ZONE, LC_ALL=ANOTHER_LOCALE,
               PATH="/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
               TORVIL_CHROOT_CACHE=str(chroot.cache_folder()))
    if cache is not None:
        env["TORVIL_QT_WINDOWS_CACHE"] = str(cache)
    return env


@pytest.fixture(scope="module")
def first_build(request):
    """build/downloads of this tree, checked to be of its commit."""
    for needed in (project.BUILD / "downloads.commit", QT_PREFIX_NOTE):
        if not needed.is_file():
            message = f"{needed} is missing: {HOW}"
            if request.config.getoption("require_builds"):
                pytest.fail(message, pytrace=False)
            pytest.skip(message)
    commit = run(["git", "-C", str(project.ROOT), "rev-parse", "HEAD"]).stdout.strip()
    built_from = (project.BUILD / "downloads.commit").read_text(encoding="utf-8").strip()
    if built_from != commit:
        pytest.fail(f"{DOWNLOADS} was built from commit {built_from}, the tree is at {commit}: "
                    f"{HOW} again", pytrace=False)
    return commit


@pytest.fixture(scope="module")
def machine(tmp_path_factory):
    """The second build's machine: a folder with Cyrillic letters and
    spaces, which holds its home and its clone."""
    root = tmp_path_factory.mktemp("release") / "другая машина"
    (root / "дом сборщика").mkdir(parents=True)
    yield root
    shutil.rmtree(root.parent, ignore_errors=True)


@pytest.fixture(scope="module")
def second_build(first_build, machine):
    """build/downloads of a second clone, built as another machine would."""
    commit = first_build
    clone = machine / "сборка ТОРВИЛ" / "второй клон"
    clone.parent.mkdir()
    root = str(project.ROOT)
    run(["git", "clone", "--quiet", "--no-hardlinks", root, str(clone)])
    run(["git", "-C", str(clone), "checkout", "--quiet", "--detach", commit])
    changes = run(["git", "-C", root, "diff", "--binary", "HEAD"], text=False).stdout
    if changes:
        run(["git", "-C", str(clone), "apply", "--binary"], input=changes, text=False)
    log = clone.parent / "release.log"
    cache = None if QT_FROM_SCRATCH else qt_cache()
    env = another_machine(machine / "дом сборщика", cache)
    # The machine as it is made, its changes kept apart, with the clone, its
    # home and the caches at their own paths.
    host = chroot.system(MACHINE).layered(machine.parent / "machine-changes")
    binds = [machine, chroot.cache_folder(), *([cache] if cache else [])]
    with open(log, "w", encoding="utf-8") as output:
        built = subprocess.run(host.argv([str(clone / "scripts" / "release.sh")], binds=binds,
                                         cwd=clone),
                               stdout=output, stderr=subprocess.STDOUT, timeout=BUILD_TIMEOUT_S,
                               check=False, env=env, umask=ANOTHER_UMASK)
    if built.returncode != 0:
        said = log.read_text(encoding="utf-8", errors="replace").splitlines()[-40:]
        pytest.fail(f"scripts/release.sh in {clone}, on {MACHINE}, ended with status "
                    f"{built.returncode} (HOME={env['HOME']}, TZ={ANOTHER_TIME_ZONE}, "
                    f"LC_ALL={ANOTHER_LOCALE}, umask {ANOTHER_UMASK:03o}):\n" + "\n".join(said),
                    pytrace=False)
    return clone / "build" / "downloads"


def test_the_second_build_has_the_same_downloads(second_build):
    first = sorted(path.name for path in DOWNLOADS.iterdir())
    second = sorted(path.name for path in second_build.iterdir())
    assert first == second, f"{DOWNLOADS} holds {first}, the second build's {second}"


@pytest.mark.parametrize("pattern", [pattern for _, pattern in DOWNLOAD_NAMES],
                         ids=[what for what, _ in DOWNLOAD_NAMES])
def test_every_download_is_the_same_byte_for_byte(second_build, pattern):
    first, second = only(DOWNLOADS, pattern), only(second_build, pattern)
    offset = first_difference(first, second)
    assert offset is None, (f"{first.name} differs between {DOWNLOADS} and {second_build}: "
                            f"first at byte offset {offset} (0x{offset:x}); sizes "
                            f"{first.stat().st_size} and {second.stat().st_size}")


@pytest.mark.parametrize("which", ["first", "second"])
def test_sha256sums_checks(second_build, which):
    folder = DOWNLOADS if which == "first" else second_build
    checked = run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=folder, check=False,
                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    assert checked.returncode == 0, f"sha256sum -c SHA256SUMS in {folder}:\n{checked.stdout}"
    listed = sorted(line.split(None, 1)[1].strip() for line in
                    (folder / "SHA256SUMS").read_text(encoding="utf-8").splitlines())
    downloads = sorted(path.name for path in folder.iterdir() if path.name != "SHA256SUMS")
    assert listed == downloads, f"SHA256SUMS in {folder} lists {listed}, the folder holds {downloads}"


def program_mode(data):
    """The mode a file must have: 0755 for a program (ELF, a script, a
    Windows program), 0644 for any other."""
    return 0o755 if data.startswith((b"\x7fELF", b"#!", b"MZ")) else 0o644


@pytest.mark.parametrize("pattern", [PACKAGE, ZIP, WEB_ZIP],
                         ids=["the Debian package", "the portable ZIP", "the web site's ZIP"])
def test_every_mode_and_time_is_fixed(first_build, pattern):
    """Folders 0755, programs 0755, other files 0644, whatever the umask;
    every time is the commit's, whatever the clock and the time zone."""
    download = only(DOWNLOADS, pattern)
    commit_time = int(run(["git", "-C", str(project.ROOT), "log", "-1", "--format=%ct",
                           first_build]).stdout)
    members = (downloads.deb_members if pattern == PACKAGE else downloads.zip_members)(download)
    # A ZIP keeps times to two seconds.
    expected_time = commit_time - commit_time % 2 if pattern != PACKAGE else commit_time
    wrong = []
    for member in members:
        if member.name.startswith("control/"):
            continue  # the control archive's modes are dpkg-deb's own
        mode = 0o755 if member.is_dir else program_mode(member.data)
        if member.mode != mode:
            wrong.append(f"{member.name}: mode {member.mode:04o}, not {mode:04o}")
        if member.mtime != expected_time:
            wrong.append(f"{member.name}: time {member.mtime}, not the commit's {expected_time}")
    if pattern != WEB_ZIP:
        assert any(member.is_dir for member in members), f"{download.name} holds no folder"
    assert not wrong, f"{download.name}:\n" + "\n".join(wrong)


def test_the_site_is_at_the_web_zips_top(first_build):
    """index.html and every file that it loads (its own links, the service
    worker it registers and the files that worker keeps, the core
    among them), at the ZIP's top, so that it is served from wherever it
    is unpacked; the notices beside them."""
    members = {member.name: member.data for member in downloads.zip_members(only(DOWNLOADS, WEB_ZIP))}
    assert "index.html" in members and "sw.js" in members, \
        f"the web ZIP holds {sorted(members)}, with no index.html or sw.js at its top"
    page = members["index.html"].decode("utf-8")
    worker = members["sw.js"].decode("utf-8")
    loaded = set(re.findall(r'(?:src|href)="([^"]+)"', page)) | {"sw.js"}
    loaded |= set(json.loads(re.search(r"const FILES = (\[.*?\]);", worker, re.S)[1])) - {"./"}
    assert {"torvil.js", "torvil.wasm"} <= loaded, f"the page loads {sorted(loaded)}"
    missing = sorted(loaded - members.keys() | {"THIRD-PARTY-NOTICES.txt"} - members.keys())
    in_folders = sorted(name for name in members if "/" in name)
    assert not missing and not in_folders, (f"the web ZIP misses {missing} at its top, and holds "
                                            f"{in_folders} in folders")


def test_no_folder_of_the_machine_in_a_download(first_build, second_build, machine):
    """No download names the home of either build, the Qt cache, the folder
    that Qt was built in, the systems' cache, or a build or clone folder: not in the unpacked
    package or ZIPs, not in the installer's bytes nor in its uncompressed
    data, in UTF-8 or UTF-16."""
    folders = {
        "the first build's home": Path.home(),
        "the second build's home": machine / "дом сборщика",
        "the Qt cache": qt_cache(),
        "the cache of the systems": chroot.cache_folder(),
        "the first clone": project.ROOT,
        "the second clone": second_build.parents[1],
    }
    names = {what: str(folder) for what, folder in folders.items()}
    names["the folder that Qt was built in"] = QT_WORK_FOLDER
    needles = [(what, form, name.encode(form))
               for what, name in names.items() for form in ("utf-8", "utf-16-le")]
    package, archive, setup = (only(DOWNLOADS, pattern) for pattern in (PACKAGE, ZIP, INSTALLER))
    contents = [(download.name, download.read_bytes()) for download in sorted(DOWNLOADS.iterdir())]
    contents += [(f"{package.name}: {member.name}", member.data)
                 for member in downloads.deb_members(package)]
    unzipped = downloads.zip_members(archive)
    contents += [(f"{archive.name}: {member.name}", member.data) for member in unzipped]
    web_zip = only(DOWNLOADS, WEB_ZIP)
    contents += [(f"{web_zip.name}: {member.name}", member.data)
                 for member in downloads.zip_members(web_zip)]
    installer = downloads.nsis_data(setup)
    program = next(member.data for member in unzipped if member.name.endswith("/torvil.exe"))
    assert program in installer, "the installer's data did not uncompress to the files it carries"
    contents.append((f"{setup.name}, uncompressed", installer))
    found = [f"{where}: {what} ({folder_form}) {needle!r}"
             for where, content in contents for what, folder_form, needle in needles
             if needle in content]
    assert not found, "a folder of the machine is named in a download:\n" + "\n".join(found)
