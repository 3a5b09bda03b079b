#!/usr/bin/python3
"""The Windows figures under Wine, on a private X display and prefix made by
the desktop checks' driver: start-up to the first frame against the floor
cross-built with the same Qt, the peak working set, and the sizes of the
program, the floor, the ZIP and the installer. Expects build/windows-app
(bench/run_windows.sh builds it first)."""
import json
import statistics
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "system"))
from driver import process, project, wine  # noqa: E402
from driver.display import XDisplay  # noqa: E402

ROUNDS = 5


def peak_rss_kib(prefix, program):
    """The median of five runs' peak working set, in KiB."""
    readings = []
    for _ in range(5):
        for line in prefix.run([program], stdout=subprocess.PIPE).stdout.splitlines():
            words = line.split()
            if len(words) == 2 and words[0] == "peak_rss_kib":
                readings.append(int(words[1]))
    return statistics.median(readings)


def main():
    app = project.build_dir("windows-app")
    bench = app / "bench"
    programs = [bench / f"startup_{name}.exe" for name in ("calculator", "floor", "minimal")]
    with process.Session() as session:
        work = Path(session.work)
        prefix = wine.Prefix(work / "prefix", XDisplay(session)).create()
        # One server for every run, as on a desktop that is already up.
        session.start("wineserver", ["wineserver", "-f", "-p"], env=prefix.env)
        # Start-up in short alternating rounds, so that drift falls on both alike.
        rounds = []
        for number in range(ROUNDS):
            export = work / f"startup-{number}.json"
            process.run(["hyperfine", "-N", "--warmup", "1", "--runs", "8", "--export-json",
                         str(export), *(f"wine {program}" for program in programs)],
                        env=prefix.env, stdout=subprocess.DEVNULL)
            rounds.append([result["median"]
                           for result in json.loads(export.read_text())["results"]])
        rss_calc = peak_rss_kib(prefix, programs[0])
        rss_floor = peak_rss_kib(prefix, programs[1])
        floor = work / "floor.exe"
        process.run(["x86_64-w64-mingw32-strip", "-o", str(floor), str(programs[1])])
        sizes = [path.stat().st_size for path in (
            app / "stage" / "torvil.exe", floor,
            app / f"torvil-{project.VERSION}-windows-x64.zip",
            app / f"torvil-{project.VERSION}-setup-x64.exe")]

    calc, flo, empty = (statistics.median(r[i] for r in rounds) for i in range(3))
    ratio = statistics.median(r[0] / r[1] for r in rounds)
    program, floor_size, archive, setup = (size / 1024 / 1024 for size in sizes)
    print(f"start-up to first frame under Wine: {ratio:.3f}x  (goal <= 1.10x; {calc*1e3:.0f} ms vs "
          f"{flo*1e3:.0f} ms; an empty window is {empty*1e3:.0f} ms)")
    print(f"peak working set:                   +{(rss_calc - rss_floor)/1024:.1f} MiB  "
          f"({rss_calc} KiB vs {rss_floor} KiB)")
    print(f"torvil.exe, stripped:               {program:.2f} MiB, {program - floor_size:+.2f} MiB "
          f"against the floor's {floor_size:.2f} MiB (goal <= +1 MiB)")
    print(f"portable ZIP:                       {archive:.2f} MiB")
    print(f"installer:                          {setup:.2f} MiB")


if __name__ == "__main__":
    main()
