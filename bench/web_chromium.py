"""Debian 13's Chromium, headless, on pages served from 127.0.0.1, for the
web benchmarks and screenshots (bench/run_web.py, bench/web_screenshots.py).

`isolated()` runs the calling script again in a network namespace of its
own whose only interface is loopback, up: the static server and the
browser run there, and nothing in it reaches any other address. `serve()`
serves a folder as an ordinary static web server does (each file with its
content type, revalidated with Last-Modified), `Chromium` starts the browser
from the browsers system of systems/chroot.py with a profile of its own and
speaks its DevTools protocol (the websocket written here, standard library
only, as the checks' drivers are).
"""
import functools
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "system"))
from driver.browser import WebSocket  # noqa: E402 (the checks' client, on a socket of ours)
CHROMIUM = "/usr/bin/chromium"
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
         ".webmanifest": "application/manifest+json", ".txt": "text/plain; charset=utf-8",
         ".png": "image/png", ".svg": "image/svg+xml"}
DEADLINE = 60
# Put into every document before its scripts run: notes when Qt first puts
# a window's pixels into its canvas (putImageData, which Qt's wasm platform
# draws each frame with), and the next frame that the browser draws after
# it, in milliseconds from the navigation's start.
FIRST_FRAME = """
(() => {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    if (window.torvilFirstPaint === undefined) {
      window.torvilFirstPaint = performance.now();
      window.torvilFirstPaintSize = [image.width, image.height];
      requestAnimationFrame(() => { window.torvilFirstFrame = performance.now(); });
    }
    return put.call(this, image, ...rest);
  };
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


class _Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}

    def log_message(self, *arguments):
        pass


def serve(folder):
    """A server of `folder` on 127.0.0.1, in a thread; its address."""
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(_Handler, directory=str(folder)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/"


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
        self.call("Page.enable")
        self.call("Runtime.enable")

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            said = self.socket.receive(DEADLINE)
            if said is None:
                raise RuntimeError(f"Chromium did not answer {method}")
            message = json.loads(said)
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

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
