"""The Qt-free layers on Windows: the core check of the Windows build, run
under Wine with the shipped tables in a folder with a Cyrillic name, writes
the same output as the Linux build's, byte for byte."""
import shutil
import subprocess

import pytest

from driver import project
from driver.wine import Prefix

LINUX = project.build_dir("dev") / "tests" / "core_check" / "torvil_core_check"
WINDOWS = project.build_dir("windows-app") / "tests" / "core_check" / "torvil_core_check.exe"


def test_core_computes_the_same_under_wine(require_built, session):
    linux = require_built(LINUX, "build the dev preset first")
    windows = require_built(WINDOWS, "run scripts/windows_package.sh and scripts/windows_build.sh --build --preset windows-app first")
    work = project.build_dir("windows-app") / "core-check"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    # A new prefix with no display, as the core needs none.
    prefix = Prefix(work / "prefix").create()

    expected = subprocess.run([str(linux), str(project.DATA), str(work / "linux")],
                              capture_output=True, check=True).stdout
    found = prefix.run([windows, prefix.winepath(project.DATA), prefix.winepath(work / "windows")],
                       text=False).stdout
    prefix.stop()
    (work / "linux.txt").write_bytes(expected)
    (work / "windows.txt").write_bytes(found)
    assert expected, "the Linux core check wrote nothing"
    if found != expected:
        linux_lines = expected.decode("utf-8", "replace").splitlines()
        windows_lines = found.decode("utf-8", "replace").splitlines()
        first = next((i for i, pair in enumerate(zip(linux_lines, windows_lines))
                      if pair[0] != pair[1]), min(len(linux_lines), len(windows_lines)))
        pytest.fail(f"the Windows build computes differently ({work}/linux.txt and windows.txt): "
                    f"from line {first + 1}, Linux «{linux_lines[first:first + 3]}», "
                    f"Windows «{windows_lines[first:first + 3]}»", pytrace=False)
    shutil.rmtree(work)
    print(f"{len(expected.splitlines())} lines the same on Linux and under Wine")
