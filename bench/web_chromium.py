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
import base64
import functools
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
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


class WebSocket:
    """A client websocket of text messages, unmasked from the server."""

    def __init__(self, url):
        host, _, path = url.removeprefix("ws://").partition("/")
        name, port = host.split(":")
        self.sock = socket.create_connection((name, int(port)), DEADLINE)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(f"GET /{path} HTTP/1.1\r\nHost: {host}\r\nUpgrade: websocket\r\n"
                          f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                          "Sec-WebSocket-Version: 13\r\n\r\n".encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            answer += self.sock.recv(4096)
        head, self.buffer = answer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError(f"no websocket at {url}: {head[:80]!r}")

    def _read(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise ConnectionError("the browser closed its DevTools websocket")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        length = len(data)
        head = struct.pack("!B", 0x81) + (struct.pack("!B", 0x80 | length) if length < 126 else
                                          struct.pack("!BH", 0x80 | 126, length) if length < 65536
                                          else struct.pack("!BQ", 0x80 | 127, length))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._read(8))[0]
            message += self._read(length)
            if first & 0x80:
                return message.decode()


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
        self.socket = WebSocket(next(page for page in pages if page["type"] == "page")
                                ["webSocketDebuggerUrl"])
        self.next_id = 0
        self.call("Page.enable")
        self.call("Runtime.enable")

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.receive())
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
