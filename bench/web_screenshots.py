"""The page's pictures in docs/, from Debian 13's Chromium, headless, in a
network namespace with loopback alone (bench/web_chromium.py): light and
dark on a wide screen, and a phone in portrait (360×740 CSS pixels at ×3,
with touch) in the browser's light mode.

    python3 bench/web_screenshots.py SITE [FOLDER]

SITE is the site (scripts/web_site.sh); FOLDER is docs/ unless given.
"""
import base64
import json
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import web_chromium  # noqa: E402

WIDE = (1280, 800)
PHONE = (360, 740, 3)
# name: (width, height, scale, mobile with touch, dark)
PICTURES = {
    "web-light.png": (*WIDE, 1, False, False),
    "web-dark.png": (*WIDE, 1, False, True),
    "web-phone.png": (*PHONE, True, False),
}
# Ready (the core started, the fields responding), its fonts loaded, and
# two frames drawn after that.
DRAWN = ("document.documentElement.dataset.ready === 'true' && document.fonts.ready.then(() =>"
         " new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() =>"
         " done(true)))))")


def picture(work, url, width, height, scale, phone, dark):
    browser = web_chromium.Chromium(work, (width, height))
    try:
        browser.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                     deviceScaleFactor=scale, mobile=phone)
        browser.call("Emulation.setTouchEmulationEnabled", enabled=phone, maxTouchPoints=5)
        # As a window in front is: the field that has the keyboard shows it.
        browser.call("Emulation.setFocusEmulationEnabled", enabled=True)
        browser.call("Emulation.setEmulatedMedia", features=[
            {"name": "prefers-color-scheme", "value": "dark" if dark else "light"}])
        browser.call("Page.navigate", url=url)
        browser.wait(f"location.href === {json.dumps(url)} && ({DRAWN})")
        return base64.b64decode(browser.call("Page.captureScreenshot", format="png")["data"])
    finally:
        browser.close()


def main():
    site = Path(sys.argv[1]).resolve()
    folder = Path(sys.argv[2] if len(sys.argv) > 2 else web_chromium.ROOT / "docs").resolve()
    web_chromium.isolated()
    url = web_chromium.serve(site)
    with tempfile.TemporaryDirectory(prefix="torvil-web-shots.") as work:
        for name, (width, height, scale, phone, dark) in PICTURES.items():
            data = picture(work, url, width, height, scale, phone, dark)
            (folder / name).write_bytes(data)
            print(f"{folder / name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
