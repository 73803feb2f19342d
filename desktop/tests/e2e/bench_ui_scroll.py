"""Benchmark: scrolling a long generated PDF from the first to the last page in
the scroll canvas of the real window.

Opens a PAGES-page document (default 500), then scrolls the canvas page by
page, each step waiting until the page at the top has its image, and prints:
pages rendered per second (images the canvas received over the whole walk),
the frames the page drew per second during the walk and the longest time
between two of them, the page images held at the end (the canvas keeps at
most 22, plus the current and the just-rendered page) and the web process's
resident memory at the start and at the end. It walks twice, with the page
rail open (its thumbnails share PDFium with the canvas) and closed. The page
is rendered as the program chooses (on the CPU where the GL is software, as
under Xvfb); WEBKIT_SKIA_ENABLE_CPU_RENDERING=0 in the environment has it
rendered as WebKit does by default (painted and composited with the GL),
for a comparison.

    python3 bench_ui_scroll.py [PAGES]
"""

import os
import sys
import tempfile
import time

from make_pages_pdf import write_pages_pdf
from studio import Studio
from tarvik_driver import TarvikApp, wait_until


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


COUNT_IMAGES = """
window.__benchImages = 0;
const vp = document.querySelector('.scroll-viewport');
new MutationObserver((records) => {
  for (const r of records) for (const n of r.addedNodes)
    if (n.nodeType === 1 && (n.tagName === 'IMG' || n.querySelector('img'))) window.__benchImages += 1;
}).observe(vp, {childList: true, subtree: true});
window.__benchFrames = {count: 0, longest: 0, last: 0, on: true};
const frame = (t) => {
  const f = window.__benchFrames;
  if (f.last) { f.count += 1; f.longest = Math.max(f.longest, t - f.last); }
  f.last = t;
  if (f.on) requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
"""

HELD = "return document.querySelectorAll('.scroll-page img').length"

# Scrolls page N to the top of the canvas and answers once it has its image.
SCROLL_AND_WAIT = """
const done = arguments[arguments.length - 1];
const page = arguments[0];
const vp = document.querySelector('.scroll-viewport');
const stack = vp.querySelector('.scroll-stack');
// only the pages near the view are built: the page before is, and its place gives the next one's
let item = stack.querySelector(`[data-page="${page}"]`);
if (!item) {
  const count = Number(stack.querySelector('[data-page]').getAttribute('aria-setsize'));
  vp.scrollTop = stack.offsetTop + ((page - 1) * stack.offsetHeight) / count;
}
const limit = setTimeout(() => { observer.disconnect(); done(false); }, 60000);
const check = () => {
  item = item || stack.querySelector(`[data-page="${page}"]`);
  if (!item) return;
  if (Math.abs(vp.scrollTop - (stack.offsetTop + item.offsetTop)) >= 1) vp.scrollTop = stack.offsetTop + item.offsetTop;
  if (item.querySelector('img')) { observer.disconnect(); clearTimeout(limit); done(true); }
};
const observer = new MutationObserver(check);
observer.observe(stack, {childList: true, subtree: true});
check();
"""


def walk(pdf, pages, rail_open):
    """One walk from the first to the last page; the figures it measured."""
    name = os.path.basename(pdf)
    with TarvikApp() as app:
        s = Studio(app)
        s.open(pdf, timeout=600)
        if s.button("Scroll").get_attribute("aria-pressed") != "true":
            s.click_button("Scroll")
        rail = s.button("Toggle Pages and Outline sidebar")
        if (rail.get_attribute("aria-pressed") == "true") != rail_open:
            rail.click()
        s.one(f'img[alt="Page 1 of {name}"]', 120)
        web = [p for p in [app.web_process_pid()] if p is not None]
        if not web:
            raise SystemExit("no WebKit web process found under the tarvik process")
        rss_start = sum(rss_mib(p) for p in web)
        d = s.d
        d.execute_script(COUNT_IMAGES)

        started = time.monotonic()
        for page in range(1, pages + 1):
            if not d.execute_async_script(SCROLL_AND_WAIT, page):
                raise SystemExit(f"page {page} got no image within 60 s")
        walked = time.monotonic() - started
        frames = d.execute_script("const f = window.__benchFrames; f.on = false; return f;")
        # let the queue settle: no new image for one second
        last, quiet_since = -1, time.monotonic()
        while time.monotonic() - quiet_since < 1.0:
            n = d.execute_script("return window.__benchImages")
            if n != last:
                last, quiet_since = n, time.monotonic()
            time.sleep(0.1)
        return {
            "walked": walked,
            "rendered": last,
            "frames": frames["count"],
            "longest_frame": frames["longest"],
            "held": d.execute_script(HELD),
            "current": int(s.one('input[aria-label="Jump to page number"]').get_attribute("value")),
            "rss_start": rss_start,
            "rss_end": sum(rss_mib(p) for p in web),
        }


def main(pages):
    with tempfile.TemporaryDirectory(prefix="tarvik-bench-") as tmp:
        pdf = write_pages_pdf(os.path.join(tmp, f"long-{pages}.pdf"), pages)
        runs = [("page rail open (default)", walk(pdf, pages, True)),
                ("page rail closed (no thumbnails competing for PDFium)", walk(pdf, pages, False))]
    painting = os.environ.get("WEBKIT_SKIA_ENABLE_CPU_RENDERING")
    print(f"document: {pages} generated pages (US Letter), zoom 100 % (860 px render width)")
    print("rendering: " + ("as the program chooses" if painting is None else f"WEBKIT_SKIA_ENABLE_CPU_RENDERING={painting}"))
    worst = 0
    for label, r in runs:
        worst = max(worst, r["held"])
        print(f"-- {label}")
        print(f"   scrolled from page 1 to page {pages} in {r['walked']:.1f} s; current page at the end: {r['current']}")
        print(f"   page images rendered: {r['rendered']} -> {r['rendered'] / r['walked']:.1f} pages rendered per second")
        print(f"   frames drawn: {r['frames'] / r['walked']:.1f} per second; longest between two: {r['longest_frame']:.0f} ms")
        print(f"   page images held at the end: {r['held']} (limit 22 + 2)")
        print(f"   web process memory (RSS): {r['rss_start']:.0f} MiB at the start, {r['rss_end']:.0f} MiB at the end")
    if worst > 24:
        raise SystemExit(f"FAIL: {worst} page images held, more than 22 + 2")


if __name__ == "__main__":
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    main(n)
