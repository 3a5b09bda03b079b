"""The Debian package as a distribution would take it, on each Debian
release (this machine's, and Debian 13 in a chroot): lintian passes it
without an error or a warning, its AppStream metadata is valid, it installs
with dpkg (its dependencies already there, as they resolve), the installed
`torvil` command opens the calculator with its tables from another folder,
and a purge leaves nothing of it.

Each release is seen through an overlay (systems.chroot's layered System),
so the package is installed and purged without touching this machine or
the cached chroot.

Expects the release preset built and packaged (scripts/test.sh does it:
`cmake --preset release`, `cmake --build --preset release`, `cpack -G DEB`
in build/release).
"""
import os
import re
import subprocess
from pathlib import Path

import pytest

from driver import project
from systems import chroot
from driver.process import run

RELEASE = project.PACKAGE_FOLDER
HOW = project.PACKAGE_HOW

PACKAGE = "torvil"
# How long the installed command must stay up: long enough to have read its
# tables, which it refuses to open without.
STAYS_UP_S = 3

# What a release's AppStream validator may find and the check still pass,
# each with why.
APPSTREAM_ACCEPTED = {
    # The calculator has no homepage to name (as its lintian override says).
    "url-homepage-missing",
    # AppStream before 1.0 does not know the developer block that 1.0 asks for.
    "unknown-tag developer",
}
# A finding of appstreamcli: "W: org.torvil.Calculator:37: tag [detail]".
APPSTREAM_FINDING = re.compile(r"^([EWI]): \S+?:(?:\d+|~): (.+?)\s*$", re.MULTILINE)

releases = pytest.mark.parametrize("release", chroot.names(), indirect=True)


def inside(release, argv, **options):
    """argv run in the release with the build folder at hand; its status and
    its output, stderr with stdout."""
    return release.run(argv, binds=[RELEASE], check=False, stderr=subprocess.STDOUT,
                       stdout=subprocess.PIPE, **options)


# What a release's lintian may report as an error or warning and the check
# still pass, with why: the override of AppStream 1.0's missing homepage
# names a tag that lintian before Debian 13 does not know yet.
LINTIAN_ACCEPTED = {"alien-tag appstream-metadata-validation-failed"}
# An error or warning of lintian: "E: torvil: tag [detail]".
LINTIAN_FINDING = re.compile(r"^[EW]: \S+: (\S+(?: \S+)?)", re.MULTILINE)


@releases
def test_lintian_finds_no_error_or_warning(release, package):
    argv = ["lintian", "--fail-on", "none"]
    if os.getuid() == 0:
        argv.append("--allow-root")
    found = inside(release, [*argv, str(package)])
    refused = [finding for finding in LINTIAN_FINDING.findall(found.stdout)
               if finding not in LINTIAN_ACCEPTED]
    assert found.returncode == 0 and not refused, \
        f"lintian of {release.name} on {package.name} (status {found.returncode}):\n{found.stdout}"


@releases
def test_appstream_metadata_is_valid(release, require_built):
    # The metadata is configured with the project's version by the build.
    metainfo = require_built(RELEASE / "packaging" / "org.torvil.Calculator.metainfo.xml", HOW)
    # Strict: an info (such as a missing developer) fails as a warning does.
    found = inside(release, ["appstreamcli", "validate", "--no-net", "--strict", str(metainfo)])
    findings = [match[2] for match in APPSTREAM_FINDING.finditer(found.stdout)]
    refused = [finding for finding in findings if finding not in APPSTREAM_ACCEPTED]
    assert not refused and (found.returncode == 0 or findings), \
        f"appstreamcli of {release.name} on {metainfo.name} (status {found.returncode}):\n" \
        f"{found.stdout}"


def existing(release, paths):
    """Which of `paths` exist in the release."""
    listed = inside(release, ["sh", "-c", 'for path; do [ -e "$path" ] && echo "$path"; done',
                              "sh", *paths])
    return set(listed.stdout.splitlines())


def status(release):
    """dpkg's word for the package in the release ("installed"), or None."""
    found = inside(release, ["dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE])
    return found.stdout.strip() if found.returncode == 0 else None


def left_in(changes):
    """What the release's changes hold under the package's name: files,
    folders and dpkg's records made by installing or running it (not the
    folders made to mount the build folder on)."""
    upper = changes / "upper"
    found = []
    for folder, names, files in os.walk(upper):
        for name in names + files:
            path = Path("/", Path(folder, name).relative_to(upper))
            if PACKAGE in name.lower() and not RELEASE.is_relative_to(path):
                found.append(str(path))
    return sorted(found)


@releases
def test_installs_opens_and_purges_without_a_trace(release, package, session, tmp_path):
    contents = run(["dpkg-deb", "--fsys-tarfile", str(package)], capture_output=True,
                   text=False).stdout
    paths = sorted({os.path.normpath("/" + name) for name in
                    run(["tar", "-t"], input=contents, capture_output=True,
                        text=False).stdout.decode().splitlines()} - {"/"})
    system = release.layered(tmp_path / "changes")
    assert status(system) in (None, "not-installed", "config-files"), \
        f"{PACKAGE} is already installed on {release.name}: check it on a system without it"
    before = existing(system, paths)

    installed = inside(system, ["dpkg", "-i", str(package)])
    assert installed.returncode == 0, \
        f"dpkg -i {package.name} on {release.name}:\n{installed.stdout}"
    assert status(system) == "installed"

    command = system.start(session, "torvil", ["torvil"], cwd="/",
                           env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
    try:
        ended = command.wait(timeout=STAYS_UP_S)
    except subprocess.TimeoutExpired:
        ended = None
    session.end()
    said = Path(session.path("torvil.out")).read_text(encoding="utf-8", errors="replace")
    assert ended is None, (f"the installed command on {release.name}, started from /, ended "
                           f"with status {ended} within {STAYS_UP_S} s:\n{said}")
    assert "cannot load" not in said, \
        f"the installed command on {release.name} could not load a table:\n{said}"

    purged = inside(system, ["dpkg", "--purge", PACKAGE])
    assert purged.returncode == 0, f"dpkg --purge {PACKAGE} on {release.name}:\n{purged.stdout}"
    assert status(system) in (None, "not-installed"), \
        f"dpkg still knows {PACKAGE} on {release.name} after the purge"
    left = sorted(existing(system, paths) - before)
    assert not left, f"the purge on {release.name} left the package's {left}"
    assert not left_in(system.changes), \
        f"the package on {release.name} left behind: {left_in(system.changes)}"


@releases
def test_recommends_the_wayland_platform_of_its_qt(release, package):
    # Without Qt's Wayland platform a Wayland session shows the window
    # through XWayland, blurred at fractional scales.
    recommends = run(["dpkg-deb", "--field", str(package), "Recommends"]).stdout
    assert "qt6-wayland" in re.split(r"[,|\s]+", recommends), \
        f"{package.name} recommends {recommends.strip() or 'nothing'}, not qt6-wayland"
    qt = inside(release, ["dpkg-query", "-W", "-f=${Version}\\n", "libqt6gui6",
                          "qt6-wayland"])
    versions = {line.split()[0].split("+")[0].split("-")[0] for line in qt.stdout.splitlines()}
    assert qt.returncode == 0 and len(versions) == 1, \
        f"{release.name} has no qt6-wayland of its Qt's version:\n{qt.stdout}"
