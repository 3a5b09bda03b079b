"""The downloads are reproducible: scripts/release.sh, run a second time
from a clone of the same commit in another folder (whose path holds
Cyrillic letters and spaces), gives the same bytes for every download, and
SHA256SUMS checks in both.

Expects scripts/release.sh to have run in this tree (scripts/test.sh runs
it). The second build takes Qt for Windows from the cache; it needs a few
minutes. Changes to tracked files that are not committed yet are carried
into the clone, so that the check also holds for a tree being worked on.
"""
import shutil
import subprocess

import pytest

from driver import project
from driver.process import run

DOWNLOADS = project.BUILD / "downloads"
HOW = "run scripts/release.sh"
# Each download, as the release names it; the .deb's architecture is the
# machine's.
DOWNLOAD_NAMES = [
    ("the Debian package", f"torvil_{project.VERSION}_*.deb"),
    ("the portable ZIP", f"torvil-{project.VERSION}-windows-x64.zip"),
    ("the installer", f"torvil-{project.VERSION}-setup-x64.exe"),
    ("the checksum list", "SHA256SUMS"),
]
BUILD_TIMEOUT_S = 1800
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


@pytest.fixture(scope="module")
def second_build(request, tmp_path_factory):
    """build/downloads of a second clone, built in a folder with Cyrillic
    letters and spaces in its path."""
    if not (project.BUILD / "downloads.commit").is_file():
        message = f"{project.BUILD / 'downloads.commit'} is missing: {HOW}"
        if request.config.getoption("require_builds"):
            pytest.fail(message, pytrace=False)
        pytest.skip(message)
    root = str(project.ROOT)
    commit = run(["git", "-C", root, "rev-parse", "HEAD"]).stdout.strip()
    built_from = (project.BUILD / "downloads.commit").read_text(encoding="utf-8").strip()
    if built_from != commit:
        pytest.fail(f"{DOWNLOADS} was built from commit {built_from}, the tree is at {commit}: "
                    f"{HOW} again", pytrace=False)
    clone = tmp_path_factory.mktemp("release") / "сборка ТОРВИЛ" / "второй клон"
    clone.parent.mkdir()
    run(["git", "clone", "--quiet", "--no-hardlinks", root, str(clone)])
    run(["git", "-C", str(clone), "checkout", "--quiet", "--detach", commit])
    changes = run(["git", "-C", root, "diff", "--binary", "HEAD"], text=False).stdout
    if changes:
        run(["git", "-C", str(clone), "apply", "--binary"], input=changes, text=False)
    log = clone.parent / "release.log"
    with open(log, "w", encoding="utf-8") as output:
        built = subprocess.run([str(clone / "scripts" / "release.sh")], cwd=clone, stdout=output,
                               stderr=subprocess.STDOUT, timeout=BUILD_TIMEOUT_S, check=False)
    if built.returncode != 0:
        said = log.read_text(encoding="utf-8", errors="replace").splitlines()[-40:]
        pytest.fail(f"scripts/release.sh in {clone} ended with status {built.returncode}:\n"
                    + "\n".join(said), pytrace=False)
    yield clone / "build" / "downloads"
    shutil.rmtree(clone.parent, ignore_errors=True)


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


def test_no_build_folder_in_the_unpacked_downloads(second_build, tmp_path):
    """Byte-identical builds could still share a path that is the same in
    both (the Qt cache's): the unpacked .deb and ZIP name neither build."""
    unpacked = tmp_path / "unpacked"
    unpacked.mkdir()
    deb = only(DOWNLOADS, DOWNLOAD_NAMES[0][1])
    run(["dpkg-deb", "-x", str(deb), str(unpacked / "data")])
    run(["dpkg-deb", "-e", str(deb), str(unpacked / "control")])
    run(["python3", "-m", "zipfile", "-e", str(only(DOWNLOADS, DOWNLOAD_NAMES[1][1])),
         str(unpacked / "zip")])
    folders = [str(project.ROOT), str(second_build.parents[1])]
    needles = [form for folder in folders
               for form in (folder.encode("utf-8"), folder.encode("utf-16-le"))]
    found = []
    for path in sorted(unpacked.rglob("*")):
        if path.is_file() and not path.is_symlink():
            content = path.read_bytes()
            found += [f"{path.relative_to(unpacked)}: {needle!r}" for needle in needles
                      if needle in content]
    assert not found, "a build folder is named in a download:\n" + "\n".join(found)
