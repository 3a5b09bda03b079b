#!/usr/bin/env bash
# Runs every benchmark side by side with its baseline and prints each figure
# as a ratio, since absolute times do not carry between machines.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
torvil_ensure_packages "${TORVIL_BUILD_PACKAGES[@]}" libbenchmark-dev hyperfine python3

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" >/dev/null
bin=build/dev/bench
out=$(mktemp -d)
export QT_QPA_PLATFORM=offscreen

"$bin/bench_core" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$out/core.json"
"$bin/bench_keystroke" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_format=json 2>/dev/null >"$out/keystroke.json"
hyperfine -N --warmup 5 --runs 40 --export-json "$out/startup.json" \
    "$bin/startup_calculator" "$bin/startup_minimal" "$bin/startup_minimal --text" >/dev/null

memory() {  # median of 9 runs, KiB, of the figure named $1
    local key=$1
    shift
    for _ in 1 2 3 4 5 6 7 8 9; do "$@" | awk -v k="$key" '$1 == k {print $2}'; done | sort -n | sed -n 5p
}
rss_calc=$(memory peak_rss_kib "$bin/startup_calculator")
rss_min=$(memory peak_rss_kib "$bin/startup_minimal")
rss_text=$(memory peak_rss_kib "$bin/startup_minimal" --text)
own_calc=$(memory private_dirty_kib "$bin/startup_calculator")
own_min=$(memory private_dirty_kib "$bin/startup_minimal")

python3 - "$out" "$rss_calc" "$rss_min" "$rss_text" "$own_calc" "$own_min" <<'PY'
import json, sys
out, rss_calc, rss_min, rss_text, own_calc, own_min = sys.argv[1], *map(int, sys.argv[2:])
def medians(name):
    data = json.load(open(f"{out}/{name}.json"))["benchmarks"]
    return {b["run_name"]: b["real_time"] for b in data if b.get("aggregate_name") == "median"}
core, keys = medians("core"), medians("keystroke")
calc, empty, text = (r["median"] for r in json.load(open(f"{out}/startup.json"))["results"])
print(f"start-up to first frame:  {calc / empty:.2f}x  "
      f"(goal <= 1.15x; {calc*1e3:.1f} ms vs {empty*1e3:.1f} ms; "
      f"a window with one line of text is {text / empty:.2f}x)")
print(f"LoadTables:               {core['BM_LoadTables'] / core['BM_BareReadLoop']:.2f}x  "
      f"(goal <= 1.5x; {core['BM_LoadTables']/1e3:.0f} us vs {core['BM_BareReadLoop']/1e3:.0f} us)")
print(f"keystroke into Text5:     {keys['BM_KeystrokeCalculator'] / keys['BM_KeystrokeBareLineEdit']:.2f}x  "
      f"(goal <= 3x; {keys['BM_KeystrokeCalculator']/1e3:.1f} us vs {keys['BM_KeystrokeBareLineEdit']/1e3:.1f} us per two keys)")
print(f"peak resident memory:     +{(rss_calc - rss_min)/1024:.1f} MiB  "
      f"(goal <= +2 MiB; {rss_calc} KiB vs {rss_min} KiB; one line of text alone +{(rss_text - rss_min)/1024:.1f} MiB; "
      f"private memory +{(own_calc - own_min)/1024:.1f} MiB)")
print(f"one CalculateResults pass: {core['BM_CalculateResults']:.0f} ns")
PY
