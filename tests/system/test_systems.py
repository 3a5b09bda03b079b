"""The Debian systems of systems/chroot.py: every host runs the same checks,
whichever release it is; a system is made from the Debian archives of this
machine's apt, or of the mirror it is given; and a Windows build in a system
whose MinGW-w64 would link with GNU ld stops with an error that says so."""
import subprocess
import sys

import pytest

from driver import project
from systems import chroot

# What /etc/os-release says on each kind of host.
HOSTS = {
    "debian12": {"ID": "debian", "VERSION_ID": "12", "VERSION_CODENAME": "bookworm"},
    "debian13": {"ID": "debian", "VERSION_ID": "13", "VERSION_CODENAME": "trixie"},
    "ubuntu24": {"ID": "ubuntu", "VERSION_ID": "24.04", "VERSION_CODENAME": "noble"},
}

# The desktop checks collected as on a host of another release.
COLLECT = """
import sys
sys.path[:0] = [{root!r}, {here!r}]
from systems import chroot
chroot._os_release = lambda: {fields!r}
import pytest
sys.exit(pytest.main(["--collect-only", "-q", "-p", "no:cacheprovider", {tests!r}]))
"""


def collected(fields):
    here = project.ROOT / "tests" / "system"
    script = COLLECT.format(root=str(project.ROOT), here=str(here), fields=fields,
                            tests=str(here))
    done = subprocess.run([sys.executable, "-c", script], cwd=project.ROOT, text=True,
                          capture_output=True, check=False)
    assert done.returncode == 0, f"collecting as on {fields}:\n{done.stdout}\n{done.stderr}"
    return sorted(line for line in done.stdout.splitlines() if "::" in line)


def test_every_host_collects_the_same_checks_of_every_release():
    ids = {host: collected(fields) for host, fields in HOSTS.items()}
    for release in chroot.RELEASES:
        for check in ("test_orca.py::test_what_orca_says",
                      "test_package.py::test_installs_opens_and_purges_without_a_trace",
                      "test_source_build.py::test_dev_preset_builds_clean_and_passes"):
            assert f"{check}[{release}]" in ids["debian12"], \
                f"{check} is not collected for {release}"
    assert f"test_desktop_look.py::test_mode_followed_while_running" \
           f"[debian13-kde]" in ids["debian12"]
    for host in ("debian13", "ubuntu24"):
        only_there = sorted(set(ids[host]) ^ set(ids["debian12"]))
        assert not only_there, f"a {host} host collects other checks than a debian12 host: " \
                               f"{only_there}"


def policy(codename, address="http://mirror.example/debian", origin="Debian"):
    """`apt-cache policy` of a host that takes `codename` from `address`."""
    lines = ["Package files:", " 100 /var/lib/dpkg/status", "     release a=now"]
    for suite, archive in ((f"{codename}-security", address + "-security"),
                           (f"{codename}-updates", address), (codename, address)):
        lines += [f" 500 {archive} {suite}/main amd64 Packages",
                  f"     release v=1,o={origin},n={suite},l={origin},c=main,b=amd64",
                  "     origin mirror.example"]
    return "\n".join(lines + ["Pinned packages:"]) + "\n"


def suites(entries):
    return [tuple(entry.split()[:3]) for entry in entries if entry.startswith("deb ")]


@pytest.mark.parametrize("host, wanted", [("bookworm", "trixie"), ("trixie", "bookworm"),
                                          ("trixie", "trixie")])
def test_another_release_from_the_hosts_own_archives(host, wanted):
    address = "http://mirror.example/debian"
    entries = chroot.mirror_entries(wanted, policy(host, address), mirror="", host=host)
    assert suites(entries) == [("deb", address, wanted),
                               ("deb", address + "-security", f"{wanted}-security"),
                               ("deb", address, f"{wanted}-updates")]
    assert len(entries) == 6 and all(e.startswith(("deb ", "deb-src ")) for e in entries), \
        "each archive, for binary and source packages"


def test_a_host_without_a_debian_archive_says_what_it_needs():
    ubuntu = policy("noble", "http://mirror.example/ubuntu", origin="Ubuntu")
    with pytest.raises(RuntimeError, match=chroot.MIRROR_VARIABLE):
        chroot.mirror_entries("trixie", ubuntu, mirror="", host="noble")
    given = chroot.mirror_entries("trixie", ubuntu, mirror="http://debian.example/debian/",
                                  host="noble")
    assert suites(given) == [("deb", "http://debian.example/debian", "trixie"),
                             ("deb", "http://debian.example/debian", "trixie-updates")]


def test_a_windows_link_that_would_take_gnu_ld_is_an_error(tmp_path):
    system = chroot.system("windows").layered(tmp_path / "changes")
    system.run(["rm", "/usr/bin/x86_64-w64-mingw32-ld.lld"])
    build = tmp_path / "build"
    configured = system.run(["cmake", "-S", str(project.ROOT), "-B", str(build),
                             f"-DCMAKE_TOOLCHAIN_FILE={project.ROOT}/cmake/mingw-w64-x86_64.cmake"],
                            binds=[project.ROOT, tmp_path], check=False,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    assert configured.returncode != 0, f"configured without LLVM's linker:\n{configured.stdout}"
    said = " ".join(configured.stdout.split())
    assert 'links with "GNU ld' in said and "GNU ld writes no load configuration" in said, \
        configured.stdout
