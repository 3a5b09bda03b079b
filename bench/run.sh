#!/usr/bin/env bash
# Runs every benchmark side by side with its baseline and prints each figure
# as a ratio, since absolute times do not carry between machines.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
torvil_ensure_packages "${TORVIL_BUILD_PACKAGES[@]}" libbenchmark-dev hyperfine python3 valgrind \
    xvfb dbus-daemon python3-dbus python3-gi

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" >/dev/null
bin=build/dev/bench
out=$(mktemp -d)
export QT_QPA_PLATFORM=offscreen

"$bin/bench_core" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$out/core.json"
"$bin/bench_keystroke" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_format=json 2>/dev/null >"$out/keystroke.json"
# Start-up in short alternating rounds, so that the machine's drift falls on
# both programs alike; the figure is the median of the rounds' ratios.
for round in 1 2 3 4 5 6 7 8 9 10; do
    hyperfine -N --warmup 3 --runs 15 --export-json "$out/startup-$round.json" \
        "$bin/startup_calculator" "$bin/startup_floor" "$bin/startup_minimal" >/dev/null
done
# Instructions to the first frame, which do not drift at all.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        awk '/Collected/ {print $NF}'
}
ir_calc=$(instructions "$bin/startup_calculator")
ir_floor=$(instructions "$bin/startup_floor")

memory() {  # median of 9 runs, KiB, of the figure named $1
    local key=$1
    shift
    for _ in 1 2 3 4 5 6 7 8 9; do "$@" | awk -v k="$key" '$1 == k {print $2}'; done | sort -n | sed -n 5p
}
rss_calc=$(memory peak_rss_kib "$bin/startup_calculator")
rss_floor=$(memory peak_rss_kib "$bin/startup_floor")
own_calc=$(memory private_dirty_kib "$bin/startup_calculator")
own_floor=$(memory private_dirty_kib "$bin/startup_floor")

# Start-up on a desktop's display and session bus, where the calculator asks
# the desktop portal for the colour scheme and waits a bounded time for its
# answer before its first frame: with no portal on the bus, with a portal
# that holds its name and never answers, and with one that answers late, as
# while it starts. The floor asks nothing, on the same display and bus.
desktop=$(mktemp -d)
Xvfb :97 -screen 0 1024x768x24 -nolisten tcp >"$desktop/xvfb.out" 2>&1 &
xvfb=$!
bus_address=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 \
                  --address="unix:dir=$desktop" 3>"$desktop/bus.pid")
on_desktop() {
    env -u XDG_RUNTIME_DIR DISPLAY=:97 QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS="$bus_address" "$@"
}
desktop_round() {  # $1: the condition's name
    on_desktop hyperfine -N --warmup 3 --runs 30 --export-json "$out/desktop-$1.json" \
        "$bin/startup_calculator" "$bin/startup_floor" >/dev/null
    echo "$1 $(on_desktop valgrind --tool=callgrind --callgrind-out-file=/dev/null \
        "$bin/startup_calculator" 2>&1 >/dev/null | awk '/Collected/ {print $NF}') $(on_desktop \
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/startup_floor" 2>&1 \
        >/dev/null | awk '/Collected/ {print $NF}')" >>"$out/desktop.txt"
}
sleep 1
desktop_round no-portal
DBUS_SESSION_BUS_ADDRESS="$bus_address" /usr/bin/python3 tests/system/driver/portal.py \
    --never-answers >"$desktop/portal.out" 2>&1 &
portal=$!
sleep 1
desktop_round silent-portal
kill "$portal"
# A portal still starting, as at a session's first start: dark, 130 ms late.
DBUS_SESSION_BUS_ADDRESS="$bus_address" /usr/bin/python3 tests/system/driver/portal.py \
    --answers-after 130 1 >"$desktop/portal.out" 2>&1 < <(sleep 3600) &
portal=$!
sleep 1
desktop_round starting-portal
kill "$portal" "$(cat "$desktop/bus.pid")" "$xvfb"
rm -rf "$desktop"

python3 - "$out" "$rss_calc" "$rss_floor" "$own_calc" "$own_floor" "$ir_calc" "$ir_floor" <<'PY'
import json, statistics, sys
out, rss_calc, rss_floor, own_calc, own_floor, ir_calc, ir_floor = sys.argv[1], *map(int, sys.argv[2:])
def medians(name):
    data = json.load(open(f"{out}/{name}.json"))["benchmarks"]
    return {b["run_name"]: b["real_time"] for b in data if b.get("aggregate_name") == "median"}
core, keys = medians("core"), medians("keystroke")
rounds = [[r["median"] for r in json.load(open(f"{out}/startup-{n}.json"))["results"]]
          for n in range(1, 11)]
calc, floor, empty = (statistics.median(r[i] for r in rounds) for i in range(3))
ratio = statistics.median(r[0] / r[1] for r in rounds)
print(f"start-up to first frame:  {ratio:.2f}x  "
      f"(goal <= 1.05x against the toolkit drawing the same 28 controls; "
      f"{calc*1e3:.1f} ms vs {floor*1e3:.1f} ms; an empty window is {empty*1e3:.1f} ms; "
      f"instructions {ir_calc/ir_floor:.3f}x, {ir_calc/1e6:.1f} M vs {ir_floor/1e6:.1f} M)")
print(f"LoadTables:               {core['BM_LoadTables'] / core['BM_BareReadLoop']:.2f}x  "
      f"(goal <= 1.5x; {core['BM_LoadTables']/1e3:.0f} us vs {core['BM_BareReadLoop']/1e3:.0f} us)")
print(f"keystroke into Text5:     {keys['BM_KeystrokeCalculator'] / keys['BM_KeystrokeBareLineEdit']:.2f}x  "
      f"(goal <= 3x; {keys['BM_KeystrokeCalculator']/1e3:.1f} us vs {keys['BM_KeystrokeBareLineEdit']/1e3:.1f} us per two keys)")
print(f"peak resident memory:     +{(rss_calc - rss_floor)/1024:.1f} MiB  "
      f"(goal <= +1 MiB; {rss_calc} KiB vs {rss_floor} KiB; "
      f"private memory +{(own_calc - own_floor)/1024:.1f} MiB)")
print(f"one CalculateResults pass: {core['BM_CalculateResults']:.0f} ns")
for line in open(f"{out}/desktop.txt"):
    name, ir_c, ir_f = line.split()
    times = [r["median"] for r in json.load(open(f"{out}/desktop-{name}.json"))["results"]]
    print(f"start-up on X, {name}: {times[0] / times[1]:.2f}x in time "
          f"({times[0]*1e3:.1f} ms vs {times[1]*1e3:.1f} ms); "
          f"instructions {int(ir_c)/int(ir_f):.3f}x ({int(ir_c)/1e6:.1f} M vs {int(ir_f)/1e6:.1f} M)")
PY
# Start-up under a real GNOME Shell, where the platform is chosen by GNOME's scales.
/usr/bin/python3 bench/run_gnome.py build/dev
