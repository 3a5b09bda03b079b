#!/usr/bin/env bash
# The Windows figures, side by side under Wine on a private X display:
# start-up to the first frame against the floor cross-built with the same Qt,
# and the sizes of the program, the floor, the ZIP and the installer.
# Builds with scripts/windows_package.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/wine_session.sh
torvil_ensure_packages "${TORVIL_WINE_PACKAGES[@]}" hyperfine python3

scripts/windows_package.sh >/dev/null
app=build/windows-app
work=$(mktemp -d)
torvil_wine_session "$work"
trap 'torvil_wine_session_end; rm -rf "$work"' EXIT
wineserver -p  # one server for every run, as on a desktop that is already up

bin=$app/bench
# Start-up in short alternating rounds, so that drift falls on both alike.
for round in 1 2 3 4 5; do
    hyperfine -N --warmup 1 --runs 8 --export-json "$work/startup-$round.json" \
        "wine $bin/startup_calculator.exe" "wine $bin/startup_floor.exe" \
        "wine $bin/startup_minimal.exe" >/dev/null
done
memory() {  # median of 5 runs, KiB
    for _ in 1 2 3 4 5; do wine "$1" | tr -d '\r' | awk '$1 == "peak_rss_kib" {print $2}'; done |
        sort -n | sed -n 3p
}
rss_calc=$(memory "$bin/startup_calculator.exe")
rss_floor=$(memory "$bin/startup_floor.exe")

x86_64-w64-mingw32-strip -o "$work/floor.exe" "$bin/startup_floor.exe"
version=$(sed -n 's/^project(torvil VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
python3 - "$work" "$rss_calc" "$rss_floor" "$app/stage/torvil.exe" "$work/floor.exe" \
    "$app/torvil-$version-windows-x64.zip" "$app/torvil-$version-setup-x64.exe" <<'PY'
import json, os, statistics, sys
work, rss_calc, rss_floor = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
program, floor, archive, setup = (os.path.getsize(p) for p in sys.argv[4:8])
rounds = [[r["median"] for r in json.load(open(f"{work}/startup-{n}.json"))["results"]]
          for n in range(1, 6)]
calc, flo, empty = (statistics.median(r[i] for r in rounds) for i in range(3))
ratio = statistics.median(r[0] / r[1] for r in rounds)
mib = lambda b: b / 1024 / 1024
print(f"start-up to first frame under Wine: {ratio:.3f}x  (goal <= 1.10x; {calc*1e3:.0f} ms vs "
      f"{flo*1e3:.0f} ms; an empty window is {empty*1e3:.0f} ms)")
print(f"peak working set:                   +{(rss_calc - rss_floor)/1024:.1f} MiB  "
      f"({rss_calc} KiB vs {rss_floor} KiB)")
print(f"torvil.exe, stripped:               {mib(program):.2f} MiB, {mib(program - floor):+.2f} MiB "
      f"against the floor's {mib(floor):.2f} MiB (goal <= +1 MiB)")
print(f"portable ZIP:                       {mib(archive):.2f} MiB")
print(f"installer:                          {mib(setup):.2f} MiB")
PY
