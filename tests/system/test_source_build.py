"""The program built from its sources on each Debian release, against that
release's Qt (Debian 12: Qt 6.4, Debian 13: Qt 6.8): the developer preset,
whose warnings are errors, configures and builds without a warning, and all
its tests pass, whichever release the host is.

It builds a copy of the tracked sources (git ls-files) in a folder of its
own, so no build folder of the tree is touched.
"""
import os
import re
import shutil
import subprocess

import pytest

from driver import project
from systems import chroot
from driver.process import run

# A warning of CMake, the compiler, the linker or moc.
WARNING = re.compile(r"^.*\bwarning\b.*$", re.IGNORECASE | re.MULTILINE)


def tracked_sources(folder):
    """A copy of the tree's tracked files (as they stand in the work tree) in
    `folder`."""
    names = run(["git", "ls-files", "-z"], cwd=project.ROOT).stdout.split("\0")
    for name in filter(None, names):
        source = project.ROOT / name
        if source.is_file():
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, folder / name)


@pytest.mark.parametrize("release", chroot.names(), indirect=True)
def test_dev_preset_builds_clean_and_passes(release, tmp_path):
    sources = tmp_path / "sources"
    tracked_sources(sources)

    def inside(what, argv):
        done = release.run(argv, binds=[tmp_path], cwd=sources, check=False,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        assert done.returncode == 0, \
            f"{what} on {release.name} (status {done.returncode}):\n{done.stdout}"
        return done.stdout

    jobs = str(len(os.sched_getaffinity(0)))  # the cores this run may use
    said = inside("cmake --preset dev", ["cmake", "--preset", "dev"])
    said += inside("the dev build", ["cmake", "--build", "--preset", "dev", "-j", jobs])
    warnings = WARNING.findall(said)
    assert not warnings, f"the dev build on {release.name} warned:\n" + "\n".join(warnings)
    inside("ctest --preset dev", ["ctest", "--preset", "dev", "-j", jobs])
