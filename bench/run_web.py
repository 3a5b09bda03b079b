"""The web page against its floor: transfer sizes with brotli and gzip, per
file and whole, and the time to the first frame on a first visit and
cached, in Debian 13's Chromium, headless, in a network namespace with
loopback alone, from a static server on 127.0.0.1 (bench/web_chromium.py).

    python3 bench/run_web.py SITE FLOOR [--rounds N] [--json FILE]

SITE is the calculator's site (scripts/web_site.sh), FLOOR the floor's page
beside its program (bench/run_web.sh assembles it): startup_floor, the
toolkit alone drawing the same 28 controls, built with the same Qt for the
web and loaded by the same loader.

The first frame is taken alike for both: a hook put into every document
before its scripts run notes when Qt first puts the window's pixels into
its canvas (putImageData, which Qt's wasm platform draws every frame with),
and the figure is the time from the navigation's start to the next frame
the browser draws after it. A first visit is a fresh profile's; a cached
one is the same profile's next visit, once the first has settled (the
calculator's service worker holding its files, the floor's in the
browser's own cache).
"""
import argparse
import gzip
import json
import re
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import web_chromium  # noqa: E402

# What the calculator's page has settled into after its first visit: the
# service worker active, with its cache filled.
SETTLED = {
    "calculator": "navigator.serviceWorker.getRegistration().then(r => !!(r && r.active && "
                  "r.active.state === 'activated')).then(a => a && caches.keys().then(k => "
                  "k.length > 0 && caches.open(k[0]).then(c => c.match('torvil.wasm')))"
                  ").then(m => !!m)",
    "floor": "true",
}
# The browser writes what it caches a moment after the page is drawn.
SETTLE_S = 2.0


def page_files(site):
    """Every file that a first visit loads: the page, what it names (and the
    program that an Emscripten loader fetches beside itself), the service
    worker and the files that the worker keeps."""
    page = (site / "index.html").read_text(encoding="utf-8")
    # A licence's link is followed by a reader, never loaded.
    page = re.sub(r'<link rel="license"[^>]*>', "", page)
    names = {"index.html", *re.findall(r'(?:src|href)="([^":]+)"', page)}
    if (site / "sw.js").is_file():
        worker = (site / "sw.js").read_text(encoding="utf-8")
        names |= {"sw.js", *json.loads(re.search(r"const FILES = (\[.*?\]);", worker, re.S)[1])}
    names.discard("./")
    names |= {name[:-3] + ".wasm" for name in names if name.endswith(".js")}
    return sorted(name for name in names if (site / name).is_file())


def brotli_sizes(folder, names):
    """Each file's size with brotli at its best, by the web system's brotli."""
    script = 'for f in "$@"; do brotli -c -q 11 -- "$f" | wc -c; done'
    output = subprocess.run(
        [sys.executable, str(web_chromium.ROOT / "systems" / "chroot.py"), "run", "web",
         "--bind", str(folder), "--", "sh", "-c", script, "sh",
         *(str(folder / name) for name in names)],
        check=True, capture_output=True, text=True).stdout.split()
    return dict(zip(names, map(int, output)))


def sizes(folder):
    names = page_files(folder)
    brotli = brotli_sizes(folder, names)
    return {name: {"raw": (folder / name).stat().st_size,
                   "gzip": len(gzip.compress((folder / name).read_bytes(), 9, mtime=0)),
                   "brotli": brotli[name]} for name in names}


def visits(work, url, which):
    """The first frame of a fresh profile's first visit, then of its next."""
    browser = web_chromium.Chromium(work)
    try:
        browser.call("Page.addScriptToEvaluateOnNewDocument", source=web_chromium.FIRST_FRAME)
        times = []
        for visit in range(2):
            browser.call("Page.navigate", url=url)
            times.append(browser.wait("window.torvilFirstFrame"))
            size = browser.evaluate("window.torvilFirstPaintSize")
            if visit == 0:
                browser.wait(SETTLED[which])
                time.sleep(SETTLE_S)
        return times, size
    finally:
        browser.close()


def median_ratio(ours, floor):
    return statistics.median(a / b for a, b in zip(ours, floor))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site", type=Path)
    parser.add_argument("floor", type=Path)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--json", type=Path)
    arguments = parser.parse_args()
    site, floor = arguments.site.resolve(), arguments.floor.resolve()

    web_chromium.isolated()
    transfer = {"calculator": sizes(site), "floor": sizes(floor)}
    report_sizes(transfer)

    assert web_chromium.interfaces() == ["lo"], web_chromium.interfaces()
    urls = {"calculator": web_chromium.serve(site), "floor": web_chromium.serve(floor)}
    first = {"calculator": [], "floor": []}
    cached = {"calculator": [], "floor": []}
    painted = {}
    with tempfile.TemporaryDirectory(prefix="torvil-web-bench.") as work:
        for round_ in range(arguments.rounds):
            # Alternating, so that the machine's drift falls on both alike.
            order = ("calculator", "floor") if round_ % 2 == 0 else ("floor", "calculator")
            for which in order:
                (one, two), painted[which] = visits(work, urls[which], which)
                first[which].append(one)
                cached[which].append(two)
            print(f"round {round_ + 1}: first visit {first['calculator'][-1]:.0f} ms against "
                  f"{first['floor'][-1]:.0f} ms, cached {cached['calculator'][-1]:.0f} ms against "
                  f"{cached['floor'][-1]:.0f} ms", file=sys.stderr)
    times = {"first": first, "cached": cached, "painted": painted}
    report_times(times)
    if arguments.json:
        arguments.json.write_text(json.dumps({"sizes": transfer, "times": times}, indent=1))


def megabytes(count):
    return f"{count / 1e6:.2f} MB"


def report_sizes(transfer):
    print("| file | raw | gzip -9 | brotli -q 11 |")
    print("|---|---|---|---|")
    for which, files in transfer.items():
        for name, size in files.items():
            print(f"| {which}: `{name}` | {size['raw']} | {size['gzip']} | {size['brotli']} |")
        whole = {kind: sum(size[kind] for size in files.values()) for kind in ("raw", "gzip", "brotli")}
        print(f"| {which}, whole | {megabytes(whole['raw'])} | {megabytes(whole['gzip'])} | "
              f"{megabytes(whole['brotli'])} |")


def report_times(times):
    print("| visit | calculator (median) | floor (median) | ratio (median of rounds) |")
    print("|---|---|---|---|")
    for visit in ("first", "cached"):
        ours, floor = times[visit]["calculator"], times[visit]["floor"]
        print(f"| {visit} | {statistics.median(ours):.0f} ms ({min(ours):.0f}–{max(ours):.0f}) | "
              f"{statistics.median(floor):.0f} ms ({min(floor):.0f}–{max(floor):.0f}) | "
              f"{median_ratio(ours, floor):.3f}× |")
    print(f"first painted: calculator {times['painted'].get('calculator')}, "
          f"floor {times['painted'].get('floor')}")


if __name__ == "__main__":
    main()
