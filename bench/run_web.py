"""The web page against a plain page, in Debian 13's Chromium, headless, in a
network namespace with loopback alone, from a static server on 127.0.0.1
(bench/web_chromium.py):

- sizes: every file of the site as sent, raw, with gzip -9 and with
  brotli -q 11, and in all, for what a first visit loads (the page, what it
  names and the files that its service worker keeps) and for the folder;
- a typed number, on a phone: Lighthouse's mobile profile (1.6 Mbit/s down,
  150 ms a round trip, the processor four times slower, a 412x823 touch
  screen), a first visit of a fresh profile, served with brotli and with
  gzip; the time from the navigation's start until the number that
  "20" typed into Text1 and "40" into Text2 give is on the screen in Text3;
- the first frame on a desktop (no slowing): the first paint and first
  contentful paint (the Performance API), a first visit and the same
  profile's next, once the first has settled (its service worker's cache
  filled, the browser's own cache written).

    python3 bench/run_web.py SITE [--runs N] [--rounds N] [--json FILE]

SITE is the calculator's site (scripts/web_site.sh). The plain page
(bench/web/plain.html) is the browser alone: the same ten fields as plain
elements and the same three tables fetched from beside it, served alike.
Runs of both pages alternate, so that the machine's drift falls on both.
Measures and prints; asserts nothing of the times.
"""
import argparse
import json
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import web_chromium  # noqa: E402

TABLES = ("temper_proc.txt", "proc_voda.txt", "sjatie_obiema.txt")
# What is typed, field by field: a reading that the tables cover.
TYPED = (("Text1", "20"), ("Text2", "40"))
ENCODINGS = ("br", "gzip")
# The browser writes what it caches a moment after the page is drawn.
SETTLE_S = 2.0
# A page with a service worker has settled when the worker is active and
# its cache is filled.
WORKER_SETTLED = ("navigator.serviceWorker.getRegistration().then(r => !!(r && r.active && "
                  "r.active.state === 'activated')).then(a => a && caches.keys().then(k => "
                  "k.length > 0))")
READ_MARKS = ("({paint: torvilMarks.paint, ready: torvilMarks.readyAt,"
              " firstKey: torvilMarks.firstKey, seen: torvilMarks.resultSeen,"
              " shown: torvilMarks.resultShown, result: document.getElementById('Text3').value})")


def plain_site(work):
    """The plain page with the tables beside it, as the site has them."""
    folder = Path(work) / "plain"
    folder.mkdir()
    shutil.copy(web_chromium.ROOT / "bench" / "web" / "plain.html", folder / "index.html")
    for name in TABLES:
        shutil.copy(web_chromium.ROOT / "data" / name, folder / name)
    return folder


def navigate(browser, url):
    """Opens `url` and waits until the page says it is ready; when it did, in
    ms from the navigation's start."""
    # The old document may answer first, at the same address on a next
    # visit: it is marked as left, and only the new one's marks count.
    browser.evaluate("window.torvilMarks !== undefined && (window.torvilMarks.left = true)")
    browser.call("Page.navigate", url=url)
    deadline = time.monotonic() + web_chromium.DEADLINE
    probe = (f"location.href === {json.dumps(url)} && window.torvilMarks"
             f" && !window.torvilMarks.left ? window.torvilMarks.ready : null")
    while (ready := browser.evaluate(probe)) is None:
        if time.monotonic() > deadline:
            raise TimeoutError(f"{url} never became ready")
        time.sleep(0.01)
    return ready


def received(events, until_ms):
    """Bytes that the page, and its workers, had received by `until_ms` from
    the navigation's start; and each request, as ("page" or "worker", file,
    asked, received, bytes), in ms from that start."""
    start = next(params["timestamp"] for session, method, params in events
                 if method == "Network.requestWillBeSent" and session is None
                 and params.get("type") == "Document")
    asked = {(session, params["requestId"]): (params["request"]["url"], params["timestamp"])
             for session, method, params in events if method == "Network.requestWillBeSent"}
    by = {"page": 0, "workers": 0}
    requests = []
    for session, method, params in events:
        if method != "Network.loadingFinished":
            continue
        at = (params["timestamp"] - start) * 1000
        if at <= until_ms:
            by["workers" if session else "page"] += params["encodedDataLength"]
        url, when = asked.get((session, params["requestId"]), ("?", start))
        requests.append(("worker" if session else "page", url.rsplit("/", 1)[-1] or "/",
                         round((when - start) * 1000), round(at), params["encodedDataLength"]))
    return by, sorted(requests, key=lambda request: request[3])


def phone_visit(work, url):
    """A first visit on the mobile profile: the marks, with the bytes received."""
    width, height, _ = web_chromium.MOBILE_SCREEN
    browser = web_chromium.Chromium(work, (width, height))
    try:
        browser.phone(*web_chromium.MOBILE_SCREEN)
        browser.slow_down()
        browser.call("Page.addScriptToEvaluateOnNewDocument", source=web_chromium.MARKS)
        navigate(browser, url)
        # Typed as soon as the page is ready, so that the figure is the
        # page's own: a person would take longer.
        for field, text in TYPED:
            browser.evaluate(f"document.getElementById({json.dumps(field)}).focus()")
            browser.type(text)
        browser.wait("window.torvilMarks.resultShown")
        marks = browser.evaluate(READ_MARKS)
        marks["received"], marks["requests"] = received(browser.events, marks["shown"])
        marks["workers"] = browser.workers
        return marks
    finally:
        browser.close()


def desktop_visits(work, url, settled):
    """The paints, and when the page was ready, of a fresh profile's first
    visit, then of its next."""
    browser = web_chromium.Chromium(work)
    try:
        browser.call("Page.addScriptToEvaluateOnNewDocument", source=web_chromium.MARKS)
        visits = []
        for visit in range(2):
            ready = navigate(browser, url)
            browser.wait("window.torvilMarks.paint['first-contentful-paint'] !== undefined")
            visits.append({**browser.evaluate("torvilMarks.paint"), "ready": ready})
            if visit == 0:
                browser.wait(settled)
                time.sleep(SETTLE_S)
        return visits
    finally:
        browser.close()


def median(values):
    return statistics.median(values)


def spread(values, unit="ms"):
    return f"{median(values):.0f} {unit} ({min(values):.0f}–{max(values):.0f})"


def alternating(run):
    """The pages in a run's order, so that the machine's drift falls on both."""
    return ("calculator", "plain") if run % 2 == 0 else ("plain", "calculator")


def phone_runs(work, folders, files, runs):
    phone = {encoding: {"calculator": [], "plain": []} for encoding in ENCODINGS}
    for encoding in ENCODINGS:
        for run in range(runs):
            for which in alternating(run):
                server = web_chromium.Server(folders[which], files[which], encoding)
                try:
                    marks = phone_visit(work, server.url)
                finally:
                    server.close()
                marks["sent"] = server.log
                phone[encoding][which].append(marks)
                print(f"phone, {encoding}, {which}: ready {marks['ready']:.0f} ms, number shown "
                      f"{marks['shown']:.0f} ms; received by then {marks['received']['page']} "
                      f"bytes, its workers ({', '.join(marks['workers']) or 'none'}) "
                      f"{marks['received']['workers']}; Text3 {marks['result']!r}",
                      file=sys.stderr)
                if run == 0:
                    for request in marks["requests"]:
                        print("    %s %s: asked %d ms, received %d ms, %d bytes" % request,
                              file=sys.stderr)
    return phone


def desktop_runs(work, folders, files, rounds):
    """The paints, and the files that each page's first visits loaded."""
    settled = {"calculator": WORKER_SETTLED if (folders["calculator"] / "sw.js").is_file()
               else "true", "plain": "true"}
    desktop = {"calculator": [], "plain": []}
    loaded = {"calculator": set(), "plain": set()}
    for run in range(rounds):
        for which in alternating(run):
            server = web_chromium.Server(folders[which], files[which], "br")
            try:
                visits = desktop_visits(work, server.url, settled[which])
            finally:
                server.close()
            loaded[which] |= {name for name, encoding, _ in server.log if encoding != "304"}
            desktop[which].append(visits)
            print(f"desktop, {which}: first contentful paint "
                  f"{visits[0]['first-contentful-paint']:.0f} ms first visit, "
                  f"{visits[1]['first-contentful-paint']:.0f} ms cached", file=sys.stderr)
    return desktop, loaded


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site", type=Path)
    parser.add_argument("--runs", type=int, default=5,
                        help="phone visits of each page with each encoding")
    parser.add_argument("--rounds", type=int, default=7, help="desktop rounds of each page")
    parser.add_argument("--json", type=Path)
    arguments = parser.parse_args()
    site = arguments.site.resolve()
    web_chromium.isolated()
    assert web_chromium.interfaces() == ["lo"], web_chromium.interfaces()

    with tempfile.TemporaryDirectory(prefix="torvil-web-bench.") as work:
        folders = {"calculator": site, "plain": plain_site(work)}
        files = {which: web_chromium.compressed(folder) for which, folder in folders.items()}
        phone = phone_runs(work, folders, files, arguments.runs)
        desktop, loaded = desktop_runs(work, folders, files, arguments.rounds)

    report_sizes(files, loaded)
    report_phone(phone)
    report_desktop(desktop)
    if arguments.json:
        sizes = {which: {name: {kind: len(data) for kind, data in forms.items()}
                         for name, forms in per_page.items()} for which, per_page in files.items()}
        arguments.json.write_text(json.dumps(
            {"sizes": sizes, "loaded": {which: sorted(names) for which, names in loaded.items()},
             "phone": phone, "desktop": desktop}, indent=1))


def report_sizes(files, loaded):
    print("\n| file | raw | gzip -9 | brotli -q 11 |")
    print("|---|---|---|---|")
    for which, per_page in files.items():
        for name, forms in per_page.items():
            mark = "" if name in loaded[which] else " (not loaded)"
            print(f"| {which}: `{name}`{mark} | {len(forms['identity'])} | {len(forms['gzip'])} | "
                  f"{len(forms['br'])} |")
        for what, names in (("a first visit", loaded[which]), ("the folder", per_page)):
            whole = {kind: sum(len(per_page[name][kind]) for name in names)
                     for kind in ("identity", "gzip", "br")}
            print(f"| {which}, {what} | {whole['identity']} | {whole['gzip']} | {whole['br']} |")


def report_phone(phone):
    print("\n| phone, first visit | page | ready | number shown (median of runs) | "
          "received by then | its workers by then |")
    print("|---|---|---|---|---|---|")
    for encoding, pages in phone.items():
        for which, runs in pages.items():
            if not runs:
                continue
            print(f"| {encoding} | {which} | {spread([r['ready'] for r in runs])} | "
                  f"{spread([r['shown'] for r in runs])} | "
                  f"{median([r['received']['page'] for r in runs]):.0f} B | "
                  f"{median([r['received']['workers'] for r in runs]):.0f} B |")


def report_desktop(desktop):
    print("\n| desktop | page | first paint | first contentful paint | against the plain page | "
          "ready |")
    print("|---|---|---|---|---|---|")
    for index, visit in enumerate(("first visit", "cached")):
        plain = [r[index]["first-contentful-paint"] for r in desktop["plain"]]
        for which, rounds in desktop.items():
            paints = [r[index].get("first-paint", float("nan")) for r in rounds]
            contentful = [r[index]["first-contentful-paint"] for r in rounds]
            against = (f"{median(contentful) - median(plain):+.0f} ms (medians); "
                       f"{median([a - b for a, b in zip(contentful, plain)]):+.0f} ms "
                       f"(median of rounds)") if which != "plain" else ""
            print(f"| {visit} | {which} | {spread(paints)} | {spread(contentful)} | {against} | "
                  f"{spread([r[index]['ready'] for r in rounds])} |")


if __name__ == "__main__":
    main()
