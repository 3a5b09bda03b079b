"""The Debian package as a distribution would take it: lintian passes it
without an error or a warning, its AppStream metadata is valid, and the
installed `torvil` command opens the calculator from another folder.

Expects the release preset built and packaged (scripts/test.sh does it:
`cmake --preset release`, `cmake --build --preset release`, `cpack -G DEB`
in build/release).
"""
import os
import subprocess

import pytest

from driver import project
from driver.process import run

RELEASE = project.build_dir("release")
HOW = ("build and package the release preset: cmake --preset release && "
       "cmake --build --preset release && (cd build/release && cpack -G DEB)")
# How long the installed command must stay up: long enough to have read its
# tables, which it refuses to open without.
STAYS_UP_S = 3


@pytest.fixture
def package(require_built):
    pattern = f"torvil_{project.VERSION}[-_]*.deb"
    found = sorted(RELEASE.glob(pattern))
    if len(found) > 1:
        pytest.fail(f"more than one package of {project.VERSION} in {RELEASE}: "
                    f"{[path.name for path in found]}", pytrace=False)
    return require_built(found[0] if found else RELEASE / pattern, HOW)


def test_lintian_finds_no_error_or_warning(package):
    argv = ["lintian", "--fail-on", "error,warning"]
    if os.getuid() == 0:
        argv.append("--allow-root")
    found = run([*argv, str(package)], check=False, stderr=subprocess.STDOUT,
                stdout=subprocess.PIPE)
    assert found.returncode == 0, f"lintian on {package.name} (status {found.returncode}):\n" \
                                  f"{found.stdout}"


def test_appstream_metadata_is_valid():
    metainfo = project.ROOT / "packaging" / "org.torvil.Calculator.metainfo.xml"
    found = run(["appstreamcli", "validate", "--no-net", str(metainfo)], check=False,
                stderr=subprocess.STDOUT, stdout=subprocess.PIPE)
    assert found.returncode == 0, f"appstreamcli on {metainfo.name}:\n{found.stdout}"


def test_installed_command_opens_from_another_folder(package, session, tmp_path):
    prefix = tmp_path / "prefix"
    run(["cmake", "--install", str(RELEASE), "--prefix", str(prefix)])
    command = session.start("torvil", [str(prefix / "bin" / "torvil")], cwd="/",
                            env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
    try:
        status = command.wait(timeout=STAYS_UP_S)
    except subprocess.TimeoutExpired:
        status = None
    session.end()
    with open(session.path("torvil.out"), encoding="utf-8", errors="replace") as output:
        said = output.read()
    assert status is None, (f"the installed command, started from /, ended with status "
                            f"{status} within {STAYS_UP_S} s:\n{said}")
    assert "cannot load" not in said, f"the installed command could not load a table:\n{said}"
