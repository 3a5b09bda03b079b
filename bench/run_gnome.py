"""Start-up in GNOME's own Wayland session, under a real GNOME Shell of
Debian 12 (43, with Qt 6.4, where the platform is chosen by GNOME's scales)
nested on Xvfb (tests/system/driver/gnome.py): the calculator's start-up
program (`startup_calculator`, which chooses its platform as the program
does, asking GNOME's display configuration) against the floor
(`startup_floor`, on the same platform), in alternating hyperfine rounds:

- at scale 1, fractional scaling off, where the calculator takes X11
  through Xwayland after asking GNOME, and the same with the platform set
  beforehand (QT_QPA_PLATFORM=xcb), which asks nothing, as the program did
  before it asked;
- at 1.5 with fractional scaling on, where it takes Qt's own Wayland window.

Run by bench/run.sh's side: `/usr/bin/python3 bench/run_gnome.py BUILD`,
BUILD holding the dev preset's bench programs.
"""
import json
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "tests" / "system"), str(ROOT)]

from driver.gnome import GnomeShell  # noqa: E402
from driver.process import Session  # noqa: E402
from systems import chroot  # noqa: E402

ROUNDS = 5


def rounds(gnome, bench, platform, asks, work):
    """The medians of the calculator's and the floor's start-up (ms) and
    their ratio, over alternating rounds."""
    chosen = [] if asks else [f"QT_QPA_PLATFORM={platform}"]
    calculator = " ".join(["env", *chosen, str(bench / "startup_calculator")])
    floor = f"env QT_QPA_PLATFORM={platform} {bench / 'startup_floor'}"
    ratios, times = [], []
    for number in range(ROUNDS):
        out = work / f"round-{number}.json"
        gnome.run([str(work / "hyperfine"), "-N", "--warmup", "3", "--runs", "15", "--export-json",
                   str(out), calculator, floor])
        medians = [result["median"] for result in json.loads(out.read_text())["results"]]
        ratios.append(medians[0] / medians[1])
        times.append(medians)
    return (statistics.median(t[0] for t in times) * 1e3,
            statistics.median(t[1] for t in times) * 1e3, statistics.median(ratios))


def main(build):
    bench = Path(build).resolve() / "bench"
    system = chroot.system("debian12-gnome")
    for scale, fractional, cases in ((1, False, (("xcb", True), ("xcb", False))),
                                     (1.5, True, (("wayland", True),))):
        with tempfile.TemporaryDirectory() as folder, Session(work=folder) as session:
            gnome = GnomeShell(session, system, scale=scale, fractional=fractional,
                               binds=[ROOT, bench])
            # This machine's hyperfine, in the session's folder, which the
            # system sees: GNOME's system holds only what the session needs.
            shutil.copy(shutil.which("hyperfine"), Path(folder) / "hyperfine")
            for platform, asks in cases:
                calc, floor, ratio = rounds(gnome, bench, platform, asks, Path(folder))
                said = "asking GNOME's scales" if asks else "its platform set beforehand"
                print(f"GNOME 43 at {scale}{' fractional' if fractional else ''}, {platform}, "
                      f"{said}: {ratio:.3f}x ({calc:.1f} ms against {floor:.1f} ms)")
            session.end()


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "dev")
