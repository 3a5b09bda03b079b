"""Debian 13's browser engines on a page served from 127.0.0.1, cut off from
every other address.

- `Loopback`: a network namespace that has only loopback, up. Every browser
  runs inside it, and so does `Site`, the static server of a folder, whose
  socket is made there: nothing in it can reach any other address, and the
  browsers' own tries (a clock, updates, form autofill) find no route.
- `Site` serves a folder on 127.0.0.1 (an ephemeral port) with the types a
  WebAssembly page needs, and records every request it gets.
- `open_browser(engine, ...)` starts one engine in the browsers system of
  systems/chroot.py and gives a `Browser`, the one interface of the checks:
  open(url), shot(path), type(text), key(name), set_dark(bool), ax_tree(),
  requests(), and phone(), offline() and script(js) beside them. Below it,
  one class an engine: Chromium through its DevTools protocol, WebKitGTK
  through its WebDriver, Firefox ESR through Marionette, its own protocol.

Plain Python, standard library only, as the other drivers: the websocket of
the DevTools protocol and the HTTP of WebDriver are written here.
"""
import base64
import ctypes
import http.client
import http.server
import json
import os
import re
import shutil
import socket
import struct
import threading
import time
from functools import partial
from pathlib import Path
from typing import NamedTuple

from .process import Timeout, run, stop, wait_until

ENGINES = ("chromium", "webkit", "firefox")
SYSTEM = "browsers"
CHROMIUM = "/usr/bin/chromium"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
FIREFOX = "/usr/lib/firefox-esr/firefox-esr"
XSETTINGSD = "/usr/bin/xsettingsd"
# A phone in portrait: CSS pixels, device pixels per CSS pixel.
PHONE = (360, 740, 3)
WIDE = (1280, 900)
# An address of no machine (TEST-NET-1), to show that nothing but loopback is reached.
OUTSIDE = ("192.0.2.1", 80)
DEADLINE = 30


# ---- the network namespace ----------------------------------------------------

CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
_libc = ctypes.CDLL(None, use_errno=True)


class Loopback:
    """A network namespace with loopback alone, held by a sleeping process of
    `session`. `call` runs a function in a thread that has joined it, so that
    the sockets it makes live there (a socket keeps its namespace, whichever
    thread uses it); `argv` runs a command in it."""

    def __init__(self, session):
        self.process = session.start("netns", ["unshare", "--net", "--", "sleep", "infinity"])
        self.path = f"/proc/{self.process.pid}/ns/net"
        own = os.readlink("/proc/self/ns/net")
        wait_until(lambda: self._entered(own), 10, interval=0.02, what="the network namespace")
        self.call(_loopback_up)

    def _entered(self, own):
        if self.process.poll() is not None:
            raise RuntimeError(f"unshare --net ended with status {self.process.returncode}")
        try:
            return os.readlink(self.path) != own
        except OSError:
            return False

    def argv(self, argv):
        return ["nsenter", f"--net={self.path}", "--", *map(str, argv)]

    def call(self, function, *arguments):
        """function(*arguments), run inside; its result or its exception."""
        outcome = {}

        def inside():
            try:
                fd = os.open(self.path, os.O_RDONLY)
                try:
                    if _libc.setns(fd, CLONE_NEWNET) != 0:
                        raise OSError(ctypes.get_errno(), "setns into the network namespace")
                finally:
                    os.close(fd)
                outcome["value"] = function(*arguments)
            except BaseException as error:  # handed to the caller
                outcome["error"] = error
        thread = threading.Thread(target=inside)
        thread.start()
        thread.join()
        if "error" in outcome:
            raise outcome["error"]
        return outcome["value"]

    def connect(self, port, timeout=DEADLINE):
        return self.call(socket.create_connection, ("127.0.0.1", port), timeout)

    def free_port(self):
        """A port that nothing in the namespace listens on."""
        def pick():
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                return probe.getsockname()[1]
        return self.call(pick)

    def interfaces(self):
        """The namespace's network interfaces, by name."""
        lines = Path(f"/proc/{self.process.pid}/net/dev").read_text().splitlines()[2:]
        return [line.split(":", 1)[0].strip() for line in lines]

    def unroutable(self):
        """How many packets the namespace had no route for: every try of
        anything inside to reach another address."""
        lines = [line.split() for line in
                 Path(f"/proc/{self.process.pid}/net/snmp").read_text().splitlines()
                 if line.startswith("Ip:")]
        return int(dict(zip(lines[0], lines[1]))["OutNoRoutes"])

    def reach(self, address=OUTSIDE, timeout=3):
        """The error that a connection to `address` from inside ends in, or
        None when it was made."""
        def attempt():
            try:
                socket.create_connection(address, timeout).close()
            except OSError as error:
                return error
            return None
        return self.call(attempt)


def _loopback_up():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as control:
        request = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x", _ioctl(control, SIOCGIFFLAGS, request))[1]
        _ioctl(control, SIOCSIFFLAGS, struct.pack("16sH14x", b"lo", flags | IFF_UP))


def _ioctl(sock, request, argument):
    import fcntl
    return fcntl.ioctl(sock.fileno(), request, argument)


# ---- the static server ----------------------------------------------------------

# The types a static host must give: a .wasm served otherwise is refused by
# WebAssembly's streaming compiler.
TYPES = {".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
         ".js": "text/javascript", ".mjs": "text/javascript", ".html": "text/html",
         ".json": "application/json", ".txt": "text/plain; charset=utf-8",
         ".svg": "image/svg+xml", ".png": "image/png", ".css": "text/css"}


class Request(NamedTuple):
    method: str
    path: str
    host: str      # the Host header: where the browser meant it to go
    client: str    # the address it came from
    status: int


class _Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = TYPES

    def log_request(self, code="-", size="-"):
        self.server.site.record(Request(self.command, self.path, self.headers.get("Host", ""),
                                        self.client_address[0], int(code)))

    def log_message(self, *arguments):
        pass

    def end_headers(self):
        # Every answer is asked again: only the service worker keeps a copy.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()


class Site:
    """`folder` served on 127.0.0.1 inside `loopback`, on a port of its own;
    `requests` holds every request in order."""

    def __init__(self, loopback, folder):
        self.folder = Path(folder)
        self.requests = []
        self._lock = threading.Lock()
        handler = partial(_Handler, directory=str(self.folder))
        self.server = loopback.call(http.server.ThreadingHTTPServer, ("127.0.0.1", 0), handler)
        self.server.site = self
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}/"
        self._thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self._thread.start()

    def record(self, request):
        with self._lock:
            self.requests.append(request)

    def since(self, mark):
        with self._lock:
            return self.requests[mark:]

    def mark(self):
        with self._lock:
            return len(self.requests)

    def stop(self):
        """No more answers: the port refuses every connection, as a page
        whose host is gone."""
        if self._thread is not None:
            self.server.shutdown()
            self.server.server_close()
            self._thread = None


# ---- keys -------------------------------------------------------------------------

class Key(NamedTuple):
    key: str       # the DOM's KeyboardEvent.key
    code: str      # KeyboardEvent.code
    keycode: int   # the Windows virtual key code that Chromium also takes
    webdriver: str  # WebDriver's code point for it
    text: str = ""


# The keys of the checks' tables by their xdotool names ("Return", "shift+Tab").
KEYS = {
    "Return": Key("Enter", "Enter", 13, "\ue007", "\r"),
    "Tab": Key("Tab", "Tab", 9, "\ue004"),
    "BackSpace": Key("Backspace", "Backspace", 8, "\ue003"),
    "Delete": Key("Delete", "Delete", 46, "\ue017"),
    "End": Key("End", "End", 35, "\ue010"),
    "Home": Key("Home", "Home", 36, "\ue011"),
    "Left": Key("ArrowLeft", "ArrowLeft", 37, "\ue012"),
    "Right": Key("ArrowRight", "ArrowRight", 39, "\ue014"),
    "Escape": Key("Escape", "Escape", 27, "\ue00c"),
}
MODIFIERS = {"shift": (Key("Shift", "ShiftLeft", 16, "\ue008"), 8),
             "ctrl": (Key("Control", "ControlLeft", 17, "\ue009"), 2),
             "alt": (Key("Alt", "AltLeft", 18, "\ue00a"), 1)}


def char_key(char):
    """The key that types `char` on a US layout (any other character by its
    text alone, as an input method gives it)."""
    if char.isascii() and char.isalpha():
        return Key(char, "Key" + char.upper(), ord(char.upper()), char, char)
    if char.isdigit():
        return Key(char, "Digit" + char, ord(char), char, char)
    codes = {"-": ("Minus", 189), ".": ("Period", 190), ",": ("Comma", 188), " ": ("Space", 32)}
    code, keycode = codes.get(char, ("", 0))
    return Key(char, code, keycode, char, char)


def parse_key(name):
    """(modifiers, key) of an xdotool key name such as "ctrl+a"."""
    *mods, last = name.split("+")
    key = KEYS.get(last) or char_key(last)
    return [MODIFIERS[mod.lower()] for mod in mods], key


def webdriver_click(x, y, touch=False):
    """WebDriver's pointer actions of a click (a tap) at (x, y) of the viewport."""
    return [{"type": "pointer", "id": "finger" if touch else "mouse",
             "parameters": {"pointerType": "touch" if touch else "mouse"},
             "actions": [{"type": "pointerMove", "x": int(x), "y": int(y), "origin": "viewport"},
                         {"type": "pointerDown", "button": 0},
                         {"type": "pointerUp", "button": 0}]}]


def webdriver_actions(name=None, text=None):
    """WebDriver's key actions that press one named key, or type text."""
    actions = []
    if text is not None:
        for char in text:
            actions += [{"type": "keyDown", "value": char}, {"type": "keyUp", "value": char}]
    else:
        mods, key = parse_key(name)
        actions += [{"type": "keyDown", "value": mod.webdriver} for mod, _ in mods]
        actions += [{"type": "keyDown", "value": key.webdriver},
                    {"type": "keyUp", "value": key.webdriver}]
        actions += [{"type": "keyUp", "value": mod.webdriver} for mod, _ in reversed(mods)]
    return [{"type": "key", "id": "keyboard", "actions": actions}]


# ---- the accessibility tree ---------------------------------------------------------

class Node(NamedTuple):
    """One object of a page's accessibility tree, in document order."""
    role: str      # as ROLES names it, or the engine's own word
    name: str
    value: str
    focused: bool
    depth: int
    live: str = ""  # the live region it is in ("polite", "assertive"), if any


# The engines' words for the roles the checks ask about, in ARIA's words.
ROLES = {
    # Chromium
    "RootWebArea": "document", "StaticText": "text", "LabelText": "label",
    # Firefox's accessibility service
    "document": "document", "entry": "textbox", "text leaf": "text", "label": "label",
    "grouping": "group", "pushbutton": "button", "text container": "generic",
    "section": "generic", "paragraph": "paragraph", "statictext": "text",
    "form": "form", "heading": "heading", "link": "link", "textbox": "textbox",
    "statusbar": "status",
    # AT-SPI, as WebKitGTK names them
    "document web": "document", "panel": "group", "status bar": "status",
    "push button": "button", "filler": "generic",
}


def role(word):
    return ROLES.get(word, word)


def tree_text(nodes):
    """The tree as indented lines, for a failing check's report."""
    return "\n".join(f"{'  ' * node.depth}{node.role} {node.name!r}"
                     f"{f' = {node.value!r}' if node.value else ''}{' (focused)' if node.focused else ''}"
                     for node in nodes)


# ---- the common interface --------------------------------------------------------------

class Browser:
    """One engine's browser on the site. Keys go where the page's focus is,
    as a user's would."""
    engine = None
    # Whether the browser itself tries no outside address (a clock, updates),
    # so that every packet of the namespace without a route is the page's.
    quiet = False

    def __init__(self, session, system, loopback, site, work):
        self.session = session
        self.system = system
        self.loopback = loopback
        self.site = site
        self.work = Path(work)
        self.work.mkdir(parents=True, exist_ok=True)
        self.dark = False
        self.viewport = WIDE
        # Whether a click is a finger's tap (phone() turns it on where the
        # engine can give touch).
        self.touch = False
        # A screen reader's desktop to show the page on (open_browser's
        # `desktop`), or None for the browser's own headless one.
        self.desktop = None

    def inside(self, argv, env=(), binds=()):
        """argv run in the browsers system, inside the namespace, with the
        work folders and the folders `binds`."""
        command = ["env", *(f"{name}={value}" for name, value in dict(env).items()), *argv]
        return self.loopback.argv(self.system.argv(
            command, binds=[self.work, self.session.work, *binds]))

    # What every engine gives:
    def open(self, url):
        raise NotImplementedError

    def shot(self, path):
        """A PNG of the viewport, written to `path`."""
        raise NotImplementedError

    def type(self, text):
        raise NotImplementedError

    def key(self, name):
        """Presses and releases one key by its xdotool name ("Return", "ctrl+a")."""
        raise NotImplementedError

    def click(self, x, y):
        """A click at (x, y) in CSS pixels of the viewport; a finger's tap on
        a phone."""
        raise NotImplementedError

    def set_dark(self, dark):
        """The browser's dark mode (prefers-color-scheme), on the page as it
        is, once the page's media query says so."""
        self._dark(dark)
        self.dark = dark
        self.wait(f"matchMedia('(prefers-color-scheme: dark)').matches === {str(dark).lower()}",
                  what=f"the page {'dark' if dark else 'light'}")

    def _dark(self, dark):
        raise NotImplementedError

    def ax_tree(self):
        """The page's accessibility tree: [Node] in document order."""
        raise NotImplementedError

    def requests(self):
        """Every URL the page asked for, as the browser saw it."""
        raise NotImplementedError

    def script(self, expression):
        """The value of a JavaScript expression (awaited when it is a promise)."""
        raise NotImplementedError

    def phone(self, size=PHONE):
        """A phone's viewport of `size` (CSS width, height, device pixels a
        CSS pixel; PHONE, in portrait, by default), touch as its pointer
        where the engine gives touch (`touch` says so); the page is loaded
        again."""
        raise NotImplementedError

    def offline(self, offline=True):
        """The browser off the network, as a phone in a tunnel."""
        raise NotImplementedError

    def close(self):
        pass

    def painted(self):
        """Until the page has drawn two frames since: a screenshot shows
        what it has drawn, not what a new page has yet to."""
        self.script("new Promise(done => requestAnimationFrame(() => "
                    "requestAnimationFrame(() => done(true))))")

    def wait(self, expression, timeout=DEADLINE, what=None):
        """Until a JavaScript expression is truthy; its value. A script that
        fails as the page is replaced (a reload of the page's own) is asked
        again."""
        failed = []

        def value():
            try:
                return self.script(expression)
            except RuntimeError as error:
                failed[:] = [error]
                return None
        try:
            return wait_until(value, timeout, interval=0.1, what=what or expression)
        except Timeout as timeout_passed:
            if failed:
                raise timeout_passed from failed[0]
            raise


def open_browser(engine, session, system, loopback, site, work, dark=False, desktop=None):
    """A started browser of `engine` (ENGINES); `dark` from its start.
    `desktop`, the environment of a screen reader's session (its DISPLAY and
    DBUS_SESSION_BUS_ADDRESS, on which the accessibility bus is), shows the
    browser in a window there with its accessibility on, as for a screen
    reader's user, instead of headless."""
    kind = {"chromium": Chromium, "webkit": WebKit, "firefox": Firefox}[engine]
    browser = kind(session, system, loopback, site, work)
    browser.desktop = desktop
    browser.start(dark)
    return browser


# ---- Chromium: the DevTools protocol ----------------------------------------------------

class WebSocket:
    """A websocket client (RFC 6455) on a socket of the namespace: text
    messages, the client's frames masked, pings answered."""

    def __init__(self, sock, host, path):
        self.sock = sock
        key = base64.b64encode(os.urandom(16)).decode()
        sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}\r\nUpgrade: websocket\r\n"
                      f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                      f"Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = sock.recv(4096)
            if not chunk:
                raise ConnectionError("the websocket's handshake was cut")
            head += chunk
        head, self.buffer = head.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise ConnectionError(f"no websocket: {head.decode(errors='replace')}")

    def _read(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise ConnectionError("the websocket was closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def send(self, text, opcode=1):
        payload = text.encode() if isinstance(text, str) else text
        mask = os.urandom(4)
        length = len(payload)
        if length < 126:
            head = struct.pack("!BB", 0x80 | opcode, 0x80 | length)
        elif length < 1 << 16:
            head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, length)
        else:
            head = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, length)
        masked = bytes(byte ^ mask[i % 4] for i, byte in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def receive(self, timeout):
        """The next text message; None when none came within `timeout`."""
        message = b""
        while True:
            if not self.buffer:
                self.sock.settimeout(max(timeout, 0.001))
                try:
                    self.buffer = self.sock.recv(1 << 16)
                except (socket.timeout, BlockingIOError):
                    return None
                finally:
                    self.sock.settimeout(None)
                if not self.buffer:
                    raise ConnectionError("the websocket was closed")
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._read(8))[0]
            payload = self._read(length)
            opcode = first & 0x0F
            if opcode == 9:
                self.send(payload, opcode=10)
                continue
            if opcode == 8:
                raise ConnectionError("the websocket was closed")
            if opcode in (0, 1, 2):
                message += payload
                if first & 0x80:
                    return message.decode()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class DevTools:
    """Commands and events of the DevTools protocol on one target."""

    def __init__(self, websocket):
        self.ws = websocket
        self.next_id = 0
        self.events = []

    def __call__(self, method, timeout=DEADLINE, **params):
        self.next_id += 1
        number = self.next_id
        self.ws.send(json.dumps({"id": number, "method": method, "params": params}))
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout(f"Chromium's answer to {method}", timeout)
            message = self.ws.receive(left)
            if message is None:
                continue
            message = json.loads(message)
            if message.get("id") == number:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def drain(self, seconds=0.2):
        """Takes in the events that came meanwhile."""
        while (message := self.ws.receive(seconds)) is not None:
            message = json.loads(message)
            if "method" in message:
                self.events.append(message)


def http_request(loopback, port, method, path, body=None, timeout=DEADLINE):
    """An HTTP request to a server listening inside the namespace; the
    answer's body."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    connection.sock = loopback.connect(port, timeout)
    try:
        connection.request(method, path, body, {"Content-Type": "application/json; charset=utf-8"})
        return connection.getresponse().read()
    finally:
        connection.close()


class Chromium(Browser):
    """Headless Chromium, driven through its DevTools protocol."""
    engine = "chromium"

    def start(self, dark):
        profile = self.work / "chromium-profile"
        shutil.rmtree(profile, ignore_errors=True)
        profile.mkdir(parents=True)
        # As root, Chromium runs only without its sandbox: the namespace and
        # the system stand around it instead.
        argv = [CHROMIUM, "--headless", "--no-sandbox", "--remote-debugging-port=0",
                f"--user-data-dir={profile}", "--no-first-run", "--no-default-browser-check",
                "--enable-unsafe-swiftshader", f"--window-size={WIDE[0]},{WIDE[1]}",
                "about:blank"]
        if self.desktop:
            # A window on the screen reader's display, its tree given over
            # AT-SPI from the start, as an installed page's own window (no
            # address bar to keep the keyboard), with no bar about the
            # missing sandbox.
            argv[1:2] = ["--ozone-platform=x11", "--force-renderer-accessibility",
                         "--window-position=0,0", "--password-store=basic", "--test-type"]
            argv[-1] = "--app=about:blank"
        self.process = self.session.start("chromium", self.inside(argv, self.desktop or ()))
        port_file = profile / "DevToolsActivePort"

        def port():
            if self.process.poll() is not None:
                raise RuntimeError(f"Chromium ended (status {self.process.returncode}); see "
                                   f"{self.session.path('chromium.out')}")
            lines = port_file.read_text().split() if port_file.exists() else []
            return len(lines) == 2 and int(lines[0])
        self.port = wait_until(port, DEADLINE, what="Chromium's DevTools port")
        targets = json.loads(http_request(self.loopback, self.port, "GET", "/json/list"))
        page = next(target for target in targets if target["type"] == "page")
        path = "/devtools/page/" + page["id"]
        self.tools = DevTools(WebSocket(self.loopback.connect(self.port),
                                        f"127.0.0.1:{self.port}", path))
        for domain in ("Page", "Network", "Runtime", "Accessibility"):
            self.tools(domain + ".enable")
        self.tools("Emulation.setDeviceMetricsOverride", width=WIDE[0], height=WIDE[1],
                   deviceScaleFactor=1, mobile=False)
        self._dark(dark)
        self.dark = dark

    def open(self, url):
        self.tools.drain(0)
        self.tools("Page.navigate", url=url)
        self.wait("document.readyState === 'complete' && location.href !== 'about:blank'",
                  what=f"{url} loaded")

    def script(self, expression):
        result = self.tools("Runtime.evaluate", expression=expression, awaitPromise=True,
                            returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def shot(self, path):
        data = self.tools("Page.captureScreenshot", format="png")["data"]
        Path(path).write_bytes(base64.b64decode(data))
        return Path(path)

    def _key_event(self, kind, key, modifiers, text=""):
        self.tools("Input.dispatchKeyEvent", type=kind, key=key.key, code=key.code,
                   windowsVirtualKeyCode=key.keycode, nativeVirtualKeyCode=key.keycode,
                   modifiers=modifiers, text=text, unmodifiedText=text)

    def type(self, text):
        for char in text:
            key = char_key(char)
            self._key_event("keyDown", key, 0, char)
            self._key_event("keyUp", key, 0)

    def key(self, name):
        mods, key = parse_key(name)
        held = 0
        for mod, bit in mods:
            held |= bit
            self._key_event("rawKeyDown", mod, held)
        self._key_event("keyDown", key, held, key.text if not held else "")
        self._key_event("keyUp", key, held)
        for mod, bit in reversed(mods):
            held &= ~bit
            self._key_event("keyUp", mod, held)

    def click(self, x, y):
        if self.touch:
            point = [{"x": x, "y": y, "radiusX": 4, "radiusY": 4, "force": 1, "id": 0}]
            self.tools("Input.dispatchTouchEvent", type="touchStart", touchPoints=point)
            self.tools("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
            return
        self.tools("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)
        for kind in ("mousePressed", "mouseReleased"):
            self.tools("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                       clickCount=1)

    def _dark(self, dark):
        self.tools("Emulation.setEmulatedMedia", features=[
            {"name": "prefers-color-scheme", "value": "dark" if dark else "light"}])

    def phone(self, size=PHONE):
        width, height, scale = size
        self.viewport = (width, height)
        self.touch = True
        self.tools("Emulation.setDeviceMetricsOverride", width=width, height=height,
                   deviceScaleFactor=scale, mobile=True,
                   screenOrientation={"type": "portraitPrimary" if height >= width
                                      else "landscapePrimary", "angle": 0 if height >= width
                                      else 90})
        self.tools("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        self.tools("Emulation.setEmitTouchEventsForMouse", enabled=True, configuration="mobile")
        self.tools("Page.reload")
        self.wait("document.readyState === 'complete'")

    def offline(self, offline=True):
        self.tools("Network.emulateNetworkConditions", offline=offline, latency=0,
                   downloadThroughput=-1, uploadThroughput=-1)

    def requests(self):
        self.tools.drain()
        return [event["params"]["request"]["url"] for event in self.tools.events
                if event["method"] == "Network.requestWillBeSent"]

    def ax_tree(self):
        nodes = self.tools("Accessibility.getFullAXTree")["nodes"]
        by_id = {node["nodeId"]: node for node in nodes}
        found = []

        def walk(node, depth, live):
            shown = not node.get("ignored")
            properties = {p["name"]: p["value"].get("value") for p in node.get("properties", [])}
            live = properties.get("live") or live
            if shown:
                found.append(Node(role(node.get("role", {}).get("value", "")),
                                  str(node.get("name", {}).get("value", "")),
                                  str(node.get("value", {}).get("value", "")),
                                  bool(properties.get("focused")), depth,
                                  "" if live == "off" else live))
            for child in node.get("childIds", []):
                if child in by_id:
                    walk(by_id[child], depth + shown, live)
        roots = [node for node in nodes if not node.get("parentId")]
        for root in roots:
            walk(root, 0, "")
        return found

    def close(self):
        if getattr(self, "tools", None):
            try:
                self.tools("Browser.close", timeout=5)
            except (OSError, RuntimeError, Timeout):
                pass
            self.tools.ws.close()


# ---- WebDriver (WebKitGTK) --------------------------------------------------------------

class WebDriverError(RuntimeError):
    pass


class BrowserCrashed(WebDriverError):
    """The browser's page process crashed under a command: the browser's own
    fault, which the test command runs the check once more for."""


class WebDriver:
    """WebDriver's HTTP commands to a driver listening inside the namespace;
    `crashed()` tells whether the browser has said that its page process
    crashed."""

    def __init__(self, loopback, port, crashed=lambda: False):
        self.loopback = loopback
        self.port = port
        self.session = None
        self.crashed = crashed

    def command(self, method, path, body=None, timeout=DEADLINE):
        prefix = f"/session/{self.session}" if self.session and not path.startswith("/session") \
            else ""
        data = json.dumps(body if body is not None else {}).encode() if method == "POST" else None
        answer = json.loads(http_request(self.loopback, self.port, method, prefix + path, data,
                                         timeout) or b"{}")
        value = answer.get("value")
        if isinstance(value, dict) and "error" in value:
            said = f"{method} {path}: {value['error']}: {value.get('message')}"
            raise (BrowserCrashed if self.crashed() else WebDriverError)(said)
        return value

    def new_session(self, capabilities):
        value = self.command("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}},
                             timeout=60)
        self.session = value["sessionId"]
        return value["capabilities"]

    def script(self, expression):
        return self.command("POST", "/execute/async", {
            "script": "const done = arguments[arguments.length - 1];"
                      f"Promise.resolve((() => ({expression}))()).then(done,"
                      " e => done({__error: String(e)}));",
            "args": []})


# What WebDriver can say of the accessibility tree: for every element that
# the tree has an object for, in shadow trees too (Qt's window is one),
# WebDriver's computed role and label, and from the page its depth, value,
# focus, live region and own text.
_WEBKIT_AX = """
const wanted = "input, textarea, button, select, label, fieldset, legend, [role], [aria-label],"
  + " [aria-live], h1, h2, h3, p, output";
function focused() {
  let e = document.activeElement;
  while (e && e.shadowRoot && e.shadowRoot.activeElement) e = e.shadowRoot.activeElement;
  return e;
}
const active = focused(), rows = [];
// ARIA's implicit roles of the elements asked for, where WebDriver's own
// computed role is not given (inside a shadow tree).
const implicit = {input: "textbox", textarea: "textbox", button: "button", select: "combobox",
                  fieldset: "group", label: "label", legend: "legend", p: "paragraph",
                  h1: "heading", h2: "heading", h3: "heading", output: "status"};
function walk(root, depth) {
  for (const e of root.children) {
    // Nothing hidden is in the tree, nor anything inside it.
    if (e.getAttribute("aria-hidden") === "true"
        || (e.checkVisibility && !e.checkVisibility({visibilityProperty: true}))) continue;
    let inner = depth;
    if (e.matches(wanted)) {
      const region = e.closest("[aria-live], [role=status], [role=alert], [role=log]");
      let live = region ? region.getAttribute("aria-live")
        || (region.getAttribute("role") === "alert" ? "assertive" : "polite") : "";
      const own = [...e.childNodes].filter(n => n.nodeType === 3).map(n => n.data).join("").trim();
      rows.push([e, depth, e.value ?? "", e === active, live === "off" ? "" : live, own,
                 e.getAttribute("role") || implicit[e.localName] || "generic",
                 e.getAttribute("aria-label") || (e.labels && e.labels.length
                   ? e.labels[0].textContent.trim() : "") || e.getAttribute("title") || ""]);
      inner = depth + 1;
    }
    if (e.shadowRoot) walk(e.shadowRoot, inner);
    walk(e, inner);
  }
}
walk(document, 0);
return rows;
"""


# MiniBrowser's bar, shrunk to nothing, so that its window can be as
# narrow as a phone's screen.
BAR_CSS = """
window box > box *, window box > toolbar, window box > toolbar *, headerbar, headerbar * {
  font-size: 1px; min-width: 0; min-height: 0; padding: 0; margin: 0; border-width: 0;
  -gtk-icon-transform: scale(0.01);
}
"""


# The web document's subtree in MiniBrowser's accessible objects, read
# with pyatspi inside the browsers system: role, name, value (an entry's
# text, or any other object's own), focus, depth and live region.
_ATSPI_TREE = r"""
import json, pyatspi
def attributes(acc):
    try:
        return dict(a.split(":", 1) for a in acc.getAttributes() if ":" in a)
    except Exception:
        return {}
def walk(acc, depth, live, rows):
    try:
        text = acc.queryText().getText(0, -1).replace("￼", "").strip()
    except Exception:
        text = ""
    found = attributes(acc)
    live = found.get("live") or found.get("container-live") or live
    rows.append([acc.getRoleName(), acc.name or "", text,
                 acc.getState().contains(pyatspi.STATE_FOCUSED), depth,
                 "" if live == "off" else live])
    for index in range(acc.childCount):
        walk(acc.getChildAtIndex(index), depth + 1, live, rows)
def documents(acc, found):
    if acc.getRoleName() == "document web":
        found.append(acc)
        return found
    for index in range(acc.childCount):
        documents(acc.getChildAtIndex(index), found)
    return found
desktop = pyatspi.Registry.getDesktop(0)
rows = []
for index in range(desktop.childCount):
    app = desktop.getChildAtIndex(index)
    if app is not None and app.name == "MiniBrowser":
        for document in documents(app, []):
            walk(document, 0, "", rows)
print(json.dumps(rows))
"""


class WebKit(Browser):
    """WebKitGTK's MiniBrowser on an X display of its own, through WebKitGTK's
    WebDriver."""
    engine = "webkit"
    quiet = True

    def start(self, dark, scale=1):
        # Room for a phone's screen at its scale, the browser's bar on top.
        side = (max(self.viewport) + 200) * scale
        screen = "1400x1000" if scale == 1 else f"{side}x{side}"
        if self.desktop:
            # The screen reader's display and buses instead of its own.
            self.xvfb, number = None, self.desktop["DISPLAY"].lstrip(":")
        else:
            # An X server started beside many others now and then fails to
            # compile its keymap and ends at once: it is started again.
            for attempt in range(3):
                try:
                    self.xvfb, number = self.session.start_reporting(
                        # With this machine's /tmp, whose lock files tell the
                        # displays taken: the X sockets' folder is this
                        # machine's too, and an X server that saw only the
                        # system's /tmp would take a running display's number
                        # and its socket.
                        "webkit-xvfb", self.inside(["Xvfb", "-screen", "0", f"{screen}x24",
                                                    "-nolisten", "tcp"], binds=["/tmp"]),
                        ["-displayfd", "{fd}"])
                    break
                except RuntimeError:
                    if attempt == 2:
                        raise
        self.display = ":" + number
        port = self.loopback.free_port()
        # GDK_SCALE is the screen's device pixels per CSS pixel. The runtime
        # folder, where the buses' sockets lie, in the session's short one:
        # a socket's name is 107 bytes at most, which a check's own folder
        # under pytest's, in a parallel run, may pass.
        runtime = Path(self.session.work) / f"webkit-run-{scale}"
        runtime.mkdir(mode=0o700, exist_ok=True)
        env = {"DISPLAY": self.display, "HOME": str(self.work), "XDG_CACHE_HOME": str(self.work),
               "XDG_DATA_HOME": str(self.work), "XDG_RUNTIME_DIR": str(runtime),
               "GDK_SCALE": scale}
        # The session bus, in the work folder, and on it the accessibility
        # bus, to which WebKitGTK gives its tree as to any screen reader.
        if self.desktop:
            self.buses = []
            env["DBUS_SESSION_BUS_ADDRESS"] = self.desktop["DBUS_SESSION_BUS_ADDRESS"]
        else:
            self.buses = [self.session.start_reporting("webkit-session-bus", self.inside(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                 f"--address=unix:dir={runtime}"], env), ["--print-address={fd}"])]
            env["DBUS_SESSION_BUS_ADDRESS"] = self.buses[0][1]
            self.buses.append((self.session.start("webkit-atspi-bus", self.inside(
                ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env)), None))
        self.env = env
        self.settings = None
        self._dark(dark)
        self.dark = dark
        gtk = self.work / ".config" / "gtk-3.0"
        gtk.mkdir(parents=True, exist_ok=True)
        (gtk / "gtk.css").write_text(BAR_CSS)
        self.process = self.session.start("webkitwebdriver", self.inside(
            ["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"], env))
        # WebKitGTK 2.52's page process now and then dies of Skia failing
        # to compile one of its own shaders ("integer is too large: 255").
        log = Path(self.session.path("webkitwebdriver.out"))
        self.driver = WebDriver(self.loopback, port, crashed=lambda: log.exists() and (
            "WebProcess CRASHED" in log.read_text(errors="replace")))
        wait_until(lambda: self._ready(), DEADLINE, what="WebKitWebDriver's port")
        args = ["--automation", f"--profile-dir={self.work / 'webkit-profile'}"]
        self.capabilities = self.driver.new_session(
            {"webkitgtk:browserOptions": {"binary": MINIBROWSER, "args": args}})
        self._viewport(*WIDE)

    def _viewport(self, width, height):
        """The window sized so that the page gets width x height CSS pixels."""
        rect = {"width": width, "height": height}
        self.driver.command("POST", "/window/rect", rect)
        self.open("about:blank")
        for _ in range(3):
            inner = self.script("[innerWidth, innerHeight]")
            if inner == [width, height]:
                break
            outer = self.driver.command("GET", "/window/rect")
            rect = {"width": outer["width"] + width - inner[0],
                    "height": outer["height"] + height - inner[1]}
            self.driver.command("POST", "/window/rect", rect)
        self.viewport = (width, height)

    def phone(self, size=PHONE):
        # WebDriver emulates no device: MiniBrowser starts again on a
        # screen of the phone's scale, in a window of its size, with the
        # same profile (its service worker and caches). No touch: GTK gives
        # it only from a touch screen's device, which an X server of no
        # hardware has none of.
        url = self.script("location.href")
        width, height, scale = size
        self.close()
        for process in (self.process, self.settings, *(bus for bus, _ in self.buses), self.xvfb):
            if process is not None:
                stop(process)
        self.viewport = (width, height)
        self.start(self.dark, scale)
        self._viewport(width, height)
        self.open(url)

    def _ready(self):
        if self.process.poll() is not None:
            raise RuntimeError(f"WebKitWebDriver ended (status {self.process.returncode})")
        try:
            return self.driver.command("GET", "/status", timeout=2)
        except OSError:
            return None

    def open(self, url):
        self.driver.command("POST", "/url", {"url": url})

    def script(self, expression):
        value = self.driver.script(expression)
        if isinstance(value, dict) and "__error" in value:
            raise RuntimeError(f"{expression}: {value['__error']}")
        return value

    def shot(self, path):
        self.painted()
        data = self.driver.command("GET", "/screenshot")
        Path(path).write_bytes(base64.b64decode(data))
        return Path(path)

    def type(self, text):
        self.driver.command("POST", "/actions", {"actions": webdriver_actions(text=text)})

    def key(self, name):
        self.driver.command("POST", "/actions", {"actions": webdriver_actions(name)})

    def click(self, x, y):
        self.driver.command("POST", "/actions", {"actions": webdriver_click(x, y)})

    def _dark(self, dark):
        """GTK's theme as the desktop's settings daemon gives it (XSETTINGS),
        which WebKitGTK follows live: a dark theme's name says dark."""
        config = self.work / "xsettingsd.conf"
        config.write_text(f'Net/ThemeName "{"Adwaita-dark" if dark else "Adwaita"}"\n')
        if self.settings is not None:
            stop(self.settings)
        self.settings = self.session.start("xsettingsd", self.inside(
            [XSETTINGSD, "--config", config], {"DISPLAY": self.display}))

    def offline(self, offline=True):
        # No network emulation in WebDriver: the host goes away instead.
        if offline:
            self.site.stop()

    def requests(self):
        # WebDriver lists no requests: the page's own timings name those that
        # were answered (Loopback.unroutable counts the others).
        return self.script("performance.getEntriesByType('navigation').concat("
                           "performance.getEntriesByType('resource')).map(e => e.name)")

    def ax_tree(self):
        """The page's tree as a screen reader gets it, over AT-SPI."""
        for _ in range(3):
            read = run(self.inside(["python3", "-c", _ATSPI_TREE], self.env), check=False,
                       timeout=DEADLINE)
            if read.returncode == 0:
                return [Node(role(r), n, v, f, d, live)
                        for r, n, v, f, d, live in json.loads(read.stdout)]
        raise RuntimeError(f"the accessibility tree over AT-SPI: {read.stderr.strip()[-2000:]}")

    def computed_tree(self):
        """What WebDriver gives of the tree: each element's computed role and
        label, where WebKitGTK computes them."""
        rows = self.driver.command("POST", "/execute/sync", {"script": _WEBKIT_AX, "args": []})
        found = []
        for element, depth, value, focused, live, own, own_role, own_label in rows:
            ref = next(iter(element.values()))
            try:
                computed_role = self.driver.command("GET", f"/element/{ref}/computedrole")
                label = self.driver.command("GET", f"/element/{ref}/computedlabel")
            except WebDriverError:
                # WebKitGTK computes neither inside a shadow tree: the
                # element's own attributes stand for them.
                computed_role, label = own_role, " ".join(own_label.split())
            found.append(Node(role(computed_role or ""), label or "", str(value), focused, depth,
                              live))
            # Its own text, as the other engines give it: a text object inside.
            if own and own != label:
                found.append(Node("text", own, "", False, depth + 1, live))
        return found

    def close(self):
        if getattr(self, "driver", None) and self.driver.session:
            try:
                self.driver.command("DELETE", "", timeout=10)
            except (OSError, WebDriverError):
                pass


# ---- Firefox: Marionette --------------------------------------------------------------

class Marionette:
    """Firefox's own remote protocol: "LENGTH:JSON" messages on a socket,
    commands [0, id, name, params], answers [1, id, error, result]."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""
        self.next_id = 0
        self.hello = self._receive()

    def _receive(self):
        while b":" not in self.buffer:
            self.buffer += self._chunk()
        length, rest = self.buffer.split(b":", 1)
        while len(rest) < int(length):
            rest += self._chunk()
        message, self.buffer = rest[:int(length)], rest[int(length):]
        return json.loads(message)

    def _chunk(self):
        chunk = self.sock.recv(1 << 16)
        if not chunk:
            raise ConnectionError("Marionette's connection was closed")
        return chunk

    def __call__(self, name, **params):
        self.next_id += 1
        body = json.dumps([0, self.next_id, name, params]).encode()
        self.sock.sendall(str(len(body)).encode() + b":" + body)
        while True:
            kind, number, error, result = self._receive()
            if kind == 1 and number == self.next_id:
                if error:
                    raise RuntimeError(f"{name}: {error.get('error')}: {error.get('message')}")
                return result.get("value", result) if isinstance(result, dict) else result


# Firefox's preferences for a run under test: nothing of its own on the
# network (updates, telemetry, safe browsing, captive portal checks), the
# colour scheme from a preference that can change live, and the protocol.
FIREFOX_PREFS = {
    "marionette.port": None,  # set per run
    "app.update.disabledForTesting": True, "browser.shell.checkDefaultBrowser": False,
    "datareporting.policy.dataSubmissionEnabled": False, "toolkit.telemetry.enabled": False,
    "browser.safebrowsing.update.enabled": False, "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False, "browser.startup.homepage_override.mstone":
    "ignore", "browser.aboutwelcome.enabled": False, "dom.serviceWorkers.testing.enabled": False,
    "layout.css.prefers-color-scheme.content-override": 1,
    "accessibility.force_disabled": -1,
}

# A chrome-privileged walk over Firefox's own accessibility tree: role,
# name, value and focus of every accessible object.
_FIREFOX_AX = """
const service = Cc["@mozilla.org/accessibilityService;1"].getService(Ci.nsIAccessibilityService);
const browser = gBrowser.selectedBrowser;
const found = [];
let root = null;
for (let i = 0; i < 100 && !root; i++) {
  const doc = browser.browsingContext.currentWindowGlobal;
  root = service.getAccessibleFor(browser);
  if (!root) await new Promise(r => setTimeout(r, 50));
}
function attribute(acc, name) {
  try { return acc.attributes.getStringProperty(name); } catch (e) { return ""; }
}
function walk(acc, depth, live) {
  const state = {}, extra = {};
  acc.getState(state, extra);
  live = attribute(acc, "live") || live;
  found.push([service.getStringRole(acc.role), acc.name || "", acc.value || "",
              !!(state.value & Ci.nsIAccessibleStates.STATE_FOCUSED), depth,
              live === "off" ? "" : live]);
  for (let child = acc.firstChild; child; child = child.nextSibling) walk(child, depth + 1, live);
}
// The content document: the browser element's first document below it.
function documents(acc, out) {
  if (service.getStringRole(acc.role) === "document" && acc.parent) out.push(acc);
  for (let child = acc.firstChild; child; child = child.nextSibling) documents(child, out);
  return out;
}
const docs = root ? documents(root, []) : [];
if (docs.length) walk(docs[0], 0, "");
return found;
"""


class Firefox(Browser):
    """Firefox ESR headless, through Marionette."""
    engine = "firefox"

    def start(self, dark):
        profile = self.work / "firefox-profile"
        shutil.rmtree(profile, ignore_errors=True)
        profile.mkdir(parents=True)
        port = self.loopback.free_port()
        prefs = {**FIREFOX_PREFS, "marionette.port": port,
                 "layout.css.prefers-color-scheme.content-override": 0 if dark else 1}
        (profile / "user.js").write_text("".join(f"user_pref({json.dumps(name)}, "
                                                 f"{json.dumps(value)});\n"
                                                 for name, value in prefs.items()))
        env = {"HOME": str(self.work), "MOZ_HEADLESS_WIDTH": WIDE[0],
               "MOZ_HEADLESS_HEIGHT": WIDE[1]}
        shown = ["--headless"]
        if self.desktop:
            # A window on the screen reader's display, its accessibility on.
            env.update(self.desktop, GNOME_ACCESSIBILITY="1", MOZ_ENABLE_WAYLAND="0")
            shown = ["--width", str(WIDE[0]), "--height", str(WIDE[1])]
        self.process = self.session.start("firefox", self.inside(
            [FIREFOX, *shown, "--marionette", "-remote-allow-system-access", "--no-remote", "--profile", profile,
             "about:blank"], env))

        def connected():
            if self.process.poll() is not None:
                raise RuntimeError(f"Firefox ended (status {self.process.returncode})")
            try:
                return Marionette(self.loopback.connect(port, 5))
            except OSError:
                return None
        self.marionette = wait_until(connected, 60, interval=0.2, what="Firefox's Marionette")
        self.capabilities = self.marionette("WebDriver:NewSession",
                                            capabilities={"alwaysMatch": {}})
        self.dark = dark
        self.viewport = WIDE

    def _chrome(self, script, *args):
        self.marionette("Marionette:SetContext", value="chrome")
        try:
            return self.marionette("WebDriver:ExecuteAsyncScript", args=list(args),
                                   script="const done = arguments[arguments.length - 1];"
                                          f"(async () => {{ {script} }})().then(done, e => done("
                                          "{__error: String(e)}));")
        finally:
            self.marionette("Marionette:SetContext", value="content")

    def _privileged(self, script, *args):
        value = self._chrome(script, *args)
        if isinstance(value, dict) and "__error" in value:
            raise RuntimeError(value["__error"])
        return value

    def open(self, url):
        self.marionette("WebDriver:Navigate", url=url)

    def script(self, expression):
        value = self.marionette("WebDriver:ExecuteAsyncScript", args=[], script=(
            "const done = arguments[arguments.length - 1];"
            f"Promise.resolve((() => ({expression}))()).then(done, e => done({{__error: String(e)}}));"))
        if isinstance(value, dict) and "__error" in value:
            raise RuntimeError(f"{expression}: {value['__error']}")
        return value

    def shot(self, path):
        self.painted()
        data = self.marionette("WebDriver:TakeScreenshot", full=False, hash=False)
        Path(path).write_bytes(base64.b64decode(data))
        return Path(path)

    def type(self, text):
        self.marionette("WebDriver:PerformActions", actions=webdriver_actions(text=text))

    def key(self, name):
        self.marionette("WebDriver:PerformActions", actions=webdriver_actions(name))

    def click(self, x, y):
        self.marionette("WebDriver:PerformActions",
                        actions=webdriver_click(x, y, touch=self.touch))

    def _dark(self, dark):
        self._privileged("Services.prefs.setIntPref("
                         "'layout.css.prefers-color-scheme.content-override', arguments[0]);",
                         0 if dark else 1)

    def phone(self, size=PHONE):
        # As Firefox's own responsive design mode: the page's frame sized
        # and scaled, touch events on, and as many touch points as a
        # phone's screen takes (navigator.maxTouchPoints).
        width, height, scale = size
        self.touch = True
        self._privileged(
            "const browser = gBrowser.selectedBrowser, [w, h, scale] = arguments;"
            "for (const [side, size] of [['width', w], ['height', h]])"
            "  for (const name of [side, 'min-' + side, 'max-' + side])"
            "    browser.style.setProperty(name, size + 'px', 'important');"
            "browser.browsingContext.overrideDPPX = scale;"
            "browser.browsingContext.touchEventsOverride = 'enabled';"
            "browser.browsingContext.inRDMPane = true;"
            "browser.browsingContext.setRDMPaneMaxTouchPoints(5);", width, height, scale)
        self.viewport = (width, height)
        self.marionette("WebDriver:Refresh")

    def offline(self, offline=True):
        # Firefox's own offline mode ("Work Offline") answers from its HTTP
        # cache what a phone without a network never gets: the network goes
        # instead, the host refusing every connection, as in WebKit's.
        self._privileged("Services.io.manageOfflineStatus = false;"
                         "Services.io.offline = false;")
        if offline:
            self.site.stop()

    def requests(self):
        return self.script("performance.getEntriesByType('navigation').concat("
                           "performance.getEntriesByType('resource')).map(e => e.name)")

    def ax_tree(self):
        rows = self._privileged(_FIREFOX_AX)
        return [Node(role(r), n, v, f, d, live) for r, n, v, f, d, live in rows]

    def close(self):
        if getattr(self, "marionette", None):
            try:
                self.marionette("Marionette:Quit")
            except (OSError, RuntimeError):
                pass
