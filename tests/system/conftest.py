"""Fixtures and options of the desktop checks.

    --program PATH     the Linux program the checks drive: Orca's (by default
                       the Debian package's), and the one the Windows program's
                       session is compared with (by default the Release build,
                       build/release-check/ui/torvil)
    --transcript       print everything Orca said, also when the check passes
    --require-builds   a missing build artefact fails its check instead of
                       skipping it (the whole test command passes it)
"""
import shutil
import sys
import zipfile
from pathlib import Path
from typing import NamedTuple

import pytest

# The driver, and the Debian systems of the tree's root (systems/chroot.py).
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(1, str(Path(__file__).resolve().parents[2]))

from driver import project  # noqa: E402
from systems import chroot  # noqa: E402
from driver.display import XDisplay  # noqa: E402
from driver.process import Session, exit_on_sigterm  # noqa: E402
from driver.wayland import unpack  # noqa: E402
from driver.wine import Prefix  # noqa: E402


def pytest_addoption(parser):
    group = parser.getgroup("torvil", "the desktop checks")
    group.addoption("--program", type=Path,
                    help="the Linux program to check (default: the Debian package's for "
                         "Orca, the release-check build beside the Windows program)")
    group.addoption("--transcript", action="store_true",
                    help="print everything Orca said, also when the check passes")
    group.addoption("--require-builds", action="store_true",
                    help="fail, not skip, a check whose build artefacts are missing")


def pytest_configure(config):
    exit_on_sigterm()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    # Each phase's report on the test, so that fixtures know how it went.
    outcome = yield
    report = outcome.get_result()
    setattr(item, "report_" + report.when, report)


def _failed(request):
    return any(getattr(getattr(request.node, "report_" + phase, None), "failed", False)
               for phase in ("setup", "call"))


@pytest.fixture(scope="session")
def require_built(request):
    """require_built(path, how) gives the path of a build artefact; when it is
    missing the check is skipped, or fails under --require-builds, naming
    `how` to make it."""
    def require(path, how):
        path = Path(path)
        if not path.exists():
            message = f"{path} is missing: {how}"
            if request.config.getoption("require_builds"):
                pytest.fail(message, pytrace=False)
            pytest.skip(message)
        return path
    return require


@pytest.fixture(scope="session")
def package(require_built):
    """The Debian package of the project's version that cpack left in the
    release preset's build folder."""
    pattern = f"torvil_{project.VERSION}[-_]*.deb"
    folder = project.PACKAGE_FOLDER
    found = sorted(folder.glob(pattern))
    if len(found) > 1:
        pytest.fail(f"more than one package of {project.VERSION} in {folder}: "
                    f"{[path.name for path in found]}", pytrace=False)
    return require_built(found[0] if found else folder / pattern, project.PACKAGE_HOW)


@pytest.fixture(scope="module")
def unpacked(package, tmp_path_factory):
    """The package unpacked in a folder that every system sees at its own
    path, and its launcher, copied to run from there."""
    folder = tmp_path_factory.mktemp("package")
    return folder, unpack(package, folder)


@pytest.fixture
def session(request):
    """A Session whose processes all end with the test; its logs are kept
    when the test fails."""
    run = Session()
    yield run
    run.close(failed=_failed(request))


@pytest.fixture
def display(session):
    """A private Xvfb display of the default size."""
    return XDisplay(session)


@pytest.fixture
def release(request):
    """The Debian release a check is parametrized with, by name
    (`parametrize("release", chroot.names(), indirect=True)`), as a
    systems.chroot System: this machine where it is that release, otherwise
    a cached system (made first when it is missing)."""
    return chroot.system(request.param)


class WindowsDesktop(NamedTuple):
    session: Session
    display: XDisplay
    prefix: Prefix
    app: Path  # the program's folder, as the ZIP unpacks it


@pytest.fixture(scope="module")
def wine10_desktop(request, require_built):
    """The ZIP's program unpacked into C:\\Мои программы\\ of a new prefix of
    Debian 13's Wine 10 (run in the cached Debian 13 system), on a private
    display, for one module: its work folder is build/windows-app/NAME-check
    for the module test_windows_NAME, kept when a check failed."""
    windows_build = project.build_dir("windows-app")
    archive = require_built(windows_build / f"torvil-{project.VERSION}-windows-x64.zip",
                            "run scripts/windows_package.sh first")
    system = chroot.system("debian13")
    name = request.module.__name__.rpartition(".")[2].removeprefix("test_windows_")
    work = windows_build / f"{name}-check"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    failed_before = request.session.testsfailed
    with Session(work=str(work / "logs")) as session:
        display = XDisplay(session)
        prefix = Prefix(work / "wine", display, system=system,
                        wrap=lambda argv, cwd: system.argv(argv, binds=[work], cwd=cwd or "/"))
        prefix.create()
        programs = prefix.drive_c / "Мои программы"
        programs.mkdir()
        with zipfile.ZipFile(archive) as unpacked:
            unpacked.extractall(programs)
        yield WindowsDesktop(session, display, prefix, programs / f"ТОРВИЛ-{project.VERSION}")
        prefix.stop()
        session.end()
    if request.session.testsfailed == failed_before:
        shutil.rmtree(work, ignore_errors=True)
