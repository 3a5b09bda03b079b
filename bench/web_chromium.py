"""Debian 13's Chromium, headless, on pages served from 127.0.0.1, for the
web benchmarks and screenshots (bench/run_web.py, bench/web_screenshots.py).

`isolated()` runs the calling script again in a network namespace of its
own whose only interface is loopback, up: the static server and the
browser run there, and nothing in it reaches any other address. `serve()`
serves a folder as an ordinary static web server does (each file with its
content type, compressed as the browser accepts when asked to, revalidated
with Last-Modified), `Chromium` starts the browser from the browsers system
of systems/chroot.py with a profile of its own and speaks its DevTools
protocol (the websocket of the checks' driver, standard library only), and
can slow itself to a phone's network and processor. `MARKS`, put into every
document before its scripts run, notes in the page when it painted, when it
was ready, and when a number first showed in its result field.
"""
import email.utils
import functools
import gzip
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "system"))
from driver.browser import WebSocket  # noqa: E402 (the checks' client, on a socket of ours)
CHROMIUM = "/usr/bin/chromium"
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
         ".css": "text/css", ".webmanifest": "application/manifest+json",
         ".txt": "text/plain; charset=utf-8", ".png": "image/png", ".svg": "image/svg+xml"}
DEADLINE = 60
# Lighthouse's mobile profile: its network (1.6 Mbit/s down, 750 kbit/s up,
# 150 ms a round trip) and a processor four times slower; its screen
# (412x823 CSS px at 1.75, with touch).
MOBILE_NETWORK = {"latency": 150, "downloadThroughput": 1.6e6 / 8, "uploadThroughput": 750e3 / 8}
MOBILE_CPU = 4
MOBILE_SCREEN = (412, 823, 1.75)
# Put into every document before its scripts run; in ms from the start of
# the navigation (performance.now()):
# - torvilMarks.paint: the first paint and first contentful paint;
# - torvilMarks.ready: resolves once the page says it is ready
#   (<html data-ready="true">), to when it did;
# - firstKey: the first key pressed in the page;
# - resultSeen: the first frame in which Text3 shows a number other than
#   what it held when the page became ready, and resultShown the frame
#   after it, by which that frame is on the screen.
MARKS = """
(() => {
  const marks = window.torvilMarks = {paint: {}};
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) marks.paint[entry.name] = entry.startTime;
  }).observe({type: "paint", buffered: true});
  marks.ready = new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (document.documentElement.dataset.ready !== "true") return;
      observer.disconnect();
      marks.readyAt = performance.now();
      resolve(marks.readyAt);
    });
    observer.observe(document, {attributes: true, subtree: true, attributeFilter: ["data-ready"]});
  });
  addEventListener("keydown", () => {
    if (marks.firstKey === undefined) marks.firstKey = performance.now();
  }, true);
  marks.ready.then(() => {
    const field = document.getElementById("Text3");
    const before = field ? field.value : "";
    const watch = () => {
      if (field && field.value !== before && /[0-9]/.test(field.value)) {
        marks.resultSeen = performance.now();
        requestAnimationFrame(() => { marks.resultShown = performance.now(); });
        return;
      }
      requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  });
})();
"""


def isolated():
    """In a network namespace with loopback alone: re-runs this script there
    once (and returns in the copy that runs there)."""
    if os.environ.get("TORVIL_BENCH_NETNS") == "1":
        return
    if os.geteuid() != 0:
        sys.exit("a network namespace of loopback alone needs root (unshare --net)")
    command = ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
               sys.executable, *sys.argv]
    sys.exit(subprocess.run(command, env={**os.environ, "TORVIL_BENCH_NETNS": "1"}).returncode)


def interfaces():
    return [line.split(":", 1)[0].strip() for line in
            Path("/proc/self/net/dev").read_text().splitlines()[2:]]


def site_files(folder):
    """Every file under `folder`, by its path from there."""
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*") if path.is_file())


def compressed(folder):
    """Each file of `folder` as sent: {name: {"identity", "gzip", "br": bytes}},
    with gzip -9 and with brotli -q 11 (the web build system's brotli)."""
    names = site_files(folder)
    files = {name: {"identity": (folder / name).read_bytes()} for name in names}
    for name, forms in files.items():
        forms["gzip"] = gzip.compress(forms["identity"], 9, mtime=0)
    with tempfile.TemporaryDirectory(prefix="torvil-brotli.") as out:
        script = 'out=$1; shift; i=0; for f in "$@"; do brotli -c -q 11 -- "$f" >"$out/$i"; ' \
                 'i=$((i + 1)); done'
        subprocess.run(
            [sys.executable, str(ROOT / "systems" / "chroot.py"), "run", "web",
             "--bind", str(folder), "--bind", out, "--", "sh", "-c", script, "sh", out,
             *(str(folder / name) for name in names)], check=True)
        for index, name in enumerate(names):
            files[name]["br"] = (Path(out) / str(index)).read_bytes()
    return files


class _Handler(http.server.BaseHTTPRequestHandler):
    """A static host: each file with its type and its time, compressed with
    the server's encoding when the browser accepts it, and revalidated
    (no-cache, Last-Modified): the browser asks again each visit and is told
    304 when it has the file."""

    def __init__(self, *arguments, server_state, **options):
        self.state = server_state
        super().__init__(*arguments, **options)

    def do_GET(self):
        self._answer(body=True)

    def do_HEAD(self):
        self._answer(body=False)

    def _answer(self, body):
        name = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/")
        if name == "" or name.endswith("/"):
            name += "index.html"
        forms = self.state["files"].get(name)
        if forms is None:
            self.send_error(404)
            return
        modified = self.state["modified"][name]
        since = self.headers.get("If-Modified-Since")
        if since:
            try:
                if email.utils.parsedate_to_datetime(since).timestamp() >= int(modified):
                    self.send_response(304)
                    self.send_header("Cache-Control", "no-cache")
                    self.end_headers()
                    self.state["log"].append((name, "304", 0))
                    return
            except (TypeError, ValueError):
                pass
        accepted = {token.split(";")[0].strip()
                    for token in self.headers.get("Accept-Encoding", "").split(",")}
        encoding = self.state["encoding"] if self.state["encoding"] in accepted else "identity"
        data = forms[encoding]
        self.send_response(200)
        self.send_header("Content-Type", TYPES.get(Path(name).suffix, "application/octet-stream"))
        self.send_header("Content-Length", str(len(data)))
        if encoding != "identity":
            self.send_header("Content-Encoding", encoding)
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Last-Modified", email.utils.formatdate(modified, usegmt=True))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        self.state["log"].append((name, encoding, len(data)))
        if body:
            self.wfile.write(data)

    def log_message(self, *arguments):
        pass


class Server:
    """A server of `folder` on 127.0.0.1, in a thread: `url`, and `log`, each
    answer as (file, encoding or "304", bytes). `files` are the folder's
    files as compressed() gives them; without them each is sent as it is."""

    def __init__(self, folder, files=None, encoding="identity"):
        folder = Path(folder)
        if files is None:
            files = {name: {"identity": (folder / name).read_bytes()}
                     for name in site_files(folder)}
        self.log = []
        self.state = {"files": files, "encoding": encoding, "log": self.log,
                      "modified": {name: (folder / name).stat().st_mtime for name in files}}
        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(_Handler, server_state=self.state))
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def serve(folder):
    """A server of `folder` on 127.0.0.1, each file as it is; its address."""
    return Server(folder).url


class Chromium:
    """Chromium with a fresh profile in `work`, at `size` CSS pixels."""

    def __init__(self, work, size=(1280, 900)):
        self.profile = Path(work) / f"profile-{time.monotonic_ns()}"
        self.profile.mkdir(parents=True)
        argv = [sys.executable, str(ROOT / "systems" / "chroot.py"), "run", "browsers",
                "--bind", str(work), "--", CHROMIUM, "--headless=new", "--no-sandbox",
                f"--user-data-dir={self.profile}", "--remote-debugging-port=0",
                "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                "--disable-component-update", "--disable-background-networking",
                "--disable-sync", "--mute-audio", f"--window-size={size[0]},{size[1]}",
                "about:blank"]
        self.process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        port_file = self.profile / "DevToolsActivePort"
        deadline = time.monotonic() + DEADLINE
        while not (port_file.is_file() and port_file.read_text().count("\n") >= 1):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("Chromium did not open its DevTools port")
            time.sleep(0.05)
        port = port_file.read_text().split()[0]
        pages = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list"))
        url = next(page for page in pages if page["type"] == "page")["webSocketDebuggerUrl"]
        host, _, path = url.removeprefix("ws://").partition("/")
        name, port = host.split(":")
        self.socket = WebSocket(socket.create_connection((name, int(port)), DEADLINE), host,
                                "/" + path)
        self.next_id = 0
        # The network that workers attached later are given too.
        self.network = None
        # What the network did: (session, event, its parameters).
        self.events = []
        self.workers = []
        self.call("Page.enable")
        self.call("Runtime.enable")

    def send(self, method, session=None, **params):
        """Sends a command; its id (the answer is not waited for)."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        return self.next_id

    def call(self, method, **params):
        sent = self.send(method, **params)
        while True:
            said = self.socket.receive(DEADLINE)
            if said is None:
                raise RuntimeError(f"Chromium did not answer {method}")
            message = json.loads(said)
            if "method" in message:
                self._event(message)
            elif message.get("id") == sent:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    def _event(self, message):
        method, params = message["method"], message.get("params", {})
        if method == "Target.attachedToTarget":
            # A worker of the page (the service worker among them): on the
            # same network as the page before it runs.
            session = params["sessionId"]
            self.workers.append(params["targetInfo"]["type"])
            if self.network:
                self.send("Network.enable", session)
                self.send("Network.emulateNetworkConditions", session, offline=False,
                          **self.network)
            self.send("Runtime.runIfWaitingForDebugger", session)
        elif method.startswith("Network."):
            self.events.append((message.get("sessionId"), method, params))

    def slow_down(self, network=MOBILE_NETWORK, cpu=MOBILE_CPU):
        """The page, and every worker it starts, on `network`; its processor
        `cpu` times slower."""
        self.network = network
        self.call("Network.enable")
        self.call("Network.emulateNetworkConditions", offline=False, **network)
        self.call("Emulation.setCPUThrottlingRate", rate=cpu)
        self.call("Target.setAutoAttach", autoAttach=True, waitForDebuggerOnStart=True,
                  flatten=True)

    def phone(self, width, height, scale):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=scale, mobile=True)
        self.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True,
                           returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait(self, expression, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(f"{expression} stayed false for {timeout} s")
            time.sleep(0.02)

    def type(self, text):
        """Keys into the focused element, one character at a time, as a
        keyboard gives them."""
        for character in text:
            code = f"Digit{character}" if character.isdigit() else ""
            key = {"type": "keyDown", "key": character, "text": character, "code": code,
                   "windowsVirtualKeyCode": ord(character.upper())}
            self.call("Input.dispatchKeyEvent", **key)
            self.call("Input.dispatchKeyEvent", **{**key, "type": "keyUp", "text": ""})

    def close(self):
        try:
            self.call("Browser.close")
        except (OSError, RuntimeError):
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, 9)
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)
